// What the modulator settings routines print alike: table texts, the RF block, the status lines.
#pragma once

#include "app/QXEvents.h"
#include "app/msg.h"
#include "system/SysFunc.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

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

// The lines a modulator's settings routine prints between its steps, as most modulators print them;
// nullptr for none.
struct SModStepLines {
    const char* init = "Initializing Modulator....";      // before Init
    const char* rfIfInit = nullptr;                       // before InitRfIf
    const char* rfIfInitFailed = nullptr;                 // when InitRfIf failed (not for a break)
    const char* initDone = "Initializing Modulator Done"; // once the RF/IF settled
    const char* set = "Set Modulator....";                // before set()
    const char* rfIf = nullptr;                           // before the RF/IF settings
    const char* setDone = "Set modulator Done";           // once they settled
};

// Opens a modulator report: banner, initialise the modulator and its stored RF/IF, apply the settings
// with set(), then the RF/IF of the options (see ApplyRfIf), each step followed by its settling wait,
// and the heading of the settings. 0 when a step failed or a break cut a wait short (nothing more is
// printed).
template <typename Controller, typename SetFn, typename Options>
int InitAndModulate(Controller* controller, const SModStepLines& lines, SetFn set, Options& options) {
    const auto say = [](const char* line) {
        if (line != nullptr)
            Message(2, line);
    };
    Message(2, kBanner);
    say(lines.init);
    // Each settling wait gives way to a break, which ends the routine.
    if (controller->Init() == 0 || controller->SettleWait(100) == 0)
        return 0;
    say(lines.rfIfInit);
    if (controller->InitRfIf() == 0) {
        if (!SysBreakRequested())
            say(lines.rfIfInitFailed);
        return 0;
    }
    if (controller->SettleWait(100) == 0)
        return 0;
    say(lines.initDone);
    say(lines.set);
    if (set() == 0 || controller->SettleWait(100) == 0)
        return 0;
    say(lines.rfIf);
    if (ApplyRfIf(controller, options.bRfOutput, options.nIfFrequency, options.nRfFrequency,
                  options.nRfLevel) == 0 ||
        controller->SettleWait(1000) == 0)
        return 0;
    say(lines.setDone);
    Message(2, "Settings:");
    return 1;
}

const char* YesNo(int value);
// "YES ERROR" for a non-zero overflow or underflow value, "OK" for zero.
const char* OverflowText(int value);
// The RF output lines of the settings: frequency and level with RF output on, the IF otherwise.
void PrintRfBlock(int bRfOutput, uint32_t nRfFrequency, int32_t nIfFrequency, int32_t nRfLevel);
// "Modulator RF is locked: ..." (RF output) or "ONLY IF".
void PrintRfLock(int bRfOutput, int locked);
// The status lines of a modulator core: sync, packet size, overflow, and underflow when given.
void PrintModStatus(int inSync, int packet204, int overflow, const int* underflow);

// The core's status flags and the RF lock, zeroed by {}; underflow stays 0 on a core without it.
struct SModStatus {
    int inSync;
    int packet204;
    int overflow;
    int underflow;
    int locked;
};

// The settings event of a modulator: its fields and the RF block of its options.
template <typename Options> void EmitModSettings(nlohmann::json fields, const Options& options) {
    EventRfFields(fields, options.bRfOutput, options.nRfFrequency, options.nIfFrequency, options.nRfLevel);
    EmitEvent("settings", std::move(fields));
}

// Reads the status and then the RF lock; 0 when either read fails.
template <typename Controller> int ReadModStatus(Controller* controller, SModStatus& s) {
    int read = 0;
    if constexpr (requires { controller->Get(s.inSync, s.packet204, s.overflow, s.underflow); })
        read = controller->Get(s.inSync, s.packet204, s.overflow, s.underflow);
    else
        read = controller->Get(s.inSync, s.packet204, s.overflow);
    return read != 0 && controller->GetRfIf(s.locked) != 0 ? 1 : 0;
}

// Reads the status (with underflow) and the RF lock of a terrestrial modulator and prints the status
// lines; 0 when either read fails.
template <typename Controller> int ReportModStatus(Controller* controller, int bRfOutput) {
    SModStatus s{};
    if (ReadModStatus(controller, s) == 0)
        return 0;
    PrintModStatus(s.inSync, s.packet204, s.overflow, &s.underflow);
    PrintRfLock(bRfOutput, s.locked);
    return 1;
}
