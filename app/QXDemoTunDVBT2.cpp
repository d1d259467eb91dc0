/*
 * Tunes a DVB-T2 receiver to one PLP and reports in stages: status, L1-pre signalling, frame
 * structure, then the PLP list. Each stage is a separate read from the controller, and the first
 * one that fails ends the report with 0, so later stages are not asked for. The settings event is
 * created right after the tune and gains its receiver values as the stages succeed. When the
 * receiver did not lock, the PLP list is also used to explain why there is no stream.
 */
#include "app/QXDemoTunDVBT2.h"

#include "app/QXDemoModReport.h"
#include "app/QXDemoTunReport.h"
#include "app/QXEvents.h"
#include "app/msg.h"
#include "control/QXBoardTunDVBT2.h"

// EventBandwidthHz takes its number from this text as well, so the wording must keep the digits
// directly before "MHz": "Bandwidth: 5MHz" gives 5000000, the default text gives null.
const char* DvbT2BandwidthLine(uint32_t eBandwidth) {
    switch (eBandwidth) {
    case BANDWIDTH_8_MHZ:
        return "Bandwidth: 8MHz";
    case BANDWIDTH_7_MHZ:
        return "Bandwidth: 7MHz";
    case BANDWIDTH_6_MHZ:
        return "Bandwidth: 6MHz";
    case BANDWIDTH_5_MHZ:
        return "Bandwidth: 5MHz";
    default:
        return "Bandwidth: NOT SUPPORTED";
    }
}

namespace {

// Why a receiver that did not lock delivers no stream: a signal whose PLP list the receiver read but
// that does not carry the requested data PLP, else no lock at all.
void NoteDvbT2Lock(CQXBoardTunDVBT2* controller, uint32_t nFrequency, int nPlpId) {
    // Stores the general "did not lock" reason, or clears the old one when the lock state is
    // anything else. The rest of the function replaces that reason only if the PLP list gives a
    // more exact one.
    NoteTunLock(controller->GetLock(), nFrequency);
    if (controller->GetLock() != ETunLock::NotLocked)
        return;
    sony_dvb_dvbt2_plp_info_t plp{};
    // The result is not tested: plp starts zeroed, so if the call fills in nothing, the loop does
    // not run, ids stays empty and the general reason stands.
    controller->GetPLPInfo(plp);
    std::string ids;
    for (int i = 0; i < plp.numPlps; i++) {
        if (plp.plpIds[static_cast<size_t>(i)] == nPlpId)
            return; // it is there: the receiver did not lock on it
        ids += (i == 0 ? "" : ", ") + std::to_string(plp.plpIds[static_cast<size_t>(i)]);
    }
    // With PLP 3 requested and PLPs 0 and 1 listed, ids is "0, 1" and the reason reads "PLP 3 is
    // not in the signal; PLPs: 0, 1".
    if (!ids.empty())
        SetTunNoStreamReason("PLP " + std::to_string(nPlpId) + " is not in the signal; PLPs: " + ids);
}

} // namespace

int SetTunDVBT2(CQXBoardTunDVBT2* controller, _STunDVBT2Opt options) {
    if (InitAndTune(controller, [&] {
            return controller->Set(options.nFrequency, options.eBandwidth, options.nPlpId);
        }) == 0)
        return 0;
    Message(2, DvbT2BandwidthLine(options.eBandwidth));
    Message(2, "Settings:");
    PrintFrequency(options.nFrequency);
    MessageF(2, "PLP ID: %d", options.nPlpId);
    // The settings event goes out on every way out of the report, with what was read by then.
    const nlohmann::json none;
    // Built after InitAndTune, so a failed tune emits no settings event. All keys are present from
    // the start, which gives the event the same shape on each way out; its destructor sends it
    // when the function returns, after the last printed line.
    CEventOnReturn event("settings",
                         {{"standard", "DVB-T2"},
                          {"frequency_hz", options.nFrequency},
                          {"bandwidth_hz", EventBandwidthHz(DvbT2BandwidthLine(options.eBandwidth))},
                          {"plp_id", options.nPlpId},
                          {"guard", none},
                          {"transmission_mode", none},
                          {"modulation", none},
                          {"code_rate", none}});
    STunDVBT2Status r{};
    const int read = controller->GetStatus(r);
    const auto& [inSync, locked, eInversion, snr, ber] = r;
    // Runs before the test of read, so the reason is brought up to date for a failed status read
    // too.
    NoteDvbT2Lock(controller, options.nFrequency, options.nPlpId);
    if (read == 0)
        return EndNotLocked("Device not locked");
    Message(2, "Status:");
    MessageF(2, "Lock detected: %s", YesNo(locked));
    MessageF(2, "In sync: %s", YesNo(inSync));
    MessageF(2, "Spectral inversion: %s", eInversion != 0 ? "ON" : "OFF");
    // The SNR in 1/1000 dB.
    MessageF(2, "Signal to noise ratio: %.1f dB", snr / 1000.0);
    MessageF(2, "Bit error rate: %u bit/s", ber);

    // The signalling exists only once the receiver has locked: without it the report ends here.
    sony_dvb_dvbt2_l1pre_t l1pre{};
    if (controller->GetL1PreStatus(l1pre) == 0)
        return 0;
    Message(2, "L1PRE Status:");
    MessageF(2, "Modulation: %s", RowText(kT2L1Constellation, l1pre.mod));
    MessageF(2, "Code rate: %s", RowText(kT2L1CodeRate, l1pre.cr));
    MessageF(2, "FEC: %s", RowText(kT2L1FecType, l1pre.fecType));
    MessageF(2, "Cell ID: %d", l1pre.cellId);
    MessageF(2, "Netword ID: %d", l1pre.networkId);
    MessageF(2, "System ID: %d", l1pre.systemId);

    sony_dvb_dvbt2_l1post_t l1post{};
    sony_dvb_demod_t2_preset_t preset{};
    // Both reads must succeed before this block prints. If the first fails, the second is not
    // made, and guard and transmission_mode stay null in the event.
    if (controller->GetL1PostStatus(l1post) == 0 || controller->GetTuneInfo(preset) == 0)
        return 0;
    Message(2, "Tuner info:");
    MessageF(2, "Guard interval: %s", RowText(kT2Guard, preset.gi));
    MessageF(2, "Transmission mode: %s", RowText(kT2FftMode, preset.fftMode));
    MessageF(2, "Pilot mode: %s", RowText(kT2PilotPattern, preset.pp));
    MessageF(2, "PARP mode: %s", RowText(kT2Papr, preset.papr));
    // Stored before the PLP read, so these two values still reach the event if that read fails.
    event["guard"] = EventText(RowText(kT2Guard, preset.gi));
    event["transmission_mode"] = EventText(RowText(kT2FftMode, preset.fftMode));

    sony_dvb_dvbt2_plp_info_t plp{};
    if (controller->GetPLPInfo(plp) == 0)
        return 0;
    Message(2, "PLP ID's:");
    for (int i = 0; i < plp.numPlps; i++)
        MessageF(2, "PLP[%d]: ID: %d", i, plp.plpIds[static_cast<size_t>(i)]);
    MessageF(2, "PLP info of ID: %d", options.nPlpId);
    MessageF(2, "PLP Type: %s", RowText(kT2PlpType, plp.plp.type));
    MessageF(2, "PLP Payload mode: %s", RowText(kT2PlpPayload, plp.plp.payload));
    MessageF(2, "PLP Modulation: %s", RowText(kT2PlpConstellation, plp.plp.constell));
    MessageF(2, "PLP Code rate: %s", RowText(kT2PlpCodeRate, plp.plp.plpCr));
    MessageF(2, "PLP Fec: %s", RowText(kT2PlpFecType, plp.plp.fec));
    event["modulation"] = EventText(RowText(kT2PlpConstellation, plp.plp.constell));
    event["code_rate"] = EventText(RowText(kT2PlpCodeRate, plp.plp.plpCr));
    return 1;
}
