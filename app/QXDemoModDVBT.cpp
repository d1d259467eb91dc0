/*
 * Sets up a terrestrial modulator and reports the result. The options arrive as a private copy:
 * the set lambda hands the channel and DVB-H values to the controller, InitAndModulate then puts
 * the applied level or IF frequency into the copy, and the text lines and the event read it
 * afterwards. The status comes last, so a failed status read returns zero with the settings
 * already printed.
 */
#include "app/QXDemoModDVBT.h"

#include "app/QXDemoModReport.h"
#include "app/QXEvents.h"
#include "app/msg.h"
#include "control/QXBoardModDVBT.h"
#include "system/SysFunc.h"

#include <array>

namespace {

// Indexed by the modulation value: QAM_16 is 1 and QAM_64 is 3. The parser stores a modulation
// keyword without looking at the standard, so values without a text of their own can arrive here.
constexpr std::array<const char*, 9> kModulation{"QPSK   ", "QAM_16 ", "INVALID", "QAM_64 ", "INVALID",
                                                 "INVALID", "INVALID", "INVALID", "INVALID"};
constexpr std::array<const char*, 4> kTransmitMode{"2K", "4K", "8K", "INVALID"};
// The index runs from the shortest interval to the longest: --guard 32 is stored as 0 and shows as
// 1/32, --guard 4 as 3 and shows as 1/4.
constexpr std::array<const char*, 5> kGuard{"1/32", "1/16", "1/8", "1/4", "INVALID"};
constexpr std::array<const char*, 10> kCodeRate{"INVALID", "1/2",     "2/3", "3/4",     "INVALID",
                                                "5/6",     "INVALID", "7/8", "INVALID", "INVALID"};
constexpr std::array<const char*, 4> kBandwidth{"8MHz", "7MHz", "6MHz", "5MHz"};
constexpr std::array<const char*, 2> kInversion{"OFF", "ON"};

} // namespace

int SetModDVBT(CQXBoardModDVBT* controller, _SModDVBTOpt options) {
    // Members not named here keep the default texts of SModStepLines.
    constexpr SModStepLines kLines{.init = "Initializing Modulator DVBT....",
                                   .rfIfInit = "Initializing RF / IF....",
                                   .rfIfInitFailed = "FAILED Initializing RF / IF...."};
    const auto set = [&] {
        return controller->Set(options.eModulation, options.eTransmitMode, options.eGuard, options.eCodeRate,
                               options.eBandwidth, options.eInversion, options.bDvbH, options.bTimeSlicing,
                               options.bMpeFec, options.bInDepthInterleaver, options.nCellId);
    };
    if (InitAndModulate(controller, kLines, set, options) == 0)
        return 0;
    MessageF(2, "Modulation: %s", TableText(kModulation, options.eModulation));
    MessageF(2, "Transmission mode: %s", TableText(kTransmitMode, options.eTransmitMode));
    MessageF(2, "Guard interval: %s", TableText(kGuard, options.eGuard));
    MessageF(2, "FEC code rate: %s", TableText(kCodeRate, options.eCodeRate));
    MessageF(2, "Bandwidth: %s", TableText(kBandwidth, options.eBandwidth));
    MessageF(2, "Inversion: %s", TableText(kInversion, options.eInversion));
    MessageF(2, "DVB-H extensions enabled: %s", YesNo(options.bDvbH));
    MessageF(2, "DVB-H Timeslicing enabled: %s", YesNo(options.bTimeSlicing));
    MessageF(2, "DVB-H MPE FEC enabled: %s", YesNo(options.bMpeFec));
    MessageF(2, "DVB-H Indepth interleaver enabled: %s", YesNo(options.bInDepthInterleaver));
    MessageF(2, "DVB-H Cell ID: %d", options.nCellId);
    PrintRfBlock(options.bRfOutput, options.nRfFrequency, options.nIfFrequency, options.nRfLevel);
    if (EventsOn()) {
        // Only the modulation table is padded, so only its text goes through EventText.
        // EventBandwidthHz works from the display text, which makes the wording of kBandwidth
        // input to a conversion and not just output.
        nlohmann::json fields{{"standard", "DVB-T"},
                              {"modulation", EventText(TableText(kModulation, options.eModulation))},
                              {"transmission_mode", TableText(kTransmitMode, options.eTransmitMode)},
                              {"guard", TableText(kGuard, options.eGuard)},
                              {"code_rate", TableText(kCodeRate, options.eCodeRate)},
                              {"bandwidth_hz", EventBandwidthHz(TableText(kBandwidth, options.eBandwidth))},
                              {"inversion", TableText(kInversion, options.eInversion)},
                              {"dvbh", options.bDvbH != 0},
                              {"cell_id", options.nCellId}};
        EmitModSettings(std::move(fields), options);
    }
    return ReportModStatus(controller, options.bRfOutput);
}
