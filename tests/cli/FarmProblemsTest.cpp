// Runs on farms the simulator cannot use, and on boards whose model has no input: what the program
// prints stays as it is, and one line on standard error says what is wrong with which farm or file.
#include "cli/CliSupport.h"

#include <algorithm>
#include <functional>
#include <sstream>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

const std::string kCritical = "SysFunc:SysEnumerateDevices: CRITICAL";
const std::string kDemoRun =
    "No (free) device(s) found. Using demo board.\n" + kDemoOpen + "Board found: QX Demo Device\n";

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

using FarmProblems = FarmTest;

TEST_F(FarmProblems, MistypedFarmIsNamedOnceAndEveryCriticalEndsItsLine) {
    const std::string file = farm + "/plainfile";
    std::ofstream(file) << "not a folder\n";
    const struct {
        const char* what;
        std::string path;
        std::string error;
    } cases[] = {
        {"missing folder", farm + "/no-such-farm", "No such file or directory"},
        {"file instead of a folder", file, "Not a directory"},
    };
    for (const auto& c : cases) {
        const ProgramResult r = RunProgram(QXPLAYREC_PATH, {"--init"}, "", {{"QXLDVS_SIM", c.path}});
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_TRUE(Contains(r.out, kDemoRun)) << c.what << "\n" << r.out;
        // The explanation first, then the enumeration's own text once for each refresh of the list,
        // each on a line of its own.
        ASSERT_FALSE(r.err.empty()) << c.what;
        EXPECT_EQ(r.err.back(), '\n') << c.what << ": the last line is left open";
        const std::vector<std::string> lines = Lines(r.err);
        ASSERT_GE(lines.size(), 2u) << c.what << "\n" << r.err;
        EXPECT_EQ(lines[0], "qxldvs-sim: cannot read farm " + c.path + " (QXLDVS_SIM): " + c.error) << c.what;
        for (size_t i = 1; i < lines.size(); i++)
            EXPECT_EQ(lines[i], kCritical) << c.what << ", line " << i + 1;
    }
}

TEST_F(FarmProblems, BrokenBoardFileIsNamedOnceBesideTheOpenFailures) {
    struct Case {
        const char* what;
        const char* file;
        // Breaks the file; the explanation expected after "FILE: ".
        std::function<std::string(const std::string& path)> breakIt;
    };
    const Case cases[] = {
        {"bad value in board.conf", "board.conf",
         [](const std::string& path) {
             const std::string text = ReadFile(path);
             const int line = static_cast<int>(std::count(text.begin(), text.end(), '\n')) + 1;
             std::ofstream(path, std::ios::app) << "packet=200\n";
             return "line " + std::to_string(line) +
                    ": \"packet=200\": bad value for packet: \"200\" (expected 188 or 204)";
         }},
        {"line that is not key=value in state", "state",
         [](const std::string& path) {
             std::ofstream(path, std::ios::trunc) << "configured=1\n<<<<<<< merged\n";
             return std::string("line 2: \"<<<<<<< merged\": not key=value");
         }},
        {"short eeprom.bin", "eeprom.bin",
         [](const std::string& path) {
             fs::resize_file(path, 256);
             return std::string("256 bytes, expected 412");
         }},
    };
    for (const Case& c : cases) {
        fs::remove_all(farm);
        fs::create_directory(farm);
        const std::string node = Add("0x0121");
        const std::string path = node + "/" + c.file;
        const std::string detail = c.breakIt(path);
        const ProgramResult r = Run({"--init"});
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_TRUE(Contains(r.out, "Couldn't open device, check rights of device (" + node + ")\n\n\r"))
            << c.what << "\n"
            << r.out;
        // The failed opens of the node come between the demo board's lines.
        EXPECT_TRUE(Contains(r.out, "No (free) device(s) found. Using demo board.\n")) << c.what;
        EXPECT_TRUE(Contains(r.out, "Board found: QX Demo Device\n")) << c.what;
        EXPECT_EQ(r.err, "qxldvs-sim: cannot open simulated board: " + path + ": " + detail + "\n") << c.what;
    }
}

TEST_F(FarmProblems, BoardWithoutARecordDirectionNeverShowsAnInput) {
    // A DVB-T modulator: play only, with the simulator's default input model in its description.
    Add("0x0302");
    const std::string file = farm + "/rec.ts";
    const ProgramResult r = RunBounded({"-v", "2", "--record", file});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_FALSE(Contains(r.out, "QX Demo Device")) << "the simulated board was not used\n" << r.out;
    EXPECT_TRUE(Contains(r.out, "InSync: NO\nCarrier Detect: NO\nLocked: NO\nBitrate: 0 Bit/s\n"
                                "No valid input transport stream detected: can't start recording\n"))
        << r.out;
    EXPECT_FALSE(fs::exists(file)) << "no file without an input";
}

TEST_F(FarmProblems, TemporaryFilesOfProcessesThatDiedAreRemovedByTheNextRun) {
    // What a program killed while the simulator saved a board leaves: NAME.tmp.PID.N.
    const std::string node = Add("0x0302");
    const pid_t child = fork();
    if (child == 0)
        _exit(0);
    ASSERT_GT(child, 0);
    ASSERT_EQ(waitpid(child, nullptr, 0), child);
    const std::string dead = std::to_string(child);
    const std::string alive = std::to_string(getpid());
    const std::vector<std::string> stale{"eeprom.bin.tmp." + dead + ".0", "flash1.bin.tmp." + dead + ".12"};
    // A process that still runs may be writing; names that only look alike are not the simulator's.
    const std::vector<std::string> kept{"state.tmp." + alive + ".3", "notes.tmp." + dead,
                                        "notes.tmp." + dead + ".1.old", "notes.tmp.x." + dead};
    for (const auto& names : {stale, kept}) {
        for (const std::string& name : names)
            std::ofstream(node + "/" + name) << "part of a file\n";
    }
    RunBounded({"-v", "2", "--record", farm + "/rec.ts"});
    for (const std::string& name : stale)
        EXPECT_FALSE(fs::exists(node + "/" + name)) << name;
    for (const std::string& name : kept)
        EXPECT_TRUE(fs::exists(node + "/" + name)) << name;
    EXPECT_TRUE(fs::exists(node + "/eeprom.bin"));
}

} // namespace
