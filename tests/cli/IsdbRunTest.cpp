// Runs on the ISDB-T receiver board, which the program tunes to its stored settings only for a
// recording, and on the DVB-S receiver board, which the program refuses without opening it.
#include "cli/CliSupport.h"

#include <filesystem>

namespace {

using IsdbRuns = FarmTest;

constexpr int kFailed = 2;

// The value printed after "Bitrate calculated: " (the file's measured rate).
double MeasuredRate(const std::string& out) {
    const size_t at = out.find("Bitrate calculated: ");
    return at == std::string::npos ? -1.0 : atof(out.c_str() + at + 20);
}

TEST_F(IsdbRuns, RecordTunesTheStoredDefaultsAndRecordsAtTheInputRate) {
    const std::string node = Add("0x8241");
    const std::string file = farm + "/rec.ts";
    const ProgramResult r = Run({"--record", file, "--time", "2"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;

    const std::string recorded = ReadFile(file);
    ASSERT_FALSE(recorded.empty());
    // Packets from the first byte on (the time limit may cut the last one short).
    ASSERT_GE(recorded.size(), 188u);
    bool synced = true;
    for (size_t at = 0; at + 188 <= recorded.size() && synced; at += 188)
        synced = recorded[at] == 0x47;
    EXPECT_TRUE(synced) << "every packet starts with its sync byte";
    // Measured back by playing the recording on the demo board.
    const ProgramResult measured =
        RunProgram(QXPLAYREC_PATH, {"--play", file, "--device", "9"}, "", {{"QXLDVS_SIM", farm + "/none"}});
    EXPECT_NEAR(MeasuredRate(measured.out), 38000000.0, 38000.0) << measured.out;

    // Tuned to the stored defaults (474 MHz, 6 MHz), then powered down when the board closed.
    EXPECT_EQ(Show(node, "EDT40607 tuned"), "474.000 MHz, 6 MHz");
    EXPECT_EQ(Show(node, "EDT40607 state"), "powered down after initialisation");
    EXPECT_EQ(Show(node, "eeprom close marker"), "1");
    EXPECT_EQ(Show(node, "violations"), "0");
}

TEST_F(IsdbRuns, WithoutSignalNothingIsRecorded) {
    const std::string node = Add("0x8241", {"rf=off"});
    const std::string file = farm + "/rec.ts";
    const ProgramResult r = Run({"-v", "2", "--record", file, "--time", "2"});
    EXPECT_EQ(r.status, kFailed);
    ExpectOutput("isdbt/no-signal", r);
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(Show(node, "EDT40607 lock"), "no, TS output off");
    EXPECT_EQ(Show(node, "EDT40607 state"), "powered down after initialisation");
    EXPECT_EQ(Show(node, "violations"), "0");
}

TEST_F(IsdbRuns, InitDoesNotTune) {
    const std::string node = Add("0x8241");
    const ProgramResult r = Run({"--init"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Show(node, "EDT40607 tuned"), "no");
    EXPECT_EQ(Show(node, "EDT40607 state"), "powered down after initialisation");
}

TEST_F(IsdbRuns, DvbSReceiverIsRefusedWithoutOpeningTheBoard) {
    const std::string node = Add("0x0201");
    const std::map<std::string, std::string> before = CTempFarm::Show(node);
    const ProgramResult r = Run({"-v", "2", "--init"});
    EXPECT_EQ(r.status, kFailed);
    ExpectOutput("isdbt/dvbs-init", r);
    // Nothing of the board changed: its EEPROM (close marker included), FPGA and control words.
    EXPECT_EQ(CTempFarm::Show(node), before);
}

} // namespace
