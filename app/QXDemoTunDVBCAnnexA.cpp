/*
 * Tunes a DVB-C receiver and reports the result as text lines and, when events are on, as a
 * settings event. The requested values are the channel description unless the receiver detects the
 * channel itself; then its reading takes their place in both outputs. The lock is noted and the
 * event written before a failed reading ends the routine, so both happen for an unlocked receiver
 * too.
 */
#include "app/QXDemoTunDVBCAnnexA.h"

#include "app/QXDemoModReport.h"
#include "app/QXDemoTunReport.h"
#include "app/QXEvents.h"
#include "app/msg.h"
#include "board/QXConstellation.h"
#include "control/QXBoardTunDVBCAnnexA.h"

const char* DvbCInversionText(uint32_t eInversion) {
    switch (eInversion) {
    case INVERSION_ON:
        return "ON";
    case INVERSION_AUTO:
        return "AUTO";
    // Values outside the listed ones, unknown ones included, also read as OFF.
    default:
        return "OFF";
    }
}

const char* DvbCModulationText(uint32_t eModulation) {
    switch (eModulation) {
    case QAM_16:
    case QAM_32:
    case QAM_64:
    case QAM_128:
    case QAM_256:
        return QxModulationName(eModulation);
    case 8: // the receiver searches the constellation
        return "AUTO";
    default:
        return "NOT SUPPORTED";
    }
}

namespace {

void PrintChannel(uint32_t nSymbolRate, uint32_t eInversion, uint32_t eModulation) {
    MessageF(2, "SymbolRate: %u Symbols/s", nSymbolRate);
    MessageF(2, "Inversion: %s", DvbCInversionText(eInversion));
    MessageF(2, "Modulation: %s", DvbCModulationText(eModulation));
}

} // namespace

int SetTunDVBCAnnexA(CQXBoardTunDVBCAnnexA* controller, _STunDVBCAnnexAOpt options) {
    // The tuning step is passed as a callable, and a zero result ends the routine before any
    // setting is printed or event written.
    if (InitAndTune(controller, [&] {
            return controller->Set(options.nFrequency, options.nSymbolRate, options.eInversion,
                                   options.eModulation);
        }) == 0)
        return 0;
    Message(2, "Settings:");
    PrintFrequency(options.nFrequency);
    // A receiver that detects the channel itself reports what it found instead, after the status.
    if (options.bReportDetected == 0)
        PrintChannel(options.nSymbolRate, options.eInversion, options.eModulation);
    STunDVBCReading r{};
    const int read = controller->Get(r);
    // The names bind by position, so their order must follow the members of STunDVBCReading.
    const auto& [inSync, carrier, strength, ber, eInversion, eModulation, nSymbolRate] = r;
    NoteTunLock(controller->GetLock(), options.nFrequency);
    if (EventsOn()) {
        // A receiver that detects the channel reports what it found, nothing when it could not be read.
        const bool detected = options.bReportDetected != 0;
        const nlohmann::json none;
        // Picks the event's value: asked for 6900000 and reading 6875000, it gives 6875000 with
        // detection on, 6900000 with it off, and null when detection is on but the read failed.
        // Both arguments are evaluated in every case, so the text functions also see the zeroed
        // reading.
        const auto value = [&](nlohmann::json found, nlohmann::json asked) {
            return !detected ? asked : read != 0 ? found : none;
        };
        EmitEvent(
            "settings",
            {{"standard", "DVB-C"},
             {"frequency_hz", options.nFrequency},
             {"symbol_rate_baud", value(nSymbolRate, options.nSymbolRate)},
             {"modulation", value(DvbCModulationText(eModulation), DvbCModulationText(options.eModulation))},
             {"inversion", value(DvbCInversionText(eInversion), DvbCInversionText(options.eInversion))}});
    }
    if (read == 0)
        return EndNotLocked("Device not Locked");
    Message(2, "Status:");
    MessageF(2, "In sync: %s", YesNo(inSync));
    MessageF(2, "Carrier detect: %s", YesNo(carrier));
    MessageF(2, "Signal Strength: %u", static_cast<unsigned>(strength));
    MessageF(2, "Bit error rate: %u Bit/s", ber);
    // Counterpart of the print under the settings: the two conditions exclude each other, so the
    // channel lines appear at most once.
    if (options.bReportDetected != 0)
        PrintChannel(nSymbolRate, eInversion, eModulation);
    return 1;
}
