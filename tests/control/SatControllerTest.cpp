// The DVB-S/S2 receiver controller against a scripted receiver: the LNB codes before the tune, and the
// one read-back record it takes everything from.
#include "FakeReceiverBoard.h"

#include "control/QXBoardTunDVBSS2.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Codes = std::vector<uint32_t>;

// The one code that Init sends is scripted to fail and Init still answers 1, so its result says
// nothing about the board's answer.
TEST(SatController, InitOnlyInitialises) {
    CFakeReceiverBoard board;
    board.failing = {SRC_INIT};
    EXPECT_EQ(CFakeBoardController<CQXBoardTunDVBSS2>(&board).Init(), 1);
    EXPECT_EQ(board.sent, (Codes{SRC_INIT}));
}

TEST(SatController, SetSendsTheLnbCodesThenTheTuneWhateverTheyAnswer) {
    CFakeReceiverBoard board;
    board.failing = {SRC_ENABLE_HIGH_LNB_VOLTAGE, SRC_SET_VOLTAGE, SRC_SET_TONE};
    CFakeBoardController<CQXBoardTunDVBSS2> controller(&board);
    // The frequency 2150000000 lies above 2147483647, the largest signed 32-bit value, so it
    // arrives intact only if it stays unsigned all the way to word 0.
    EXPECT_EQ(controller.Set(2150000000u, 45000000, SEC_TONE_ON, SEC_VOLTAGE_18, 1), 1);
    EXPECT_EQ(board.sent,
              (Codes{SRC_ENABLE_HIGH_LNB_VOLTAGE, SRC_SET_VOLTAGE, SRC_SET_TONE, SRC_SET_FRONTEND}));
    // Set takes the tone before the voltage, but the board receives the high-voltage switch, the
    // voltage and then the tone. Swapped arguments would show up here.
    EXPECT_EQ(board.lnbValues, (Codes{1, SEC_VOLTAGE_18, SEC_TONE_ON}));
    // The first argument lands in word 0 and the second in word 2. The other ten words must be
    // zero.
    const std::array<uint32_t, 12> words{2150000000u, 0, 45000000, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(board.tuned.word, words);

    // Of the four codes, only a refused tune turns the result of Set into 0.
    CFakeReceiverBoard refusing;
    refusing.failing = {SRC_SET_FRONTEND};
    EXPECT_EQ(CFakeBoardController<CQXBoardTunDVBSS2>(&refusing).Set(1500000000, 22500000, SEC_TONE_OFF,
                                                                     SEC_VOLTAGE_OFF, 0),
              0);
}

// A reading whose every field starts away from its starting value, so that Get must set each one.
struct SOutputs : STunDVBSS2Reading {
    SOutputs()
        : STunDVBSS2Reading{-1,     -1,       -1,         -1, -1, 7, DVBS_MODE_DVB_DSNG,
                            QAM_16, FEC_AUTO, ROLLOFF_12, -1, -1, -1} {}

    int Get(CQXBoard* board) { return CFakeBoardController<CQXBoardTunDVBSS2>(board).Get(*this); }
};

TEST(SatController, GetTakesEverythingFromTheReadBackRecord) {
    CFakeReceiverBoard board;
    // Word 7 with carrier and lock but no sync; pilots on, short frames; -52 dBm, 8.7 dB.
    board.readBack.word = {0,          1,          0,    FEC_9_10, DVBS_MODE_DVB_S2,
                           ROLLOFF_20, APSK_32,    0x12, 0x0001,   static_cast<uint32_t>(-52),
                           87,         4000000000u};
    SOutputs out;
    EXPECT_EQ(out.Get(&board), 1);
    EXPECT_EQ(board.sent, (Codes{SRC_GET_FRONTEND}));
    EXPECT_EQ(out.inSync, 0);
    EXPECT_EQ(out.carrier, 1);
    EXPECT_EQ(out.locked, 1);
    EXPECT_EQ(out.power, -52);
    EXPECT_EQ(out.cn, 87);
    EXPECT_EQ(out.ber, 4000000000u);
    EXPECT_EQ(out.eMode, DVBS_MODE_DVB_S2);
    EXPECT_EQ(out.eModulation, APSK_32);
    EXPECT_EQ(out.eCodeRate, FEC_9_10);
    EXPECT_EQ(out.eRollOff, ROLLOFF_20);
    EXPECT_EQ(out.pilots, 1);
    EXPECT_EQ(out.longFrame, 0);
    EXPECT_EQ(out.inversion, 1);
}

TEST(SatController, FailedReadLeavesTheStartingValues) {
    CFakeReceiverBoard board;
    board.failing = {SRC_GET_FRONTEND};
    board.readBack.word.fill(0x0101);
    SOutputs out;
    EXPECT_EQ(out.Get(&board), 0);
    EXPECT_EQ(out.inSync + out.carrier + out.locked + out.power + out.cn, 0);
    EXPECT_EQ(out.ber, 0u);
    EXPECT_EQ(out.eMode, DVBS_MODE_DVB_S);
    EXPECT_EQ(out.eModulation, QPSK);
    EXPECT_EQ(out.eCodeRate, FEC_1_2);
    EXPECT_EQ(out.eRollOff, ROLLOFF_35);
    EXPECT_EQ(out.pilots + out.longFrame + out.inversion, 0);
}

} // namespace
