// The DVB-C, DVB-T and DVB-T2 receivers against the simulated CXD2820 + MOPLL: initialisation, tuning
// and lock on the models' default signals, no lock when mistuned, the stored configuration, the DVB-T2
// constellation walk, the HAL's read address and gateway limit, and one receiver per process.
#include "receiver/RecvCxd2820.h"
#include "CxdTestSupport.h"
#include "receiver/Hal.h"
#include "receiver/RecvDvbT.h"
#include "receiver/RecvDvbT2.h"
#include "sim/chips/SimIqModel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace std::chrono_literals;

namespace {

// Each receiver test sets up a bus with a simulated signal, creates a receiver on it, tunes
// through IoCtl, and then checks both ends: the values the caller gets back, and what the bus saw,
// such as stream delivery, EEPROM bytes and rule violations. The bus is declared before the
// receiver so that it outlives it. A second receiver of the family is refused while one lives, so
// a receiver's scope has to end before the next one is made. The HAL tests use no receiver and
// inspect the raw transfers kept by a recording bus. A refused creation is reported here but still
// returns null, so callers that go on to dereference it need their own check.
std::unique_ptr<CDvbSource> MakeReceiver(EFrontEnd kind, CI2cBus& bus) {
    std::string refusal;
    std::unique_ptr<CDvbSource> receiver = RecvCreateCxd2820(kind, &bus, refusal);
    EXPECT_NE(receiver, nullptr) << refusal;
    return receiver;
}

// Word 2 has two meanings: symbol rate for DVB-C, bandwidth code for DVB-T and DVB-T2. Word 9 also
// depends on the standard: DVB-T stores its low half, while DVB-T2 takes the data PLP from bits 16
// up, so 0x00030000 asks for PLP 3. All other words stay zero.
src_frontend_parameters Tuning(uint32_t frequency, uint32_t word2, uint32_t word9 = 0) {
    src_frontend_parameters p{};
    p.word[SRC_PARAM_FREQUENCY] = frequency;
    p.word[2] = word2;
    p.word[SRC_PARAM_GROUP_PLP] = word9;
    return p;
}

struct SLockCase {
    const char* name;
    EFrontEnd kind;
    CxdSignal signal;
    uint32_t word2;       // symbol rate (C) or bandwidth code (T, T2)
    uint32_t status;      // code 9 when locked
    uint32_t errorRate;   // code 10 from rf.ber = 2e-6
    int32_t strengthCode; // result of code 11
};

// The error rate is scaled differently per standard: 2e-6 reads as 20 for DVB-C and DVB-T (units
// of 1e-7) but as 2 for DVB-T2 (units of 1e-6). The locked status differs too, 0x0A, 0x1F and
// 0x1A, so callers cannot compare it with one fixed value.
constexpr std::array<SLockCase, 3> kLockCases{{
    {"DVB-C", EFrontEnd::RecvDvbC, CxdSignal::DvbC, 6900000, 0x0A, 20, SRC_OK},
    {"DVB-T", EFrontEnd::RecvDvbT, CxdSignal::DvbT, BANDWIDTH_8_MHZ, 0x1F, 20, SRC_OK},
    {"DVB-T2", EFrontEnd::RecvDvbT2, CxdSignal::DvbT2, BANDWIDTH_8_MHZ, 0x1A, 2, SRC_ERR_NOT_SUPPORTED},
}};

TEST(RecvCxd2820, InitialisesTunesAndLocksOnTheDefaultSignals) {
    for (const SLockCase& c : kLockCases) {
        SCOPED_TRACE(c.name);
        CCxdBus bus(CxdConf(c.signal));
        bus.Conf().rf.lockScale = 0.2;
        // Declared after the bus inside the loop body, so at the end of each pass the receiver
        // goes first and then its bus. The next row could not create its receiver otherwise.
        auto rx = MakeReceiver(c.kind, bus);
        ASSERT_NE(rx, nullptr);

        src_frontend_info info{};
        ASSERT_EQ(rx->IoCtl(SRC_GET_INFO, &info), SRC_OK);
        EXPECT_STREQ(info.name, "QX DVB-C/T/T2 Receiver");
        EXPECT_EQ(info.type, c.signal == CxdSignal::DvbC ? SRC_TYPE_CABLE : SRC_TYPE_TERRESTRIAL);

        // Tuning to the model's own frequency keeps the rows independent of the default carrier of
        // each signal.
        src_frontend_parameters tune = Tuning(bus.Conf().rf.freq, c.word2);
        EXPECT_EQ(rx->IoCtl(SRC_SET_FRONTEND, &tune), SRC_OK);
        bus.Advance(100ms); // DVB-C does not wait for lock in the tune
        EXPECT_EQ(RecvStatus(*rx), c.status);
        EXPECT_TRUE(bus.DeliversTs());

        uint32_t snr = 0;
        EXPECT_EQ(rx->IoCtl(SRC_READ_SNR, &snr), SRC_OK);
        // Unlike the error rate, the SNR is on one scale for all three standards.
        EXPECT_EQ(snr, 30000u);
        uint32_t errors = 0;
        EXPECT_EQ(rx->IoCtl(SRC_READ_BER, &errors), SRC_OK);
        EXPECT_EQ(errors, c.errorRate);
        // Seeded with a non-zero value so that the 0 expected below proves the call wrote it.
        // DVB-T2 refuses the code, and its output is then not looked at.
        uint16_t strength = 0xFFFF;
        EXPECT_EQ(rx->IoCtl(SRC_READ_SIGNAL_STRENGTH, &strength), c.strengthCode);
        if (c.strengthCode == SRC_OK) {
            EXPECT_EQ(strength, 0);
        }

        src_frontend_parameters read{};
        EXPECT_EQ(rx->IoCtl(SRC_GET_FRONTEND, &read), SRC_OK);
        EXPECT_EQ(read.word[SRC_PARAM_FREQUENCY], bus.Conf().rf.freq);
        if (c.signal == CxdSignal::DvbC) {
            // The tune left the modulation word zero, so QAM_64 cannot be an echo of the request.
            EXPECT_EQ(read.word[SRC_PARAM_MODULATION_QAM], QAM_64);
            EXPECT_EQ(read.word[SRC_PARAM_SYMBOL_RATE], 6900000u);
        }
        if (c.signal == CxdSignal::DvbT) {
            // None of these words was set by the tune either; the receiver has to supply them for
            // the signal it locked to.
            EXPECT_EQ(read.word[SRC_PARAM_MODULATION_OFDM], QAM_16);
            EXPECT_EQ(read.word[SRC_PARAM_CODE_RATE_HP], FEC_2_3);
            EXPECT_EQ(read.word[SRC_PARAM_GUARD_INTERVAL], GUARD_INTERVAL_1_8);
            EXPECT_EQ(read.word[SRC_PARAM_TRANSMIT_MODE], TRANSMISSION_MODE_8K);
        }

        src_frontend_info constellation{};
        EXPECT_EQ(rx->IoCtl(SRC_GET_CONSTELLATION, &constellation), SRC_OK);
        EXPECT_EQ(constellation.constellation_count, 20);
        // The count alone does not prove there is a buffer, and callers read the points through
        // this pointer.
        ASSERT_NE(constellation.constellation_points, nullptr);
        EXPECT_EQ(constellation.i_full_scale, 0x3FFF);
        // The streamed message is evaluated only when the expectation fails, so front() is not
        // called on an empty list.
        EXPECT_TRUE(bus.Violations().empty()) << bus.Violations().front();
    }
}

TEST(RecvCxd2820, T2SignallingOnceLocked) {
    CCxdBus bus(CxdConf(CxdSignal::DvbT2));
    bus.Conf().rf.lockScale = 0.2;
    bus.Conf().rf.l1.mod = 17; // a code outside the table still comes through
    bus.Conf().rf.l1.cell = 0x1234;
    // PLP 3 is listed before PLP 0 so that the checks below can tell signal order from sorted
    // order. The two entries also differ in constellation and code rate, which shows whose
    // parameters are reported.
    bus.Conf().rf.plps = {SimRfPlp{3, 1, 3, 3, 4, 1}, SimRfPlp{0, 1, 3, 2, 2, 1}};
    auto rx = MakeReceiver(EFrontEnd::RecvDvbT2, bus);
    ASSERT_NE(rx, nullptr);
    sony_dvb_dvbt2_l1pre_t l1pre{};
    EXPECT_EQ(rx->IoCtl(SRC_T2_GET_L1PRE, &l1pre), SRC_ERR_FAILED); // nothing before the acquisition

    src_frontend_parameters tune = Tuning(522000000, BANDWIDTH_8_MHZ, 0x00030000); // PLP 3
    rx->IoCtl(SRC_SET_FRONTEND, &tune);
    // The clock is not advanced here: the DVB-T2 tune itself waits for the lock before it returns.
    // The signalling reads below depend on that lock, hence the assertion.
    ASSERT_TRUE(bus.DeliversTs());
    EXPECT_EQ(rx->IoCtl(SRC_T2_GET_L1PRE, &l1pre), SRC_OK);
    EXPECT_EQ(l1pre.mod, 17u);
    EXPECT_EQ(l1pre.cellId, 0x1234);
    sony_dvb_dvbt2_l1post_t l1post{};
    EXPECT_EQ(rx->IoCtl(SRC_T2_GET_L1POST, &l1post), SRC_OK);
    EXPECT_EQ(l1post.numPLPs, 2);
    sony_dvb_demod_t2_preset_t preset{};
    EXPECT_EQ(rx->IoCtl(SRC_T2_GET_PRESET, &preset), SRC_OK);
    sony_dvb_dvbt2_plp_info_t plps{};
    // The selector is an input in an otherwise output structure, so it must be set before the
    // call.
    plps.selector = DVBT2_PLP_DATA;
    EXPECT_EQ(rx->IoCtl(SRC_T2_GET_PLP_INFO, &plps), SRC_OK);
    ASSERT_EQ(plps.numPlps, 2);
    EXPECT_EQ(plps.plpIds[0], 3);
    EXPECT_EQ(plps.plpIds[1], 0);
    // The details belong to the PLP that was tuned. PLP 0 would have given 2 for both the
    // constellation and the code rate instead of 3 and 4.
    EXPECT_EQ(plps.plp.id, 3);
    EXPECT_EQ(plps.plp.constell, 3u);
    EXPECT_EQ(plps.plp.plpCr, 4u);
    EXPECT_TRUE(bus.Violations().empty());
}

TEST(RecvCxd2820, NoTsLockWhenMistunedOrThePlpIsAbsent) {
    {
        SCOPED_TRACE("DVB-C 1 MHz off");
        CCxdBus bus(CxdConf(CxdSignal::DvbC));
        auto rx = MakeReceiver(EFrontEnd::RecvDvbC, bus);
        src_frontend_parameters tune = Tuning(659000000, 6900000);
        rx->IoCtl(SRC_SET_FRONTEND, &tune);
        // The DVB-C tune returns without waiting, so the clock has to move before the absence of a
        // lock means anything.
        bus.Advance(1000ms);
        EXPECT_EQ(RecvStatus(*rx), 0u);
        EXPECT_FALSE(bus.DeliversTs());
        src_frontend_parameters read{};
        // Without a lock the DVB-C read fails as a whole, whereas DVB-T2 in the next block still
        // answers with the frequency that was asked for.
        EXPECT_EQ(rx->IoCtl(SRC_GET_FRONTEND, &read), SRC_ERR_FAILED);
    }
    {
        SCOPED_TRACE("DVB-T2 at 530 MHz against 522 MHz");
        CCxdBus bus(CxdConf(CxdSignal::DvbT2));
        auto rx = MakeReceiver(EFrontEnd::RecvDvbT2, bus);
        src_frontend_parameters tune = Tuning(530000000, BANDWIDTH_8_MHZ);
        rx->IoCtl(SRC_SET_FRONTEND, &tune); // waits the whole second for a lock that never comes
        // Only the lock bit is tested, which leaves the other status bits open; the DVB-C block
        // above expects the whole status to be zero.
        EXPECT_EQ(RecvStatus(*rx) & SRC_STATUS_LOCK, 0u);
        EXPECT_FALSE(bus.DeliversTs());
        src_frontend_parameters read{};
        EXPECT_EQ(rx->IoCtl(SRC_GET_FRONTEND, &read), SRC_OK);
        EXPECT_EQ(read.word[SRC_PARAM_FREQUENCY], 530000000u); // no offset without a lock
    }
    {
        SCOPED_TRACE("DVB-T2 data PLP 0 absent from a signal carrying PLP 1");
        CCxdBus bus(CxdConf(CxdSignal::DvbT2));
        bus.Conf().rf.plps = {SimRfPlp{1, 1, 3, 2, 2, 1}};
        auto rx = MakeReceiver(EFrontEnd::RecvDvbT2, bus);
        // Word 9 defaults to 0, so this asks for data PLP 0 although the frequency and bandwidth
        // match the signal.
        src_frontend_parameters tune = Tuning(522000000, BANDWIDTH_8_MHZ);
        rx->IoCtl(SRC_SET_FRONTEND, &tune);
        EXPECT_EQ(RecvStatus(*rx), SRC_STATUS_CARRIER); // L1 decoded, TS lock clear
        EXPECT_FALSE(bus.DeliversTs());
        sony_dvb_dvbt2_l1pre_t l1pre{};
        // L1-pre needs only the decoded L1 signalling, so it succeeds while the PLP information
        // below fails. Success of one does not imply the other.
        EXPECT_EQ(rx->IoCtl(SRC_T2_GET_L1PRE, &l1pre), SRC_OK);
        sony_dvb_dvbt2_plp_info_t plps{};
        plps.selector = DVBT2_PLP_DATA;
        EXPECT_EQ(rx->IoCtl(SRC_T2_GET_PLP_INFO, &plps), SRC_ERR_FAILED);
        EXPECT_TRUE(bus.Violations().empty());
    }
}

TEST(RecvCxd2820, StoredConfigurationRoundTrips) {
    CCxdBus bus(CxdConf(CxdSignal::DvbT));
    {
        auto rx = MakeReceiver(EFrontEnd::RecvDvbT, bus);
        // Only the low half of word 9 belongs in a DVB-T record; the 3 in the upper half is there
        // to show that it gets dropped.
        src_frontend_parameters store = Tuning(602000000, BANDWIDTH_7_MHZ, 0x00030005);
        store.word[SRC_PARAM_INVERSION] = INVERSION_ON;
        EXPECT_EQ(rx->IoCtl(SRC_STORE_CONFIG, &store), SRC_OK);
        // The record is little-endian: magic 0xFB26, two zero bytes, then 602,000,000 = 0x23E1CA80
        // at offset 4. Inversion and bandwidth codes follow, both 1 here, and then 5 from the low
        // half of word 9.
        const std::array<uint8_t, 12> expected{0x26, 0xFB, 0, 0, 0x80, 0xCA, 0xE1, 0x23, 1, 1, 5, 0};
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), bus.eeprom.begin()));
        src_frontend_parameters load{};
        // The caller's top byte must survive a load: 0xAB000000 comes back as 0xAB000005, with the
        // stored 5 filled in below it.
        load.word[SRC_PARAM_GROUP_PLP] = 0xAB000000;
        EXPECT_EQ(rx->IoCtl(SRC_LOAD_CONFIG, &load), SRC_OK);
        EXPECT_EQ(load.word[SRC_PARAM_FREQUENCY], 602000000u);
        EXPECT_EQ(load.word[SRC_PARAM_INVERSION], 1u);
        EXPECT_EQ(load.word[SRC_PARAM_BANDWIDTH], BANDWIDTH_7_MHZ);
        EXPECT_EQ(load.word[SRC_PARAM_GROUP_PLP], 0xAB000005u);
    }
    {
        auto rx = MakeReceiver(EFrontEnd::RecvDvbT2, bus);
        src_frontend_parameters store = Tuning(530000000, BANDWIDTH_5_MHZ, 0x00070000);
        EXPECT_EQ(rx->IoCtl(SRC_STORE_CONFIG, &store), SRC_OK);
        // The DVB-T2 record starts at offset 64 with its own magic, 0xEF6E, so it does not overlap
        // the 20-byte DVB-T record at offset 0.
        EXPECT_EQ(bus.eeprom[64], 0x6E);
        EXPECT_EQ(bus.eeprom[65], 0xEF);
        src_frontend_parameters load{};
        EXPECT_EQ(rx->IoCtl(SRC_LOAD_CONFIG, &load), SRC_OK);
        EXPECT_EQ(load.word[SRC_PARAM_FREQUENCY], 530000000u);
        EXPECT_EQ(load.word[SRC_PARAM_BANDWIDTH], BANDWIDTH_5_MHZ);
        // Here the upper half is kept, the reverse of DVB-T: PLP 7 returns in bits 16 and up.
        EXPECT_EQ(load.word[SRC_PARAM_GROUP_PLP], 0x00070000u);
    }
}

TEST(RecvCxd2820, UnusableStoredConfigurationGivesTheDefaults) {
    CCxdBus bus(CxdConf(CxdSignal::DvbT));
    auto rx = MakeReceiver(EFrontEnd::RecvDvbT, bus);
    const std::array<uint8_t, 20> defaults = CRecvDvbT::sDefaultTunerDVBTParam.Bytes();
    auto expectDefaults = [](const src_frontend_parameters& load) {
        EXPECT_EQ(load.word[SRC_PARAM_FREQUENCY], 474000000u);
        EXPECT_EQ(load.word[SRC_PARAM_INVERSION], INVERSION_AUTO);
        EXPECT_EQ(load.word[SRC_PARAM_BANDWIDTH], BANDWIDTH_8_MHZ);
    };
    {
        SCOPED_TRACE("wrong magic: the defaults, stored");
        bus.eeprom.fill(0x5A);
        src_frontend_parameters load{};
        EXPECT_EQ(rx->IoCtl(SRC_LOAD_CONFIG, &load), SRC_OK);
        expectDefaults(load);
        EXPECT_TRUE(std::equal(defaults.begin(), defaults.end(), bus.eeprom.begin()));
    }
    {
        SCOPED_TRACE("neither readable nor writable: the defaults, never stale bytes");
        bus.eeprom.fill(0x5A);
        bus.eepromReadFails = true;
        bus.eepromWriteFails = true;
        src_frontend_parameters load{};
        // Any word the load failed to fill in would show up as 0xEEEEEEEE, which makes stale
        // output visible.
        load.word.fill(0xEEEEEEEE);
        EXPECT_EQ(rx->IoCtl(SRC_LOAD_CONFIG, &load), SRC_OK);
        expectDefaults(load);
        // The reset reports success even though nothing could be written; the unchanged first byte
        // below shows that the store did not happen.
        EXPECT_EQ(rx->IoCtl(SRC_RESET_CONFIG, nullptr), SRC_OK);
        EXPECT_EQ(bus.eeprom[0], 0x5A);
    }
    {
        SCOPED_TRACE("code 45 whose first write fails stores the defaults, not the stale record it read");
        bus.eepromReadFails = false;
        bus.eepromWriteFails = false;
        bus.eeprom.fill(0x77);
        // These two bytes form the valid magic 0xFB26, so the stale record passes the magic check
        // when it is read. Only then does the test prove that the bytes stored afterwards are the
        // defaults and not the 0x77 filling.
        bus.eeprom[0] = 0x26;
        bus.eeprom[1] = 0xFB;
        // Just one write fails, so a later write has to succeed for the EEPROM to end up holding
        // the defaults.
        bus.failNextWrites = 1;
        EXPECT_EQ(rx->IoCtl(SRC_RESET_CONFIG, nullptr), SRC_OK);
        EXPECT_TRUE(std::equal(defaults.begin(), defaults.end(), bus.eeprom.begin()));
    }
}

TEST(RecvCxd2820, T2ConstellationWindowStaysInsideTheCapture) {
    struct SCase {
        // The range includes first and excludes last: 0 to 64 with the cursor at 44 leaves points
        // 44 to 63, exactly one window of 20. The expected window is a start and a count.
        uint16_t first, last, cursor;
        SConstellationWindow window;
    };
    constexpr std::array<SCase, 9> kCases{{
        {0, 45, 0, {0, 20}},        // a fresh walk
        {0, 45, 20, {20, 20}},      // continues at the cursor
        {0, 45, 40, {0, 20}},       // only 5 left after the cursor: back to the start
        {0, 64, 44, {44, 20}},      // exactly 20 left
        {10, 50, 0, {10, 20}},      // the cursor below first never reads below first
        {0, 0, 7, {0, 0}},          // empty
        {10, 5, 0, {10, 0}},        // last below first counts as empty
        {0, 10, 3, {0, 10}},        // fewer than 20 start at first
        {0, 65535, 65530, {0, 20}}, // no wrap past last
    }};
    for (const SCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << c.first << ".." << c.last << " cursor " << c.cursor);
        EXPECT_EQ(RecvT2ConstellationWindow(c.first, c.last, c.cursor), c.window);
    }
}

TEST(RecvCxd2820, T2ConstellationWalksTheCaptureTwentyPointsAtATime) {
    CCxdBus bus(CxdConf(CxdSignal::DvbT2));
    bus.Conf().rf.lockScale = 0.2;
    auto rx = MakeReceiver(EFrontEnd::RecvDvbT2, bus);
    src_frontend_parameters tune = Tuning(522000000, BANDWIDTH_8_MHZ);
    rx->IoCtl(SRC_SET_FRONTEND, &tune);
    // The capture holds 64 points: 20-point windows start at 0, 20, 40, then at 0 again, which starts
    // the chip's next capture.
    std::array<std::array<src_iq_point, 20>, 4> calls{};
    for (auto& points : calls) {
        src_frontend_info constellation{};
        ASSERT_EQ(rx->IoCtl(SRC_GET_CONSTELLATION, &constellation), SRC_OK);
        ASSERT_EQ(constellation.constellation_count, 20);
        // Each window is copied out before the next call, so the comparisons do not rely on the
        // receiver keeping earlier points.
        std::copy(constellation.constellation_points, constellation.constellation_points + 20,
                  points.begin());
    }
    auto same = [](const std::array<src_iq_point, 20>& a, const std::array<src_iq_point, 20>& b) {
        return std::equal(a.begin(), a.end(), b.begin(), [](const src_iq_point& p, const src_iq_point& q) {
            return p.I == q.I && p.Q == q.Q;
        });
    };
    EXPECT_FALSE(same(calls[0], calls[1]));
    EXPECT_FALSE(same(calls[1], calls[2]));
    // Each window holds the capture's points from its start: 10-bit points shifted into the 14-bit full
    // scale (the default PLP is 64-QAM, 8 levels per axis).
    constexpr std::array<uint64_t, 4> kFirstPoint = {64, 84, 104, 128};
    for (size_t c = 0; c < calls.size(); c++)
        for (size_t k = 0; k < 20; k++) {
            // The expected point is recomputed from the same constellation, index and SNR, so the
            // match is exact, noise included. The limits -512 and 511 are the 10-bit range; times
            // 64 they become -32768 and 32704, which still fit in 16 signed bits.
            const std::array<int, 2> p = SimIqPortPoint(SimIqSquare(8), kFirstPoint[c] + k, 0x3FFF / 64.0,
                                                        bus.Conf().rf.snr, -512, 511);
            EXPECT_EQ(calls[c][k].I, p[0] * 64) << c << " " << k;
            EXPECT_EQ(calls[c][k].Q, p[1] * 64) << c << " " << k;
        }
}

TEST(RecvCxd2820Hal, ReadsUseTheReadAddress) {
    CRecordingBus bus;
    sony_dvb_i2c_t demod{HalI2cRead, HalI2cWrite, nullptr, nullptr, nullptr, 0, 0, &bus, nullptr, nullptr};
    // This handle also names a gateway, device 0xDC with register 9, through which the tuner is
    // reached; the demodulator handle above leaves both at zero.
    sony_dvb_i2c_t tuner{HalI2cReadGw, HalI2cWriteGw, nullptr, nullptr, nullptr, 0xDC, 9,
                         &bus,         nullptr,       nullptr};
    std::array<uint8_t, 2> data{};
    EXPECT_EQ(HalI2cRead(&demod, 0xD8, data.data(), 2, 3), 0);
    EXPECT_EQ(HalI2cReadGw(&tuner, 0xC2, data.data(), 1, 3), 0);
    // One transfer for the direct read and two for the gateway read, which must first tell the
    // gateway which tuner address to read.
    ASSERT_EQ(bus.transfers.size(), 3u);
    EXPECT_TRUE(bus.transfers[0].read);
    EXPECT_EQ(bus.transfers[0].device, 0xD9);
    // Arm the gateway read (no stop), then read the demodulator bank with a repeated start.
    EXPECT_FALSE(bus.transfers[1].read);
    EXPECT_EQ(bus.transfers[1].device, 0xDC);
    // The gateway register comes first, then the tuner address with its read bit set: 0xC2 becomes
    // 0xC3.
    EXPECT_EQ(bus.transfers[1].bytes, (std::vector<uint8_t>{9, 0xC3}));
    EXPECT_EQ(bus.transfers[1].mode, 1);
    EXPECT_TRUE(bus.transfers[2].read);
    EXPECT_EQ(bus.transfers[2].device, 0xDD);
    // A null handle is answered with the error result 1 instead of being dereferenced.
    EXPECT_EQ(HalI2cRead(nullptr, 0xD8, data.data(), 2, 3), 1);
}

TEST(RecvCxd2820Hal, GatewayWritesAreLimitedTo253Bytes) {
    struct SCase {
        uint32_t length;
        int32_t result;
        size_t sent; // bytes on the bus
    };
    // The gateway register and the tuner address travel in front of the data, so 253 bytes make a
    // transfer of 255, the largest accepted. One byte more is refused outright and not split.
    constexpr std::array<SCase, 4> kCases{{{5, 0, 7}, {253, 0, 255}, {254, 1, 0}, {255, 1, 0}}};
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.length);
        CRecordingBus bus;
        sony_dvb_i2c_t tuner{HalI2cReadGw, HalI2cWriteGw, nullptr, nullptr, nullptr, 0xD8, 9,
                             &bus,         nullptr,       nullptr};
        std::vector<uint8_t> data(c.length, 0x11);
        EXPECT_EQ(HalI2cWriteGw(&tuner, 0xC2, data.data(), c.length, 3), c.result);
        if (c.sent == 0) {
            // A refused write must leave the bus untouched, as a partial one could leave the tuner
            // with half a command.
            EXPECT_TRUE(bus.transfers.empty());
            continue;
        }
        ASSERT_EQ(bus.transfers.size(), 1u);
        EXPECT_EQ(bus.transfers[0].device, 0xD8);
        EXPECT_EQ(bus.transfers[0].bytes.size(), c.sent);
        EXPECT_EQ(bus.transfers[0].bytes[0], 9);
        EXPECT_EQ(bus.transfers[0].bytes[1], 0xC2);
    }
}

TEST(RecvCxd2820, OneReceiverOfTheFamilyPerProcess) {
    CCxdBus bus(CxdConf(CxdSignal::DvbT));
    auto first = MakeReceiver(EFrontEnd::RecvDvbT, bus);
    ASSERT_NE(first, nullptr);
    // The kind already in use is refused as well as the other two, and the message names the class
    // that was asked for, not the one holding the family.
    for (EFrontEnd kind : {EFrontEnd::RecvDvbC, EFrontEnd::RecvDvbT, EFrontEnd::RecvDvbT2}) {
        std::string refusal;
        EXPECT_EQ(RecvCreateCxd2820(kind, &bus, refusal), nullptr);
        const char* name = kind == EFrontEnd::RecvDvbC   ? "CRecvDvbC"
                           : kind == EFrontEnd::RecvDvbT ? "CRecvDvbT"
                                                         : "CRecvDvbT2";
        EXPECT_EQ(refusal,
                  std::string(name) + ": a receiver of this family is already in use in this process");
    }
    // The first one still works, and once it is gone the family is free again.
    src_frontend_parameters tune = Tuning(522000000, BANDWIDTH_8_MHZ);
    bus.Conf().rf.lockScale = 0.2;
    first->IoCtl(SRC_SET_FRONTEND, &tune);
    EXPECT_TRUE(bus.DeliversTs());
    first.reset();
    // The temporary receiver is destroyed at the end of this statement, so the family is free
    // again for later tests.
    EXPECT_NE(MakeReceiver(EFrontEnd::RecvDvbT2, bus), nullptr);
}

} // namespace
