/*
 * Applies the RF/IF settings for the modulator routines and holds the wording of the lines they
 * share. ApplyRfIf is the one function here that reaches the hardware and changes its caller's
 * values; the others format what they are passed and keep no state.
 */
#include "app/QXDemoModReport.h"

#include "app/QXDemoOptions.h"
#include "app/msg.h"
#include "control/QXBoardModRfIf.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace {

// A level in 0.1 dB as text: "-35.5".
void FormatTenths(char* text, size_t size, int32_t tenths) {
    // Widened to 64 bits first, since the lowest 32-bit value has no positive counterpart in 32
    // bits. The sign is printed apart because -5 / 10 is 0 and would lose it: -5 becomes "-0.5".
    const int64_t magnitude = std::llabs(int64_t{tenths});
    std::snprintf(text, size, "%s%" PRId64 ".%" PRId64, tenths < 0 ? "-" : "", magnitude / 10,
                  magnitude % 10);
}

} // namespace

int ApplyRfIf(CQxBoardModRfIf* controller, int32_t bRfOutput, int32_t& nIfFrequency, uint32_t nRfFrequency,
              int32_t& nRfLevel) {
    SRfIfApplied applied{};
    if (controller->SetRfIf(bRfOutput, nIfFrequency, nRfFrequency, nRfLevel, &applied) == 0)
        return 0;
    // Saved before the next line overwrites it, as the checks below compare the request with the
    // applied level.
    const int32_t asked = nRfLevel;
    nRfLevel = applied.nRfLevel;
    // With RF output on, the caller's IF frequency stays as it was.
    if (bRfOutput == 0)
        nIfFrequency = applied.nIfFrequency;
    if (!OptionGiven("RFLevel") || applied.nRfLevel == asked)
        return 1;
    // The attenuator rounds a level inside the range to its steps: that is no reason to warn.
    src_frontend_info info{};
    // When this query fails the limits are not usable, so known guards both the range check and
    // the warning that quotes them.
    const bool known = controller->GetFrontEndInfo(info) != 0;
    const int32_t nMin = info.rf_level_min;
    const int32_t nMax = info.rf_level_max;
    if (known && asked >= nMin && asked <= nMax)
        return 1;
    // The longest text, "-214748364.8", fits with its terminator.
    char askedText[24];
    char setText[24];
    FormatTenths(askedText, sizeof askedText, asked);
    FormatTenths(setText, sizeof setText, applied.nRfLevel);
    if (known) {
        char minText[24];
        char maxText[24];
        FormatTenths(minText, sizeof minText, nMin);
        FormatTenths(maxText, sizeof maxText, nMax);
        WarningF("rf_level_clamped",
                 "--RFLevel %s lies outside this board's range of %s to %s dBm: %s dBm was set", askedText,
                 minText, maxText, setText);
    } else {
        WarningF("rf_level_not_set", "--RFLevel %s could not be set: %s dBm was set", askedText, setText);
    }
    return 1;
}

const char* YesNo(int value) {
    return value != 0 ? "YES" : "NO";
}

const char* OverflowText(int value) {
    return value != 0 ? "YES ERROR" : "OK";
}

void PrintRfBlock(int bRfOutput, uint32_t nRfFrequency, int32_t nIfFrequency, int32_t nRfLevel) {
    if (bRfOutput != 0) {
        MessageF(2, "RF output enabled: %s", "YES");
        // Frequencies are unsigned: 2^31 Hz and above print as they are.
        MessageF(2, "RF output frequency: %u Hz", nRfFrequency);
        // The level is held in tenths and printed in whole dBm, truncated toward zero: -355 shows
        // as -35.
        MessageF(2, "RF output level: %d dBm", nRfLevel / 10);
    } else {
        MessageF(2, "RF output enabled: %s", "IF ONLY");
        MessageF(2, "IF output frequency: %d Hz", nIfFrequency);
    }
}

void PrintRfLock(int bRfOutput, int locked) {
    MessageF(2, "Modulator RF is locked: %s", bRfOutput != 0 ? YesNo(locked) : "ONLY IF");
}

void PrintModStatus(int inSync, int packet204, int overflow, const int* underflow) {
    Message(2, "Status:");
    MessageF(2, "Modulator is in sync: %s", YesNo(inSync));
    MessageF(2, "Modulator packet size: %s", packet204 != 0 ? "204" : "188");
    MessageF(2, "Modulator overflow status : %s", OverflowText(overflow));
    // A pointer rather than a value, so that a core without this flag differs from one that
    // reports zero.
    if (underflow != nullptr)
        MessageF(2, "Modulator underflow status: %s", OverflowText(*underflow));
}
