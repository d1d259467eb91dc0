/*
 * Tunes a satellite receiver and reports what was asked for and what was received. Frequency,
 * symbol rate and LNB supply come from the options, while mode, modulation, code rate and roll-off
 * come from the receiver's reading. The text lines and the event look their words up in the same
 * tables. The event is written before a failed reading ends the routine, with null for the
 * received values.
 */
#include "app/QXDemoTunDVBSS2.h"

#include "app/QXDemoModReport.h"
#include "app/QXDemoTunReport.h"
#include "app/QXEvents.h"
#include "app/msg.h"
#include "control/QXBoardTunDVBSS2.h"

// Checked at compile time, so a text of another width in one of these five tables stops the build
// instead of upsetting the printed report.
static_assert(AllOfWidth(kSatMode, 7) && AllOfWidth(kSatModulation, 7) && AllOfWidth(kSatCodeRate, 7) &&
              AllOfWidth(kSatRollOff, 7) && AllOfWidth(kSatOnOff, 7));

int SetTunDVBSS2(CQXBoardTunDVBSS2* controller, _STunDVBSS2Opt options) {
    // Zero from the initialise-and-tune sequence leaves at once, so the settings below are printed
    // only for a completed tune.
    if (InitAndTune(controller, [&] {
            return controller->Set(options.nFrequency, options.nSymbolRate, options.eTone, options.eVoltage,
                                   options.bHighVoltage);
        }) == 0)
        return 0;
    Message(2, "Settings:");
    PrintFrequency(options.nFrequency);
    // The rate in symbols per second, under the unit the report has always shown.
    MessageF(2, "nSymbolRate: %u MSymb/s", options.nSymbolRate);
    MessageF(2, "LNB Tone: %s", RowText(kSatTone, options.eTone));
    MessageF(2, "LNB Voltage: %s", RowText(kSatVoltage, options.eVoltage));
    // The flag serves as a row index like the other values, hence the cast to the unsigned type.
    MessageF(2, "LNB +1V: %s", RowText(kSatHighVolt, static_cast<uint32_t>(options.bHighVoltage)));
    STunDVBSS2Reading r{};
    const int read = controller->Get(r);
    // The names bind by position to the members of STunDVBSS2Reading; members of one type that
    // trade places there would swap values here without a compile error.
    const auto& [inSync, carrier, locked, power, cn, ber, eMode, eModulation, eCodeRate, eRollOff, pilots,
                 longFrame, inversion] = r;
    NoteTunLock(controller->GetLock(), options.nFrequency);
    if (EventsOn()) {
        // The transmission parameters are the receiver's reading: none when it could not be read.
        const nlohmann::json none;
        // Without this test the zeroed reading would be looked up as row 0 of each table and pass
        // for a received mode or code rate. The options' values need no such guard and are written
        // either way.
        const bool got = read != 0;
        EmitEvent("settings", {{"standard", got ? EventText(RowText(kSatMode, eMode)) : none},
                               {"frequency_hz", options.nFrequency},
                               {"symbol_rate_baud", options.nSymbolRate},
                               {"modulation", got ? EventText(RowText(kSatModulation, eModulation)) : none},
                               {"code_rate", got ? EventText(RowText(kSatCodeRate, eCodeRate)) : none},
                               {"roll_off", got ? EventText(RowText(kSatRollOff, eRollOff)) : none},
                               {"lnb_tone", EventText(RowText(kSatTone, options.eTone))},
                               {"lnb_voltage", EventText(RowText(kSatVoltage, options.eVoltage))}});
    }
    // Past this point the reading is valid, so the status lines use its fields without further
    // tests.
    if (read == 0)
        return EndNotLocked("Device not Locked");
    Message(2, "Status:");
    MessageF(2, "In sync: %s", YesNo(inSync));
    MessageF(2, "Carrier detected: %s", YesNo(carrier));
    MessageF(2, "Locked: %s", YesNo(locked));
    MessageF(2, "Signal Strength: %d dBm", power);
    // The C/N in 0.1 dB.
    MessageF(2, "Signal to noise ratio: %.1f dB", cn / 10.0);
    MessageF(2, "Bit error rate: %u bit/s", ber);
    MessageF(2, "Mode: %s", RowText(kSatMode, eMode));
    MessageF(2, "Modulation: %s", RowText(kSatModulation, eModulation));
    MessageF(2, "Fec: %s", RowText(kSatCodeRate, eCodeRate));
    MessageF(2, "FiltRollOff: %s", RowText(kSatRollOff, eRollOff));
    // Flags are indexes of the on/off table: anything but 0 and 1 gets its blank row.
    MessageF(2, "Pilots: %s", RowText(kSatOnOff, static_cast<uint32_t>(pilots)));
    MessageF(2, "LongFrame: %s", RowText(kSatOnOff, static_cast<uint32_t>(longFrame)));
    MessageF(2, "Inversion: %s", RowText(kSatOnOff, static_cast<uint32_t>(inversion)));
    return 1;
}
