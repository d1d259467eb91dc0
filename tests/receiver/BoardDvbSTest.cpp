// The DVB-S receiver on a simulated board: the board builds it on its first I2C master, it initialises
// the demodulator, tunes and locks on the default DVB-S signal, dumps only whole chunks its caller has
// room for, refuses DiSEqC messages of a wrong length and sends the others through the FIFO.
#include "board/BoardFixture.h"
#include "receiver/Stv0299.h"
#include "sim/farm/SimFarm.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>

namespace {

class BoardDvbS : public BoardFarm {
protected:
    void SetUp() override {
        BoardFarm::SetUp();
        SimBoardConf conf = DefaultConf();
        conf.frontend = SimFrontEnd::RxSat;
        conf.frontendType = 1;
        conf.rf = SimDefaultSignal(SimFrontEnd::RxSat, 1);
        node = AddBoard(conf);
        _QXDEVICEINFO info = Info();
        info.RxSat = 1;
        board = Open(node, info);
    }
    void TearDown() override {
        board.reset();
        EXPECT_EQ(CTempFarm::Show(node, "violations"), "0");
        BoardFarm::TearDown();
    }
    // Tunes the default signal: 1,500,000 kHz, 22.5 Msym/s, 3/4.
    src_frontend_parameters TuneDefault(uint32_t kHz = 1500000, uint32_t sr = 22500000) {
        src_frontend_parameters tuning{};
        tuning.word[SRC_PARAM_FREQUENCY] = kHz;
        tuning.word[SRC_PARAM_SYMBOL_RATE] = sr;
        tuning.word[SRC_PARAM_CODE_RATE_HP] = FEC_3_4;
        EXPECT_EQ(board->DvbSource(SRC_SET_FRONTEND, &tuning), 1);
        return tuning;
    }
    uint32_t Status() {
        uint32_t status = 0xDEAD;
        EXPECT_EQ(board->DvbSource(SRC_READ_STATUS, &status), 1);
        return status;
    }

    std::string node;
    std::unique_ptr<CQXBoard> board;
};

TEST_F(BoardDvbS, InitialisesTunesAndLocksOnTheDefaultSignal) {
    src_frontend_info info{};
    ASSERT_EQ(board->DvbSource(SRC_GET_INFO, &info), 1);
    EXPECT_STREQ(info.name, "QX DVB-S Receiver");
    EXPECT_EQ(info.type, SRC_TYPE_SATELLITE);
    EXPECT_EQ(info.caps, 0x400006AFu);
    EXPECT_EQ(Status(), 0u) << "not tuned yet";

    const src_frontend_parameters tuned = TuneDefault();
    EXPECT_NEAR(tuned.word[SRC_PARAM_SYMBOL_RATE], 22500000.0, 1000.0);
    EXPECT_EQ(Status(), 0x1Fu);
    src_frontend_parameters read{};
    ASSERT_EQ(board->DvbSource(SRC_GET_FRONTEND, &read), 1);
    EXPECT_EQ(read.word[SRC_PARAM_FREQUENCY], 1500000u);
    EXPECT_EQ(read.word[SRC_PARAM_SYMBOL_RATE], 22500000u);
    EXPECT_EQ(read.word[SRC_PARAM_CODE_RATE_HP], static_cast<uint32_t>(FEC_3_4));
    uint16_t snr = 0;
    ASSERT_EQ(board->DvbSource(SRC_READ_SNR, &snr), 1);
    EXPECT_NEAR(snr, 300, 2) << "30 dB";
    // What the board left, once closed.
    board.reset();
    EXPECT_EQ(CTempFarm::Show(node, "STV0299 tuner TSA5059"), "1500 MHz (valid)");
    EXPECT_EQ(CTempFarm::Show(node, "STV0299 state"), "initialised");
}

TEST_F(BoardDvbS, MistuningDoesNotLock) {
    struct Case {
        const char* what;
        uint32_t kHz;
        uint32_t sr;
    };
    const std::array<Case, 2> cases{{
        {"3 MHz off", 1503000, 22500000},
        {"symbol rate 5 % off", 1500000, 21375000},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TuneDefault(c.kHz, c.sr);
        EXPECT_NE(Status() & SRC_STATUS_LOCK, SRC_STATUS_LOCK);
    }
}

TEST_F(BoardDvbS, SymbolRateZeroAndOutOfRangeAreOneClampedRate) {
    struct Case {
        uint32_t requested;
        uint32_t reported;
    };
    const std::array<Case, 3> cases{{{0, 2000000}, {458, 1000000}, {90000000, 45000000}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        const src_frontend_parameters tuned = TuneDefault(1500000, c.requested);
        // The default signal is not at these rates: no timing correction moves the value written back.
        EXPECT_EQ(tuned.word[SRC_PARAM_SYMBOL_RATE], c.reported);
        src_frontend_parameters read{};
        ASSERT_EQ(board->DvbSource(SRC_GET_FRONTEND, &read), 1);
        EXPECT_NEAR(read.word[SRC_PARAM_SYMBOL_RATE], c.reported, 2000.0);
    }
}

TEST_F(BoardDvbS, DumpReadsOnlyWholeChunksTheCallerHasRoomFor) {
    struct Case {
        uint16_t capacity;
        uint16_t count;
    };
    const std::array<Case, 5> cases{{{3, 0}, {5, 4}, {51, 48}, {52, 52}, {200, 52}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        // Poisoned beyond the capacity: nothing may land there.
        std::array<uint8_t, 208> values{};
        std::array<uint16_t, 208> addresses{};
        values.fill(0xA5);
        addresses.fill(0xA5A5);
        src_register_dump dump{c.capacity, values.data(), addresses.data()};
        ASSERT_EQ(board->DvbSource(SRC_DUMP_REGISTERS, &dump), 1);
        EXPECT_EQ(dump.count, c.count);
        for (size_t i = 0; i < c.count; i++)
            EXPECT_EQ(addresses[i], i);
        for (size_t i = c.count; i < values.size(); i++) {
            EXPECT_EQ(values[i], 0xA5) << i;
            EXPECT_EQ(addresses[i], 0xA5A5) << i;
        }
    }
}

TEST_F(BoardDvbS, DiseqcMessagesOfOneToSixBytesAreSentOthersRefused) {
    struct Case {
        uint8_t length;
        int result; // DvbSource's: 1 sent, 0 refused
    };
    const std::array<Case, 5> cases{{{0, 0}, {7, 0}, {255, 0}, {1, 1}, {6, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        dvb_diseqc_master_cmd cmd{{0xE0, 0x10, 0x38, 0xF0, 0x00, 0x01}, c.length};
        EXPECT_EQ(board->DvbSource(SRC_DISEQC_SEND_MASTER_CMD, &cmd), c.result);
    }
    // The last message sent is the 6-byte one; the refused ones never reached the FIFO.
    board.reset();
    EXPECT_EQ(CTempFarm::Show(node, "STV0299 diseqc"), "e0 10 38 f0 00 01");
}

} // namespace
