// qxflash runs against a simulated flash board: a good update, the ways one fails, and a board or file
// it cannot work with.
#include "cli/CliSupport.h"

#include <array>
#include <csignal>

namespace {

class FlashRun : public FarmTest {
protected:
    ProgramResult Flash(const std::vector<std::string>& args) {
        return RunProgram(QXFLASH_PATH, args, "", {{"QXLDVS_SIM", farm}});
    }
    void WriteImage(int image, size_t size) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; i++)
            bytes[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
        std::ofstream(farm + "/QXASIFLASH_FPGA" + std::to_string(image) + ".dv3pof", std::ios::binary)
            << bytes;
    }
    static constexpr const char* kFreshVersions = "65535 65535 65535 65535";
};

TEST_F(FlashRun, SuccessWritesTheImageAndTheVersionThroughTheCache) {
    const std::string node = Add("0x0141", {"pace=off"});
    WriteImage(1, 100001);
    const ProgramResult run = Flash({"--image", "1"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("Stored image 1: not current\n"), std::string::npos) << run.out;
    EXPECT_TRUE(run.out.ends_with("Flash image 1: finished and verified\n")) << run.out;
    EXPECT_EQ(Show(node, "flash image 1").rfind("length 100002, digest ", 0), 0u);
    EXPECT_EQ(Show(node, "flash image 2"), "empty");
    EXPECT_EQ(Show(node, "flash versions"), "10 65535 65535 65535");
    EXPECT_EQ(Show(node, "eeprom checksum"), "consistent");
    // A second run finds the image current.
    const ProgramResult again = Flash({"--image", "1"});
    EXPECT_NE(again.out.find("Stored image 1: current\n"), std::string::npos) << again.out;
}

TEST_F(FlashRun, StoredModulatorRecordsSurviveAnUpdate) {
    // A play stores the modulator's records; a calibration value no run writes marks them as ours.
    const std::string node = Add("0x0141", {"pace=off"});
    ASSERT_EQ(RunBounded({"--play", Stream("s.ts", {"--rate", "5000000", "--seconds", "1"})}).status, 0);
    ASSERT_TRUE(CTempFarm::Set(node, {"eeprom@28=0300", "fix-checksum"}));
    const std::string calibration = Show(node, "eeprom calibration (24)");
    ASSERT_NE(calibration.find("Q gain 3"), std::string::npos) << calibration;
    WriteImage(1, 100001);
    ASSERT_EQ(Flash({"--image", "1"}).status, 0);
    EXPECT_EQ(Show(node, "eeprom checksum"), "consistent");
    // The next open finds a consistent private area, so it keeps the stored records instead of resetting
    // them to the factory defaults.
    const ProgramResult init = RunBounded({"--init", "-v", "2"});
    EXPECT_EQ(init.status, 0) << init.out << init.err;
    EXPECT_EQ(Show(node, "eeprom calibration (24)"), calibration);
    EXPECT_TRUE(Show(node, "eeprom dvb-c (104)").starts_with("mark valid"));
    EXPECT_EQ(Show(node, "flash versions"), "10 65535 65535 65535");
    EXPECT_EQ(Show(node, "violations"), "0");
}

TEST_F(FlashRun, FailuresLeaveTheVersionUnchanged) {
    // Each case sets all three faults, so it sees only its own.
    const std::array<std::vector<std::string>, 3> cases{{
        {"flash_corrupt=5000", "flash_stall=off", "play_refuse=off"},
        {"flash_corrupt=off", "flash_stall=70000", "play_refuse=off"},
        {"flash_corrupt=off", "flash_stall=off", "play_refuse=on"},
    }};
    const std::string node = Add("0x0141", {"pace=off"});
    WriteImage(1, 100001);
    for (const auto& knobs : cases) {
        SCOPED_TRACE(knobs[0] + " " + knobs[1] + " " + knobs[2]);
        ASSERT_TRUE(CTempFarm::Set(node, knobs));
        const ProgramResult run = Flash({"--image", "1"});
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.ends_with("Flash image 1: failed\n")) << run.out;
        EXPECT_EQ(Show(node, "flash versions"), kFreshVersions);
    }
}

TEST_F(FlashRun, SigintDuringProgrammingStopsTheUpdate) {
    // Real waits and a refused play path keep the update programming long enough to be interrupted.
    const std::string node = Add("0x0141", {"pace=off", "play_refuse=on", "waits=real"});
    WriteImage(1, 100001);
    CRunningProgram run(QXFLASH_PATH, {"--image", "1"}, {{"QXLDVS_SIM", farm}});
    ASSERT_TRUE(run.Started());
    for (int i = 0; i < 500 && run.OutputSoFar().find("Stored image 1") == std::string::npos; i++)
        usleep(10000);
    usleep(300000);
    run.Signal(SIGINT);
    const ProgramResult result = run.Wait(30000);
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(result.out.ends_with("Flash image 1: failed: stopped on request\n")) << result.out;
    EXPECT_EQ(Show(node, "flash versions"), kFreshVersions);
}

TEST_F(FlashRun, MissingFileAndUnsupportedBoard) {
    const std::string node = Add("0x0141", {"pace=off"});
    const ProgramResult missing = Flash({"--image", "2"});
    EXPECT_EQ(missing.status, 2);
    EXPECT_NE(
        missing.out.find("Flash image 2: failed: image file " + farm + "/QXASIFLASH_FPGA2.dv3pof not found"),
        std::string::npos)
        << missing.out;
    EXPECT_EQ(Show(node, "flash versions"), kFreshVersions);

    const ProgramResult usage = Flash({"--image", "3"});
    EXPECT_EQ(usage.status, 1);
}

TEST_F(FlashRun, BoardWithoutFlash) {
    Add("0x0121");
    const ProgramResult run = Flash({"--image", "1"});
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("does not keep its FPGA images in flash"), std::string::npos) << run.err;
}

} // namespace
