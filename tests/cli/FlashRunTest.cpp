// qxflash runs against a simulated flash board: a good update, the ways one fails, and a board or file
// it cannot work with.
#include "cli/CliSupport.h"
#include "sim/board/SimFlash.h"

#include <csignal>
#include <functional>

namespace {

class FlashRun : public FarmTest {
protected:
    // Bounded, so an update that never ends fails the test instead of holding it.
    ProgramResult Flash(const std::vector<std::string>& args) {
        CRunningProgram run(QXFLASH_PATH, args, {{"QXLDVS_SIM", farm}});
        return run.Wait(60000);
    }
    std::string WriteImage(int image, size_t size) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; i++)
            bytes[i] = static_cast<char>((i * 13 + i / 509) & 0xFF);
        std::ofstream(ImagePath(image), std::ios::binary) << bytes;
        return bytes;
    }
    std::string ImagePath(int image) const {
        return farm + "/QXASIFLASH_FPGA" + std::to_string(image) + ".dv3pof";
    }
    // What qxsim shows for an image the flash holds as these bytes.
    static std::string Stored(const std::string& bytes) {
        const std::string even = bytes.size() % 2 != 0 ? bytes + std::string(1, '\0') : bytes;
        return "length " + std::to_string(even.size()) + ", digest " + SimFlashDigest(even);
    }
    // A verified update of image 1, so that the case after it starts from a current image.
    void FlashGood(const std::string& node) {
        ASSERT_TRUE(
            CTempFarm::Set(node, {"flash_corrupt=off", "flash_stall=off", "play_refuse=off", "waits=board"}));
        const ProgramResult good = Flash({"--image", "1"});
        ASSERT_EQ(good.status, 0) << good.out << good.err;
        ASSERT_EQ(Show(node, "flash versions"), "10 65535 65535 65535");
    }
    static constexpr const char* kFreshVersions = "65535 65535 65535 65535";
    static constexpr const char* kRewriting = "0 65535 65535 65535";
};

TEST_F(FlashRun, ImagesOfEverySizeThatFitsProgramAndVerify) {
    // 5,000,000 bytes is more than the play FIFO holds (4 MiB); 16 MiB fills an image of the flash.
    const std::string node = Add("0x0141", {"pace=off"});
    std::string previous = "not current (version 65535)";
    for (const size_t size : {size_t{100001}, size_t{5000000}, size_t{16u << 20}}) {
        SCOPED_TRACE(size);
        const std::string bytes = WriteImage(1, size);
        const ProgramResult run = Flash({"--image", "1"});
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("Stored image 1: " + previous + "\n"), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("New image 1: version 10, " + std::to_string(size) + " bytes\n"),
                  std::string::npos)
            << run.out;
        EXPECT_TRUE(run.out.ends_with("Flash image 1: finished and verified\n")) << run.out;
        EXPECT_EQ(Show(node, "flash image 1"), Stored(bytes));
        EXPECT_EQ(Show(node, "flash image 2"), "empty");
        EXPECT_EQ(Show(node, "flash versions"), "10 65535 65535 65535");
        EXPECT_EQ(Show(node, "eeprom checksum"), "consistent");
        previous = "current (version 10)";
    }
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

TEST_F(FlashRun, AFailedUpdateNamesItsCauseAndLeavesTheImageNotCurrent) {
    struct Case {
        std::string knob;
        size_t size;
        std::string cause;
    };
    const std::vector<Case> cases{
        {"flash_corrupt=5000", 100001, "the image read back differs at byte 5000"},
        // The flash stops with the rest of the image in the FIFO: the wait for completion gives up.
        {"flash_stall=70000", 100001, "the flash stopped taking data at 70000 of 100002 bytes"},
        // The flash stops with more still to come than the FIFO holds: a write finds no room.
        {"flash_stall=500000", 5000000, "the flash stopped taking data at 500000 of 5000000 bytes"},
        {"play_refuse=on", 100001, "the board refused the data"},
    };
    const std::string node = Add("0x0141", {"pace=off"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.knob);
        WriteImage(1, c.size);
        FlashGood(node);
        ASSERT_TRUE(CTempFarm::Set(node, {c.knob}));
        const ProgramResult run = Flash({"--image", "1"});
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.ends_with("Flash image 1: failed: " + c.cause + "\n")) << run.out;
        EXPECT_EQ(Show(node, "flash versions"), kRewriting);
        EXPECT_EQ(Show(node, "eeprom checksum"), "consistent");
        // The next run does not take the half-written image for the current one.
        ASSERT_TRUE(CTempFarm::Set(node, {"flash_corrupt=off", "flash_stall=off", "play_refuse=off"}));
        const ProgramResult next = Flash({"--image", "1"});
        EXPECT_NE(next.out.find("Stored image 1: not current (version 0)\n"), std::string::npos) << next.out;
        EXPECT_EQ(next.status, 0) << next.out;
    }
    // A failure on an image that was never current writes nothing into the EEPROM.
    WriteImage(2, 1000);
    ASSERT_TRUE(CTempFarm::Set(node, {"play_refuse=on"}));
    EXPECT_EQ(Flash({"--image", "2"}).status, 2);
    EXPECT_EQ(Show(node, "flash versions"), "10 65535 65535 65535");
}

TEST_F(FlashRun, AnUpdateBrokenOffOrKilledLeavesTheImageNotCurrent) {
    const std::string node = Add("0x0141", {"pace=off"});
    const std::string bytes = WriteImage(1, 100001);
    for (const int sig : {SIGINT, SIGKILL}) {
        SCOPED_TRACE(sig);
        FlashGood(node);
        // Real waits and a refused play path keep the update programming long enough to be interrupted.
        ASSERT_TRUE(CTempFarm::Set(node, {"play_refuse=on", "waits=real"}));
        CRunningProgram run(QXFLASH_PATH, {"--image", "1"}, {{"QXLDVS_SIM", farm}});
        ASSERT_TRUE(run.Started());
        ASSERT_TRUE(WaitForOutput(run, "Progress:"));
        run.Signal(sig);
        const ProgramResult result = run.Wait(30000);
        if (sig == SIGINT) {
            EXPECT_EQ(result.status, 2);
            EXPECT_TRUE(result.out.ends_with("Flash image 1: failed: stopped on request\n")) << result.out;
        } else {
            EXPECT_EQ(result.status, 128 + SIGKILL);
        }
        // The flash was erased for the new image, and the version says so.
        EXPECT_NE(Show(node, "flash image 1"), Stored(bytes));
        EXPECT_EQ(Show(node, "flash versions"), kRewriting);
        ASSERT_TRUE(CTempFarm::Set(node, {"play_refuse=off", "waits=board"}));
        const ProgramResult next = Flash({"--image", "1"});
        EXPECT_NE(next.out.find("Stored image 1: not current (version 0)\n"), std::string::npos) << next.out;
        EXPECT_EQ(next.status, 0) << next.out;
        EXPECT_EQ(Show(node, "flash image 1"), Stored(bytes));
    }
}

TEST_F(FlashRun, FilesThatCannotBeAnImageAreRefusedBeforeTheFlashIsTouched) {
    const std::string node = Add("0x0141", {"pace=off"});
    const std::string bytes = WriteImage(1, 100001);
    FlashGood(node);
    const std::string path = ImagePath(1);
    struct Case {
        const char* what;
        std::function<void()> make;
        std::string refusal;
    };
    const std::vector<Case> cases{
        {"empty", [&] { std::ofstream(path, std::ios::trunc); }, "is empty"},
        {"folder",
         [&] {
             std::filesystem::remove(path);
             std::filesystem::create_directory(path);
         },
         "is not a regular file"},
        {"larger than the flash",
         [&] {
             std::filesystem::remove(path);
             std::ofstream(path) << std::string((16u << 20) + 1, 'x');
         },
         "has 16777217 bytes, more than an image of the flash holds (16777216)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.make();
        const ProgramResult run = Flash({"--image", "1"});
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.out.ends_with("Flash image 1: failed: image file " + path + " " + c.refusal + "\n"))
            << run.out;
        EXPECT_EQ(run.out.find("New image"), std::string::npos) << run.out;
        // Neither erased nor marked: the verified image stays current.
        EXPECT_EQ(Show(node, "flash image 1"), Stored(bytes));
        EXPECT_EQ(Show(node, "flash versions"), "10 65535 65535 65535");
    }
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
