// What opening a board does before any operation: a modulator board gets its own FPGA image when the
// FPGA lacks it (also with --init), an image that cannot be loaded stops the run before the modulator
// is touched, stored settings that fail their checksum are reset once the front end exists, and a play
// file that cannot be opened stops the run before any board is touched.
#include "cli/CliSupport.h"
#include "sim/farm/SimFarm.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kFailed = 2;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        count++;
    return count;
}

// The simulator logs every rejected access (any mailbox access while the FPGA lacks the modulator
// image is one).
bool NoViolations(const std::string& node) {
    return !fs::exists(node + "/violations") || fs::file_size(node + "/violations") == 0;
}

std::string Violations(const std::string& node) {
    return fs::exists(node + "/violations") ? ReadFile(node + "/violations") : std::string();
}

// Journal lines of writes to the modulator's registers or to the front-end records (device addresses
// 24 to 167).
size_t ModulatorWrites(const std::string& node) {
    size_t count = 0;
    for (const std::string& line : CTempFarm::Journal(node)) {
        unsigned address = 0;
        if (line.rfind("write ", 0) == 0 ||
            (sscanf(line.c_str(), "eeprom write at %u:", &address) == 1 && address >= 24 && address < 168))
            count++;
    }
    return count;
}

class BoardOpenRuns : public FarmTest {
protected:
    std::string ModulatorImage(const std::string& node) {
        return farm + "/" + Show(node, "fpga") + "_DVB.dv3cfg";
    }
    // Removes the farm's boards, so that the next one added is node 0 and the first free board.
    void RemoveBoards() {
        for (const auto& entry : fs::directory_iterator(farm)) {
            if (entry.path().filename().string().compare(0, 6, "qxldvs") == 0)
                fs::remove_all(entry.path());
        }
    }
};

// Every modulator model, fresh from power-up (its FPGA holds the default image, a USB box's the one the
// enumeration loads), is set up by --init: the modulator image is loaded first.
TEST_F(BoardOpenRuns, InitSetsUpEveryFreshModulatorBoard) {
    const char* const products[] = {"0x0141", "0x0301", "0x0302", "0x0303", "0x0311", "0x0321",
                                    "0x0331", "0x0341", "0x8301", "0x8302", "0x8303", "0x8311",
                                    "0x8312", "0x8313", "0x8321", "0x8322", "0x8323", "0x8331",
                                    "0x8332", "0x8341", "0x8342", "0x8351", "0x8352"};
    // One farm per model, all run side by side.
    std::vector<std::unique_ptr<CRunningProgram>> running;
    for (const char* product : products) {
        const std::string own = farm + "/" + product;
        ASSERT_EQ(RunProgram(QXSIM_PATH, {"add", own, product}).status, 0) << product;
        running.push_back(
            std::make_unique<CRunningProgram>(QXPLAYREC_PATH, std::vector<std::string>{"-v", "2", "--init"},
                                              std::map<std::string, std::string>{{"QXLDVS_SIM", own}}));
    }
    for (size_t i = 0; i < running.size(); i++) {
        SCOPED_TRACE(products[i]);
        const std::string node = farm + "/" + products[i] + "/qxldvs0";
        const ProgramResult r = running[i]->Wait(30000);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(Contains(r.out, "_DVB.dv3cfg\"\n")) << r.out;
        EXPECT_FALSE(Contains(r.out, "failed")) << r.out;
        EXPECT_EQ(Show(node, "fpga mode"), "6");
        EXPECT_TRUE(NoViolations(node)) << Violations(node);
    }
}

// An FPGA that already holds the image is kept (no upload is even tried: a refused upload would fail
// the run); one that holds another image again, or an image other than the file, gets the file's.
TEST_F(BoardOpenRuns, InitKeepsTheModulatorImageOnlyWhileTheFpgaHoldsIt) {
    const std::string node = Add("0x0302");
    const std::string stream = Stream("s.ts", {"--rate", "5000000", "--seconds", "0.2"});
    ASSERT_EQ(RunBounded({"--play", stream}).status, 0);
    struct Case {
        const char* what;
        std::vector<std::string> settings;
        bool loads;
    };
    const Case cases[] = {
        {"after a play", {"upload=fail"}, false},
        {"set up by qxsim as after an upload", {"loaded=6", "upload=fail"}, false},
        {"the default image again", {"loaded=7", "upload=ok"}, true},
        {"no configuration", {"loaded=none"}, true},
        {"a newer image file", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.settings.empty()) // the same image with a blank line more: other bytes
            std::ofstream(ModulatorImage(node), std::ios::app) << "\n";
        ASSERT_TRUE(CTempFarm::Set(node, c.settings));
        const ProgramResult r = RunBounded({"-v", "2", "--init"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(Contains(r.out, "fpga *.dv3cfg file: \"" + ModulatorImage(node) + "\"\n"), c.loads)
            << r.out;
        EXPECT_TRUE(Contains(r.out, "Modulator packet size: 188\n")) << r.out;
        EXPECT_EQ(Show(node, "fpga mode"), "6");
        EXPECT_TRUE(NoViolations(node)) << Violations(node);
    }
}

// A modulator image that is missing, empty, cut short or a folder ends the run after the board is
// opened, named in the explanation, and nothing reaches the modulator; the board is closed as usual.
TEST_F(BoardOpenRuns, AModulatorImageThatCannotBeLoadedStopsTheRunBeforeTheModulator) {
    const std::string stream = Stream("s.ts", {"--rate", "5000000", "--seconds", "0.2"});
    struct Case {
        const char* what;
        void (*spoil)(const std::string& image);
        const char* explanation;
    };
    const Case cases[] = {
        {"missing", [](const std::string& image) { fs::remove(image); }, "FPGA file not found: "},
        {"empty", [](const std::string& image) { std::ofstream(image, std::ios::trunc).flush(); },
         "Error loading FPGA file:"},
        {"cut short",
         [](const std::string& image) {
             const std::string bytes = ReadFile(image);
             std::ofstream(image, std::ios::trunc) << bytes.substr(0, bytes.size() / 2);
         },
         "Error loading FPGA file:"},
        {"a folder",
         [](const std::string& image) {
             fs::remove(image);
             fs::create_directory(image);
         },
         "Error loading FPGA file:"},
    };
    for (const Case& c : cases) {
        for (const bool play : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (play ? " --play" : " --init"));
            RemoveBoards();
            fs::remove_all(farm + "/QXMODDVBS2_DVB.dv3cfg"); // the folder a case before left
            const std::string node = Add("0x0331");          // writes the model's images afresh
            const std::string image = ModulatorImage(node);
            c.spoil(image);
            const ProgramResult r = RunBounded(play ? std::vector<std::string>{"-v", "2", "--play", stream}
                                                    : std::vector<std::string>{"-v", "2", "--init"});
            EXPECT_EQ(r.status, kFailed) << r.out;
            EXPECT_TRUE(Contains(r.out, std::string(play ? "Play" : "Init") + " terminated with an error\n" +
                                            c.explanation + "\r\n" + image + "\n"))
                << r.out;
            EXPECT_FALSE(Contains(r.out, "Initializing Modulator")) << r.out;
            EXPECT_TRUE(NoViolations(node)) << Violations(node);
            EXPECT_EQ(ModulatorWrites(node), 0u)
                << "no modulator register and no front-end record was written";
            EXPECT_EQ(Show(node, "eeprom close marker"), "1");
        }
    }
}

// Stored settings closed cleanly but changed since (the checksum disagrees): the front end's records
// are reset once the front end exists, the area is closed over the defaults, and one warning says so.
TEST_F(BoardOpenRuns, StoredSettingsThatFailTheirChecksumAreResetOnce) {
    const std::string stream = Stream("s.ts", {"--rate", "5000000", "--seconds", "0.2"});
    for (const char* product : {"0x0301", "0x0302"}) {
        SCOPED_TRACE(product);
        RemoveBoards();
        const std::string node = Add(product);
        ASSERT_EQ(RunBounded({"--play", stream}).status, 0);
        const std::string calibration = Show(node, "eeprom calibration (24)");
        ASSERT_TRUE(calibration.starts_with("mark valid, I gain 0, ")) << calibration;
        // I gain 100, a value in range, without fixing the checksum. The runs store every other
        // record from their options; only the calibration record shows what the open did.
        ASSERT_TRUE(CTempFarm::Set(node, {"eeprom@26=6400"}));
        ASSERT_EQ(Show(node, "eeprom checksum"), "inconsistent");

        ProgramResult r = RunBounded({"--init"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_EQ(Occurrences(r.err, "QXPlayRec: warning: "), 1u) << r.err;
        EXPECT_TRUE(Contains(r.err, "QXPlayRec: warning: the stored settings of the board " + node +
                                        " did not match their checksum: the stored control words and "
                                        "front-end settings were reset to their defaults\n"))
            << r.err;
        EXPECT_EQ(Show(node, "eeprom calibration (24)"), calibration);
        EXPECT_EQ(Show(node, "eeprom checksum"), "consistent");
        EXPECT_EQ(Show(node, "eeprom close marker"), "1");

        r = RunBounded({"--init"});
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.err, "") << "the next run finds the area consistent";
    }
}

// A play file that cannot be opened ends the run before the board list is made: the modulator on air
// keeps what it was sent, and nothing is read from or written to any board.
TEST_F(BoardOpenRuns, APlayFileThatCannotBeOpenedIsFoundBeforeAnyBoard) {
    const std::string node = Add("0x0301");
    const std::string stream = Stream("s.ts", {"--rate", "5000000", "--seconds", "0.2"});
    ASSERT_EQ(RunBounded({"--play", stream, "--frequency", "474"}).status, 0);
    fs::remove(node + "/journal");
    const std::string state = ReadFile(node + "/state");
    const std::string eeprom = ReadFile(node + "/eeprom.bin");
    const std::string missing = farm + "/mising.ts";
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string out;
    };
    const Case cases[] = {
        {"retuning the modulator",
         {"--play", missing, "--frequency", "700"},
         kBannerLine + "Play terminated with an error\nCannot open the play file " + missing +
             ": No such file or directory\n"},
        {"at message level 2",
         {"-v", "2", "--play", missing},
         kBannerLine +
             "Error opening input file.\nPlay terminated with an error\nCannot open the play file " +
             missing + ": No such file or directory\n"},
        {"a file where a folder is named",
         {"--play", farm + "/s.ts/x.ts"},
         kBannerLine + "Play terminated with an error\nCannot open the play file " + farm +
             "/s.ts/x.ts: Not a directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult r = RunBounded(c.args);
        EXPECT_EQ(r.status, kFailed) << r.out;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(fs::exists(node + "/journal")) << "a register or EEPROM write reached the board";
        EXPECT_EQ(ReadFile(node + "/state"), state);
        EXPECT_EQ(ReadFile(node + "/eeprom.bin"), eeprom);
    }
    EXPECT_EQ(Show(node, "eeprom rf/if (44)"), "mark valid, RF 474000000 Hz, IF 0 Hz, level -200, RF on 1");
}

} // namespace
