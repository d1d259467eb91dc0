/*
 * These functions print a modulator's settings and status as message lines, all at level 2. They
 * keep no state: flags and readings come in as plain integers, and non-zero counts as yes.
 */
#include "app/QXDemoModReport.h"

#include "app/msg.h"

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
        // The level arrives in tenths of a dBm; the integer division drops the remainder, so -205
        // prints as -20.
        MessageF(2, "RF output level: %d dBm", nRfLevel / 10);
    } else {
        MessageF(2, "RF output enabled: %s", "IF ONLY");
        MessageF(2, "IF output frequency: %u Hz", static_cast<uint32_t>(nIfFrequency));
    }
}

void PrintRfLock(int bRfOutput, int locked) {
    // Without RF output, locked is ignored.
    MessageF(2, "Modulator RF is locked: %s", bRfOutput != 0 ? YesNo(locked) : "ONLY IF");
}

void PrintModStatus(int inSync, int packet204, int overflow, const int* underflow) {
    Message(2, "Status:");
    MessageF(2, "Modulator is in sync: %s", YesNo(inSync));
    MessageF(2, "Modulator packet size: %s", packet204 != 0 ? "204" : "188");
    MessageF(2, "Modulator overflow status : %s", OverflowText(overflow));
    // A null pointer leaves the underflow line out.
    if (underflow != nullptr)
        MessageF(2, "Modulator underflow status: %s", OverflowText(*underflow));
}
