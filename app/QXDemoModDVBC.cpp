#include "app/QXDemoModDVBC.h"

#include "app/QXDemoModReport.h"
#include "app/QXEvents.h"
#include "app/msg.h"
#include "control/QXBoardModDVBC.h"

#include <array>

namespace {

constexpr std::array<const char*, 9> kModulation{"INVALID", "QAM_16",  "QAM_32",  "QAM_64", "QAM_128",
                                                 "QAM_256", "INVALID", "INVALID", "INVALID"};
constexpr std::array<const char*, 13> kInterleaver{"I128/J1", "INVALID", "INVALID", "INVALID", "INVALID",
                                                   "INVALID", "INVALID", "INVALID", "I64/J2",  "I32/J4",
                                                   "I16/J8",  "I8/J16",  "I12/J17"};
constexpr std::array<const char*, 2> kInversion{"OFF", "ON"};
constexpr std::array<const char*, 4> kRollOff{"12%", "13%", "15%", "18%"};

} // namespace

int SetModDVBC(CQXBoardModDVBC* controller, _SModDVBCOpt options) {
    Message(2, kBanner);
    Message(2, "Initializing Modulator....");
    if (controller->Init() == 0)
        return 0;
    // Each settling wait gives way to a break, which ends the routine.
    if (controller->SettleWait(100) == 0)
        return 0;
    Message(2, "Initializing RF/IF....");
    if (controller->InitRfIf() == 0)
        return 0;
    if (controller->SettleWait(100) == 0)
        return 0;
    Message(2, "Set Modulator parameters....");
    if (controller->Set(options.eModulation, options.eRollOff, options.eInterleaver, options.eInversion,
                        options.nSymbolRate, options.bAnnexB) == 0)
        return 0;
    if (controller->SettleWait(100) == 0)
        return 0;
    Message(2, "Set RF/IF parameters....");
    if (ApplyRfIf(controller, options.bRfOutput, options.nIfFrequency, options.nRfFrequency,
                  options.nRfLevel) == 0)
        return 0;
    if (controller->SettleWait(1000) == 0)
        return 0;
    Message(2, "Settings:");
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
        const nlohmann::json none;
        nlohmann::json fields{
            {"standard", annexB ? "J.83 Annex B" : "DVB-C"},
            {"modulation", TableText(kModulation, options.eModulation)},
            {"interleaver", TableText(kInterleaver, options.eInterleaver)},
            {"inversion", TableText(kInversion, options.eInversion)},
            {"roll_off", annexB ? none : nlohmann::json(TableText(kRollOff, options.eRollOff))},
            {"symbol_rate_baud", annexB ? none : nlohmann::json(options.nSymbolRate)}};
        EventRfFields(fields, options.bRfOutput, options.nRfFrequency, options.nIfFrequency,
                      options.nRfLevel);
        EmitEvent("settings", std::move(fields));
    }
    int inSync = 0;
    int packet204 = 0;
    int overflow = 0;
    int locked = 0;
    if (controller->Get(inSync, packet204, overflow) == 0 || controller->GetRfIf(locked) == 0)
        return 0;
    PrintModStatus(inSync, packet204, overflow, nullptr);
    PrintRfLock(options.bRfOutput, locked);
    // A cable modulator that is not in sync would send nothing usable: the run stops here.
    return inSync != 0 ? 1 : 0;
}
