// FPGA configuration on simulated boards: which file a mode needs, uploading it once, refusals, and
// the hardware default loaded into an empty FPGA.
#include "BoardFixture.h"

#include "board/QXFpgaConfig.h"

#include <fstream>
#include <sys/stat.h>

namespace {

using BoardFpgaTest = BoardFarm;

// The path is the folder, the name, a suffix for the mode and an extension. FPGA_PLAIN adds no
// suffix, the default mode takes .hwcfg instead of .dv3cfg, and an empty name is not refused.
TEST_F(BoardFpgaTest, PathOfEachMode) {
    const std::string folder = farm + "/";
    EXPECT_EQ(FpgaConfigPath("QXTESTASI", FPGA_DVB_PLAY), folder + "QXTESTASI_DVB_PLAY.dv3cfg");
    EXPECT_EQ(FpgaConfigPath("QXTESTASIDEF", FPGA_DVB_DEFAULT), folder + "QXTESTASIDEF_DVB_DEFAULT.hwcfg");
    EXPECT_EQ(FpgaConfigPath("QXTESTASI", FPGA_PLAIN), folder + "QXTESTASI.dv3cfg");
    EXPECT_EQ(FpgaConfigPath("", FPGA_DVB_REC), folder + "_DVB_REC.dv3cfg");
    // Without this variable the folder is the installed one. It is removed last because the checks
    // above need the farm's folder.
    unsetenv(QX_SIM_ENV);
    EXPECT_EQ(FpgaConfigPath("QXTESTASI", FPGA_DVB), "/usr/local/share/qxldvs/QXTESTASI_DVB.dv3cfg");
}

TEST_F(BoardFpgaTest, UploadsOnceAndNamesTheFiles) {
    const std::string node = AddBoard();
    auto board = Open(node);
    testing::internal::CaptureStdout();
    EXPECT_EQ(board->ProgramFPGA(FPGA_DVB_PLAY), 1);
    const std::string path = farm + "/QXTESTASI_DVB_PLAY.dv3cfg";
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "\"FPGAFilename=QXTESTASI\"\nfpga *.dv3cfg file: \"" + path + "\"\n");
    EXPECT_EQ(board->GetFPGAFirmwareName(), path);
    EXPECT_EQ(board->GetCurFPGAMode(), FPGA_DVB_PLAY);
    EXPECT_EQ(board->IsFpgaProgBusy(), 0);
    EXPECT_EQ(State(node).image, "QXTESTASI_DVB_PLAY.dv3cfg");
    // Compares the word held by the simulated hardware with the board's image, which shows that
    // the words were sent after the upload.
    EXPECT_EQ(State(node).words[0], Word(*board, 0)) << "the new configuration got the control words";

    // The second request for the same mode needs no file at all.
    std::filesystem::remove(path);
    testing::internal::CaptureStdout();
    EXPECT_EQ(board->ProgramFPGA(FPGA_DVB_PLAY), 1);
    testing::internal::GetCapturedStdout();

    testing::internal::CaptureStdout();
    // Another mode does need its own file, and its image replaces the one loaded before.
    EXPECT_EQ(board->ProgramFPGA(FPGA_DVB_REC), 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(State(node).image, "QXTESTASI_DVB_REC.dv3cfg");
}

// Each case breaks the upload in its own way. A file that cannot be found or read leaves the
// device enabled, while an image refused by the board disables it.
TEST_F(BoardFpgaTest, MissingUnreadableAndRefusedFiles) {
    struct Case {
        const char* what;
        // Runs after the board and its images have been added and before the board is opened.
        std::function<void(const std::string& node)> prepare;
        const char* message;
        int enableAfter;
    };
    const Case cases[] = {
        {"missing file", [&](const std::string&) { std::filesystem::remove(farm + "/QXTESTASI_DVB.dv3cfg"); },
         "FPGA file not found: ", 1},
        {"a folder in place of the file",
         [&](const std::string&) {
             // The path still exists, so the failure comes from loading and not from the search
             // for the file, and the message differs from that of the first case.
             std::filesystem::remove(farm + "/QXTESTASI_DVB.dv3cfg");
             std::filesystem::create_directory(farm + "/QXTESTASI_DVB.dv3cfg");
         },
         "Error loading FPGA file:", 1},
        {"refused by the board", [&](const std::string& node) { Set(node, {"upload=fail"}); },
         "Error loading FPGA file:", 0},
        {"another model's image",
         [&](const std::string&) {
             // The file keeps the expected name, but its content belongs to another model, so the
             // refusal depends on the content.
             std::ofstream(farm + "/QXTESTASI_DVB.dv3cfg", std::ios::trunc)
                 << SimFpgaImage("QXOTHER", "QXOTHER_DVB.dv3cfg");
         },
         "Error loading FPGA file:", 0},
    };
    for (const Case& c : cases) {
        // This has to come before AddBoard, which puts the model's images back. remove_all also
        // copes with the folder made by the second case.
        std::filesystem::remove_all(farm + "/QXTESTASI_DVB.dv3cfg"); // what the case before left there
        const std::string node = AddBoard();
        c.prepare(node);
        // Taken before the upload is tried, to show later that a file which could not be loaded
        // changed nothing on the board.
        const std::string before = State(node).image;
        auto board = Open(node);
        testing::internal::CaptureStdout();
        EXPECT_EQ(board->ProgramFPGA(FPGA_DVB), 0) << c.what;
        testing::internal::GetCapturedStdout();
        // The text is the message, a line break and the full path. Fetching it also clears it, so
        // the next case starts without a pending error.
        EXPECT_EQ(board->GetLastErrorString(),
                  std::string(c.message) + "\r\n" + farm + "/QXTESTASI_DVB.dv3cfg")
            << c.what;
        EXPECT_EQ(board->GetDeviceEnable(), c.enableAfter) << c.what;
        EXPECT_EQ(board->IsFpgaProgBusy(), 0) << c.what;
        if (c.enableAfter == 1) {
            EXPECT_EQ(State(node).image, before) << c.what << ": nothing reached the board";
        }
    }
}

// ProgramDefaultFPGA works on a node path without a board object. It loads the image only when the
// FPGA is empty, and a second call succeeds without printing anything.
TEST_F(BoardFpgaTest, DefaultConfigurationOnlyIntoAnEmptyFpga) {
    SimBoardConf conf = DefaultConf();
    // A simulated USB board starts with an empty FPGA, which the assertion below confirms before
    // the test relies on it.
    conf.usb = true;
    const std::string node = AddBoard(conf);
    ASSERT_FALSE(State(node).configured);

    testing::internal::CaptureStdout();
    EXPECT_EQ(ProgramDefaultFPGA("QXTESTASIDEF", node.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Load the default FPGA file: " + farm + "/QXTESTASIDEF_DVB_DEFAULT.hwcfg\n");
    EXPECT_TRUE(State(node).configured);
    EXPECT_EQ(State(node).image, "QXTESTASIDEF_DVB_DEFAULT.hwcfg");

    testing::internal::CaptureStdout();
    EXPECT_EQ(ProgramDefaultFPGA("QXTESTASIDEF", node.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a configured FPGA is left alone";

    auto board = Open(node, Info(1));
    EXPECT_EQ(board->GetDeviceEnable(), 1) << "a USB board with a configured FPGA is usable";

    // A fresh board is needed here: on the configured one the call would succeed without the
    // missing file mattering.
    const std::string empty = AddBoard(conf);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The name has no image in the farm. The call returns 0 and reports the reason on the error
    // stream, not on standard output.
    EXPECT_EQ(ProgramDefaultFPGA("QXNOSUCH", empty.c_str()), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("failed to open the default FPGA file"),
              std::string::npos);
    EXPECT_EQ(ProgramDefaultFPGA("QXTESTASIDEF", (farm + "/qxldvs99").c_str()), 0) << "no such node";
}

} // namespace
