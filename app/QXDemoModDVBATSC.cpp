#include "app/QXDemoModDVBATSC.h"

#include "app/QXDemoModReport.h"
#include "app/QXEvents.h"
#include "app/msg.h"
#include "control/QXBoardModDVBATSC.h"

#include <array>

namespace {

constexpr std::array<const char*, 2> kInversion{"OFF", "ON"};

} // namespace

int SetModDVBATSC(CQXBoardModDVBATSC* controller, _SModDVBATSCOpt options) {
    Message(2, kBanner);
    Message(2, "Initializing Modulator....");
    if (controller->Init() == 0)
        return 0;
    // Each settling wait gives way to a break, which ends the routine.
    if (controller->SettleWait(100) == 0)
        return 0;
    if (controller->InitRfIf() == 0)
        return 0;
    if (controller->SettleWait(100) == 0)
        return 0;
    Message(2, "Initializing Modulator Done");
    Message(2, "Set Modulator....");
    if (controller->Set(options.eInversion) == 0)
        return 0;
    if (controller->SettleWait(100) == 0)
        return 0;
    if (ApplyRfIf(controller, options.bRfOutput, options.nIfFrequency, options.nRfFrequency,
                  options.nRfLevel) == 0)
        return 0;
    if (controller->SettleWait(1000) == 0)
        return 0;
    Message(2, "Set modulator Done");
    Message(2, "Settings:");
    MessageF(2, "Inversion: %s", TableText(kInversion, options.eInversion));
    PrintRfBlock(options.bRfOutput, options.nRfFrequency, options.nIfFrequency, options.nRfLevel);
    if (EventsOn()) {
        nlohmann::json fields{{"standard", "ATSC"}, {"inversion", TableText(kInversion, options.eInversion)}};
        EventRfFields(fields, options.bRfOutput, options.nRfFrequency, options.nIfFrequency,
                      options.nRfLevel);
        EmitEvent("settings", std::move(fields));
    }
    return ReportModStatus(controller, options.bRfOutput);
}
