// What the modulator settings routines print alike: table texts, the RF block, the status lines.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The text of value in a display table; "INVALID" for a value beyond its end.
template <size_t N> const char* TableText(const std::array<const char*, N>& table, uint32_t value) {
    return value < N ? table[value] : "INVALID";
}

class CQxBoardModRfIf;

// Sets the RF/IF output through the controller's SetRfIf and puts what the board applied into
// nIfFrequency (IF output) and nRfLevel, so that the report prints the settings the board runs with. A
// level the user gave with --RFLevel that lies outside the board's range, and was set otherwise, is
// told in one warning on standard error; a default level is set as near as the board goes without a
// word. 0 when SetRfIf failed (nothing changed then).
int ApplyRfIf(CQxBoardModRfIf* controller, int32_t bRfOutput, int32_t& nIfFrequency, uint32_t nRfFrequency,
              int32_t& nRfLevel);

const char* YesNo(int value);
// "YES ERROR" for a non-zero overflow or underflow value, "OK" for zero.
const char* OverflowText(int value);
// The RF output lines of the settings: frequency and level with RF output on, the IF otherwise.
void PrintRfBlock(int bRfOutput, uint32_t nRfFrequency, int32_t nIfFrequency, int32_t nRfLevel);
// "Modulator RF is locked: ..." (RF output) or "ONLY IF".
void PrintRfLock(int bRfOutput, int locked);
// The status lines of a modulator core: sync, packet size, overflow, and underflow when given.
void PrintModStatus(int inSync, int packet204, int overflow, const int* underflow);

// Reads the status (with underflow) and the RF lock of a terrestrial modulator and prints the status
// lines; 0 when either read fails.
template <typename Controller> int ReportModStatus(Controller* controller, int bRfOutput) {
    int inSync = 0;
    int packet204 = 0;
    int overflow = 0;
    int underflow = 0;
    int locked = 0;
    if (controller->Get(inSync, packet204, overflow, underflow) == 0 || controller->GetRfIf(locked) == 0)
        return 0;
    PrintModStatus(inSync, packet204, overflow, &underflow);
    PrintRfLock(bRfOutput, locked);
    return 1;
}
