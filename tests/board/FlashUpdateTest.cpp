// The flash update of the FPGA images on the simulated flash model: the outcome of the procedure for
// a good run and for each way it can go wrong, and what it leaves in the flash and the EEPROM.
#include "BoardFixture.h"

#include "board/QXFPGAUpdate.h"
#include "common/QxEepromMap.h"
#include "sim/board/SimFlash.h"

#include <array>
#include <fstream>

namespace {

// What happens after the first block went to the flash.
enum class AfterFirstBlock { Nothing, Break, ShrinkFile };

// A board whose play path lets the test step in once the first block was sent.
class CSteppingBoard : public CQXBoard {
public:
    CSteppingBoard(_SBoardOpenParams* params, _QXDEVICEINFO* info, AfterFirstBlock after)
        : CQXBoard(params, info), m_after(after) {}
    int SendPlayPacketDirect(uint8_t* buf, uint32_t len) override {
        const int result = CQXBoard::SendPlayPacketDirect(buf, len);
        if (m_sent++ == 0) {
            if (m_after == AfterFirstBlock::Break)
                FpgaUpdateProgBreak();
            else if (m_after == AfterFirstBlock::ShrinkFile)
                std::filesystem::resize_file(FpgaUpdateGetProgFilename(), 65536);
        }
        return result;
    }

private:
    AfterFirstBlock m_after;
    int m_sent = 0;
};

class FlashUpdate : public BoardFarm {
protected:
    static SimBoardConf FlashConf() {
        SimBoardConf conf;
        conf.product = SIM_FLASH_PRODUCT;
        conf.fpga = "QXASIFLASH";
        conf.fpgaDefault = "QXASIFLASH";
        conf.pace = false;
        return conf;
    }
    static _QXDEVICEINFO FlashInfo() {
        _QXDEVICEINFO info = Info();
        info.DeviceType = CQXFPGAUpdate::kSupportedDeviceType;
        info.Flags[2] = 1;
        strcpy(info.FpgaFileName, "QXASIFLASH");
        strcpy(info.FpgaDefaultFileName, "QXASIFLASH");
        return info;
    }
    // An image file of size bytes for image index (0 or 1) in the farm; its bytes.
    std::string WriteImage(int index, size_t size) {
        std::string bytes(size, '\0');
        for (size_t i = 0; i < size; i++)
            bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
        std::ofstream(farm + "/QXASIFLASH_FPGA" + std::to_string(index + 1) + ".dv3pof", std::ios::binary)
            << bytes;
        return bytes;
    }
    static uint16_t Version(const SimBoardState& state, int index) {
        return static_cast<uint16_t>(Private(state, QX_EEPROM_FPGA_VERSIONS + 2 * index) |
                                     Private(state, QX_EEPROM_FPGA_VERSIONS + 2 * index + 1) << 8);
    }
};

TEST_F(FlashUpdate, NamesTheImageFilesAndCountsTwoImages) {
    const std::string node = AddBoard(FlashConf());
    _QXDEVICEINFO info = FlashInfo();
    auto board = Open(node, info);
    EXPECT_EQ(board->FpgaUpdateGetNum(), 2);
    board->FpgaUpdateSetNum(1);
    EXPECT_EQ(std::string(board->FpgaUpdateGetProgFilename()), farm + "/QXASIFLASH_FPGA2.dv3pof");
    EXPECT_EQ(board->FpgaUpdateProgFileValid(), 0);
    int current = -1;
    // A fresh EEPROM (all 0xFF) holds no current image.
    EXPECT_EQ(board->FpgaUpdateCheckVersion(0, current), 1);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(board->FpgaUpdateCheckVersion(2, current), 0);
}

TEST_F(FlashUpdate, OutcomeOfEachRun) {
    struct Case {
        const char* name;
        std::vector<std::string> knobs;
        AfterFirstBlock after;
        int status;
        std::string failure;
    };
    const std::array<Case, 6> cases{{
        {"success", {}, AfterFirstBlock::Nothing, 3, ""},
        {"break after the first block", {}, AfterFirstBlock::Break, 4, "stopped on request"},
        // The flash gets fewer bytes than the length and would never report completion.
        {"file shrinks while programming",
         {},
         AfterFirstBlock::ShrinkFile,
         4,
         "the image file ended at 65536 of 100001 bytes"},
        {"corrupt read-back",
         {"flash_corrupt=5000"},
         AfterFirstBlock::Nothing,
         4,
         "the image read back differs at byte 5000"},
        {"counter stalls",
         {"flash_stall=70000"},
         AfterFirstBlock::Nothing,
         4,
         "the flash stopped taking data at 70000 of 100002 bytes"},
        {"play refused", {"play_refuse=on"}, AfterFirstBlock::Nothing, 4, "the board refused the data"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string node = AddBoard(FlashConf());
        if (!c.knobs.empty())
            Set(node, c.knobs);
        const std::string image = WriteImage(0, 100001);
        _QXDEVICEINFO info = FlashInfo();
        _SBoardOpenParams params{const_cast<char*>(node.c_str()), 0};
        {
            CSteppingBoard board(&params, &info, c.after);
            board.FpgaUpdateSetNum(0);
            ASSERT_EQ(board.FpgaUpdateProgFileValid(), 1);
            EXPECT_EQ(board.FpgaUpdateProg(), 1);
            EXPECT_EQ(board.FpgaUpdateGetStat(), c.status);
            EXPECT_EQ(std::string(board.FpgaUpdateGetFailure()), c.failure);
            int current = -1;
            EXPECT_EQ(board.FpgaUpdateCheckVersion(0, current), 1);
            EXPECT_EQ(current, c.status == 3 ? 1 : 0);
        }
        const SimBoardState state = State(node);
        EXPECT_EQ(Version(state, 0), c.status == 3 ? 10 : 0xFFFF);
        EXPECT_EQ(Version(state, 1), 0xFFFF);
        std::array<std::string, SIM_FLASH_IMAGES> flash;
        std::string error;
        ASSERT_TRUE(SimNodeFlashImages(node, flash, error)) << error;
        if (c.status == 3) {
            // The file and the one zero byte that makes the length even.
            EXPECT_EQ(flash[0], image + std::string(1, '\0'));
            EXPECT_TRUE(Consistent(state));
            // The next open does not find a damaged EEPROM and keeps the version.
            auto again = Open(node, info);
            int current = -1;
            again->FpgaUpdateCheckVersion(0, current);
            EXPECT_EQ(current, 1);
        }
        EXPECT_TRUE(flash[1].empty());
    }
}

TEST_F(FlashUpdate, CannotStartWithoutFileOrOnAnotherBoard) {
    const std::string node = AddBoard(FlashConf());
    _QXDEVICEINFO info = FlashInfo();
    {
        auto board = Open(node, info);
        board->FpgaUpdateSetNum(0); // no file written
        EXPECT_EQ(board->FpgaUpdateProg(), 0);
        EXPECT_EQ(board->FpgaUpdateGetStat(), 4);
        board->FpgaUpdateReset();
        EXPECT_EQ(board->FpgaUpdateGetStat(), 7);
    }
    WriteImage(0, 0);
    {
        auto board = Open(node, info);
        board->FpgaUpdateSetNum(0);
        EXPECT_EQ(board->FpgaUpdateProg(), 0);
        EXPECT_EQ(board->FpgaUpdateGetStat(), 4);
    }
    // Another device type: nothing reaches the flash window (which that board lacks).
    const std::string other = AddBoard();
    WriteImage(0, 1000);
    auto board = Open(other);
    EXPECT_EQ(board->FpgaUpdateGetNum(), 0);
    board->FpgaUpdateSetNum(0);
    EXPECT_EQ(board->FpgaUpdateProg(), 0);
    EXPECT_EQ(board->FpgaUpdateGetStat(), 4);
}

} // namespace
