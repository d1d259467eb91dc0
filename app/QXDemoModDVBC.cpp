/*
 * Configures a cable modulator from a copy of the options, reports the settings as text and, when
 * events are on, as one JSON record, and ends with the status. InitAndModulate runs the hardware
 * steps and writes the level the board applied, and with IF output the IF frequency, back into
 * that copy, so the printing and the event have to come after it.
 */
#include "app/QXDemoModDVBC.h"

#include "app/QXDemoModReport.h"
#include "app/QXEvents.h"
#include "app/msg.h"
#include "control/QXBoardModDVBC.h"

#include <array>

namespace {

// Indexed by the values of ModulationItems in the options code: QAM_64 is 3 there and stands at
// index 3 here.
constexpr std::array<const char*, 9> kModulation{"INVALID", "QAM_16",  "QAM_32",  "QAM_64", "QAM_128",
                                                 "QAM_256", "INVALID", "INVALID", "INVALID"};
// The position is the interleaver value, so entries cannot be moved: the keyword I64_J2 is 8 and
// its text stands at index 8.
constexpr std::array<const char*, 13> kInterleaver{"I128/J1", "INVALID", "INVALID", "INVALID", "INVALID",
                                                   "INVALID", "INVALID", "INVALID", "I64/J2",  "I32/J4",
                                                   "I16/J8",  "I8/J16",  "I12/J17"};
constexpr std::array<const char*, 2> kInversion{"OFF", "ON"};
constexpr std::array<const char*, 4> kRollOff{"12%", "13%", "15%", "18%"};

} // namespace

int SetModDVBC(CQXBoardModDVBC* controller, _SModDVBCOpt options) {
    // The two null entries have to be spelled out, because leaving them out would bring back the
    // default texts of SModStepLines.
    constexpr SModStepLines kLines{.rfIfInit = "Initializing RF/IF....",
                                   .initDone = nullptr,
                                   .set = "Set Modulator parameters....",
                                   .rfIf = "Set RF/IF parameters....",
                                   .setDone = nullptr};
    const auto set = [&] {
        return controller->Set(options.eModulation, options.eRollOff, options.eInterleaver,
                               options.eInversion, options.nSymbolRate, options.bAnnexB);
    };
    if (InitAndModulate(controller, kLines, set, options) == 0)
        return 0;
    MessageF(2, "Modulation: %s", TableText(kModulation, options.eModulation));
    MessageF(2, "Interleaver: %s", TableText(kInterleaver, options.eInterleaver));
    MessageF(2, "Inversion: %s", TableText(kInversion, options.eInversion));
    if (options.bAnnexB != 0) {
        MessageF(2, "AnnexB enabled: %s", "YES");
        MessageF(2, "Interleaver: %s", TableText(kInterleaver, options.eInterleaver));
    } else {
        MessageF(2, "AnnexB enabled: %s", "NO");
        MessageF(2, "Filter roll off: %s", TableText(kRollOff, options.eRollOff));
        MessageF(2, "SymbolRate: %u", options.nSymbolRate);
    }
    PrintRfBlock(options.bRfOutput, options.nRfFrequency, options.nIfFrequency, options.nRfLevel);
    if (EventsOn()) {
        // J.83 Annex B has its own fixed rates: the symbol rate and roll-off are not reported then.
        const bool annexB = options.bAnnexB != 0;
        // A default-constructed json is null, so with Annex B the two fields stay in the event
        // with a null value instead of disappearing. Both arms of each conditional must be json,
        // hence the explicit conversions.
        const nlohmann::json none;
        nlohmann::json fields{
            {"standard", annexB ? "J.83 Annex B" : "DVB-C"},
            {"modulation", TableText(kModulation, options.eModulation)},
            {"interleaver", TableText(kInterleaver, options.eInterleaver)},
            {"inversion", TableText(kInversion, options.eInversion)},
            {"roll_off", annexB ? none : nlohmann::json(TableText(kRollOff, options.eRollOff))},
            {"symbol_rate_baud", annexB ? none : nlohmann::json(options.nSymbolRate)}};
        EmitModSettings(std::move(fields), options);
    }
    // ReportModStatus is not used here because the sync flag is needed for the return value.
    SModStatus status{};
    if (ReadModStatus(controller, status) == 0)
        return 0;
    PrintModStatus(status.inSync, status.packet204, status.overflow, nullptr);
    PrintRfLock(options.bRfOutput, status.locked);
    // A cable modulator that is not in sync would send nothing usable: the run stops here.
    return status.inSync != 0 ? 1 : 0;
}
