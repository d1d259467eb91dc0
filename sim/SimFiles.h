// File helpers of the simulator: whole-file reads and atomic replacement (a temporary file renamed
// over the old one, so a crash never leaves a torn file).
#pragma once

#include <cstddef>
#include <string>

// Reads the whole file (at most maxSize bytes). False with a message naming the file and the error.
bool SimReadFile(const std::string& path, std::string& data, std::string& error, size_t maxSize = 1u << 20);
bool SimWriteFileAtomic(const std::string& path, const std::string& data, std::string& error);
// The system error text of errno value e.
std::string SimErrorText(int e);
