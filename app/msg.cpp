#include "app/msg.h"

#include <cstdarg>
#include <cstdio>
#include <unistd.h>

namespace {

const char* ProgramName = nullptr; // the caller's string, never copied or freed
bool ShowName = false;
int s_eVerbose = 0;
WarningSink s_pWarningSink = nullptr;
ErrorSink s_pErrorSink = nullptr;

void StderrLine(const char* kind, const char* name, const char* format, va_list args) {
    char text[1024];
    vsnprintf(text, sizeof text, format, args);
    fprintf(stderr, "%s: %s: %s\n", ProgramName != nullptr ? ProgramName : "", kind, text);
    if (s_pWarningSink != nullptr)
        s_pWarningSink(kind, name, text);
}

} // namespace

void SetProgramName(const char* name) {
    ProgramName = name;
}

const char* GetProgramName() {
    return ProgramName;
}

void ShowProgramName(bool show) {
    ShowName = show;
}

void SetVerboseLevel(int level) {
    s_eVerbose = level < 0 ? 0 : (level > 4 ? 4 : level);
}

int GetVerboseLevel() {
    return s_eVerbose;
}

void Message(int level, const char* text) {
    if (level > s_eVerbose)
        return;
    // One output call per line, so a line from the break routine is never split by another.
    if (ShowName)
        printf("%s: %s\n", ProgramName != nullptr ? ProgramName : "", text);
    else
        printf("%s\n", text);
}

void MessageF(int level, const char* format, ...) {
    if (level > s_eVerbose)
        return;
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Message(level, line);
}

void WarningF(const char* name, const char* format, ...) {
    va_list args;
    va_start(args, format);
    StderrLine("warning", name, format, args);
    va_end(args);
}

void HintF(const char* name, const char* format, ...) {
    va_list args;
    va_start(args, format);
    StderrLine("hint", name, format, args);
    va_end(args);
}

void SetWarningSink(WarningSink sink) {
    s_pWarningSink = sink;
}

void SetErrorSink(ErrorSink sink) {
    s_pErrorSink = sink;
}

void Error(const char* text) {
    Message(0, text);
    fflush(stdout);
    if (s_pErrorSink != nullptr)
        s_pErrorSink(text);
    _exit(1);
}
