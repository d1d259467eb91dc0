// File helpers of the simulator: whole-file reads and atomic replacement (a temporary file renamed
// over the old one, so a crash never leaves a torn file).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// One version of a file: a file replaced by a rename has another inode, one rewritten in place another
// size or modification time.
struct SimFileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;
    bool operator==(const SimFileStamp&) const = default;
};

// Reads the whole file (at most maxSize bytes). False with a message naming the file and the error.
bool SimReadFile(const std::string& path, std::string& data, std::string& error, size_t maxSize = 1u << 20);
// The same, with the stamp of the version read (taken from the open file, so it names what was read).
bool SimReadFileStamped(const std::string& path, std::string& data, SimFileStamp& stamp, std::string& error,
                        size_t maxSize = 1u << 20);
// The stamp of the file now; false when it cannot be looked at.
bool SimFileStampOf(const std::string& path, SimFileStamp& stamp);
// The temporary file is named PATH.tmp.PID.N after the writing process.
bool SimWriteFileAtomic(const std::string& path, const std::string& data, std::string& error);
// Removes the temporary files of SimWriteFileAtomic in folder that a process left behind when it died
// in the middle of a write (its PID no longer exists); those of running processes stay. The count
// removed.
int SimRemoveStaleTemps(const std::string& folder);
// Appends one line (a newline is added) to the file, creating it: written by one call, and cut back to
// the old end when it could not be written whole, so a reader never sees part of a line.
bool SimAppendLine(const std::string& path, const std::string& line, std::string& error);
// v in hexadecimal with at least digits digits: "0x0a".
std::string SimHex(uint64_t v, int digits);
// The system error text of errno value e.
std::string SimErrorText(int e);
