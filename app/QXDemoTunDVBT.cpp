/*
 * Tunes a DVB-T receiver and reports the requested settings and what it received. The options
 * reach the controller through the callable given to InitAndTune; one Get then fills a reading
 * that feeds the stored no-stream reason, the settings event and the printed status, in that
 * order. A failed tune returns before all of this, while a failed reading still produces the
 * event, with nulls for the receiver's values.
 */
#include "app/QXDemoTunDVBT.h"

#include "app/QXDemoModReport.h"
#include "app/QXDemoTunReport.h"
#include "app/QXEvents.h"
#include "app/msg.h"
#include "control/QXBoardTunDVBT.h"

// A nonzero group turns the 7 MHz code into 6 MHz and makes the 8 and 6 MHz codes unsupported.
// EventBandwidthHz parses the result too: "7MHz" gives 7000000, and "NOT SUPPORTED", which has no
// digit, gives null.
const char* DvbTBandwidthText(uint32_t eBandwidth, int32_t nBandwidthGroup) {
    if (eBandwidth == BANDWIDTH_8_MHZ && nBandwidthGroup == 0)
        return "8MHz";
    if (eBandwidth == BANDWIDTH_7_MHZ)
        return nBandwidthGroup == 0 ? "7MHz" : "6MHz";
    if (eBandwidth == BANDWIDTH_6_MHZ && nBandwidthGroup == 0)
        return "6MHz";
    return "NOT SUPPORTED";
}

int SetTunDVBT(CQXBoardTunDVBT* controller, _STunDVBTOpt options) {
    if (InitAndTune(controller, [&] {
            return controller->Set(options.nFrequency, options.eBandwidth, options.nBandwidthGroup);
        }) == 0)
        return 0;
    // The requested bandwidth: what a receiver reads back may name another row of its table.
    const char* bandwidth = DvbTBandwidthText(options.eBandwidth, options.nBandwidthGroup);
    Message(2, bandwidth);
    Message(2, "Settings:");
    PrintFrequency(options.nFrequency);
    MessageF(2, "BandWidth: %s", bandwidth);
    MessageF(2, "BandWidth Group: %d", options.nBandwidthGroup);
    STunDVBTReading r{};
    const int read = controller->Get(r);
    // The names bind by position, so their order must follow the member order of STunDVBTReading.
    const auto& [inSync, carrier, signal, cofdm, strength, snr, ber, eModulation, eTransmitMode, eGuard,
                 eHierarchy, eCodeRateHp, eCodeRateLp] = r;
    // Has to come after Get, since GetLock answers from the last status read.
    NoteTunLock(controller->GetLock(), options.nFrequency);
    if (EventsOn()) {
        // The transmission parameters are the receiver's reading: none when it could not be read.
        const nlohmann::json none;
        const bool got = read != 0;
        EmitEvent("settings",
                  {{"standard", "DVB-T"},
                   {"frequency_hz", options.nFrequency},
                   {"bandwidth_hz", EventBandwidthHz(bandwidth)},
                   {"modulation", got ? EventText(RowText(kDvbTModulation, eModulation)) : none},
                   {"transmission_mode", got ? EventText(RowText(kDvbTTransmitMode, eTransmitMode)) : none},
                   {"guard", got ? EventText(RowText(kDvbTGuard, eGuard)) : none},
                   {"hierarchy", got ? EventText(RowText(kDvbTHierarchy, eHierarchy)) : none},
                   {"code_rate", got ? EventText(RowText(kDvbTCodeRate, eCodeRateHp)) : none},
                   {"code_rate_lp", got ? EventText(RowText(kDvbTCodeRate, eCodeRateLp)) : none}});
    }
    if (read == 0)
        return EndNotLocked("Device not locked");
    Message(2, "Status:");
    MessageF(2, "Signal detected: %s", YesNo(signal));
    MessageF(2, "Carrier detected: %s", YesNo(carrier));
    MessageF(2, "COFDM detected: %s", YesNo(cofdm));
    MessageF(2, "In sync: %s", YesNo(inSync));
    // The flag tells the unit of the raw SNR: 640 in 1/32 dB and 20000 in 1/1000 dB both print as
    // 20.0 dB.
    if (options.bSnrInMilliDb == 0) {
        MessageF(2, "Signal strength: %d", strength);
        // The SNR in 1/32 dB.
        MessageF(2, "Signal to noise ratio: %.1f dB", snr / 32.0);
    } else {
        // The SNR in 1/1000 dB; this receiver has no strength reading.
        MessageF(2, "Signal to noise ratio: %.1f dB", snr / 1000.0);
    }
    MessageF(2, "Bit error rate: %u bit/s", ber);
    MessageF(2, "Modulation: %s", RowText(kDvbTModulation, eModulation));
    MessageF(2, "Transmission mode: %s", RowText(kDvbTTransmitMode, eTransmitMode));
    MessageF(2, "Guard interval: %s", RowText(kDvbTGuard, eGuard));
    MessageF(2, "Hierarchical mode: %s", RowText(kDvbTHierarchy, eHierarchy));
    MessageF(2, "High priority FEC code rate: %s", RowText(kDvbTCodeRate, eCodeRateHp));
    MessageF(2, "Low priority FEC code rate: %s", RowText(kDvbTCodeRate, eCodeRateLp));
    return 1;
}
