// The application's console channel: messages filtered by a verbosity level 0 to 4, optionally
// prefixed with the program name, and the fatal exit of the option parser.
#pragma once

// The banner line: 65 asterisks.
constexpr char kBanner[] = "*****************************************************************";
static_assert(sizeof kBanner - 1 == 65);

void SetProgramName(const char* name);
const char* GetProgramName();
void ShowProgramName(bool show);
// Clamps to 0..4.
void SetVerboseLevel(int level);
int GetVerboseLevel();
// Prints text and a newline when level does not exceed the verbosity level.
void Message(int level, const char* text);
// Message with printf formatting, in a line of at most 255 characters.
[[gnu::format(printf, 2, 3)]] void MessageF(int level, const char* format, ...);
// One line on standard error about something wrong with the run: "PROGRAM: warning: TEXT" or
// "PROGRAM: hint: TEXT". name is the line's machine name (lower case, underscores), for scripts that
// follow the run's events.
[[gnu::format(printf, 2, 3)]] void WarningF(const char* name, const char* format, ...);
[[gnu::format(printf, 2, 3)]] void HintF(const char* name, const char* format, ...);
// Receives every warning and hint after it is printed (kind is "warning" or "hint"); nullptr for none.
using WarningSink = void (*)(const char* kind, const char* name, const char* text);
void SetWarningSink(WarningSink sink);
// Receives the text of Error after it is printed, before the process ends; nullptr for none.
using ErrorSink = void (*)(const char* text);
void SetErrorSink(ErrorSink sink);
// Prints text at level 0, flushes standard output and ends the process with status 1, running no
// destructors or exit handlers.
[[noreturn]] void Error(const char* text);
