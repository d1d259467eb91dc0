/*
 * Initialises and tunes an Annex B receiver step by step, with a wait after each step that a break
 * can cut short, then reports settings and status. The event and the lock note precede the check
 * of the reading, so an unlocked receiver still produces them.
 */
#include "app/QXDemoTunDVBCAnnexB.h"

#include "app/QXDemoModReport.h"
#include "app/QXDemoTunReport.h"
#include "app/QXEvents.h"
#include "app/msg.h"
#include "control/QXBoardTunDVBCAnnexB.h"

const char* AnnexBModulationText(uint32_t eModulation) {
    switch (eModulation) {
    case QAM_256:
        return "QAM256";
    case 6:
        return "VSB-8";
    case QAM_64:
        return "QAM64";
    default:
        return "NOT SUPPORTED";
    }
}

int SetTunDVBCAnnexB(CQXBoardTunDVBCAnnexB* controller, _STunDVBCAnnexBOpt options) {
    SetTunNoStreamReason({});
    Message(2, kBanner);
    Message(2, "Initializing Tuner.... (can take up to two minutes)");
    controller->Init();
    // A break ends the routine at the step it cut short.
    if (controller->SettleWait(100) == 0)
        return 0;
    Message(2, "Initializing Tuner Done");
    Message(2, "Set tuner....");
    // The wait is entered only after Set succeeded; a zero from either one ends the routine before
    // the settings are printed.
    if (controller->Set(options.nFrequency, options.eModulation) == 0 || controller->SettleWait(1000) == 0)
        return 0;
    Message(2, "Set tuner Done");
    Message(2, "Settings:");
    PrintFrequency(options.nFrequency);
    MessageF(2, "Modulation: %s", AnnexBModulationText(options.eModulation));
    STunAnnexBReading r{};
    const int read = controller->Get(r);
    const auto& [inSync, carrier, tsLock, snr, corrected, ber] = r;
    NoteTunLock(controller->GetLock(), options.nFrequency);
    // The modulation in the event is the requested one, since the reading carries none.
    if (EventsOn())
        EmitEvent("settings", {{"standard", "J.83 Annex B"},
                               {"frequency_hz", options.nFrequency},
                               {"modulation", AnnexBModulationText(options.eModulation)}});
    if (read == 0)
        return EndNotLocked("Device not Locked");
    Message(2, "Status:");
    MessageF(2, "In sync: %s", YesNo(inSync));
    MessageF(2, "Carrier detect: %s", YesNo(carrier));
    MessageF(2, "Transports stream lock: %s", YesNo(tsLock));
    // The reading counts in steps of 1/32 dB: 800 prints as 25.0 dB.
    MessageF(2, "Signal to noise ratio: %.1f dB", snr / 32.0);
    MessageF(2, "Correctable bit error rate: %u Bit/s", corrected);
    MessageF(2, "UnCorrectable bit error rate: %u Bit/s", ber);
    return 1;
}
