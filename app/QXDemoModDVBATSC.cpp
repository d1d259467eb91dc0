/*
 * Brings an ATSC modulator up with its spectral inversion and RF/IF options, reports the settings
 * as text and, when events are on, as a settings event, then reads the status; zero comes back as
 * soon as one of these hardware steps fails.
 */
#include "app/QXDemoModDVBATSC.h"

#include "app/QXDemoModReport.h"
#include "app/QXEvents.h"
#include "app/msg.h"
#include "control/QXBoardModDVBATSC.h"

#include <array>

namespace {

// Indexed by eInversion: 0 is OFF, 1 is ON.
constexpr std::array<const char*, 2> kInversion{"OFF", "ON"};

} // namespace

int SetModDVBATSC(CQXBoardModDVBATSC* controller, _SModDVBATSCOpt options) {
    if (InitAndModulate(
            controller, {}, [&] { return controller->Set(options.eInversion); }, options) == 0)
        return 0;
    MessageF(2, "Inversion: %s", TableText(kInversion, options.eInversion));
    PrintRfBlock(options.bRfOutput, options.nRfFrequency, options.nIfFrequency, options.nRfLevel);
    if (EventsOn()) {
        nlohmann::json fields{{"standard", "ATSC"}, {"inversion", TableText(kInversion, options.eInversion)}};
        EmitModSettings(std::move(fields), options);
    }
    return ReportModStatus(controller, options.bRfOutput);
}
