// The DVB-C receiver on the TDA10021 against its simulated demodulator and PLL, on a bus served straight
// by the simulated chips, and the driver glue's timers at the tick's wrap. The driver paces its
// acquisition on the real tick, so the chips' time lines run on real time here.
#include "receiver/AlpsTDHE1.h"
#include "RecvTestBus.h"
#include "chipdrivers/Tda10021Glue.h"
#include "sim/chips/SimTda10021.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace {

// Frequency and symbol rate of the signal SimDefaultSignal gives this board. A tune must match
// them to lock: 300 kHz beside this frequency already fails in the table below.
constexpr uint32_t kDefaultHz = 658000000;
constexpr uint32_t kDefaultRate = 6900000;
// Asked as the modulation, this makes the receiver try constellations itself; SRC_GET_FRONTEND
// then names the one it found, QAM_64 for the default signal, and not this code.
constexpr uint32_t kAutoQam = 8;

SimBoardConf DvbCBoard() {
    return RecvBoard(SimFrontEnd::RxCable, 1);
}

// The test bus, counting the transfers it was asked for, with the chips' show lines.
class CShowingBus : public CCountingBus {
public:
    using CCountingBus::CCountingBus;
    // The chips' show lines, each "NAME line".
    std::vector<std::string> Shown() {
        const SSimNow now = Now();
        const SSimI2cEnv env{now, Conf(), *this};
        std::vector<std::string> lines;
        for (auto& device : Devices()) {
            std::vector<std::string> own;
            device->Show(env, own);
            for (const std::string& line : own)
                lines.push_back(std::string(device->Name()) + " " + line);
        }
        return lines;
    }
    bool DeliversTs() { return RecvDeliversTs(*this); }
};

// A receiver on a fresh pair of chips.
struct SReceiver {
    // The wait handed to the receiver moves the bus clock instead of sleeping. It captures this,
    // and the receiver is given the address of bus, so an SReceiver must stay where it was built.
    explicit SReceiver(SimBoardConf conf = DvbCBoard()) : bus(std::move(conf)) {
        std::string refusal;
        rx = RecvCreateAlpsTDHE1(
            &bus, [this](uint32_t ms) { bus.Advance(std::chrono::milliseconds(ms)); }, refusal);
        EXPECT_TRUE(rx) << refusal;
    }

    int32_t Tune(uint32_t hz, uint32_t modulation, uint32_t inversion = INVERSION_AUTO,
                 uint32_t rate = kDefaultRate) {
        src_frontend_parameters params{};
        params.word[SRC_PARAM_FREQUENCY] = hz;
        params.word[SRC_PARAM_INVERSION] = inversion;
        params.word[SRC_PARAM_SYMBOL_RATE] = rate;
        params.word[SRC_PARAM_MODULATION_QAM] = modulation;
        return rx->IoCtl(SRC_SET_FRONTEND, &params);
    }
    uint32_t Status() { return RecvStatus(*rx); }
    src_frontend_parameters Channel() {
        src_frontend_parameters params{};
        params.word.fill(0xEEEE);
        EXPECT_EQ(rx->IoCtl(SRC_GET_FRONTEND, &params), SRC_OK);
        return params;
    }

    CShowingBus bus;
    std::unique_ptr<CDvbSource> rx;
};

// Compares whole lines, chip name included, and ignores their order, so a test does not depend on
// what else the chips show.
bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& l : lines)
        if (l == line)
            return true;
    return false;
}

// Goes through one full life of a channel: search, lock, read-back, reset, set-up and a second
// lock. The signal's bit error rate is set before the receiver is built, because the receiver
// takes its own copy of the configuration.
TEST(AlpsTDHE1, DefaultSignalLocksWithAutomaticSearchAndReportsWhatItFound) {
    SimBoardConf conf = DvbCBoard();
    conf.rf.ber = 2e-6;
    SReceiver r(conf);
    EXPECT_EQ(r.Tune(kDefaultHz, kAutoQam), SRC_OK);
    EXPECT_EQ(r.Status(), SRC_STATUS_CARRIER | SRC_STATUS_SYNC);
    EXPECT_TRUE(r.bus.DeliversTs());

    const src_frontend_parameters channel = r.Channel();
    EXPECT_EQ(channel.word[SRC_PARAM_FREQUENCY], kDefaultHz);
    EXPECT_EQ(channel.word[SRC_PARAM_SYMBOL_RATE], kDefaultRate);
    EXPECT_EQ(channel.word[SRC_PARAM_MODULATION_QAM], QAM_64);
    EXPECT_EQ(channel.word[SRC_PARAM_INVERSION], INVERSION_OFF);

    uint32_t ber = 0;
    EXPECT_EQ(r.rx->IoCtl(SRC_READ_BER, &ber), SRC_OK);
    // The rate is reported in units of 1e-7: 2e-6 / 1e-7 = 20.
    EXPECT_EQ(ber, 20u);
    // -40 dBm: AGC byte 100.
    uint16_t strength = 0;
    EXPECT_EQ(r.rx->IoCtl(SRC_READ_SIGNAL_STRENGTH, &strength), SRC_OK);
    EXPECT_EQ(strength, CAlpsTDHE1::StrengthOfAgc(100));
    // The PLL can be written only while this switch is open. Closed here, with the PLL tuned
    // below, it shows that the driver opened it for the write and closed it again.
    EXPECT_TRUE(HasLine(r.bus.Shown(), "TDA10021 tuner switch: closed"));
    EXPECT_TRUE(HasLine(r.bus.Shown(), "PLL tuned 658.000 MHz, band 0x04, locked"));
    // The streamed front() is evaluated only when the check fails, which means the list has an
    // entry; on an empty list it is not reached.
    EXPECT_TRUE(r.bus.Violations().empty()) << r.bus.Violations().front();

    // Reset drops the lock and needs the set-up again; re-initialised, the same channel locks again.
    EXPECT_EQ(r.rx->IoCtl(SRC_RESET, nullptr), SRC_OK);
    EXPECT_FALSE(r.bus.DeliversTs());
    EXPECT_EQ(r.rx->IoCtl(SRC_INIT, nullptr), SRC_OK);
    // Asks for exactly what the search found before, so this lock needs no search.
    EXPECT_EQ(r.Tune(kDefaultHz, QAM_64, INVERSION_OFF), SRC_OK);
    EXPECT_EQ(r.Status(), SRC_STATUS_CARRIER | SRC_STATUS_SYNC);
}

// Tunes that end, locked or not, and what code 9 and code 15 say afterwards.
struct STuneCase {
    const char* name;
    // Edits the default signal before the board is built; an empty function leaves it as it is.
    std::function<void(SimRfSignal&)> signal;
    uint32_t hz;
    uint32_t modulation;
    uint32_t inversion;
    // 0x0A is carrier plus sync, the value of a lock; 0 is none. The same value decides whether TS
    // is expected.
    uint32_t status;
    uint32_t reportedModulation; // code 15 word 4 (0xEEEE: left as it was)
    // After a failed automatic tune this is a concrete setting and not the automatic code: the
    // rows asking for INVERSION_AUTO without success expect INVERSION_ON.
    uint32_t reportedInversion;
};

// Each row changes the signal, the request or both, and fixes the status and the read-back. In the
// third row an inverted 128-QAM signal meets a fully automatic request, so 0x0A, QAM_128 and
// INVERSION_ON must all come from the search. In the last row, 658.3 MHz against a signal at 658
// MHz ends unlocked with QAM_32, the constellation tried last.
TEST(AlpsTDHE1, TunesEndLockedOrNotWithinTheirBound) {
    const std::array<STuneCase, 6> cases = {{
        {"asked constellation matches", [](SimRfSignal&) {}, kDefaultHz, QAM_64, INVERSION_OFF, 0x0A, QAM_64,
         0},
        {"256-QAM asked of a 64-QAM signal", [](SimRfSignal&) {}, kDefaultHz, QAM_256, INVERSION_AUTO, 0,
         QAM_256, INVERSION_ON},
        {"search finds inverted 128-QAM", [](SimRfSignal& rf) { rf.mod = "qam128", rf.inv = true; },
         kDefaultHz, kAutoQam, INVERSION_AUTO, 0x0A, QAM_128, INVERSION_ON},
        {"search finds 32-QAM, its last try", [](SimRfSignal& rf) { rf.mod = "qam32"; }, kDefaultHz, kAutoQam,
         INVERSION_OFF, 0x0A, QAM_32, 0},
        {"inversion given wrong", [](SimRfSignal& rf) { rf.inv = true; }, kDefaultHz, QAM_64, INVERSION_OFF,
         0, QAM_64, 0},
        {"tuned 300 kHz beside the signal", [](SimRfSignal&) {}, kDefaultHz + 300000, kAutoQam,
         INVERSION_AUTO, 0, QAM_32, INVERSION_ON},
    }};
    for (const STuneCase& c : cases) {
        SCOPED_TRACE(c.name);
        SimBoardConf conf = DvbCBoard();
        // Has to come before the receiver is built, which copies conf; a later edit would not
        // reach the chips.
        c.signal(conf.rf);
        // Built anew in each round and destroyed at its end, which also frees the family: a second
        // receiver alive at the same time would be refused.
        SReceiver r(conf);
        EXPECT_EQ(r.Tune(c.hz, c.modulation, c.inversion), SRC_OK);
        EXPECT_EQ(r.Status(), c.status);
        EXPECT_EQ(r.bus.DeliversTs(), c.status != 0);
        const src_frontend_parameters channel = r.Channel();
        EXPECT_EQ(channel.word[SRC_PARAM_MODULATION_QAM], c.reportedModulation);
        EXPECT_EQ(channel.word[SRC_PARAM_INVERSION], c.reportedInversion);
        EXPECT_TRUE(r.bus.Violations().empty()) << r.bus.Violations().front();
    }
}

// Without a signal the search runs every trial on the driver's real-time timers: it must pause between
// its steps rather than ask the chip as fast as the bus answers.
TEST(AlpsTDHE1, ASearchWithoutASignalPausesBetweenItsSteps) {
    SimBoardConf conf = DvbCBoard();
    conf.rf.on = false;
    SReceiver r(conf);
    const int before = r.bus.transfers;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(r.Tune(kDefaultHz, kAutoQam), SRC_OK);
    const auto elapsedMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start)
            .count();
    EXPECT_EQ(r.Status(), 0u);
    // A step is a status read and, at the start of a trial, its few writes: a handful of transfers for
    // each millisecond the search took.
    EXPECT_GT(elapsedMs, 100);
    EXPECT_LT(r.bus.transfers - before, 8 * elapsedMs + 100) << elapsedMs << " ms";
}

TEST(AlpsTDHE1, RefusedTunesLeaveTheChipsAlone) {
    SReceiver r;
    // Creating the receiver may already have used the bus, so the tests below compare with this
    // count and not with zero.
    const int before = r.bus.transfers;
    // A modulation without a driver code: nothing at all on the bus.
    EXPECT_EQ(r.Tune(kDefaultHz, 7), SRC_OK);
    EXPECT_EQ(r.bus.transfers, before);
    // Below the band: the driver refuses it, so the PLL is never written.
    EXPECT_EQ(r.Tune(46000000, QAM_64), SRC_OK);
    EXPECT_EQ(r.bus.transfers, before);
    EXPECT_TRUE(HasLine(r.bus.Shown(), "PLL not tuned"));
    // Asked last, so a transfer made for the status cannot disturb the counts compared above.
    EXPECT_EQ(r.Status(), 0u);
}

// The expected values lie on three straight stretches: 76 per AGC step from 0 to 64 (65535 - 64 *
// 76 = 60671), 581 on average from 65 to 160 (55195 / 95), and 51 from 161 to 255 (4829 - 94 * 51
// = 35).
TEST(AlpsTDHE1, StrengthFallsAlongTheAgcCurve) {
    struct SCase {
        uint8_t agc;
        uint16_t strength;
    };
    // Both ends of the byte's range and the neighbours on each side of the two bends, where a
    // wrong comparison would pick the wrong stretch.
    static constexpr std::array<SCase, 7> kCases = {{
        {0, 0xFFFF},
        {1, 65459},
        {64, 60671},
        {65, 60075},
        {160, 4880},
        {161, 4829},
        {255, 35},
    }};
    for (const SCase& c : kCases)
        EXPECT_EQ(CAlpsTDHE1::StrengthOfAgc(c.agc), c.strength) << unsigned{c.agc};

    // No signal at the input: AGC at its top.
    SimBoardConf conf = DvbCBoard();
    conf.rf.on = false;
    SReceiver r(conf);
    // The result is ignored, since no lock can come of this. The tune is there to bring the AGC to
    // 255, whose strength is the table's last value, 35.
    r.Tune(kDefaultHz, QAM_64, INVERSION_OFF);
    uint16_t strength = 0;
    EXPECT_EQ(r.rx->IoCtl(SRC_READ_SIGNAL_STRENGTH, &strength), SRC_OK);
    EXPECT_EQ(strength, 35);
}

// The request is the same automatic one in all three rows, so three different scales can only come
// from the constellation the search found.
TEST(AlpsTDHE1, ConstellationFullScaleFollowsTheConstellationFound) {
    struct SCase {
        const char* mod;
        int16_t scale;
    };
    static constexpr std::array<SCase, 3> kCases = {{{"qam64", 16383}, {"qam128", 19659}, {"qam256", 17475}}};
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.mod);
        SimBoardConf conf = DvbCBoard();
        conf.rf.mod = c.mod;
        SReceiver r(conf);
        r.Tune(kDefaultHz, kAutoQam, INVERSION_OFF);
        src_frontend_info info{};
        EXPECT_EQ(r.rx->IoCtl(SRC_GET_CONSTELLATION, &info), SRC_OK);
        EXPECT_EQ(info.i_full_scale, c.scale);
        EXPECT_EQ(info.q_full_scale, c.scale);
        // Stops the test here if the count or the pointer is wrong, because the loop below reads
        // 40 points through it.
        ASSERT_EQ(info.constellation_count, 40);
        ASSERT_NE(info.constellation_points, nullptr);
        int nonZero = 0;
        for (int i = 0; i < 40; i++) {
            EXPECT_EQ(info.constellation_points[i].I % 256, 0);
            nonZero += info.constellation_points[i].I != 0 || info.constellation_points[i].Q != 0 ? 1 : 0;
        }
        // At least 31 of the 40 points must lie off the origin. That catches a buffer left at
        // zero, while a few points may still fall on it.
        EXPECT_GT(nonZero, 30);
        EXPECT_TRUE(r.bus.Violations().empty()) << r.bus.Violations().front();
    }
}

// The result alone does not tell a caller how much was read: room for 32 gives 30 entries and a
// failure, room for 30 gives 28 entries and success. The count is what says how many entries are
// valid.
TEST(AlpsTDHE1, RegisterDumpStopsAtItsCapacity) {
    struct SCase {
        uint16_t capacity;
        uint16_t count;
        int32_t result;
    };
    static constexpr std::array<SCase, 3> kCases = {
        {{256, 68, SRC_OK}, {32, 30, SRC_ERR_FAILURE}, {30, 28, SRC_OK}}};
    SReceiver r;
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.capacity);
        // The arrays have 256 entries whatever capacity is announced, so writing past the
        // announced room lands in memory the test owns and can inspect.
        std::array<uint8_t, 256> values{};
        std::array<uint16_t, 256> addresses{};
        addresses.fill(0xFFFF);
        src_register_dump dump{c.capacity, values.data(), addresses.data()};
        EXPECT_EQ(r.rx->IoCtl(SRC_DUMP_REGISTERS, &dump), c.result);
        // Checked with ASSERT because the count is used as an index in the next line.
        ASSERT_EQ(dump.count, c.count);
        EXPECT_EQ(addresses[c.count], 0xFFFF);
        if (c.count == 68) {
            // 0..29, 32..61, 64, 65, 114, 115, 128, 129, 178, 179; the chip ID among them.
            EXPECT_EQ(addresses[29], 29);
            // Index and address part here: 30 and 31 are skipped, so index 30 holds address 32.
            // After 30 + 30 entries, index 60 holds 64, and the last of the 68 entries is 179.
            EXPECT_EQ(addresses[30], 32);
            EXPECT_EQ(addresses[60], 64);
            EXPECT_EQ(addresses[62], 114);
            EXPECT_EQ(addresses[64], 128);
            EXPECT_EQ(addresses[67], 179);
            EXPECT_EQ(values[7], 0x7C);
        }
    }
    EXPECT_TRUE(r.bus.Violations().empty()) << r.bus.Violations().front();
}

TEST(AlpsTDHE1, SecondReceiverOfTheFamilyIsRefused) {
    SReceiver first;
    std::string refusal;
    CShowingBus other(DvbCBoard());
    EXPECT_EQ(RecvCreateAlpsTDHE1(&other, {}, refusal), nullptr);
    EXPECT_EQ(refusal, "CAlpsTDHE1: a receiver of this family is already in use in this process");
    EXPECT_EQ(other.transfers, 0);
    first.rx.reset();
    EXPECT_NE(RecvCreateAlpsTDHE1(&other, {}, refusal), nullptr);
}

// The simulated chips refuse what the hardware would: registers before the set-up, missing registers,
// the PLL while the switch is closed, and values outside a field.
TEST(SimTda10021, RefusesWhatTheChipWould) {
    CShowingBus bus(DvbCBoard());
    // 658 MHz: divider (658 + 36.125) MHz / 62.5 kHz = 11106.
    const std::array<uint8_t, 4> word = {0x2B, 0x62, 0x86, 0x04};
    struct SStep {
        const char* what;
        uint8_t device; // selector: 2 demodulator, 0 PLL
        std::vector<uint8_t> bytes;
        bool accepted;
    };
    const std::array<SStep, 10> steps = {{
        {"QAM before the set-up", 2, {0x02, 0x02}, false},
        {"soft reset", 2, {0x00, 0x01}, true},
        {"set-up done", 2, {0x01, 0x6A}, true},
        {"QAM code above 5", 2, {0x02, 0x06}, false},
        {"inversion with reserved bits", 2, {0x03, 0x02}, false},
        {"reserved register", 2, {0x1E, 0x00}, false},
        {"chip ID is read-only", 2, {0x07, 0x00}, false},
        {"PLL behind the closed switch", 0, {0x00, word[0], word[1], word[2], word[3]}, false},
        {"switch opened", 2, {0x0F, 0x80}, true},
        {"PLL reached", 0, {0x00, word[0], word[1], word[2], word[3]}, true},
    }};
    for (const SStep& step : steps) {
        std::vector<uint8_t> bytes = step.bytes;
        EXPECT_EQ(bus.WriteI2C(step.device, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 0, 0) != 0,
                  step.accepted)
            << step.what;
    }
    // Every refusal but the closed switch's (the PLL does not answer at all) is logged.
    EXPECT_EQ(bus.Violations().size(), 5u);
    EXPECT_TRUE(HasLine(bus.Shown(), "PLL tuned 658.000 MHz, band 0x04, locking") ||
                HasLine(bus.Shown(), "PLL tuned 658.000 MHz, band 0x04, locked"));
}

TEST(AlpsTDHE1Glue, TransfersFailWithoutABus) {
    // The glue keeps its bus module-wide; clearing it makes this test independent of what ran
    // before.
    TdaGlueSetBus(nullptr);
    std::array<uint8_t, 4> bytes{};
    EXPECT_EQ(I2C_WriteDemod(0x02, 1, bytes.data()), 0);
    EXPECT_EQ(I2C_ReadDemod(0x07, 1, bytes.data()), 0);
    // Answers 1 without a bus where the other functions answer 0, so its result cannot be tested
    // like theirs.
    EXPECT_EQ(I2C_WriteMaskedDemod(0x0F, 0x80, 0x80), 1);
    EXPECT_EQ(I2C_WriteTuner(bytes.data()), 0);
    EXPECT_EQ(I2C_ReadTuner(bytes.data()), 0);
    EXPECT_EQ(i2cReadB(0x18, 0x07, 1, bytes.data()), 0);
}

TEST(AlpsTDHE1Glue, ReadsServeOnlyTheTwoChips) {
    CShowingBus bus(DvbCBoard());
    TdaGlueSetBus(&bus);
    uint8_t id = 0;
    EXPECT_EQ(i2cReadB(0x19, 0x07, 1, &id), 1); // bit 0 ignored
    EXPECT_EQ(id, 0x7C);
    const int before = bus.transfers;
    EXPECT_EQ(i2cReadB(0x38, 0x07, 1, &id), 0);
    EXPECT_EQ(bus.transfers, before);
    TdaGlueSetBus(nullptr);
}

// Timers near the tick's wrap: the deadline may wrap past 0 while now has not, and the other way round.
TEST(AlpsTDHE1Glue, TimersExpireOnTimeAcrossTheWrap) {
    // The tick wraps at 4294967296. Armed at 4294967000 for 500 ms, timer 7 is due at 204: 100 is
    // too early, 300 is late enough. Timer 255, armed at 4294966000, is due at 4294966500, before
    // the wrap, so 300 counts as later although it is the smaller number.
    struct SStep {
        const char* what;
        uint32_t now; // tick origin set before the step
        bool arm;
        uint32_t timer;
        uint32_t ms;
        int expired; // TIME_WaitTick's answer (when not arming)
    };
    // The order matters, since a poll relies on the arming before it. Timer numbers repeat after
    // 256, so arming 511 for 1000 ms sets timer 255 to 704, between the polls at 500 and 800.
    static constexpr std::array<SStep, 11> kSteps = {{
        {"armed 296 ms before the wrap for 500 ms", 4294967000u, true, 7, 500, 0},
        {"polled at once: not yet", 4294967000u, false, 7, 0, 0},
        {"polled after the wrap, before the deadline", 100u, false, 7, 0, 0},
        {"polled after the deadline", 300u, false, 7, 0, 1},
        {"expired and disarmed: reads expired", 300u, false, 7, 0, 1},
        {"armed 1296 ms before the wrap for 500 ms", 4294966000u, true, 255, 500, 0},
        {"polled after the wrap, long past the deadline", 300u, false, 255, 0, 1},
        {"timer 511 is timer 255, armed", 4294967000u, true, 511, 1000, 0},
        {"polled as 255 before its deadline", 500u, false, 255, 0, 0},
        {"polled as 255 after it", 800u, false, 255, 0, 1},
        {"a timer never armed reads expired", 800u, false, 42, 0, 1},
    }};
    for (const SStep& s : kSteps) {
        SCOPED_TRACE(s.what);
        // Set anew for each step, so the real time the earlier steps took does not add up.
        TdaGlueSetTickOrigin(s.now);
        if (s.arm)
            TIME_InitTick(s.timer, s.ms);
        else
            EXPECT_EQ(TIME_WaitTick(s.timer), s.expired);
    }
    // The origin is module-wide; put back so that later tests do not start near the wrap.
    TdaGlueSetTickOrigin(0);
}

} // namespace
