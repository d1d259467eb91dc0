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

// Runs program with args (program name added as argv[0]), standard input from stdinText, extra
// environment variables set on top of the test's own.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& stdinText = "",
                         const std::map<std::string, std::string>& env = {});
