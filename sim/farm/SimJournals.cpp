// The journals of a node: its violations and its modulator's journal, one whole line per entry.
#include "sim/farm/SimFarm.h"
#include "sim/farm/SimFarmText.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace {

// The whole lines of a file, oldest first; none when the file is missing.
bool ReadLines(const std::string& path, std::vector<std::string>& lines, std::string& error) {
    lines.clear();
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return true;
    std::string text;
    if (!SimReadFile(path, text, error, size_t{64} << 20))
        return false;
    size_t pos = 0;
    for (;;) {
        const size_t end = text.find('\n', pos);
        // A last line without its newline was never written whole.
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return true;
}

// A journal line: the text on one line (a line break in it would split the entry).
std::string JournalLine(const std::string& text) {
    std::string line = text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    return line;
}

} // namespace

int SimNodeOpenJournal(const std::string& node) {
    return open(SimNodeFile(node, SIM_JOURNAL_FILE).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

bool SimJournalAppend(int fd, const std::string& text) {
    // One write of the whole line: appends of whole lines never interleave.
    const std::string line = JournalLine(text) + "\n";
    ssize_t n = -1;
    do {
        n = write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    return n == static_cast<ssize_t>(line.size());
}

bool SimNodeJournal(const std::string& node, std::vector<std::string>& lines, std::string& error) {
    return ReadLines(SimNodeFile(node, SIM_JOURNAL_FILE), lines, error);
}

int SimCountMuteBrackets(const std::vector<std::string>& journal) {
    const std::string prefix = "write 0x0800 = ";
    int brackets = 0;
    bool muted = false;
    for (const std::string& line : journal) {
        if (line.compare(0, prefix.size(), prefix) != 0)
            continue;
        uint64_t value = 0;
        if (!SimParseUnsigned(line.substr(prefix.size()), 16, 0xFFFFFFFFu, value))
            continue;
        const bool mute = (value & 1) != 0; // bit 0: output muted
        if (muted && !mute)
            brackets++;
        muted = mute;
    }
    return brackets;
}

bool SimNodeAddViolation(const std::string& node, const std::string& text, std::string& error) {
    // One line each: a line break in the text would split the entry.
    return SimAppendLine(SimNodeFile(node, SIM_VIOLATIONS_FILE), JournalLine(text), error);
}

bool SimNodeViolations(const std::string& node, std::vector<std::string>& lines, std::string& error) {
    return ReadLines(SimNodeFile(node, SIM_VIOLATIONS_FILE), lines, error);
}
