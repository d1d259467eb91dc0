// The ATSC / Annex B receiver against its simulated demodulator and PLL, on a bus served straight by
// the simulated chips. The receiver's waits move the bus's board clock, so the tuner's lock poll and
// the demodulator's time line run as they would on a board.
#include "chipdrivers/Nxt200x.h"
#include "RecvTestBus.h"
#include "receiver/Nxt200xReceiver.h"
#include "sim/chips/SimNxt200x.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kDefaultHz = 70000000;

// The board's description with the default Annex B signal: QAM64 at 70 MHz.
SimBoardConf AnnexBBoard() {
    return RecvBoard(SimFrontEnd::RxCable, 2);
}

// A receiver on a fresh chip; its waits move the bus's clock.
struct SReceiver {
    explicit SReceiver(SimBoardConf conf = AnnexBBoard())
        : bus(std::move(conf)), fe(std::make_unique<CNxt200xReceiver>(&bus, [this](uint32_t ms) {
              bus.Advance(std::chrono::milliseconds(ms));
          })) {}

    void Tune(uint32_t hz, uint32_t modulation) {
        src_frontend_parameters params{};
        params.word[SRC_PARAM_FREQUENCY] = hz;
        params.word[SRC_PARAM_MODULATION_QAM] = modulation;
        EXPECT_EQ(fe->IoCtl(SRC_SET_FRONTEND, &params), SRC_OK);
    }
    uint32_t U32(uint32_t code) {
        uint32_t value = 0xDEADBEEF;
        EXPECT_EQ(fe->IoCtl(code, &value), SRC_OK) << code;
        return value;
    }
    bool DeliversTs() { return RecvDeliversTs(bus); }
    std::vector<std::string> Show() {
        const SSimNow now = bus.Now();
        const SSimI2cEnv env{now, bus.Conf(), bus};
        std::vector<std::string> lines;
        bus.Devices().front()->Show(env, lines);
        return lines;
    }
    std::string PllLine() {
        for (const std::string& line : Show())
            if (line.rfind("tuner PLL:", 0) == 0)
                return line;
        return {};
    }

    CCountingBus bus;
    std::unique_ptr<CNxt200xReceiver> fe;
};

TEST(Nxt200xReceiver, DefaultSignalLocksAndReportsItsFigures) {
    SReceiver rx;
    rx.bus.Conf().rf.ber = 1e-3;
    EXPECT_EQ(rx.fe->IoCtl(SRC_INIT, nullptr), SRC_OK);
    rx.Tune(kDefaultHz, QAM_64);
    EXPECT_EQ(rx.fe->GetTunerFreq(), kDefaultHz);
    // Right after the start nothing is locked yet; the time line ends with TS lock at 200 ms.
    EXPECT_EQ(rx.U32(SRC_READ_STATUS), 0u);
    EXPECT_FALSE(rx.DeliversTs());
    rx.bus.Advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(rx.U32(SRC_READ_STATUS), 7u);
    EXPECT_TRUE(rx.DeliversTs());
    // 30 dB in 1/32 dB, in the low half of the caller's cell.
    EXPECT_EQ(rx.U32(SRC_READ_SNR), 0xDEAD0000u | 960u);
    src_frontend_parameters back{};
    EXPECT_EQ(rx.fe->IoCtl(SRC_GET_FRONTEND, &back), SRC_OK);
    EXPECT_EQ(back.word[SRC_PARAM_MODULATION_QAM], uint32_t{QAM_64});
    // Counts since the previous read: a second at 10^-3 gives 10 uncorrectable and 1000 corrected (the
    // board clock also runs with real time, hence the margins); read again at once, they start over.
    const uint32_t uncorrectable = rx.U32(SRC_READ_BER);
    const uint32_t corrected = rx.U32(SRC_READ_CORRECTED_BLOCKS);
    EXPECT_TRUE(uncorrectable >= 10 && uncorrectable <= 15) << uncorrectable;
    EXPECT_TRUE(corrected >= 1000 && corrected <= 1500) << corrected;
    EXPECT_LT(rx.U32(SRC_READ_CORRECTED_BLOCKS), 100u);
    // The AGC table went out in blocks the bus can carry.
    EXPECT_LE(rx.bus.longestWrite, 2u + 255u);
    EXPECT_EQ(rx.bus.Violations(), std::vector<std::string>{});
    // Destruction stops and releases the chip: the stream ends.
    rx.fe.reset();
    EXPECT_FALSE(rx.DeliversTs());
}

TEST(Nxt200xReceiver, MistunedOrUnreadyReceiverDoesNotSync) {
    struct Case {
        const char* what;
        uint32_t hz;
        uint32_t modulation;
        bool init;
        const char* pll; // the PLL line of the simulated chip afterwards
    };
    const std::array<Case, 4> cases{{
        {"QAM256 asked, QAM64 sent", kDefaultHz, QAM_256, true,
         "tuner PLL: tuned 70.000 MHz, band 0x01 (valid word)"},
        {"1 MHz off", kDefaultHz + 1000000, QAM_64, true,
         "tuner PLL: tuned 71.000 MHz, band 0x01 (valid word)"},
        {"3000 MHz: divider above 15 bits, nothing sent", 3000000000u, QAM_64, true, "tuner PLL: not tuned"},
        {"tuned before the chip was set up", kDefaultHz, QAM_64, false,
         "tuner PLL: tuned 70.000 MHz, band 0x01 (valid word)"},
    }};
    for (const Case& c : cases) {
        SReceiver rx;
        if (c.init)
            rx.fe->IoCtl(SRC_INIT, nullptr);
        rx.Tune(c.hz, c.modulation);
        rx.bus.Advance(std::chrono::milliseconds(1000));
        const uint32_t status = rx.U32(SRC_READ_STATUS);
        EXPECT_EQ(status & 0x02u, 0u) << c.what;
        EXPECT_FALSE(rx.DeliversTs()) << c.what;
        EXPECT_EQ(rx.PllLine(), c.pll) << c.what;
        // Without lock the counts read 0, and the detected modulation is unknown.
        EXPECT_EQ(rx.U32(SRC_READ_CORRECTED_BLOCKS), 0u) << c.what;
        src_frontend_parameters back{};
        rx.fe->IoCtl(SRC_GET_FRONTEND, &back);
        EXPECT_EQ(back.word[SRC_PARAM_MODULATION_QAM], 8u) << c.what;
        EXPECT_EQ(rx.bus.Violations(), std::vector<std::string>{}) << c.what;
    }
}

TEST(Nxt200xReceiver, TunerWordsAndTunedFrequency) {
    struct Case {
        uint32_t hz;
        int result;
        uint32_t tuned;
        const char* pll;
    };
    const std::array<Case, 3> cases{{
        {57000000, 1, 57000000, "tuner PLL: tuned 57.000 MHz, band 0x01 (valid word)"},
        {800000000, 1, 800000000, "tuner PLL: tuned 800.000 MHz, band 0x88 (valid word)"},
        // N = 0x8000 is refused before anything is written; the last tuned frequency stays.
        {2003968750, 0, 800000000, "tuner PLL: tuned 800.000 MHz, band 0x88 (valid word)"},
    }};
    SReceiver rx;
    rx.fe->IoCtl(SRC_INIT, nullptr);
    for (const Case& c : cases) {
        EXPECT_EQ(rx.fe->SetTunerFreq(c.hz), c.result) << c.hz;
        EXPECT_EQ(rx.fe->GetTunerFreq(), c.tuned) << c.hz;
        EXPECT_EQ(rx.PllLine(), c.pll) << c.hz;
    }
    // The largest divider that fits still goes out.
    EXPECT_EQ(rx.fe->SetTunerFreq(2003937499), 1);
    EXPECT_EQ(rx.fe->GetTunerFreq(), 0x7FFFu * 62500u - 44000000u);

    const std::array<std::pair<uint64_t, uint8_t>, 6> bands{{
        {161999999, 0x01},
        {162000000, 0x02},
        {425999999, 0x02},
        {426000000, 0x08},
        {781999999, 0x08},
        {782000000, 0x88},
    }};
    for (const auto& [hz, band] : bands)
        EXPECT_EQ(CNxt200xReceiver::BandOf(hz), band) << hz;
}

TEST(Nxt200xReceiver, TunerLockPollBelowOneRoundMakesNoTransfer) {
    SReceiver rx;
    EXPECT_EQ(rx.fe->IsTunerLocked(5), 0);
    EXPECT_EQ(rx.bus.transfers, 0);
    // An unlocked tuner costs the whole wait: 3000 ms of 10 ms rounds.
    const SSimNow before = rx.bus.Now();
    EXPECT_EQ(rx.fe->IsTunerLocked(3000), 0);
    EXPECT_GE(rx.bus.Now().board - before.board, std::chrono::milliseconds(3000));
}

TEST(Nxt200xReceiver, SnrPiecesAndModulationCodes) {
    const std::array<std::pair<int32_t, uint16_t>, 7> snr{{
        {0, 0},
        {31744, 384},
        {32000, 453},
        {32448, 576},
        {32480, 672},
        {32512, 768},
        {32767, 960},
    }};
    for (const auto& [x, value] : snr)
        EXPECT_EQ(CNxt200xReceiver::SnrOfSqi(x), value) << x;
    // The simulated chip gives the smallest indicator that reads back as at least its SNR (between 18
    // and 24 dB the receiver's steps are 3/32 dB; elsewhere the SNR comes back exactly).
    for (const double db : {5.0, 12.0, 14.15, 18.0, 20.5, 24.0, 30.0}) {
        const uint16_t x = CSimNxt200x::SqiOfSnr(db);
        const long wanted = std::lround(db * 32);
        EXPECT_GE(CNxt200xReceiver::SnrOfSqi(x), wanted) << db;
        EXPECT_LT(CNxt200xReceiver::SnrOfSqi(x - 1), wanted) << db;
        if (db <= 18 || db >= 24) {
            EXPECT_EQ(CNxt200xReceiver::SnrOfSqi(x), wanted) << db;
        }
    }

    const std::array<std::pair<uint32_t, uint32_t>, 5> formats{{{0, 5}, {1, 3}, {2, 7}, {3, 6}, {9, 8}}};
    for (const auto& [format, modulation] : formats)
        EXPECT_EQ(CNxt200xReceiver::ModulationOfFormat(format), modulation) << format;
}

// Codes 1 and 11 answered without a record, and the codes it does not answer, are rows of the front-end
// code table.
TEST(Nxt200xReceiver, ConstellationIsFourFixedPointsAtFullScale) {
    SReceiver rx;
    src_frontend_info info{};
    EXPECT_EQ(rx.fe->IoCtl(SRC_GET_CONSTELLATION, &info), SRC_OK);
    EXPECT_EQ(info.constellation_count, 4);
    EXPECT_EQ(info.constellation_points, CNxt200xReceiver::constels.data());
    EXPECT_EQ(info.i_full_scale, 0x7FFF);
    EXPECT_EQ(info.q_full_scale, 0x7FFF);
}

TEST(Nxt200xReceiver, RegisterDumpReadsEveryDefinedRegisterWithinTheCapacity) {
    SReceiver rx;
    std::array<uint8_t, 300> values{};
    std::array<uint16_t, 300> addresses{};
    src_register_dump dump{static_cast<uint16_t>(values.size()), values.data(), addresses.data()};
    EXPECT_EQ(rx.fe->IoCtl(SRC_DUMP_REGISTERS, &dump), SRC_OK);
    ASSERT_EQ(dump.count, 152);
    for (uint16_t i = 0; i < dump.count; i++) {
        EXPECT_TRUE(CSimNxt200x::Defined(addresses[i])) << addresses[i];
        EXPECT_TRUE(i == 0 || addresses[i] > addresses[i - 1]) << i;
    }
    EXPECT_EQ(values[0], 0x5C); // the chip ID at 0x000
    EXPECT_EQ(rx.bus.Violations(), std::vector<std::string>{});

    // A capacity of 5 takes one block of 4 and stops before the next would reach it.
    dump = {5, values.data(), addresses.data()};
    rx.fe->IoCtl(SRC_DUMP_REGISTERS, &dump);
    EXPECT_EQ(dump.count, 4);
}

// The simulated chip's own rules, met through the least driver and raw transfers.
TEST(SimNxt200x, RefusesWhatTheChipWouldRefuse) {
    SReceiver rx;
    CCountingBus& bus = rx.bus;
    // A reserved register and a read-only one.
    std::array<uint8_t, 3> reserved{0x00, 0x05, 0x01};
    EXPECT_EQ(bus.WriteI2C(4, reserved.data(), 3, 1, 1, 0), 0);
    std::array<uint8_t, 3> readOnly{0x00, 0x30, 0x01};
    EXPECT_EQ(bus.WriteI2C(4, readOnly.data(), 3, 1, 1, 0), 0);
    EXPECT_EQ(bus.Violations().size(), 2u);
    // The PLL is not on the board's master.
    std::array<uint8_t, 5> word{0x00, 0x07, 0x20, 0x85, 0x01};
    EXPECT_EQ(bus.WriteI2C(0, word.data(), 5, 0, 1, 0), 0);

    struct Case {
        const char* what;
        std::array<uint8_t, 4> word;
        int32_t result;
        bool locks;
    };
    const std::array<Case, 4> cases{{
        {"70 MHz, band 0x01", {0x07, 0x20, 0x85, 0x01}, NXT_OK, true},
        {"70 MHz, band 0x02", {0x07, 0x20, 0x85, 0x02}, NXT_OK, false},
        {"70 MHz, control 0x86", {0x07, 0x20, 0x86, 0x01}, NXT_OK, false},
        {"divider 0x8000", {0x80, 0x00, 0x85, 0x88}, NXT_ERROR_CHIP, false},
    }};
    for (const Case& c : cases) {
        auto bytes = c.word;
        EXPECT_EQ(NxtIicXfer(&bus, 1, NXT_IIC_START_STOP, 4, 0xC2, bytes.data()), c.result) << c.what;
        bus.Advance(std::chrono::milliseconds(50));
        uint8_t status = 0;
        EXPECT_EQ(NxtIicXfer(&bus, 0, NXT_IIC_START_STOP, 1, 0xC2, &status), NXT_OK) << c.what;
        EXPECT_EQ((status & 0x40) != 0, c.locks) << c.what;
    }
    // Nobody answers another address on the tuner master.
    uint8_t status = 0;
    EXPECT_EQ(NxtIicXfer(&bus, 0, NXT_IIC_START_STOP, 1, 0xC4, &status), NXT_ERROR_CHIP);
}

} // namespace
