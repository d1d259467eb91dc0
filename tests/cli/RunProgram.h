// Runs a built program of the project and captures what it printed.
#pragma once

#include <map>
#include <string>
#include <vector>

struct ProgramResult {
    std::string out;
    std::string err;
    int status = -1; // exit status, or 128 + signal
};

// A program started in the background, for tests that signal it while it runs.
class CRunningProgram {
public:
    CRunningProgram(const std::string& program, const std::vector<std::string>& args,
                    const std::map<std::string, std::string>& env = {});
    ~CRunningProgram();
    CRunningProgram(const CRunningProgram&) = delete;
    CRunningProgram& operator=(const CRunningProgram&) = delete;

    bool Started() const { return pid > 0; }
    // The process id while it runs (for looking at /proc/PID), -1 when it did not start.
    int Pid() const { return pid; }
    void Signal(int sig);
    // Standard output so far.
    std::string OutputSoFar() const;
    // Waits for the end (at most timeoutMs; then kills it and reports status -1) and collects output.
    ProgramResult Wait(int timeoutMs = 60000);

private:
    int pid = -1;
    std::string dir;
    bool waited = false;
};

// Runs program with args (program name added as argv[0]), standard input from stdinText, extra
// environment variables set on top of the test's own.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& stdinText = "",
                         const std::map<std::string, std::string>& env = {});
