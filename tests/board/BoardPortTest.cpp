// The board as the port of its buses, on a simulated board: register transfers reach the FPGA, the
// configuration EEPROM is the private area under its access word, and a wait reaches the hardware (on a
// farm that asks for real-time waits, it takes the time asked).
#include "BoardFixture.h"

#include "common/QxByteOrder.h"
#include "common/QxFpgaMap.h"

#include <chrono>

TEST_F(BoardFarm, TheBoardIsThePortOfItsBuses) {
    const std::string node = AddBoard();
    Set(node, {"waits=real"});
    {
        std::unique_ptr<CQXBoard> board = Open(node);
        CQXBoardPort& port = *board;

        uint8_t words[8];
        QxPutLE32(words, 0x11223344);
        QxPutLE32(words + 4, 0x55667788);
        ASSERT_EQ(port.BusSetRegs(QX_FPGA_REG_BLOCK + 4 * QX_WORD_PLAY_RATE, words, sizeof words), 1);
        uint8_t back[8] = {};
        ASSERT_EQ(port.BusGetRegs(QX_FPGA_REG_BLOCK + 4 * QX_WORD_PLAY_RATE, back, sizeof back), 1);
        EXPECT_EQ(QxGetLE32(back), 0x11223344u);
        EXPECT_EQ(QxGetLE32(back + 4), 0x55667788u);

        uint8_t config[3] = {7, 8, 9};
        ASSERT_EQ(port.BusSetEEConfig(40, config, sizeof config), 1);
        uint8_t read[3] = {};
        ASSERT_EQ(port.BusGetEEConfig(40, read, sizeof read), 1);
        EXPECT_EQ(read[0], 7);
        EXPECT_EQ(read[2], 9);
        const uint16_t end = QX_EEPROM_PRIVATE_END - QX_EEPROM_PRIVATE_START;
        EXPECT_EQ(port.BusGetEEConfig(end, read, 1), 0) << "past the private area";
        EXPECT_EQ(port.BusSetEEConfig(end - 1, config, 2), 0) << "ending past the private area";

        const auto start = std::chrono::steady_clock::now();
        port.BusWaitMs(30);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30));
    }
    const SimBoardState state = State(node);
    EXPECT_EQ(Private(state, 40), 7);
    EXPECT_EQ(Private(state, 42), 9);
    EXPECT_EQ(Private(state, 43), 0xFF) << "nothing after the bytes written";
}
