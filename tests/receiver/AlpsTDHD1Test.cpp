// The DVB-T receiver front end against its simulated demodulator and PLL, on a bus served straight by
// the simulated chips. The front end's waits move the bus's board clock, so the chips' time lines run
// exactly as the tune sequence expects.
#include "receiver/AlpsTDHD1.h"
#include "RecvTestBus.h"
#include "receiver/PLL_TDHD1.h"
#include "receiver/Stv0360.h"
#include "sim/chips/SimStv0360.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>

namespace {

// Drives the front end through its IoCtl codes and checks the answers against what the simulated
// signal was described to carry. A board description goes into a bus with simulated chips, the
// front end talks to them over that bus, and its waits advance the bus's clock. Tests therefore
// need no real waiting, and a lock is seen both in the status word and in the chips' own view of
// whether they deliver a transport stream. Each test builds its own receiver, so registers, clock
// and configuration area are not shared. The last test carries the chips' state over to a second
// bus.
constexpr uint32_t kDefaultHz = 522000000;

SimBoardConf DvbTBoard() {
    SimBoardConf conf = RecvBoard(SimFrontEnd::RxTerr, 1, false);
    conf.rf.std = SimRfStd::DvbT;
    conf.rf.freq = kDefaultHz;
    conf.rf.bw = 8;
    return conf;
}

// The OFDM figures a front end reports after its tune.
struct SOfdm {
    uint32_t modulation;
    uint32_t codeRateHp;
    uint32_t codeRateLp;
    uint32_t hierarchy;
    uint32_t transmitMode;
    uint32_t guardInterval;
};

void ExpectOfdm(const src_frontend_parameters& params, const SOfdm& expected) {
    EXPECT_EQ(params.word[SRC_PARAM_MODULATION_OFDM], expected.modulation);
    EXPECT_EQ(params.word[SRC_PARAM_CODE_RATE_HP], expected.codeRateHp);
    EXPECT_EQ(params.word[SRC_PARAM_CODE_RATE_LP], expected.codeRateLp);
    EXPECT_EQ(params.word[SRC_PARAM_HIERARCHY], expected.hierarchy);
    EXPECT_EQ(params.word[SRC_PARAM_TRANSMIT_MODE], expected.transmitMode);
    EXPECT_EQ(params.word[SRC_PARAM_GUARD_INTERVAL], expected.guardInterval);
}

// The test bus with a configuration area of its own (erased), whose reads or writes can be made to fail.
class CTestBus : public CMemoryConfigBus<32> {
public:
    explicit CTestBus(SimBoardConf conf) : CMemoryConfigBus(Format::Indexed, std::move(conf), 0xFF) {}
};

// A receiver on a fresh pair of chips; its waits move the bus's clock.
struct SReceiver {
    explicit SReceiver(SimBoardConf conf = DvbTBoard()) : bus(std::move(conf)) {}

    int32_t Tune(uint32_t hz, uint32_t bandwidth, uint16_t group = 0) {
        src_frontend_parameters params{};
        params.word[SRC_PARAM_FREQUENCY] = hz;
        params.word[SRC_PARAM_BANDWIDTH] = bandwidth;
        params.word[SRC_PARAM_GROUP_PLP] = group;
        return fe.IoCtl(SRC_SET_FRONTEND, &params);
    }
    uint32_t Status() { return RecvStatus(fe); }
    uint8_t Register(uint8_t reg) {
        std::array<uint8_t, 2> record{0xAA, reg}; // value, register
        EXPECT_EQ(fe.IoCtl(SRC_READ_REGISTER, record.data()), SRC_OK);
        return record[0];
    }
    bool DeliversTs() { return RecvDeliversTs(bus); }
    // Milliseconds the front end has waited on the board's clock so far.
    int64_t WaitedMs() {
        const SSimNow now = bus.Now();
        return std::chrono::duration_cast<std::chrono::milliseconds>(now.board - now.real).count();
    }

    // The bus must be declared before the front end: members are built in this order, and the
    // front end's constructor already talks to the chips and waits through the bus. The front end
    // keeps the bus's address and the wait function keeps this object's, so a receiver must stay
    // where it was built.
    CTestBus bus;
    CAlpsTDHD1 fe{&bus, [this](uint32_t ms) { bus.Advance(std::chrono::milliseconds(ms)); }};
};

// Tests compare the whole status word with this value, so a lock with one stage missing counts as
// none.
constexpr uint32_t kLocked = SRC_STATUS_SIGNAL | SRC_STATUS_CARRIER | SRC_STATUS_VITERBI | SRC_STATUS_SYNC;

TEST(AlpsTDHD1, ConstructionInitialisesTheChipsAndTheDefaultSignalLocks) {
    SReceiver rx;
    src_frontend_info info{};
    EXPECT_EQ(rx.fe.IoCtl(SRC_GET_INFO, &info), SRC_OK);
    EXPECT_STREQ(info.name, "QX DVB-T Receiver");
    EXPECT_EQ(info.caps, 0x401B2EAFu);
    EXPECT_EQ(rx.Status(), 0u);
    EXPECT_FALSE(rx.DeliversTs());

    EXPECT_EQ(rx.Tune(kDefaultHz, BANDWIDTH_8_MHZ), SRC_OK);
    EXPECT_EQ(rx.Status(), kLocked);
    EXPECT_TRUE(rx.DeliversTs());
    // The figures and transmission parameters the simulated signal carries.
    uint32_t snr = 0;
    uint16_t strength = 0;
    uint32_t ber = 0xFFFF;
    EXPECT_EQ(rx.fe.IoCtl(SRC_READ_SNR, &snr), SRC_OK);
    EXPECT_EQ(rx.fe.IoCtl(SRC_READ_SIGNAL_STRENGTH, &strength), SRC_OK);
    EXPECT_EQ(rx.fe.IoCtl(SRC_READ_BER, &ber), SRC_OK);
    EXPECT_EQ(snr, 30u * 32u); // 30 dB in 1/32 dB
    EXPECT_GT(strength, 40000);
    EXPECT_EQ(ber, 0u);
    src_frontend_parameters params{};
    EXPECT_EQ(rx.fe.IoCtl(SRC_GET_FRONTEND, &params), SRC_OK);
    EXPECT_EQ(params.word[SRC_PARAM_FREQUENCY], kDefaultHz);
    EXPECT_EQ(params.word[SRC_PARAM_BANDWIDTH], 0u);
    ExpectOfdm(params, {QAM_64, FEC_2_3, FEC_2_3, HIERARCHY_NONE, TRANSMISSION_MODE_8K, GUARD_INTERVAL_1_32});
    EXPECT_TRUE(rx.bus.Violations().empty()) << rx.bus.Violations().front();
}

TEST(AlpsTDHD1, SignalFiguresFollowTheDescriptionAndTheConstellation) {
    SimBoardConf conf = DvbTBoard();
    conf.rf.snr = 20.5;
    conf.rf.ber = 0.0002;
    conf.rf.mod = "qam16";
    conf.rf.fec = "3/4";
    conf.rf.fecLp = "1/2";
    conf.rf.hier = 2;
    conf.rf.fft = "2k";
    conf.rf.guard = "1/8";
    SReceiver rx(conf);
    rx.Tune(kDefaultHz, BANDWIDTH_8_MHZ);
    ASSERT_EQ(rx.Status(), kLocked);
    uint32_t snr = 0;
    uint32_t ber = 0;
    rx.fe.IoCtl(SRC_READ_SNR, &snr);
    rx.fe.IoCtl(SRC_READ_BER, &ber);
    EXPECT_EQ(snr, 164u * 4u); // round(20.5 x 8) eighths of a dB
    EXPECT_EQ(ber, 2000u);
    src_frontend_parameters params{};
    rx.fe.IoCtl(SRC_GET_FRONTEND, &params);
    ExpectOfdm(params, {QAM_16, FEC_3_4, FEC_1_2, HIERARCHY_2, TRANSMISSION_MODE_2K, GUARD_INTERVAL_1_8});

    // 40 points scaled to 16 bits against the 16-QAM full scale, all within it and not all equal.
    src_frontend_info info{};
    EXPECT_EQ(rx.fe.IoCtl(SRC_GET_CONSTELLATION, &info), SRC_OK);
    ASSERT_EQ(info.constellation_count, 40);
    EXPECT_EQ(info.i_full_scale, 11604);
    EXPECT_EQ(info.q_full_scale, 11604);
    bool varied = false;
    for (int i = 0; i < 40; i++) {
        const src_iq_point p = info.constellation_points[i];
        EXPECT_LE(std::abs(p.I), 11604 + 2048);
        EXPECT_LE(std::abs(p.Q), 11604 + 2048);
        EXPECT_EQ(p.I % 256, 0);
        varied = varied || p.I != info.constellation_points[0].I || p.Q != info.constellation_points[0].Q;
    }
    EXPECT_TRUE(varied);
}

TEST(AlpsTDHD1, WithTheSignalOffEveryFigureIsZero) {
    SimBoardConf conf = DvbTBoard();
    conf.rf.on = false;
    SReceiver rx(conf);
    rx.Tune(kDefaultHz, BANDWIDTH_8_MHZ);
    // The seeds are nonzero, so the zeros expected below must have been written by the calls.
    uint32_t snr = 0xFFFF;
    uint16_t strength = 0xFFFF;
    uint32_t ber = 0xFFFF;
    rx.fe.IoCtl(SRC_READ_SNR, &snr);
    rx.fe.IoCtl(SRC_READ_SIGNAL_STRENGTH, &strength);
    rx.fe.IoCtl(SRC_READ_BER, &ber);
    EXPECT_EQ(rx.Status(), 0u);
    EXPECT_EQ(snr, 0u);
    EXPECT_EQ(strength, 0);
    EXPECT_EQ(ber, 0u);
    src_frontend_parameters params{};
    rx.fe.IoCtl(SRC_GET_FRONTEND, &params);
    // Without a lock the answer is QPSK and rate 1/2, not the 64-QAM and 2/3 of the description.
    EXPECT_EQ(params.word[SRC_PARAM_MODULATION_OFDM], QPSK);
    EXPECT_EQ(params.word[SRC_PARAM_CODE_RATE_HP], FEC_1_2);
    EXPECT_FALSE(rx.DeliversTs());
    // The acquisition gave up after its two rounds.
    EXPECT_EQ(rx.Register(0xB7), 0x10);
}

// The bandwidth registers the tune programs, against the rows the chip needs for the signal. The channel
// lies where the divider steps of both tuner IFs land within the demodulator's capture range.
constexpr uint32_t kBothIfsHz = 522050000;

TEST(AlpsTDHD1, BandwidthsProgramTheirRowsAndLockOnlyOnTheirSignal) {
    struct SCase {
        uint32_t code;
        uint16_t group;
        uint32_t signalMhz;
        uint8_t r8f;
        uint16_t w;
        uint8_t r9b;
        uint8_t r9c;
        uint32_t reported; // code 15, word 2
        bool locks;
    };
    // The register columns depend on the request and the group, not on the signal: the rows for an
    // 8 MHz request are alike whether the signal is 8 or 7 MHz wide. Only the lock tells them
    // apart.
    static constexpr std::array<SCase, 6> kCases = {{
        {BANDWIDTH_8_MHZ, 0, 8, 0xB3, 0xAD6, 0xB0, 0x56, 0, true},
        {BANDWIDTH_7_MHZ, 0, 7, 0xA8, 0x97B, 0xDA, 0x4B, 1, true},
        {BANDWIDTH_6_MHZ, 0, 6, 0x99, 0x820, 0x04, 0x41, 1, true},
        // Group 1 moves a 7 MHz request onto the 6 MHz row and the 36.125 MHz IF.
        {BANDWIDTH_7_MHZ, 1, 6, 0x99, 0x820, 0x04, 0x41, 1, true},
        {BANDWIDTH_7_MHZ, 1, 7, 0x99, 0x820, 0x04, 0x41, 1, false},
        {BANDWIDTH_8_MHZ, 0, 7, 0xB3, 0xAD6, 0xB0, 0x56, 0, false},
    }};
    for (const SCase& c : kCases) {
        SCOPED_TRACE(testing::Message()
                     << "code " << c.code << " group " << c.group << " signal " << c.signalMhz);
        SimBoardConf conf = DvbTBoard();
        conf.rf.bw = c.signalMhz;
        conf.rf.freq = kBothIfsHz;
        // A new receiver per row makes sure the registers read below were set by this tune and not
        // by the row before.
        SReceiver rx(conf);
        rx.Tune(kBothIfsHz, c.code, c.group);
        EXPECT_EQ(rx.Register(0x8F), c.r8f);
        // The value is twelve bits wide, with the upper four in the low half of 0x20: 0xAD6 is
        // read as 0x0A and 0xD6. The upper half of 0x20 is masked out.
        EXPECT_EQ((rx.Register(0x20) & 0x0F) << 8 | rx.Register(0x21), c.w);
        EXPECT_EQ(rx.Register(0x9A) & 0x80, 0);
        EXPECT_EQ(rx.Register(0x9B), c.r9b);
        EXPECT_EQ(rx.Register(0x9C), c.r9c);
        EXPECT_EQ(rx.Status(), c.locks ? kLocked : 0u);
        EXPECT_EQ(rx.DeliversTs(), c.locks);
        src_frontend_parameters params{};
        rx.fe.IoCtl(SRC_GET_FRONTEND, &params);
        // The answer follows the programmed row even when there is no lock, and both narrower rows
        // give 1.
        EXPECT_EQ(params.word[SRC_PARAM_BANDWIDTH], c.reported);
    }
}

TEST(AlpsTDHD1, MistunedOrOutOfBandTunesDoNotLock) {
    struct SCase {
        uint32_t tuneHz;
        uint32_t bandwidth;
        bool locks;
    };
    // The first row is the control case. An offset of 500 kHz already lies outside the capture
    // range. The 7 in the last row is a code, not a width in MHz; 7 MHz has the code
    // BANDWIDTH_7_MHZ.
    static constexpr std::array<SCase, 6> kCases = {{
        {kDefaultHz, BANDWIDTH_8_MHZ, true},
        {kDefaultHz + 500000, BANDWIDTH_8_MHZ, false},
        {kDefaultHz - 8000000, BANDWIDTH_8_MHZ, false},
        {300000000, BANDWIDTH_8_MHZ, false}, // between the tuner's bands: nothing is programmed
        {900000000, BANDWIDTH_8_MHZ, false},
        {kDefaultHz, 7, false}, // no such bandwidth: nothing is programmed
    }};
    for (const SCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.tuneHz << " Hz, bandwidth " << c.bandwidth);
        // On a receiver that had locked before, a tune that programs nothing could leave the old
        // lock standing; a new one rules that out.
        SReceiver rx;
        rx.Tune(c.tuneHz, c.bandwidth);
        EXPECT_EQ(rx.Status(), c.locks ? kLocked : 0u);
        EXPECT_EQ(rx.DeliversTs(), c.locks);
    }
}

TEST(AlpsTDHD1, RetuningAwayDropsTheLockAtOnce) {
    SReceiver rx;
    rx.Tune(kDefaultHz, BANDWIDTH_8_MHZ);
    ASSERT_TRUE(rx.DeliversTs());
    // The signal stays at 522 MHz, so the chips must give up the lock they had; tuning back then
    // shows that they are still able to find it.
    rx.Tune(kDefaultHz + 8000000, BANDWIDTH_8_MHZ);
    EXPECT_EQ(rx.Status(), 0u);
    EXPECT_FALSE(rx.DeliversTs());
    rx.Tune(kDefaultHz, BANDWIDTH_8_MHZ);
    EXPECT_TRUE(rx.DeliversTs());
}

TEST(AlpsTDHD1, EchoSearchForAQuarterGuardSettlesOnTheSmallestEcho) {
    SimBoardConf conf = DvbTBoard();
    conf.rf.guard = "1/4";
    SReceiver quarter(conf);
    SReceiver plain;
    // Taken after construction, so the waits of the initialisation do not count.
    const int64_t quarterBefore = quarter.WaitedMs();
    const int64_t plainBefore = plain.WaitedMs();
    quarter.Tune(kDefaultHz, BANDWIDTH_8_MHZ);
    plain.Tune(kDefaultHz, BANDWIDTH_8_MHZ);
    EXPECT_EQ(quarter.Register(0x91), SIM_STV0360_ECHO_BEST);
    // Zero here means that the search did not run for the default guard of 1/32.
    EXPECT_EQ(plain.Register(0x91), 0x00);
    EXPECT_EQ(quarter.Status(), kLocked);
    // Sixteen settings of 25 ms each on the board's clock.
    EXPECT_EQ((quarter.WaitedMs() - quarterBefore) - (plain.WaitedMs() - plainBefore), 16 * 25);
}

TEST(AlpsTDHD1, StoredParametersRoundTripAndFallBackToDefaults) {
    SReceiver rx;
    src_frontend_parameters params{};
    // A blank configuration area gives the defaults and stores them.
    EXPECT_EQ(rx.fe.IoCtl(SRC_LOAD_CONFIG, &params), SRC_OK);
    EXPECT_EQ(params.word[SRC_PARAM_FREQUENCY], 474000000u);
    EXPECT_EQ(params.word[SRC_PARAM_INVERSION], INVERSION_AUTO);
    EXPECT_EQ(params.word[SRC_PARAM_BANDWIDTH], BANDWIDTH_8_MHZ);
    EXPECT_EQ(rx.bus.eeprom[0], 0x26);
    EXPECT_EQ(rx.bus.eeprom[1], 0xFB);

    src_frontend_parameters stored{};
    stored.word[SRC_PARAM_FREQUENCY] = 0x12345678;
    stored.word[SRC_PARAM_INVERSION] = INVERSION_ON;
    stored.word[SRC_PARAM_BANDWIDTH] = BANDWIDTH_7_MHZ;
    stored.word[SRC_PARAM_GROUP_PLP] = 0x00010001;
    EXPECT_EQ(rx.fe.IoCtl(SRC_STORE_CONFIG, &stored), SRC_OK);
    static constexpr std::array<uint8_t, 20> kRecord = {0x26, 0xFB, 0, 0, 0x78, 0x56, 0x34, 0x12, 1, 1, 1};
    EXPECT_TRUE(std::equal(kRecord.begin(), kRecord.end(), rx.bus.eeprom.begin()));
    params = {};
    rx.fe.IoCtl(SRC_LOAD_CONFIG, &params);
    EXPECT_EQ(params.word[SRC_PARAM_FREQUENCY], 0x12345678u);
    EXPECT_EQ(params.word[SRC_PARAM_INVERSION], INVERSION_ON);
    EXPECT_EQ(params.word[SRC_PARAM_BANDWIDTH], BANDWIDTH_7_MHZ);
    EXPECT_EQ(params.word[SRC_PARAM_GROUP_PLP], 1u);

    // A stored record that cannot be read, and defaults that cannot be written: still the defaults.
    rx.bus.eepromReadFails = true;
    rx.bus.eepromWriteFails = true;
    params.word.fill(0xEEEEEEEE);
    EXPECT_EQ(rx.fe.IoCtl(SRC_LOAD_CONFIG, &params), SRC_OK);
    EXPECT_EQ(params.word[SRC_PARAM_FREQUENCY], 474000000u);
    EXPECT_EQ(params.word[SRC_PARAM_INVERSION], INVERSION_AUTO);
    EXPECT_EQ(params.word[SRC_PARAM_BANDWIDTH], 0u);
    EXPECT_EQ(params.word[SRC_PARAM_GROUP_PLP], 0xEEEE0000u);

    // Code 45 writes the defaults back even when reading the stored record fails.
    rx.bus.eepromWriteFails = false;
    EXPECT_EQ(rx.fe.IoCtl(SRC_RESET_CONFIG, nullptr), SRC_OK);
    static constexpr std::array<uint8_t, 20> kDefaults = {0x26, 0xFB, 0, 0, 0x80, 0xAA, 0x40, 0x1C, 2, 0, 0};
    EXPECT_TRUE(std::equal(kDefaults.begin(), kDefaults.end(), rx.bus.eeprom.begin()));
}

TEST(AlpsTDHD1, RegisterDumpStopsBeforeItsCapacityAndSkipsReservedRanges) {
    struct SCase {
        uint16_t capacity;
        uint16_t count;
        uint16_t last; // address of the last register read
    };
    // A capacity of 12 gives the eleven registers 0 to 10. With 16 there are four more, ending at
    // 19, so reserved addresses in between take up no entry. The largest capacity reaches the end
    // of the register map after 104 entries, well before the buffers are full.
    static constexpr std::array<SCase, 4> kCases = {{{12, 11, 10}, {16, 15, 19}, {4, 0, 0}, {255, 104, 213}}};
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.capacity);
        SReceiver rx;
        std::array<uint8_t, 255> values{};
        std::array<uint16_t, 255> addresses{};
        src_register_dump dump{c.capacity, values.data(), addresses.data()};
        EXPECT_EQ(rx.fe.IoCtl(SRC_DUMP_REGISTERS, &dump), SRC_OK);
        EXPECT_EQ(dump.count, c.count);
        // A count of 0 has no last entry, and the index would fall outside the array.
        if (c.count > 0) {
            EXPECT_EQ(addresses[c.count - 1], c.last);
        }
        // Every register read exists on the chip.
        EXPECT_TRUE(rx.bus.Violations().empty());
        if (c.count == 104) {
            EXPECT_EQ(values[1], 0x27); // 0x01 as the set-up table left it
        }
    }
}

TEST(AlpsTDHD1, RegisterCodesWarnAndReturnZeroOnReservedRegisters) {
    SReceiver rx;
    // The value comes first, then the register: 0x5A goes to 0x91.
    std::array<uint8_t, 2> write{0x5A, 0x91};
    EXPECT_EQ(rx.fe.IoCtl(SRC_WRITE_REGISTER, write.data()), SRC_OK);
    EXPECT_EQ(rx.Register(0x91), 0x5A);
    // Capturing starts after the valid accesses, so the text holds just the two warnings of the
    // reserved register.
    testing::internal::CaptureStdout();
    std::array<uint8_t, 2> reserved{0x11, 0x0B};
    // The code still answers SRC_OK when the chip refuses the access; the warning is the only sign
    // of it.
    EXPECT_EQ(rx.fe.IoCtl(SRC_WRITE_REGISTER, reserved.data()), SRC_OK);
    EXPECT_EQ(rx.fe.IoCtl(SRC_READ_REGISTER, reserved.data()), SRC_OK);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Warning: writereg() failed\nWarning: readreg() failed\n");
    EXPECT_EQ(reserved[0], 0); // a failed read gives 0
    // One violation for the write and one for the read: the front end does not retry.
    EXPECT_EQ(rx.bus.Violations().size(), 2u);
}

// Which codes it answers, and its zeroed code 13, are rows of the front-end code table.
TEST(AlpsTDHD1, InitAnswersItsOwnResult) {
    SReceiver rx;
    EXPECT_EQ(rx.fe.IoCtl(SRC_INIT, nullptr), 1);
    EXPECT_EQ(rx.fe.IoCtl(SRC_RESET, nullptr), SRC_OK);
    // No chips on the bus: the soft reset is not acknowledged.
    CDirectI2cBus empty(CDirectI2cBus::Format::Indexed, DvbTBoard(), SimI2cDevices{});
    CAlpsTDHD1 lone(&empty, [](uint32_t) {});
    EXPECT_EQ(lone.IoCtl(SRC_INIT, nullptr), 0);
}

} // namespace

namespace {

// What a run leaves in the chips' saved state is what `qxsim show` reports in the next process.
TEST(SimStv0360, SavedStateShowsTheTunedAndLockedReceiver) {
    SReceiver rx;
    rx.Tune(kDefaultHz, BANDWIDTH_8_MHZ);
    ASSERT_TRUE(rx.DeliversTs());
    // States are saved in device order and loaded by index, which works because the new chips are
    // created in the same order.
    std::vector<std::string> saved;
    for (auto& device : rx.bus.Devices())
        saved.push_back(device->SaveState());

    SimI2cDevices loaded;
    SimAddStv0360Chips(loaded);
    // The loop below indexes the saved states by the new devices, so unequal counts must end the
    // test here.
    ASSERT_EQ(loaded.size(), saved.size());
    for (size_t i = 0; i < loaded.size(); i++)
        EXPECT_TRUE(loaded[i]->LoadState(saved[i])) << saved[i];
    // A malformed state is refused, and it must leave the good one just loaded untouched: the
    // lines expected below still show the locked receiver.
    EXPECT_FALSE(loaded[0]->LoadState("init=1 stage=9 regs=00"));
    CDirectI2cBus later(CDirectI2cBus::Format::Indexed, DvbTBoard(), std::move(loaded));
    const SSimNow now = later.Now();
    const SSimI2cEnv env{now, later.Conf(), later};
    std::vector<std::string> lines;
    for (auto& device : later.Devices())
        device->Show(env, lines);
    // The PLL moves in steps, so the tuned frequency is the LO less the IF: 558.164 - 36.170 =
    // 521.994 MHz, 6 kHz below the 522 MHz asked for and still close enough to lock.
    const std::vector<std::string> expected = {
        "STV0360 demodulator: initialised, core on",
        "  bandwidth: 8 MHz, derotator IF 36.170 MHz",
        "  lock: locked, TS delivered",
        "  tuner gate: closed",
        "TDHD1 PLL: tuned to 521.994 MHz (LO 558.164 MHz, IF 36.170 MHz), band 0x0C, locked",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(later.Devices()[0]->DeliversTs(env));

    // The reset pulse brings both chips back to power-on.
    for (auto& device : later.Devices())
        device->PowerOn();
    // Show appends to the list, so the lines of the first report have to go first.
    lines.clear();
    for (auto& device : later.Devices())
        device->Show(env, lines);
    EXPECT_EQ(lines.front(), "STV0360 demodulator: not initialised, core off");
    EXPECT_EQ(lines.back(), "TDHD1 PLL: not programmed");
    EXPECT_FALSE(later.Devices()[0]->DeliversTs(env));
}

} // namespace
