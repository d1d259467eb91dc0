/*
 * Configures a satellite modulator and reports the settings and status. When the controller
 * refuses the modulation parameters, the set lambda prints an explanation before it passes the
 * failure on, so the user learns which combinations the core does carry. Two groups of tables
 * serve the two kinds of output: padded texts for the settings lines, read through TableText, and
 * plain names with null gaps for the explanation, read through Name.
 */
#include "app/QXDemoModDVBS2.h"

#include "app/QXDemoModReport.h"
#include "app/QXEvents.h"
#include "app/msg.h"
#include "control/QXBoardModDVBS2.h"

#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The display texts are padded to one width so the settings lines line up.
constexpr std::array<const char*, 3> kDvbSMode{"DVB-S   ", "DVB-DSNG", "DVB-S2  "};
// Indexed by the modulation value: 0 is QPSK, and 9, 10 and 11 are 8PSK, 16APSK and 32APSK. The
// other positions are filled so that these keep their index.
constexpr std::array<const char*, 13> kModulation{"QPSK   ", "INVALID", "INVALID", "INVALID", "INVALID",
                                                  "INVALID", "INVALID", "INVALID", "INVALID", "8PSK   ",
                                                  "16APSK ", "32APSK ", "INVALID"};
// Indexed by the code rate value of FecItems in the options code, where FEC_3_4 is 3 and FEC_9_10
// is 14.
constexpr std::array<const char*, 16> kCodeRate{
    "INVALID", "1/2    ", "2/3    ", "3/4    ", "4/5    ", "5/6    ", "INVALID", "7/8    ",
    "8/9    ", "INVALID", "1/4    ", "1/3    ", "2/5    ", "3/5    ", "9/10   ", "INVALID"};
// Values 4, 5 and 6 are the roll-offs that --fltrolloff 20, 25 and 35 select.
constexpr std::array<const char*, 8> kRollOff{"INVALID", "INVALID", "INVALID", "INVALID",
                                              "20%    ", "25%    ", "35%    ", "INVALID"};
constexpr std::array<const char*, 2> kInversion{"OFF", "ON "};

// Physical-layer scrambling value the application always uses.
constexpr unsigned kScrambling = 131072;

// Names in the explanation of a refused modulation; null where a value has none.
constexpr std::array<const char*, 3> kModeNames{"DVB-S", "DVB-DSNG", "DVB-S2"};
// Wider than the display table above: it also names the QAM values 1 to 5, so that the explanation
// can say which modulation was refused.
constexpr std::array<const char*, 12> kModulationNames{"QPSK",    "16-QAM",  "32-QAM", "64-QAM",
                                                       "128-QAM", "256-QAM", nullptr,  nullptr,
                                                       nullptr,   "8PSK",    "16APSK", "32APSK"};
constexpr std::array<const char*, 15> kCodeRateNames{nullptr, "1/2", "2/3", "3/4", "4/5",
                                                     "5/6",   "6/7", "7/8", "8/9", nullptr,
                                                     "1/4",   "1/3", "2/5", "3/5", "9/10"};

// Gives null both for a gap in the table and for a value beyond its end, so a caller can tell that
// there is no name, where TableText would answer INVALID.
template <size_t N> const char* Name(const std::array<const char*, N>& names, uint32_t value) {
    return value < N ? names[value] : nullptr;
}

template <typename T, size_t N>
std::string NameList(const std::vector<T>& values, const std::array<const char*, N>& names) {
    // Joins with ", " and puts "?" where a value has no name: the rates 1, 2 and 9 give "1/2, 2/3,
    // ?".
    std::string list;
    for (const T value : values) {
        const char* name = Name(names, value);
        list += std::string(list.empty() ? "" : ", ") + (name != nullptr ? name : "?");
    }
    return list;
}

// One line on standard error when the core does not carry the modulation with the code rate in the
// mode: the rates it has with the modulation, or the modulations the mode has.
void ExplainRefusedModulation(const _SModDVBS2Opt& options) {
    // All three names must exist, and the core must really lack the combination. Otherwise Set
    // failed for another reason, and the function returns without printing.
    const char* mode = Name(kModeNames, options.eDvbSMode);
    const char* modulation = Name(kModulationNames, options.eModulation);
    const char* rate = Name(kCodeRateNames, options.eCodeRate);
    if (mode == nullptr || modulation == nullptr || rate == nullptr ||
        CQXBoardModDVBS2::Carries(options.eDvbSMode, options.eModulation, options.eCodeRate))
        return;
    const std::vector<src_code_rate> rates =
        CQXBoardModDVBS2::CodeRatesWith(options.eDvbSMode, options.eModulation);
    // An empty rate list means that the mode lacks the modulation altogether, so the mode's
    // modulations are listed instead. A refused 8PSK 1/2 that has other rates in DVB-S2 reads
    // "DVB-S2 has no 8PSK 1/2; 8PSK rates: ...".
    const std::string choices =
        rates.empty() ? std::string(mode) + " modulations: " +
                            NameList(CQXBoardModDVBS2::Modulations(options.eDvbSMode), kModulationNames)
                      : std::string(modulation) + " rates: " + NameList(rates, kCodeRateNames);
    fprintf(stderr, "%s: %s has no %s %s; %s\n", GetProgramName(), mode, modulation, rate, choices.c_str());
}

} // namespace

int SetModDVBS2(CQXBoardModDVBS2* controller, _SModDVBS2Opt options) {
    const auto set = [&] {
        // Set answers non-zero on success. The zero returned after the explanation makes
        // InitAndModulate stop before the RF/IF settings are applied.
        if (controller->Set(options.eModulation, options.eCodeRate, options.eRollOff, options.eInversion,
                            options.nSymbolRate, kScrambling, options.eDvbSMode, 1, 0, 0, 0, 0, 0) != 0)
            return 1;
        ExplainRefusedModulation(options);
        return 0;
    };
    if (InitAndModulate(controller, {}, set, options) == 0)
        return 0;
    MessageF(2, "DVB mode: %s", TableText(kDvbSMode, options.eDvbSMode));
    MessageF(2, "Modulation: %s", TableText(kModulation, options.eModulation));
    MessageF(2, "FEC code rate: %s", TableText(kCodeRate, options.eCodeRate));
    MessageF(2, "Filter roll off: %s", TableText(kRollOff, options.eRollOff));
    MessageF(2, "SymbolRate: %u", options.nSymbolRate);
    MessageF(2, "Inversion: %s", TableText(kInversion, options.eInversion));
    PrintRfBlock(options.bRfOutput, options.nRfFrequency, options.nIfFrequency, options.nRfLevel);
    if (EventsOn()) {
        // The padded display texts go through EventText on their way into the event; the symbol
        // rate goes in as a number.
        nlohmann::json fields{{"standard", EventText(TableText(kDvbSMode, options.eDvbSMode))},
                              {"modulation", EventText(TableText(kModulation, options.eModulation))},
                              {"code_rate", EventText(TableText(kCodeRate, options.eCodeRate))},
                              {"roll_off", EventText(TableText(kRollOff, options.eRollOff))},
                              {"symbol_rate_baud", options.nSymbolRate},
                              {"inversion", EventText(TableText(kInversion, options.eInversion))}};
        EmitModSettings(std::move(fields), options);
    }
    // These status lines have their own wording, so a change to PrintModStatus does not reach
    // them. Unlike the cable routine, this one returns 1 even when the input is not in sync.
    SModStatus status{};
    if (ReadModStatus(controller, status) == 0)
        return 0;
    Message(2, "Status:");
    MessageF(2, "Transport stream input in sync: %s", YesNo(status.inSync));
    MessageF(2, "Transport stream input packet size: %s", status.packet204 != 0 ? "204" : "188");
    MessageF(2, "Transport stream input overflow status: %s", OverflowText(status.overflow));
    PrintRfLock(options.bRfOutput, status.locked);
    return 1;
}
