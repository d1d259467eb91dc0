// The DVB-S/S2 receiver against its simulated demodulator, tuner and LNB controller, on a bus served
// straight by the simulated chips. The receiver's waits move the bus's board clock.
#include "receiver/EDS10120.h"
#include "receiver/EdsBus.h"
#include "sim/chips/SimStv0900.h"
#include "support/DirectI2cBus.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

// In hertz, because this receiver's tuning record takes its frequency in Hz; the DVB-S receiver's
// board test passes kHz for the same field.
constexpr uint32_t kDefaultHz = 1500000000;
constexpr uint32_t kDefaultSr = 22500000;

// The default signal of an RxSat 2 board: DVB-S2 8PSK 3/4 (MODCOD 14), roll-off 0.35, no pilots.
SimBoardConf SatBoard() {
    // Fields not set here keep the simulator's defaults. Tests that need another signal change a
    // copy before handing it to SReceiver, or change the bus's configuration while the receiver
    // runs.
    SimBoardConf conf;
    conf.frontend = SimFrontEnd::RxSat;
    conf.frontendType = 2;
    conf.rf.std = SimRfStd::DvbS2;
    conf.rf.freq = kDefaultHz;
    conf.rf.sr = kDefaultSr;
    conf.rf.mod = "8psk";
    conf.rf.fec = "3/4";
    conf.rf.modcod = 14;
    conf.rf.rolloff = 35;
    return conf;
}

// One receiver with its own simulated bus. The wait callback captures this, so the object has to
// stay at the address where it was built. The receiver family allows one instance per process,
// which is why loops build an SReceiver inside their body: the previous one is destroyed before
// the next is created.
struct SReceiver {
    explicit SReceiver(SimBoardConf conf = SatBoard())
        : bus(CDirectI2cBus::Format::Indexed, std::move(conf)) {
        std::string refusal;
        fe = RecvCreateEds10120(
            &bus, [this](uint32_t ms) { bus.Advance(std::chrono::milliseconds(ms)); }, refusal);
        EXPECT_NE(fe, nullptr) << refusal;
    }
    int32_t Code(uint32_t code, void* param = nullptr) { return fe->IoCtl(code, param); }
    // The parameter is a local copy, so anything the receiver wrote back into it would be lost;
    // use Code with a pointer when the answer matters.
    int32_t Value(uint32_t code, uint32_t value) { return fe->IoCtl(code, &value); }
    // Fills in just the frequency and the symbol rate and leaves the other words zero; mode,
    // modulation and code rate are read back from the signal afterwards. The result says that the
    // request was accepted, not that the signal locked: for that, look at word 7 of Read.
    int32_t Tune(uint32_t hz = kDefaultHz, uint32_t sr = kDefaultSr) {
        src_frontend_parameters params{};
        params.word[SRC_PARAM_FREQUENCY] = hz;
        params.word[SRC_PARAM_SYMBOL_RATE] = sr;
        const int32_t result = fe->IoCtl(SRC_SET_FRONTEND, &params);
        // The settling time the settings report leaves after a tune: past the TS line's 80 ms.
        bus.Advance(std::chrono::milliseconds(100));
        return result;
    }
    // Returns the record even when a failure is expected, so a caller that passes another code
    // should not rely on its words.
    src_frontend_parameters Read(int32_t expected = SRC_OK) {
        src_frontend_parameters params{};
        EXPECT_EQ(fe->IoCtl(SRC_GET_FRONTEND, &params), expected);
        return params;
    }
    // The LNB controller's byte as the chip holds it.
    uint8_t LnbByte() {
        // Goes straight to the bus and past the receiver: a write sets the sub-address to 0, then
        // one byte is read. The 0xEE start value matches none of the control bytes the tests
        // expect, so a read that leaves the byte alone cannot pass for a good one.
        std::array<uint8_t, 1> sub{0};
        uint8_t byte = 0xEE;
        EXPECT_EQ(bus.WriteI2C(8, sub.data(), 1, 0, 0, 0), 1);
        EXPECT_EQ(bus.ReadI2C(8, &byte, 1, 0, 0, 0), 1);
        return byte;
    }
    // The time is taken once, so each chip is asked about the same moment; one chip delivering is
    // enough.
    bool DeliversTs() {
        const SSimNow now = bus.Now();
        const SSimI2cEnv env{now, bus.Conf(), bus};
        for (auto& device : bus.Devices())
            if (device->DeliversTs(env))
                return true;
        return false;
    }

    // Declared before fe on purpose. Members are destroyed in reverse order, so the receiver goes
    // first and can still put the chip into standby over a live bus.
    CDirectI2cBus bus;
    std::unique_ptr<CDvbSource> fe;
};

// Compared for equality with status word 7, so a missing bit and an extra bit both fail the test.
constexpr uint32_t kAllLocked = SRC_STATUS_CARRIER | SRC_STATUS_SYNC | SRC_STATUS_LOCK;

TEST(Eds10120, DefaultDvbS2SignalLocksAndReportsItsParameters) {
    SReceiver rx;
    src_frontend_info info{};
    EXPECT_EQ(rx.Code(SRC_GET_INFO, &info), SRC_OK);
    EXPECT_STREQ(info.name, "QX DVB-S/S2 Receiver");
    EXPECT_EQ(info.frequency_max, 2150000000u);
    EXPECT_EQ(rx.Code(SRC_INIT), SRC_OK);
    EXPECT_FALSE(rx.DeliversTs());
    EXPECT_EQ(rx.Tune(), SRC_OK);
    EXPECT_TRUE(rx.DeliversTs());
    const auto w = rx.Read().word;
    EXPECT_EQ(w[7], kAllLocked);
    EXPECT_EQ(w[4], DVBS_MODE_DVB_S2);
    EXPECT_EQ(w[6], PSK_8);
    EXPECT_EQ(w[3], FEC_3_4);
    EXPECT_EQ(w[5], ROLLOFF_35);
    EXPECT_EQ(w[8], 0x0100u); // pilots off, long frames
    EXPECT_EQ(w[1], 0u);
    // The record holds unsigned words; the cast brings back the negative value.
    EXPECT_EQ(static_cast<int32_t>(w[9]), -40);
    EXPECT_EQ(w[10], 300u);
    EXPECT_EQ(w[11], 0u);
    EXPECT_TRUE(rx.bus.Violations().empty()) << rx.bus.Violations().front();
}

// The two frequency offsets bracket the search range: 400 kHz off still locks, 2 MHz off does not.
// Each case gets a new receiver and bus, so a lock from an earlier case cannot carry over.
TEST(Eds10120, LockNeedsTheRightFrequencyAndSymbolRate) {
    struct SCase {
        const char* name;
        uint32_t hz;
        uint32_t sr;
        bool locks;
    };
    // The 2% case works out as 22,500,000 / 50 * 51 = 22,950,000 symbols per second; dividing
    // first keeps the product within 32 bits.
    static constexpr std::array<SCase, 5> kCases = {{
        {"exact", kDefaultHz, kDefaultSr, true},
        {"400 kHz off, inside the search range", kDefaultHz + 400000, kDefaultSr, true},
        {"2 MHz off", kDefaultHz + 2000000, kDefaultSr, false},
        {"symbol rate 2% off", kDefaultHz, kDefaultSr / 50 * 51, false},
        {"symbol rate outside the driver's range", kDefaultHz, 50000, false},
    }};
    for (const SCase& c : kCases) {
        SReceiver rx;
        rx.Code(SRC_INIT);
        EXPECT_EQ(rx.Tune(c.hz, c.sr), SRC_OK) << c.name; // the lock is not reported by code 14
        EXPECT_EQ(rx.Read().word[7], c.locks ? kAllLocked : 0u) << c.name;
        EXPECT_EQ(rx.DeliversTs(), c.locks) << c.name;
        EXPECT_TRUE(rx.bus.Violations().empty()) << c.name;
    }
}

// Switching the supply on is followed by a second tune before the lock is expected. Switching it
// off needs none: the transport stream stops at once, without the clock being moved.
TEST(Eds10120, AnLnbFedSignalNeedsTheSupply) {
    SimBoardConf conf = SatBoard();
    conf.rf.lnbRequired = true;
    SReceiver rx(conf);
    rx.Code(SRC_INIT);
    rx.Tune();
    EXPECT_EQ(rx.Read().word[7], 0u);
    EXPECT_EQ(rx.Value(SRC_SET_VOLTAGE, SEC_VOLTAGE_13), SRC_OK);
    rx.Tune();
    EXPECT_EQ(rx.Read().word[7], kAllLocked);
    EXPECT_EQ(rx.Value(SRC_SET_VOLTAGE, SEC_VOLTAGE_OFF), SRC_OK);
    EXPECT_FALSE(rx.DeliversTs());
}

TEST(Eds10120, SignalVariantsReadBackInTheRecordsCodes) {
    struct SCase {
        const char* name;
        SimRfStd std;
        const char* fec;
        uint32_t modcod;
        bool pilots;
        bool shortFrame;
        uint32_t rolloff;
        bool inverted;
        std::array<uint32_t, 6> expected; // mode, modulation, code rate, roll-off, word 8, inversion
    };
    // For DVB-S2 the modcod field decides modulation and code rate: 28 is the last 32APSK entry,
    // 9/10, and 0 reads as QPSK 1/2. The DVB-S and DSS cases take the rate from fec, read as QPSK
    // with roll-off 0.35 and leave word 8 at zero.
    static const std::array<SCase, 6> kCases = {{
        {"S2 32APSK 9/10, pilots, short, 0.20, inverted",
         SimRfStd::DvbS2,
         "",
         28,
         true,
         true,
         20,
         true,
         {DVBS_MODE_DVB_S2, APSK_32, FEC_9_10, ROLLOFF_20, 0x0001, 1}},
        {"S2 dummy frame",
         SimRfStd::DvbS2,
         "",
         0,
         false,
         false,
         25,
         false,
         {DVBS_MODE_DVB_S2, QPSK, FEC_1_2, ROLLOFF_25, 0x0100, 0}},
        {"DVB-S 7/8",
         SimRfStd::DvbS,
         "7/8",
         0,
         false,
         false,
         35,
         false,
         {DVBS_MODE_DVB_S, QPSK, FEC_7_8, ROLLOFF_35, 0, 0}},
        {"DVB-S 5/6",
         SimRfStd::DvbS,
         "5/6",
         0,
         false,
         false,
         35,
         false,
         {DVBS_MODE_DVB_S, QPSK, FEC_5_6, ROLLOFF_35, 0, 0}},
        {"DSS 6/7",
         SimRfStd::Dss,
         "6/7",
         0,
         false,
         false,
         35,
         false,
         {DVBS_MODE_DSS, QPSK, FEC_6_7, ROLLOFF_35, 0, 0}},
        {"DSS 3/4 reads as 1/2",
         SimRfStd::Dss,
         "3/4",
         0,
         false,
         false,
         35,
         false,
         {DVBS_MODE_DSS, QPSK, FEC_1_2, ROLLOFF_35, 0, 0}},
    }};
    for (const SCase& c : kCases) {
        SimBoardConf conf = SatBoard();
        conf.rf.std = c.std;
        conf.rf.fec = c.fec;
        conf.rf.modcod = c.modcod;
        conf.rf.pilots = c.pilots;
        conf.rf.shortFrame = c.shortFrame;
        conf.rf.rolloff = c.rolloff;
        conf.rf.inv = c.inverted;
        SReceiver rx(conf);
        rx.Code(SRC_INIT);
        rx.Tune();
        const auto w = rx.Read().word;
        // Picks the words in the order of SCase::expected, which is not their order in the record;
        // change both together.
        const std::array<uint32_t, 6> got = {w[4], w[6], w[3], w[5], w[8], w[1]};
        EXPECT_EQ(got, c.expected) << c.name;
        EXPECT_EQ(w[7], kAllLocked) << c.name;
    }
}

// The MODCOD table against the standard's list written another way: per constellation, its code rates
// in MODCOD order, the constellations following each other from MODCOD 1.
TEST(Eds10120, ModcodTableFollowsTheStandardsOrder) {
    struct SGroup {
        uint32_t modulation;
        std::vector<uint32_t> rates;
    };
    // The groups hold 11, 6, 6 and 5 rates, 28 in all, so the MODCODs run from 1 to 28. For
    // example, 14 is the third 8PSK entry (11 + 3), rate 3/4, which is the default signal of
    // SatBoard.
    const std::vector<SGroup> groups = {
        {QPSK,
         {FEC_1_4, FEC_1_3, FEC_2_5, FEC_1_2, FEC_3_5, FEC_2_3, FEC_3_4, FEC_4_5, FEC_5_6, FEC_8_9,
          FEC_9_10}},
        {PSK_8, {FEC_3_5, FEC_2_3, FEC_3_4, FEC_5_6, FEC_8_9, FEC_9_10}},
        {APSK_16, {FEC_2_3, FEC_3_4, FEC_4_5, FEC_5_6, FEC_8_9, FEC_9_10}},
        {APSK_32, {FEC_3_4, FEC_4_5, FEC_5_6, FEC_8_9, FEC_9_10}},
    };
    uint32_t modcod = 1;
    for (const SGroup& group : groups)
        for (uint32_t rate : group.rates) {
            const std::array<uint32_t, 2> expected = {group.modulation, rate};
            EXPECT_EQ(CEDS10120::ModcodOf(modcod), expected) << "MODCOD " << modcod;
            modcod++;
        }
    // Catches a rate left out of or added to the lists above, which would shift the later
    // comparisons.
    EXPECT_EQ(modcod, 29u);
    // Values outside 1 to 28 fall back to QPSK 1/2. The largest 32-bit value is included so that a
    // lookup without an upper bound would be noticed.
    for (uint32_t other : {0u, 29u, 31u, 0xFFFFFFFFu}) {
        const std::array<uint32_t, 2> qpskHalf = {QPSK, FEC_1_2};
        EXPECT_EQ(CEDS10120::ModcodOf(other), qpskHalf) << other;
    }
}

// The steps run on one receiver and each builds on the control byte left by the one before, so
// their order matters. The byte is a sum of parts: 0x04 supply on, 0x08 for 18 V, 0x10 for +1 V
// and 0x60 for the tone. Step three is thus 0x04 + 0x08 + 0x10 + 0x60 = 0x7C, and going to 13 V
// takes away 0x08, giving 0x74. SRC_INIT is not needed for these codes.
TEST(Eds10120, LnbControlByteFollowsEachCode) {
    SReceiver rx;
    struct SStep {
        uint32_t code;
        uint32_t value;
        uint8_t control;
    };
    static constexpr std::array<SStep, 9> kSteps = {{
        {SRC_SET_VOLTAGE, SEC_VOLTAGE_18, 0x0C},
        {SRC_ENABLE_HIGH_LNB_VOLTAGE, 1, 0x1C},
        {SRC_SET_TONE, SEC_TONE_ON, 0x7C},
        {SRC_SET_VOLTAGE, SEC_VOLTAGE_13, 0x74}, // tone and +1 V survive 18 V -> 13 V
        {SRC_ENABLE_HIGH_LNB_VOLTAGE, 0, 0x64},
        {SRC_SET_TONE, SEC_TONE_OFF, 0x04},
        {SRC_SET_TONE, SEC_TONE_ON, 0x64},
        {SRC_SET_VOLTAGE, SEC_VOLTAGE_OFF, 0x00}, // off drops tone and +1 V
        {SRC_SET_VOLTAGE, SEC_VOLTAGE_13, 0x04},  // back on without tone
    }};
    for (size_t i = 0; i < kSteps.size(); i++) {
        EXPECT_EQ(rx.Value(kSteps[i].code, kSteps[i].value), SRC_OK) << "step " << i;
        EXPECT_EQ(rx.LnbByte(), kSteps[i].control) << "step " << i;
    }
    // A missing controller: the write fails and the code says so.
    rx.bus.Devices().pop_back();
    // Dropping the last device removes the LNB controller, because the chips are held in the order
    // demodulator, tuner, LNB controller.
    EXPECT_EQ(rx.Value(SRC_SET_VOLTAGE, SEC_VOLTAGE_18), SRC_ERR_FAILED);
}

// Tuning is still answered with SRC_OK before SRC_INIT; the failure shows up in the reading that
// follows. Register access and the constellation report it directly.
TEST(Eds10120, WithoutInitialisationTheDriverCodesFail) {
    SReceiver rx;
    EXPECT_EQ(rx.Tune(), SRC_OK);
    rx.Read(SRC_ERR_FAILED);
    src_frontend_info info{};
    EXPECT_EQ(rx.Code(SRC_GET_CONSTELLATION, &info), SRC_ERR_FAILED);
    // The count and the pointer are filled in even though the call fails, so a caller that ignores
    // the result still gets 40 readable points.
    EXPECT_EQ(info.constellation_count, 40);
    ASSERT_NE(info.constellation_points, nullptr);
    EXPECT_EQ(info.constellation_points[0].I, 0); // the zeroed buffer, never indeterminate bytes
    src_register_access access{0xF200, 0};
    EXPECT_EQ(rx.Code(SRC_WRITE_REGISTER, &access), SRC_ERR_FAILED);
    EXPECT_EQ(rx.Code(SRC_READ_REGISTER, &access), SRC_ERR_FAILED);
    EXPECT_TRUE(rx.bus.Violations().empty());
}

// The full scale follows the modulation found by the last DVB-S2 reading, not by the tune, so
// SRC_GET_FRONTEND has to run before the 8PSK scale appears. Since 0x3FFF is 16383, the expected
// expressions reduce to 10240 for QPSK and 14592 for 8PSK.
TEST(Eds10120, ConstellationScalesByTheLastDvbS2ModulationAndGoesStaleOnFailure) {
    SReceiver rx;
    rx.Code(SRC_INIT);
    rx.Tune();
    src_frontend_info info{};
    EXPECT_EQ(rx.Code(SRC_GET_CONSTELLATION, &info), SRC_OK);
    EXPECT_EQ(info.i_full_scale, 0x3FFF * 10240 / 16383); // QPSK before any DVB-S2 reading
    rx.Read();
    EXPECT_EQ(rx.Code(SRC_GET_CONSTELLATION, &info), SRC_OK);
    EXPECT_EQ(info.i_full_scale, 0x3FFF * 14592 / 16383);
    EXPECT_EQ(info.q_full_scale, 0x3FFF * 14592 / 16383);
    std::array<src_iq_point, 40> good{};
    // Copied out because info points at the receiver's own buffer, which the next constellation
    // call may overwrite.
    std::copy(info.constellation_points, info.constellation_points + 40, good.begin());
    EXPECT_NE(good[0].I, 0);
    // Points are multiples of 256: the sample sits in the upper byte and the lower one is zero.
    EXPECT_EQ(good[0].I % 256, 0);

    // A DVB-S reading keeps the DVB-S2 scale.
    rx.bus.Conf().rf.std = SimRfStd::DvbS;
    // The signal was changed under a running receiver, so it has to tune again before the new
    // standard can be read.
    rx.Tune();
    EXPECT_EQ(rx.Read().word[4], DVBS_MODE_DVB_S);
    EXPECT_EQ(rx.Code(SRC_GET_CONSTELLATION, &info), SRC_OK);
    EXPECT_EQ(info.i_full_scale, 0x3FFF * 14592 / 16383);
    // Takes the points of this newer read, since these are the ones that must survive the failure
    // below.
    std::copy(info.constellation_points, info.constellation_points + 40, good.begin());

    // Standby: the IQ port no longer answers; the points of the last good read stay.
    src_register_access standby{0xF001, 1};
    EXPECT_EQ(rx.Code(SRC_WRITE_REGISTER, &standby), SRC_OK);
    EXPECT_EQ(rx.Code(SRC_GET_CONSTELLATION, &info), SRC_ERR_FAILED);
    EXPECT_EQ(info.constellation_count, 40);
    for (size_t i = 0; i < good.size(); i++) {
        EXPECT_EQ(info.constellation_points[i].I, good[i].I) << i;
        EXPECT_EQ(info.constellation_points[i].Q, good[i].Q) << i;
    }
}

// The dump moves four registers at a time and its count stays strictly below the capacity: room
// for 4 gives 0, room for 5 gives 4, and 1344 gives 1340. Addresses start at 0xF100, so 1344
// entries end at 0xF63F.
TEST(Eds10120, RegisterDumpStaysInsideItsCapacityAndTheDefinedRange) {
    struct SCase {
        uint16_t capacity;
        uint16_t count;
    };
    static constexpr std::array<SCase, 6> kCases = {{
        {0, 0},
        {4, 0},
        {5, 4},
        {9, 8},
        {1344, 1340},
        {1345, 1344},
    }};
    SReceiver rx;
    rx.Code(SRC_INIT);
    // Written to the last address of the longest dump, 0xF100 + 1343, so that finding 0x5A at
    // index 1343 proves the final chunk was read from the chip and stored in the right place.
    src_register_access marker{0xF63F, 0x5A};
    EXPECT_EQ(rx.Code(SRC_WRITE_REGISTER, &marker), SRC_OK);
    for (const SCase& c : kCases) {
        // One spare entry past the capacity, which must stay untouched.
        std::vector<uint8_t> values(c.capacity + 1u, 0xEE);
        std::vector<uint16_t> addresses(c.capacity + 1u, 0xEEEE);
        src_register_dump dump{c.capacity, values.data(), addresses.data()};
        EXPECT_EQ(rx.Code(SRC_DUMP_REGISTERS, &dump), SRC_OK);
        EXPECT_EQ(dump.count, c.count) << c.capacity;
        EXPECT_EQ(values[c.capacity], 0xEE) << c.capacity;
        EXPECT_EQ(addresses[c.capacity], 0xEEEE) << c.capacity;
        for (uint16_t i = 0; i < dump.count; i++)
            ASSERT_EQ(addresses[i], 0xF100 + i) << c.capacity;
        if (dump.count == 1344) {
            EXPECT_EQ(values[1343], 0x5A);
        }
    }
    EXPECT_TRUE(rx.bus.Violations().empty()) << rx.bus.Violations().front();
}

TEST(Eds10120, RegisterAccessByAddress) {
    SReceiver rx;
    rx.Code(SRC_INIT);
    src_register_access write{0xF200, 0xA5};
    EXPECT_EQ(rx.Code(SRC_WRITE_REGISTER, &write), SRC_OK);
    src_register_access read{0xF200, 0};
    EXPECT_EQ(rx.Code(SRC_READ_REGISTER, &read), SRC_OK);
    EXPECT_EQ(read.value, 0xA5u);
    read = {0xF000, 0};
    EXPECT_EQ(rx.Code(SRC_READ_REGISTER, &read), SRC_OK);
    EXPECT_EQ(read.value, 0x20u); // chip ID
    // Outside the chip's range: refused by the driver, nothing reaches the bus.
    src_register_access outside{0xF800, 0x12345678};
    EXPECT_EQ(rx.Code(SRC_READ_REGISTER, &outside), SRC_ERR_FAILED);
    // The start value does not fit in a byte, so finding it whole shows that the refused read
    // wrote nothing back.
    EXPECT_EQ(outside.value, 0x12345678u);
    EXPECT_EQ(rx.Code(SRC_WRITE_REGISTER, &outside), SRC_ERR_FAILED);
    EXPECT_TRUE(rx.bus.Violations().empty());
}

// The claim belongs to the process and not to a bus: the second receiver is refused although it
// has a bus of its own. Destroying the first one releases the claim.
TEST(Eds10120, OneReceiverOfTheFamilyPerProcess) {
    auto first = std::make_unique<SReceiver>();
    CDirectI2cBus other(CDirectI2cBus::Format::Indexed, SatBoard());
    std::string refusal;
    // The empty wait callback is accepted at creation, which is as far as this test goes.
    EXPECT_EQ(RecvCreateEds10120(&other, {}, refusal), nullptr);
    EXPECT_EQ(refusal, "CEDS10120: a receiver of this family is already in use in this process");
    first.reset();
    refusal.clear();
    // The new receiver is a temporary that dies within this statement, while its bus still exists,
    // so the claim is free again for the next test.
    EXPECT_NE(RecvCreateEds10120(&other, {}, refusal), nullptr);
    EXPECT_TRUE(refusal.empty());
}

// A bus that records each call (W or R, selector, length, address-width flag, burst flag) and fails on
// request.
class CCallBus : public CI2cBus {
public:
    // The call is recorded before the result is chosen, so failed transfers appear in the list
    // too. The data is never looked at.
    int WriteI2C(uint8_t device, uint8_t*, uint32_t length, int flagA, int flagB, uint8_t) override {
        calls.push_back(Call('W', device, length, flagA, flagB));
        return fail ? 0 : 1;
    }
    int ReadI2C(uint8_t device, uint8_t*, uint32_t length, int flagA, int flagB, uint8_t) override {
        calls.push_back(Call('R', device, length, flagA, flagB));
        return fail ? 0 : 1;
    }
    int GetEEConfig(uint16_t, uint8_t*, uint32_t) override { return 0; }
    int SetEEConfig(uint16_t, uint8_t*, uint32_t) override { return 0; }
    int GetI2CError() override { return 0; }

    // A write of 3 bytes to selector 6 with both flags set becomes "W6:3:11".
    static std::string Call(char what, uint8_t device, uint32_t length, int flagA, int flagB) {
        return std::string(1, what) + std::to_string(device) + ":" + std::to_string(length) + ":" +
               std::to_string(flagA) + std::to_string(flagB);
    }
    std::vector<std::string> calls;
    bool fail = false;
};

// Direction 1 writes and 0 reads; 2 does nothing and still returns 0. The result is the reverse of
// the bus's own: 0 means success and 1 failure. A read first writes the register address without
// the burst flag, two bytes for the demodulator and one for the tuner, then fetches the data with
// the flag set. The low bit of the address plays no part, as 0xC1 still selects the tuner, and the
// read goes out even when the address write has failed.
TEST(EdsI2c, SelectorAndAddressWidthFollowTheI2cAddress) {
    struct SCase {
        int direction;
        uint8_t address;
        uint32_t length;
        bool fail;
        int result;
        std::vector<std::string> calls;
    };
    const std::vector<SCase> cases = {
        {1, 0xD0, 3, false, 0, {"W6:3:11"}},           {0, 0xD0, 4, false, 0, {"W6:2:10", "R6:4:11"}},
        {1, 0xC0, 5, false, 0, {"W7:5:01"}},           {0, 0xC1, 1, false, 0, {"W7:1:00", "R7:1:01"}},
        {1, 0x10, 2, false, 0, {"W6:2:11"}}, // anything but the tuner is the demodulator
        {0, 0xD0, 4, true, 1, {"W6:2:10", "R6:4:11"}}, {2, 0xD0, 4, false, 0, {}},
    };
    for (size_t i = 0; i < cases.size(); i++) {
        const SCase& c = cases[i];
        CCallBus bus;
        bus.fail = c.fail;
        EdsI2c::I2cInit(&bus);
        std::array<uint8_t, 8> buffer{};
        EXPECT_EQ(EdsI2c::I2cReadWrite(c.direction, c.address, buffer.data(), c.length), c.result) << i;
        EXPECT_EQ(bus.calls, c.calls) << i;
        // I2cInit keeps the pointer beyond the call, so it is cleared before this iteration's bus
        // goes out of scope.
        EdsI2c::I2cInit(nullptr);
    }
}

// The simulated tuner answers only in the transaction after a repeater opening, and only at 0xC0.
TEST(SimStv0900, TunerIsReachableOnlyThroughTheRepeater) {
    CDirectI2cBus bus(CDirectI2cBus::Format::Indexed, SatBoard());
    // Demodulator messages carry the register address in two bytes, high byte first, then the
    // value: this one writes 0x00 to 0xF001, the register that another test sets to 1 for standby.
    std::array<uint8_t, 3> wake = {0xF0, 0x01, 0x00};
    ASSERT_EQ(bus.WriteI2C(6, wake.data(), 3, 1, 1, 0), 1);
    std::array<uint8_t, 2> filter = {0x04, 20};
    EXPECT_EQ(bus.WriteI2C(7, filter.data(), 2, 0, 1, 0), 0); // gate closed
    std::array<uint8_t, 3> open = {0xF0, 0x02, 0x01};
    ASSERT_EQ(bus.WriteI2C(6, open.data(), 3, 1, 1, 0), 1);
    EXPECT_EQ(bus.WriteI2C(7, filter.data(), 2, 0, 1, 0), 1);
    EXPECT_EQ(bus.WriteI2C(7, filter.data(), 2, 0, 1, 0), 0); // closed again after that transaction
    // An opening the next transaction does not use is gone.
    ASSERT_EQ(bus.WriteI2C(6, open.data(), 3, 1, 1, 0), 1);
    std::array<uint8_t, 2> lnb = {0x00, 0x04};
    // Any transaction uses up the opening, even this one to the LNB controller, so the tuner write
    // after it is refused.
    EXPECT_EQ(bus.WriteI2C(8, lnb.data(), 2, 0, 0, 0), 1);
    EXPECT_EQ(bus.WriteI2C(7, filter.data(), 2, 0, 1, 0), 0);
    // Outside the demodulator's range, and a write to the read-only status.
    std::array<uint8_t, 3> outside = {0xF8, 0x00, 0x01};
    EXPECT_EQ(bus.WriteI2C(6, outside.data(), 3, 1, 1, 0), 0);
    std::array<uint8_t, 3> status = {0xF0, 0x30, 0x01};
    EXPECT_EQ(bus.WriteI2C(6, status.data(), 3, 1, 1, 0), 0);
    // Five writes in this test are refused but two violations are expected: a tuner behind a
    // closed gate simply does not answer, while the two bad demodulator writes are recorded.
    EXPECT_EQ(bus.Violations().size(), 2u);
}

// Saves the chips after a full session, loads the texts into fresh chips and compares what both
// sets show. Destroying the receiver first makes the state less ordinary: the demodulator is in
// standby without a lock, yet it remembers the lock it reached, and the LNB controller keeps 18 V
// with tone, 0x0C + 0x60 = 0x6C.
TEST(SimStv0900, StateSurvivesSaveAndLoad) {
    SReceiver rx;
    rx.Code(SRC_INIT);
    rx.Value(SRC_SET_VOLTAGE, SEC_VOLTAGE_18);
    rx.Value(SRC_SET_TONE, SEC_TONE_ON);
    rx.Tune();
    EXPECT_EQ(rx.Read().word[7], kAllLocked);
    rx.fe.reset(); // the chip goes to standby
    const SSimNow now = rx.bus.Now();
    // The same moment and configuration serve both rounds of Show, so a difference can come only
    // from the saved state.
    const SSimI2cEnv env{now, rx.bus.Conf(), rx.bus};
    std::vector<std::string> before;
    std::vector<std::string> texts;
    for (auto& device : rx.bus.Devices()) {
        device->Show(env, before);
        texts.push_back(device->SaveState());
    }
    SimI2cDevices loaded;
    SimAddStv0900Chips(loaded);
    // Texts and chips are paired by index, so a different number of chips has to stop the test
    // before the loop.
    ASSERT_EQ(loaded.size(), texts.size());
    std::vector<std::string> after;
    for (size_t i = 0; i < loaded.size(); i++) {
        EXPECT_TRUE(loaded[i]->LoadState(texts[i])) << texts[i];
        loaded[i]->Show(env, after);
    }
    EXPECT_EQ(after, before);
    const std::vector<std::string> expected = {
        "state: standby, master clock 135 MHz, symbol rate 22.500 Msym/s",
        "lock: no lock",
        "lock reached: locked, TS delivered",
        "tuner gate: closed",
        "tuner: 1500.000 MHz, filter 16 MHz, locked",
        "control: 0x6C (18 V, tone on)",
    };
    EXPECT_EQ(before, expected);
    // Malformed text must be refused: here a value that is not a number, and below a key with no
    // value for the LNB controller.
    EXPECT_FALSE(loaded[0]->LoadState("standby=x"));
    EXPECT_FALSE(loaded[2]->LoadState("control"));
}

// Uses the same parts as the control byte test; 0x64 is 0x04 + 0x60, so neither 18 V nor +1 V is
// named.
TEST(SimStv0900, LnbTextDecodesTheControlByte) {
    EXPECT_EQ(SimLnbText(0x00), "off");
    EXPECT_EQ(SimLnbText(0x04), "13 V");
    EXPECT_EQ(SimLnbText(0x0C), "18 V");
    EXPECT_EQ(SimLnbText(0x7C), "18 V, +1 V, tone on");
    EXPECT_EQ(SimLnbText(0x64), "13 V, tone on");
}

} // namespace
