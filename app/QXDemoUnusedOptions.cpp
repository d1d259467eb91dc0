/*
 * Works out which front-end options given on the command line have no effect on the opened board,
 * and words one warning about them. Two tables drive it: ReadBy lists what a controller's settings
 * routine takes, and InsteadOf lists options that are overridden, with the values used in their
 * place. UnusedOptionsWarning checks each given option against the second table first, then the
 * first, and WarnUnusedOptions adds the board's name and prints the result. The option records
 * must already be parsed, since InsteadOf reads them for its texts.
 */
#include "app/QXDemoUnusedOptions.h"

#include "app/QXDemoMain.h"
#include "app/QXDemoOptions.h"
#include "app/msg.h"
#include "board/QXBoard.h"
#include "control/QXBoardModDVBC.h"
#include "control/QXBoardPlayRec.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

namespace {

using Names = std::vector<std::string_view>;

// The options that set up a front end, in the order of the option table. The others (run mode, file,
// bitrates, limits, device, verbosity) serve every board.
constexpr std::array<std::string_view, 20> kFrontEndOptions{
    "frequency", "symbolrate",  "fec",     "bandwidth",  "modulation",  "tmode",  "guard",
    "inversion", "DVBH",        "ANNEXB",  "fltrolloff", "DvbSMode",    "CellId", "IF",
    "RFLevel",   "interleaver", "LNBTone", "LNBVolt",    "LNBHighVolt", "PLPID"};

// The option fields each settings routine passes to its controller.
Names ReadBy(EController controller) {
    // These lists must be kept in step with the settings routines: a name missing here is reported
    // as unused although it works, and a surplus one hides a dropped option. A controller that
    // ends in the empty list gets every given front-end option reported.
    switch (controller) {
    case EController::ModDVBC:
        return {"frequency", "symbolrate", "modulation", "inversion",
                "ANNEXB",    "IF",         "RFLevel",    "interleaver"};
    case EController::ModDVBT:
        return {"frequency", "fec",  "bandwidth", "modulation", "tmode",  "guard",
                "inversion", "DVBH", "CellId",    "IF",         "RFLevel"};
    case EController::ModDVBS2:
        return {"frequency",  "symbolrate", "fec", "modulation", "inversion",
                "fltrolloff", "DvbSMode",   "IF",  "RFLevel"};
    case EController::TunDVBCAnnexA:
        return {"frequency", "symbolrate", "inversion", "modulation"};
    case EController::TunDVBCAnnexB:
        return {"frequency", "modulation"};
    case EController::TunDVBT:
        return {"frequency", "bandwidth"};
    case EController::TunDVBT2:
        return {"frequency", "bandwidth", "PLPID"};
    case EController::TunDVBSS2:
        return {"frequency", "symbolrate", "LNBTone", "LNBVolt", "LNBHighVolt"};
    case EController::ModDVBATSC: // no option of its own
    case EController::PlayRec:    // sets up no front end
    case EController::Unsupported:
        break;
    }
    return {};
}

// Options the board does not use although the routine passes them on, with what it runs at instead.
struct SInstead {
    Names options;
    std::string text;
};

// Prints six decimals and then strips trailing zeros: 36166667 gives "36.166667 MHz", while
// 474000000 goes from "474.000000" through "474." to "474 MHz". The point stops the loop, so zeros
// of the whole part survive.
std::string MHzText(uint32_t hz) {
    char text[32];
    snprintf(text, sizeof text, "%u.%06u", hz / 1000000, hz % 1000000);
    std::string s = text;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s + " MHz";
}

// The sign is printed on its own because the division loses it below one dBm: -5 has a whole part
// of 0 and must give "-0.5 dBm". Likewise -275 gives "-27.5 dBm".
std::string DbmText(int32_t tenths) {
    char text[32];
    snprintf(text, sizeof text, "%s%d.%d dBm", tenths < 0 ? "-" : "", abs(tenths / 10), abs(tenths % 10));
    return text;
}

// Most entries depend on the parsed options or the board kind, so the same controller may yield a
// group in one run and none in the next. An option listed here counts as unused even if ReadBy
// names it too.
std::vector<SInstead> InsteadOf(EController controller, EQxKind kind) {
    std::vector<SInstead> instead;
    switch (controller) {
    // Lists the options as one group because a single text answers for them all; others, such as
    // fec, fall through to the plain list.
    case EController::ModDVBATSC: {
        const _SModDVBATSCOpt& o = ModDVBATSCOptions;
        std::string text = "it sends 8-VSB ";
        text += o.bRfOutput != 0 ? "at " + MHzText(o.nRfFrequency) + ", " + DbmText(o.nRfLevel)
                                 : "on IF at " + MHzText(static_cast<uint32_t>(o.nIfFrequency));
        text += o.eInversion != INVERSION_OFF ? ", inversion ON" : ", inversion OFF";
        instead.push_back({{"frequency", "modulation", "inversion", "IF", "RFLevel"}, text});
        break;
    }
    case EController::ModDVBC:
        // Outside Annex B the requested symbol rate is used, so no group is added. In Annex B the
        // rate follows from the modulation: one for QAM_64, another for the rest.
        if (ModDVBCOptions.bAnnexB != 0) {
            const unsigned rate = ModDVBCOptions.eModulation == QAM_64 ? CQXBoardModDVBC::kAnnexBRate64
                                                                       : CQXBoardModDVBC::kAnnexBRateOther;
            char text[64];
            snprintf(text, sizeof text, "Annex B runs at %u sym/s", rate);
            instead.push_back({{"symbolrate"}, text});
        }
        break;
    case EController::TunDVBCAnnexA:
        if (QxReportsDetected(kind))
            instead.push_back({{"symbolrate", "inversion", "modulation"},
                               "it detects the symbol rate, inversion and constellation itself"});
        break;
    case EController::TunDVBSS2:
        // The high-voltage option only modifies a supply that is on, so it is reported just for
        // SEC_VOLTAGE_OFF.
        if (TunDVBSS2Options.eVoltage == SEC_VOLTAGE_OFF)
            instead.push_back({{"LNBHighVolt"}, "the LNB supply is off"});
        break;
    case EController::PlayRec:
    case EController::TunDVBT:
    case EController::TunDVBT2:
    case EController::TunDVBCAnnexB:
    case EController::ModDVBT:
    case EController::ModDVBS2:
    case EController::Unsupported:
        break;
    }
    return instead;
}

bool Holds(const Names& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

std::string Joined(const Names& names) {
    std::string text;
    for (std::string_view name : names) {
        if (!text.empty())
            text += ", ";
        text += "--";
        text += name;
    }
    return text;
}

} // namespace

// Sorts the given options into overridden groups and a plain list, then joins them, groups first.
// A DVB-T receiver given frequency, fec and PLPID, with no board name, yields "this board does not
// use --fec, --PLPID".
std::string UnusedOptionsWarning(EController controller, EQxKind kind, const std::string& boardName) {
    const Names read = ReadBy(controller);
    std::vector<SInstead> instead = InsteadOf(controller, kind);
    // Runs parallel to instead: entry i collects the options the user really gave from group i, so
    // the text names those and not the whole group.
    std::vector<Names> insteadGiven(instead.size());
    Names plain;
    for (std::string_view name : kFrontEndOptions) {
        if (!OptionGiven(std::string(name).c_str()))
            continue;
        // The groups are searched before read, because an overridden option may also be in the
        // read list, as symbolrate is for the DVB-C modulator.
        const auto group = std::find_if(instead.begin(), instead.end(),
                                        [&](const SInstead& g) { return Holds(g.options, name); });
        if (group != instead.end())
            insteadGiven[static_cast<size_t>(group - instead.begin())].push_back(name);
        else if (!Holds(read, name))
            plain.push_back(name);
    }
    std::string text;
    auto add = [&](const std::string& segment) {
        text += text.empty() ? "" : ", ";
        text += segment;
    };
    for (size_t i = 0; i < instead.size(); i++) {
        if (!insteadGiven[i].empty())
            add(Joined(insteadGiven[i]) + " (" + instead[i].text + ")");
    }
    if (!plain.empty())
        add(Joined(plain));
    if (text.empty())
        return text;
    return (boardName.empty() ? std::string("this board") : boardName) + " does not use " + text;
}

void WarnUnusedOptions(EController controller, CQXBoardPlayRec* board) {
    std::string name;
    // Without an opened board, or when its name cannot be fetched, name stays empty and the text
    // says "this board".
    if (CQXBoard* opened = board->GetCurBoard()) {
        std::array<char, 30> buffer{};
        uint32_t length = buffer.size();
        if (opened->GetFriendlyName(buffer.data(), length) != 0)
            name = buffer.data();
    }
    const std::string text = UnusedOptionsWarning(controller, BoardKind(board), name);
    // The text goes in as an argument, not as the format, so a percent sign in a board name is
    // printed as it is.
    if (!text.empty())
        WarningF("option_unused", "%s", text.c_str());
}
