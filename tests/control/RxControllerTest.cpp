// The receiver controllers against a scripted receiver: the tuning records they send, the codes they
// send in order, how they read the status bits and read-back words, and what a failing code leaves.
#include "FakeReceiverBoard.h"

#include "control/QXBoardPlayRec.h"
#include "control/QXBoardTunDVBCAnnexA.h"
#include "control/QXBoardTunDVBT.h"
#include "control/QXBoardTunDVBT2.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

namespace {

using Codes = std::vector<uint32_t>;

// Before a recording, a receiver nothing else tunes gets its stored record (into a zeroed record), a
// tune with exactly that record, and a status read; failures change nothing of the order.
TEST(RxController, StoredSettingsAreLoadedTunedAndCheckedInOrder) {
    // The second pass fails all three codes. The fake logs a code and moves its data before it
    // reports failure, so both passes must show the same codes and the same tuned record.
    for (const bool failing : {false, true}) {
        CFakeReceiverBoard board;
        board.stored.word[SRC_PARAM_FREQUENCY] = 557142000;
        board.stored.word[SRC_PARAM_BANDWIDTH] = BANDWIDTH_7_MHZ;
        if (failing)
            board.failing = {SRC_LOAD_CONFIG, SRC_SET_FRONTEND, SRC_READ_STATUS};
        // The controller is a temporary: its destructor detaches the board at the end of this
        // statement, so the board can still be inspected below.
        CFakeBoardController<CQXBoardPlayRec>(&board).TuneStoredSettings();
        EXPECT_EQ(board.sent, (Codes{SRC_LOAD_CONFIG, SRC_SET_FRONTEND, SRC_READ_STATUS})) << failing;
        // The fake's load fills words 0 and 2 only, so the ten zeros hold only if the caller
        // cleared the record before loading into it.
        const std::array<uint32_t, 12> tuned{557142000, 0, BANDWIDTH_7_MHZ, 0, 0, 0, 0, 0, 0, 0, 0, 0};
        EXPECT_EQ(board.tuned.word, tuned) << failing;
    }
}

// Init resets, then initialises; neither result matters.
TEST(RxController, InitResetsThenInitialisesWhateverTheyAnswer) {
    // Each entry wraps another controller type behind the same signature, so that one loop can run
    // all three.
    const std::array<std::function<int(CQXBoard*)>, 3> inits{
        [](CQXBoard* b) { return CFakeBoardController<CQXBoardTunDVBCAnnexA>(b).Init(); },
        [](CQXBoard* b) { return CFakeBoardController<CQXBoardTunDVBT>(b).Init(); },
        [](CQXBoard* b) { return CFakeBoardController<CQXBoardTunDVBT2>(b).Init(); },
    };
    for (size_t i = 0; i < inits.size(); i++) {
        CFakeReceiverBoard board;
        // With both codes failing, a result of 1 and a logged SRC_INIT show that Init neither
        // stops at the failed reset nor passes a failure on.
        board.failing = {SRC_RESET, SRC_INIT};
        EXPECT_EQ(inits[i](&board), 1) << i;
        EXPECT_EQ(board.sent, (Codes{SRC_RESET, SRC_INIT})) << i;
    }
}

// Compares the whole twelve-word record for each controller, so a value in the wrong word fails as
// surely as a missing one. The meaning of a word depends on the controller: word 2 is the symbol
// rate for DVB-C but the bandwidth for DVB-T and DVB-T2.
TEST(RxController, SetFillsOnlyItsWordsOfTheTuningRecord) {
    struct Case {
        const char* what;
        std::function<int(CQXBoard*)> set;
        std::array<uint32_t, 12> words;
    };
    const Case cases[] = {
        {"DVB-C",
         [](CQXBoard* b) {
             // Inversion goes to word 1, the symbol rate to word 2 and QAM_256, as 5, to word 4.
             // The frequency lies above 2^31 - 1, so it must stay unsigned all the way.
             return CFakeBoardController<CQXBoardTunDVBCAnnexA>(b).Set(2150000000u, 6900000, INVERSION_ON,
                                                                       QAM_256);
         },
         {2150000000u, 1, 6900000, 0, 5, 0, 0, 0, 0, 0, 0, 0}},
        {"DVB-T 7 MHz group 1: inversion is always automatic",
         [](CQXBoard* b) {
             // Set is given no inversion, yet word 1 must hold 2, the automatic setting. The
             // bandwidth becomes 1 in word 2 and the group lands in word 9.
             return CFakeBoardController<CQXBoardTunDVBT>(b).Set(522000000, BANDWIDTH_7_MHZ, 1);
         },
         {522000000, 2, 1, 0, 0, 0, 0, 0, 0, 1, 0, 0}},
        {"DVB-T group -1 keeps to the low half of word 9",
         [](CQXBoard* b) {
             // Widened to 32 bits, -1 would be 0xFFFFFFFF and spill into the upper half of word 9,
             // where the DVB-T2 controller puts its PLP; only 0xFFFF may arrive.
             return CFakeBoardController<CQXBoardTunDVBT>(b).Set(474000000, BANDWIDTH_8_MHZ, -1);
         },
         {474000000, 2, 0, 0, 0, 0, 0, 0, 0, 0xFFFF, 0, 0}},
        {"DVB-T2 PLP 200 in byte 2 of word 9",
         [](CQXBoard* b) {
             // 200 << 16 is 0x00C80000, so the low half of word 9 stays 0. Unlike DVB-T, word 1 is
             // 0 here.
             return CFakeBoardController<CQXBoardTunDVBT2>(b).Set(522000000, BANDWIDTH_5_MHZ, 200);
         },
         {522000000, 0, 3, 0, 0, 0, 0, 0, 0, 200u << 16, 0, 0}},
    };
    for (const Case& c : cases) {
        CFakeReceiverBoard board;
        EXPECT_EQ(c.set(&board), 1) << c.what;
        EXPECT_EQ(board.sent, (Codes{SRC_SET_FRONTEND})) << c.what;
        EXPECT_EQ(board.tuned.word, c.words) << c.what;
        // The result is the tune code's.
        CFakeReceiverBoard refusing;
        // A fresh board takes the same call with the tune code failing, which must turn the result
        // from 1 to 0.
        refusing.failing = {SRC_SET_FRONTEND};
        EXPECT_EQ(c.set(&refusing), 0) << c.what;
    }
}

// The DVB-C read-back: each failing code stops the reads there and its outputs keep their starting
// values, though the receiver wrote them.
TEST(RxController, DvbCGetStopsAtTheFirstFailingCode) {
    struct Case {
        uint32_t failing; // 0: none
        Codes sent;
        int result;
        int inSync, carrier;
        unsigned short strength;
        unsigned ber;
        uint32_t inversion, modulation, symbolRate;
    };
    // The codes are 9 status, 11 signal strength, 10 bit errors and 15 front-end read-back. In the
    // SRC_READ_BER row, for example, the flags and strength 40000 from the earlier reads remain,
    // ber is 0 although the fake wrote 4294967295, and code 15 is not sent. The starting values
    // are 0 except for the modulation, which is 3.
    const Case cases[] = {
        {0, {9, 11, 10, 15}, 1, 1, 1, 40000, 4294967295u, 1, 5, 6875000},
        {SRC_READ_STATUS, {9}, 0, 0, 0, 0, 0, 0, 3, 0},
        {SRC_READ_SIGNAL_STRENGTH, {9, 11}, 0, 1, 1, 0, 0, 0, 3, 0},
        {SRC_READ_BER, {9, 11, 10}, 0, 1, 1, 40000, 0, 0, 3, 0},
        {SRC_GET_FRONTEND, {9, 11, 10, 15}, 0, 1, 1, 40000, 4294967295u, 0, 3, 0},
    };
    for (const Case& c : cases) {
        CFakeReceiverBoard board;
        board.status = SRC_STATUS_SYNC | SRC_STATUS_CARRIER;
        board.strength = 40000;
        board.ber = 4294967295u;
        board.readBack.word[SRC_PARAM_INVERSION] = 1;
        board.readBack.word[SRC_PARAM_MODULATION_QAM] = 5;
        board.readBack.word[SRC_PARAM_SYMBOL_RATE] = 6875000;
        // For the row with 0 the set stays empty and every code succeeds.
        if (c.failing != 0)
            board.failing = {c.failing};
        CFakeBoardController<CQXBoardTunDVBCAnnexA> controller(&board);
        // Every field starts away from its starting value, so that Get must set each one.
        STunDVBCReading r{-1, -1, 1, 1, INVERSION_AUTO, QPSK, 1};
        EXPECT_EQ(controller.Get(r), c.result) << c.failing;
        EXPECT_EQ(board.sent, c.sent) << c.failing;
        EXPECT_EQ(r.inSync, c.inSync) << c.failing;
        EXPECT_EQ(r.carrier, c.carrier) << c.failing;
        EXPECT_EQ(r.strength, c.strength) << c.failing;
        EXPECT_EQ(r.ber, c.ber) << c.failing;
        EXPECT_EQ(r.eInversion, c.inversion) << c.failing;
        EXPECT_EQ(r.eModulation, c.modulation) << c.failing;
        EXPECT_EQ(r.nSymbolRate, c.symbolRate) << c.failing;
    }
}

// Feeds one status word to three controllers. The rows give bit 0 as signal, bit 1 as carrier, bit
// 2 as COFDM and bit 3 as sync; DVB-T2 reports lock in the rows that have bits 1 and 4 set.
TEST(RxController, StatusBitsPerController) {
    struct Case {
        uint32_t status;
        int inSync, carrier, signal, cofdm; // DVB-C: sync and carrier only
        int t2Sync, t2Lock;
    };
    // 0x1A is 0x10 + 0x08 + 0x02: sync, carrier and DVB-T2 lock without signal or COFDM.
    // 0xFFFFFFE0 sets only bits above these five, so each flag must be masked out rather than
    // taken from a nonzero word.
    const Case cases[] = {
        {0x00, 0, 0, 0, 0, 0, 0}, {0x01, 0, 0, 1, 0, 0, 0},
        {0x02, 0, 1, 0, 0, 0, 0}, // DVB-T2: carrier alone is not locked
        {0x04, 0, 0, 0, 1, 0, 0}, {0x08, 1, 0, 0, 0, 1, 0},
        {0x12, 0, 1, 0, 0, 0, 1}, {0x1A, 1, 1, 0, 0, 1, 1},
        {0x1F, 1, 1, 1, 1, 1, 1}, {0xFFFFFFE0, 0, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CFakeReceiverBoard board;
        board.status = c.status;
        // The flags start away from 0 and 1, so that each read must set them.
        STunDVBCReading cable{};
        cable.inSync = cable.carrier = -1;
        // The three controllers take turns on one board, each letting go of it before the next is
        // built. The log of sent codes therefore accumulates and is not compared here.
        ASSERT_EQ(CFakeBoardController<CQXBoardTunDVBCAnnexA>(&board).Get(cable), 1);
        // The outer parentheses keep the macro from splitting its arguments at the commas inside
        // the braces.
        EXPECT_EQ((std::array{cable.inSync, cable.carrier}), (std::array{c.inSync, c.carrier}))
            << std::hex << c.status;
        STunDVBTReading terrestrial{};
        terrestrial.inSync = terrestrial.carrier = terrestrial.signal = terrestrial.cofdm = -1;
        ASSERT_EQ(CFakeBoardController<CQXBoardTunDVBT>(&board).Get(terrestrial), 1);
        EXPECT_EQ(
            (std::array{terrestrial.inSync, terrestrial.carrier, terrestrial.signal, terrestrial.cofdm}),
            (std::array{c.inSync, c.carrier, c.signal, c.cofdm}))
            << std::hex << c.status;
        STunDVBT2Status t2{};
        t2.inSync = t2.locked = -1;
        ASSERT_EQ(CFakeBoardController<CQXBoardTunDVBT2>(&board).GetStatus(t2), 1);
        EXPECT_EQ((std::array{t2.inSync, t2.locked}), (std::array{c.t2Sync, c.t2Lock}))
            << std::hex << c.status;
    }
}

// One controller and one reading serve both halves: a full read first, then a read that breaks off
// at the SNR.
TEST(RxController, DvbTGetReadsTheTransmissionParametersAndKeepsStartingValuesOnFailure) {
    CFakeReceiverBoard board;
    board.status = 0x1F;
    board.strength = 55050;
    board.snr = 453;
    board.ber = 2147483648u;
    // DVB-T takes its modulation from word 5, where DVB-C uses word 4. The two code rates in words
    // 3 and 4 come last in the reading.
    board.readBack.word = {522000000,          1,           0, FEC_2_3, FEC_7_8, QAM_16, TRANSMISSION_MODE_8K,
                           GUARD_INTERVAL_1_8, HIERARCHY_2, 0, 0,       0};
    CFakeBoardController<CQXBoardTunDVBT> controller(&board);
    STunDVBTReading r{};
    ASSERT_EQ(controller.Get(r), 1);
    EXPECT_EQ(board.sent, (Codes{9, 11, 12, 10, 15}));
    // The strength is a u16 above 32767 that stays positive.
    EXPECT_EQ(r, (STunDVBTReading{1, 1, 1, 1, 55050, 453, 2147483648u, QAM_16, TRANSMISSION_MODE_8K,
                                  GUARD_INTERVAL_1_8, HIERARCHY_2, FEC_2_3, FEC_7_8}));

    // The SNR read fails: the flags and the strength were read, the rest keeps its starting values.
    board.failing = {SRC_READ_SNR};
    // The reading is deliberately not cleared: it still holds the first read's values, so the
    // defaults expected below prove that Get resets its outputs itself.
    board.sent.clear();
    EXPECT_EQ(controller.Get(r), 0);
    EXPECT_EQ(board.sent, (Codes{9, 11, 12}));
    // The SNR is 0 although the fake wrote 453, and codes 10 and 15 were never reached, so the bit
    // errors and transmission parameters are defaults too.
    EXPECT_EQ(r, (STunDVBTReading{1, 1, 1, 1, 55050, 0, 0, QPSK, TRANSMISSION_MODE_2K, GUARD_INTERVAL_1_4,
                                  HIERARCHY_NONE, FEC_1_2, FEC_1_2}));
}

// Covers the status read and the four signalling queries, first with every code succeeding and
// then with failures.
TEST(RxController, DvbT2StatusAndSignalling) {
    CFakeReceiverBoard board;
    board.status = 0x1A;
    // The word holds 4294965796, which the controller must hand back as the signed value -1500.
    board.snr = static_cast<uint32_t>(-1500); // a negative SNR, in 1/1000 dB
    board.ber = 12;
    board.readBack.word[SRC_PARAM_INVERSION] = 1;
    board.l1pre.cellId = 0xBEEF;
    board.preset.papr = 3;
    board.plp.numPlps = 2;
    board.plp.plp.id = 7;
    CFakeBoardController<CQXBoardTunDVBT2> controller(&board);
    STunDVBT2Status s{};
    ASSERT_EQ(controller.GetStatus(s), 1);
    // Code 11 is absent: unlike the other two receivers, DVB-T2 reads no signal strength here.
    EXPECT_EQ(board.sent, (Codes{9, 12, 10, 15}));
    EXPECT_EQ(s.snr, -1500);
    EXPECT_EQ(s.ber, 12u);
    EXPECT_EQ(s.eInversion, INVERSION_ON);

    sony_dvb_dvbt2_l1pre_t l1pre{};
    sony_dvb_dvbt2_l1post_t l1post{};
    sony_dvb_demod_t2_preset_t preset{};
    sony_dvb_dvbt2_plp_info_t plp{};
    EXPECT_EQ(controller.GetL1PreStatus(l1pre), 1);
    EXPECT_EQ(l1pre.cellId, 0xBEEF);
    EXPECT_EQ(controller.GetL1PostStatus(l1post), 1);
    EXPECT_EQ(controller.GetTuneInfo(preset), 1);
    EXPECT_EQ(preset.papr, 3u);
    EXPECT_EQ(controller.GetPLPInfo(plp), 1);
    // The fake records the selector it finds in the caller's struct. Its log starts at 0xFFFFFFFF,
    // so the 1 must come from GetPLPInfo.
    EXPECT_EQ(board.plpSelector, 1u) << "asks for the active data PLP";
    EXPECT_EQ(plp.numPlps, 2);
    EXPECT_EQ(plp.plp.id, 7);

    // Before lock the receiver has no signalling; the status read failing stops at once.
    board.failing = {SRC_READ_STATUS, SRC_T2_GET_L1PRE, SRC_T2_GET_L1POST, SRC_T2_GET_PRESET,
                     SRC_T2_GET_PLP_INFO};
    board.sent.clear();
    EXPECT_EQ(controller.GetStatus(s), 0);
    EXPECT_EQ(board.sent, (Codes{9}));
    // The same status struct held an SNR of -1500 and INVERSION_ON before, so these values show
    // that GetStatus resets its outputs before the first read.
    EXPECT_EQ(s.inSync + s.locked + s.snr, 0);
    EXPECT_EQ(s.eInversion, INVERSION_OFF);
    // The fake fills the records even when it fails, so for these four calls only the result tells
    // the caller that there is nothing to use.
    EXPECT_EQ(controller.GetL1PreStatus(l1pre), 0);
    EXPECT_EQ(controller.GetL1PostStatus(l1post), 0);
    EXPECT_EQ(controller.GetTuneInfo(preset), 0);
    EXPECT_EQ(controller.GetPLPInfo(plp), 0);
}

} // namespace
