// Farms and boards the simulated driver cannot use: the calls fail as they would on a driver without
// the node, and the simulator explains on standard error what is wrong with which farm or file, once
// for each problem however often the program retries.
#include "SimTestSupport.h"

#include "sim/board/SimDriver.h"

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <iterator>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using SimProblems = SimFarmTest;

// Standard error of this process goes to a file (in the test's folder) while the capture lives.
class CStderrCapture {
public:
    // Descriptor 2 itself is redirected, not just the stdio stream, so text written by either
    // route lands in the file. The flush comes first so that anything still buffered goes to the
    // old target and not into the capture.
    explicit CStderrCapture(std::string path) : m_path(std::move(path)) {
        fflush(stderr);
        m_saved = dup(STDERR_FILENO);
        const int fd = open(m_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        // When the file cannot be opened, the expectation above records the failure and standard
        // error stays where it was.
        if (fd >= 0) {
            dup2(fd, STDERR_FILENO);
            // After dup2 descriptor 2 refers to the same open file, so the first descriptor can
            // go.
            close(fd);
        }
    }
    ~CStderrCapture() { Restore(); }
    CStderrCapture(const CStderrCapture&) = delete;
    CStderrCapture& operator=(const CStderrCapture&) = delete;

    // What was written so far; standard error is back in place afterwards.
    std::string Text() {
        // Restoring first flushes what is still buffered and ends the capture, so later output is
        // no longer collected.
        Restore();
        return ReadFile(m_path);
    }

private:
    void Restore() {
        // A saved descriptor of -1 marks the capture as already undone. That lets the destructor
        // run after Text() without using a closed descriptor.
        if (m_saved < 0)
            return;
        fflush(stderr);
        dup2(m_saved, STDERR_FILENO);
        close(m_saved);
        m_saved = -1;
    }

    std::string m_path;
    int m_saved = -1;
};

// Number of the line that text appended to file would be on.
int NextLine(const std::string& file) {
    // Three terminated lines give 4 and an empty file gives 1. This holds only while the file ends
    // in a newline; otherwise the appended text would join the last line.
    const std::string text = ReadFile(file);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
}

TEST_F(SimProblems, BrokenBoardFilesAreNamedOnceAndTheBoardOpensWhenMended) {
    struct Case {
        const char* what;
        const char* file;
        // Breaks the file of the node; the explanation expected after "NODE/FILE: ".
        std::function<std::string(const std::string& path)> breakIt;
    };
    // Each breaker runs before standard error is captured and returns the exact tail of the
    // message, so a change of wording in the simulator shows up here.
    const Case cases[] = {
        {"description with a bad value", "board.conf",
         [](const std::string& path) {
             // The number is taken before the append; counted afterwards it would be one too high.
             const int line = NextLine(path);
             WriteText(path, ReadFile(path) + "rate=fast\n");
             return "line " + std::to_string(line) +
                    ": \"rate=fast\": bad value for rate: \"fast\" (expected a rate in bit/s from 0 to "
                    "4294967295)";
         }},
        {"description with an unknown key", "board.conf",
         [](const std::string& path) {
             WriteText(path, "product=0x0121\n\n# a comment\nspeed=9\n");
             return std::string("line 4: \"speed=9\": unknown key: \"speed\"");
         }},
        {"state with a line that is not key=value", "state",
         [](const std::string& path) {
             const int line = NextLine(path);
             WriteText(path, ReadFile(path) + "garbage\n");
             return "line " + std::to_string(line) + ": \"garbage\": not key=value";
         }},
        {"state with a bad value", "state",
         [](const std::string& path) {
             WriteText(path, "mode=12\n");
             return std::string("line 1: \"mode=12\": bad value for mode");
         }},
        {"state without a control word", "state",
         [](const std::string& path) {
             std::string text = ReadFile(path);
             // The erased span runs from the key through its newline, so the other lines stay
             // whole. The file must contain the line, since erase throws when the position is
             // npos.
             const size_t at = text.find("word3=");
             text.erase(at, text.find('\n', at) + 1 - at);
             WriteText(path, text);
             return std::string("incomplete, no word3 line");
         }},
        {"short EEPROM image", "eeprom.bin",
         [](const std::string& path) {
             fs::resize_file(path, 100);
             return "100 bytes, expected " + std::to_string(QX_EEPROM_SIZE);
         }},
        {"EEPROM image where a folder is", "eeprom.bin",
         [](const std::string& path) {
             // A folder cannot be made where a file still stands, so the image goes first.
             fs::remove(path);
             fs::create_directory(path);
             return std::string("Is a directory");
         }},
    };
    int number = 0;
    for (const Case& c : cases) {
        // Every case gets its own board, so its path has not been complained about before.
        const std::string node = Add();
        const std::string path = node + "/" + c.file;
        // The good content is kept before the breaker runs, because it is written back at the end
        // of the case.
        const std::string good = ReadFile(path);
        const std::string detail = c.breakIt(path);

        CStderrCapture capture(m_farm + "/stderr" + std::to_string(number++));
        // Three failing opens against a comparison of the whole captured text: a second copy of
        // the message would make it differ.
        for (int attempt = 0; attempt < 3; attempt++) {
            // Cleared so that an EIO left by the previous attempt cannot pass for this one.
            errno = 0;
            EXPECT_EQ(DriverPort::Open(node.c_str()), -1) << c.what;
            EXPECT_EQ(errno, EIO) << c.what;
        }
        EXPECT_EQ(capture.Text(), "qxldvs-sim: cannot open simulated board: " + path + ": " + detail + "\n")
            << c.what;

        // remove_all also takes the folder that one case leaves here, which WriteText could not
        // open for writing.
        fs::remove_all(path);
        WriteText(path, good);
        Node mended(node);
        EXPECT_GE(mended.h, QX_SIM_HANDLE_BASE) << c.what << ": the board opens once its file is mended";
    }
}

TEST_F(SimProblems, FarmThatCannotBeListedIsNamedWithTheSystemError) {
    const std::string file = m_farm + "/plainfile";
    WriteText(file, "not a folder\n");
    // The last path lies below a plain file and ends in a slash, which covers both the error for a
    // path component and the trimming of the name.
    const struct {
        std::string farm;
        std::string error;
    } cases[] = {
        {m_farm + "/no-such-farm", "No such file or directory"},
        {file, "Not a directory"},
        {file + "/farm/", "Not a directory"},
    };
    int number = 0;
    for (const auto& c : cases) {
        setenv(QX_SIM_ENV, c.farm.c_str(), 1);
        CStderrCapture capture(m_farm + "/stderr" + std::to_string(number++));
        // Starting with an entry shows that a failed listing empties the vector and does not leave
        // old names in it.
        std::vector<std::string> names{"stale"};
        EXPECT_FALSE(DriverPort::ListNodes(names)) << c.farm;
        EXPECT_TRUE(names.empty()) << c.farm;
        // The second failing call must add nothing to the captured text.
        EXPECT_FALSE(DriverPort::ListNodes(names)) << c.farm;
        std::string shown = c.farm;
        // The message is expected without trailing slashes, so "plainfile/farm/" is shown as
        // "plainfile/farm".
        while (shown.back() == '/')
            shown.pop_back();
        EXPECT_EQ(capture.Text(),
                  "qxldvs-sim: cannot read farm " + shown + " (QXLDVS_SIM): " + c.error + "\n");
    }
}

} // namespace
