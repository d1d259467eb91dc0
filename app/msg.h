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
// Prints text at level 0, flushes standard output and ends the process with status 1, running no
// destructors or exit handlers.
[[noreturn]] void Error(const char* text);
