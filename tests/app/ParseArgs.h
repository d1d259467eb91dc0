// Runs the program's option scanner on a command line, as the program's main does.
#pragma once

#include "app/QXDemoOptions.h"

#include <string>
#include <utility>
#include <vector>

// Scans "QXPlayRec ARGS"; the run mode. The strings live until the next call: options such as the file
// name point into them.
inline int ParseProgramArgs(std::vector<std::string> args) {
    static std::vector<std::string> keep;
    keep = std::move(args);
    keep.insert(keep.begin(), "QXPlayRec");
    std::vector<char*> argv;
    for (std::string& a : keep)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    return ProcessCommandline(static_cast<int>(keep.size()), argv.data());
}
