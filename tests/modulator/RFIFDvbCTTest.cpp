// The cable/terrestrial up-converter on the fake register interface: initialisation, the frequency
// plan in RF and IF mode, the DAC PLL, the synthesizers' lock polls, the output level and the lock
// report.
#include "RFIFFixture.h"

#include <array>
#include <deque>
#include <string>
#include <utility>
#include <vector>

namespace {

using Writes = std::vector<std::pair<uint16_t, uint32_t>>;

// The writes to the addresses in [first, last], in order.
Writes WritesIn(const CFakeModInterface& fake, uint16_t first, uint16_t last) {
    Writes in;
    for (const auto& w : fake.writes)
        if (w.first >= first && w.first <= last)
            in.push_back(w);
    return in;
}

} // namespace

// Initialisation: DAC reset pulse before any other DAC access, the second LO's noise mode and control
// word with one charge-pump recovery, left powered down; attenuator 0; the first LO configured with
// both synthesizers down.
TEST(RFIFDvbCTInitTest, WritesTheResetStateOfTheBackEnd) {
    CFakeModInterface fake;
    ASSERT_EQ(RFIFDvbCTInit(&fake), 1);
    EXPECT_EQ(fake.writes, (Writes{{0x21A, 1},
                                   {0x21A, 0},
                                   {0x703, 0},
                                   {0x703, 0xF1},
                                   {0x702, 0xF0},
                                   {0x702, 0xE0},
                                   {0x702, 0xF0},
                                   {0x702, 0xF4},
                                   {0x500, 0},
                                   {0x300, 0x3004},
                                   {0x302, 0}}));
    EXPECT_EQ(fake.sleeps, (std::vector<uint32_t>{100}));
    EXPECT_TRUE(fake.reads.empty());

    CFakeModInterface refusing;
    refusing.failWrite.insert(0x21A);
    EXPECT_EQ(RFIFDvbCTInit(&refusing), 0);
    EXPECT_TRUE(refusing.writes.empty());
}

// Init forgets the previous board's tuning and SAW offset: the next tuning uses the plain 1290 MHz
// first IF until a calibration is applied.
TEST_F(CRFIFFixture, InitClearsTheRfFrequencyAndSawOffset) {
    SetSaw(5000000);
    ASSERT_EQ(RFIFDvbCTSet(&fake, 1, 474000000, 0, -200, 1), 1);
    EXPECT_EQ(Last(0x303), 1295u);
    EXPECT_EQ(Current().nRfFrequency, 474000000u);

    ASSERT_EQ(RFIFDvbCTInit(&fake), 1);
    EXPECT_EQ(Current().nRfFrequency, 0u);
    EXPECT_EQ(Current().nIfFrequency, 0u);
    int locked = 1;
    EXPECT_EQ(RFIFDvbCTGetRfLock(&fake, &locked), 1);
    EXPECT_EQ(locked, 0);
    ASSERT_EQ(RFIFDvbCTSet(&fake, 1, 474000000, 0, -200, 1), 1);
    EXPECT_EQ(Last(0x303), 1290u);
}

// The frequency plan. RF mode: LO1 = N MHz (N from the SAW offset, R 13), LO2 in 1 MHz steps written as
// INT/FRAC of 13 MHz, the DAC IF near 70 MHz and the NCO shift. IF mode: the DAC alone, synthesizers
// powered down. Every row starts from a board tuned to 474 MHz, so a failing row shows the IF cleared.
TEST_F(CRFIFFixture, FrequencyPlan) {
    struct SCase {
        const char* name;
        uint8_t rfOn;
        int32_t saw;
        uint32_t rf;
        uint32_t ifIn;
        int result;
        uint32_t n;     // LO1 N divider written; 0: none
        uint32_t r0;    // LO2 R0 word written; 0: none
        uint32_t rfNow; // answered RF frequency
        uint32_t ifNow; // answered IF
        int32_t shift;  // NCO shift, when the call succeeds
        uint32_t lowIf; // common control bit 2
    };
    const std::array<SCase, 13> cases = {{
        {"DVB-C default 700 MHz", 1, 3000000, 700000000, 0, 1, 1293, 0x9300C, 700000000, 70000000, 4000000,
         0},
        {"474 MHz, no SAW offset", 1, 0, 474000000, 0, 1, 1290, 0x82004, 474000000, 70000000, 4000000, 0},
        {"474.6 MHz: sub-MHz rest in the IF", 1, 0, 474600000, 0, 1, 1290, 0x82005, 474600000, 69600000,
         3600000, 0},
        {"474.5 MHz rounds LO2 up", 1, 0, 474500000, 0, 1, 1290, 0x82005, 474500000, 69500000, 3500000, 0},
        {"1000 MHz: LO2 2223 MHz beyond 32 bits", 1, 3000000, 1000000000, 0, 1, 1293, 0xAB000, 1000000000,
         70000000, 4000000, 0},
        {"50 MHz", 1, 3000000, 50000000, 0, 1, 1293, 0x6100C, 50000000, 70000000, 4000000, 0},
        {"negative SAW offset", 1, -2000000, 474000000, 0, 1, 1288, 0x82002, 474000000, 70000000, 4000000, 0},
        {"IF 36 MHz: low range", 0, 3000000, 0, 36000000, 1, 0, 0, 0, 36000000, 3000000, 1},
        {"IF 69 MHz: range edge", 0, 0, 0, 69000000, 1, 0, 0, 0, 69000000, 3000000, 0},
        {"IF 71 MHz: range edge", 0, 0, 0, 71000000, 1, 0, 0, 0, 71000000, 5000000, 0},
        {"IF 71000001 Hz: no range", 0, 0, 0, 71000001, 0, 0, 0, 0, 0, 0, 0},
        {"IF 55 MHz: no range", 0, 0, 0, 55000000, 0, 0, 0, 0, 0, 0, 0},
        {"IF 0: no range", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    }};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RFIFDvbCTInit(&fake), 1);
        ASSERT_EQ(RFIFDvbCTSet(&fake, 1, 474000000, 0, -200, 1), 1);
        SetSaw(c.saw);
        Clear();

        EXPECT_EQ(RFIFDvbCTSet(&fake, c.rfOn, c.rf, c.ifIn, -200, 1), c.result);
        if (c.rfOn != 0) {
            EXPECT_EQ(fake.WritesOf(0x303), (std::vector<uint32_t>{c.n}));
            EXPECT_EQ(fake.WritesOf(0x306), (std::vector<uint32_t>{13}));
            EXPECT_EQ(Last(0x701), 0x5100Du) << "R counter 1, prescaler, R divider 1, modulus 13";
            EXPECT_EQ(Last(0x700), c.r0);
            EXPECT_EQ(Last(0x302) & 1, 1u) << "LO1 running";
            EXPECT_EQ(Last(0x702) & 0x04, 0u) << "LO2 running";
        } else {
            EXPECT_TRUE(fake.WritesOf(0x303).empty());
            EXPECT_TRUE(fake.WritesOf(0x700).empty());
            EXPECT_EQ(Last(0x302) & 1, 0u) << "LO1 powered down";
            EXPECT_EQ(Last(0x702) & 0x04, 0x04u) << "LO2 powered down";
        }
        const _SModIFRFParam now = Current();
        EXPECT_EQ(now.nRfFrequency, c.rfNow);
        EXPECT_EQ(now.nIfFrequency, c.ifNow);
        EXPECT_EQ(now.bRfOutput, 9) << "not answered";
        EXPECT_EQ(now.nRfLevel, 9) << "not answered";
        if (c.result != 0) {
            EXPECT_EQ(Shift(), c.shift);
            EXPECT_EQ(fake.Reg(0x800) & 0x04, c.lowIf << 2);
        }
        EXPECT_EQ(fake.Reg(0x500), 44u) << "the level is set in every case";
    }
}

// Re-tuning the synthesizers alone leaves the DAC's IF and the NCO shift where they were.
TEST_F(CRFIFFixture, SetRfFreqRetunesOnlyTheSynthesizers) {
    SetSaw(0);
    ASSERT_EQ(RFIFDvbCTSet(&fake, 1, 474000000, 0, -200, 1), 1);
    Clear();
    ASSERT_EQ(RFIFDvbCTSetRfFreq(&fake, 474600000), 1);
    EXPECT_EQ(Last(0x700), 0x82005u) << "LO2 1695 MHz";
    EXPECT_TRUE(WritesIn(fake, 0x200, 0x21F).empty()) << "DAC untouched";
    EXPECT_EQ(Current().nRfFrequency, 474600000u);
    EXPECT_EQ(Current().nIfFrequency, 70000000u);
    EXPECT_EQ(Shift(), 4000000);
}

// The DAC's filter and PLL for the 70 MHz range. The AD9778 takes the table's VCO range; the AD9778A
// searches its own and keeps the one below the range found, never below 0. Its lock poll reads up to
// four times and waits 25 ms only after a read without lock.
TEST_F(CRFIFFixture, DacPllWriteSequence) {
    struct SCase {
        const char* name;
        uint32_t version;
        std::deque<uint32_t> lockReads; // 0x200 reads of the search (bit 1 = lock)
        uint32_t rangeRead;             // 0x208 after the search
        Writes writes;
        std::vector<uint32_t> sleeps;
    };
    const std::vector<SCase> cases = {
        {"AD9778", 2, {}, 0, {{0x201, 0xC8}, {0x209, 0xD7}, {0x20A, 31}, {0x208, 0xF8}}, {}},
        {"AD9778A, locked at once, range 20 found",
         0,
         {0x02},
         0x53,
         {{0x201, 0xC8}, {0x209, 0xB3}, {0x20A, 15}, {0x208, 0x23}, {0x208, 0xFF}, {0x208, 0x4F}},
         {100, 100}},
        {"AD9778A, lock on the third read, range 0 found",
         5,
         {0, 0, 0x02},
         0x03,
         {{0x201, 0xC8}, {0x209, 0xB3}, {0x20A, 15}, {0x208, 0x23}, {0x208, 0xFF}, {0x208, 0x03}},
         {100, 25, 25, 100}},
        {"AD9778A, never locked",
         0,
         {0, 0, 0, 0},
         0x07,
         {{0x201, 0xC8}, {0x209, 0xB3}, {0x20A, 15}, {0x208, 0x23}, {0x208, 0xFF}, {0x208, 0x03}},
         {100, 25, 25, 25, 25, 100}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake.regs[kDacVersion] = c.version;
        fake.readSequence[kDacControl] = c.lockReads;
        fake.readSequence[0x208] = {c.rangeRead};
        if (c.version == 2)
            fake.readSequence[0x208].clear();
        Clear();
        EXPECT_EQ(RFIFDvbCTSet(&fake, 0, 0, 70000000, -200, 1), 1) << "the DAC lock is not required here";
        EXPECT_EQ(WritesIn(fake, 0x200, 0x21F), c.writes);
        EXPECT_EQ(fake.sleeps, c.sleeps);
    }
}

// The second LO: read the lock first; out of lock, hold the charge pump around a first divider write;
// write the dividers; poll the lock up to ten times, waiting 100 ms only after a read without lock.
TEST_F(CRFIFFixture, SecondLoLockPoll) {
    struct SCase {
        const char* name;
        std::deque<uint32_t> lockReads;
        int result;
        Writes writes;
        size_t sleeps; // of 100 ms
    };
    const std::vector<SCase> cases = {
        {"locked throughout", {1, 1}, 1, {{0x701, 0x5100D}, {0x700, 0x82004}}, 0},
        {"out of lock, locks on the second poll",
         {0, 0, 1},
         1,
         {{0x702, 0xE0},
          {0x702, 0xF0},
          {0x701, 0x5100D},
          {0x700, 0x82004},
          {0x702, 0xE0},
          {0x702, 0xF0},
          {0x701, 0x5100D},
          {0x700, 0x82004}},
         3},
        {"never locks", std::deque<uint32_t>(11, 0), 0, {}, 12},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake.readSequence[kLo2Lock] = c.lockReads;
        Clear();
        EXPECT_EQ(RFIFSetADF4154Pll(&fake, 1694000000), c.result);
        if (!c.writes.empty()) {
            EXPECT_EQ(fake.writes, c.writes);
        }
        EXPECT_EQ(fake.reads.size(), c.lockReads.size());
        EXPECT_EQ(fake.sleeps, std::vector<uint32_t>(c.sleeps, 100));
    }

    fake.failRead.insert(kLo2Lock);
    Clear();
    EXPECT_EQ(RFIFSetADF4154Pll(&fake, 1694000000), 0);
    EXPECT_TRUE(fake.writes.empty()) << "nothing written without knowing the lock";
}

// The first LO's lock poll waits only after a read without lock. Without lock (or when its divider
// cannot be written) the second LO is still programmed, then both are powered down and the tuning fails.
TEST_F(CRFIFFixture, FirstLoLockPollAndFailure) {
    fake.readSequence[kLo1Lock] = {0, 0, 1};
    ASSERT_EQ(RFIFDvbCTSetRfFreq(&fake, 474000000), 1);
    EXPECT_EQ(fake.sleeps, (std::vector<uint32_t>{100, 100}));

    struct SCase {
        const char* name;
        bool neverLocks;
        uint16_t refusedWrite;
        size_t sleeps;
    };
    const std::array<SCase, 2> cases = {
        {{"never locks", true, 0, 10}, {"N divider refused", false, 0x303, 0}}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(RFIFDvbCTSet(&fake, 1, 474000000, 0, -200, 1), 1);
        fake.regs[kLo1Lock] = c.neverLocks ? 0 : 1;
        if (c.refusedWrite != 0)
            fake.failWrite.insert(c.refusedWrite);
        Clear();
        EXPECT_EQ(RFIFDvbCTSet(&fake, 1, 500000000, 0, -200, 1), 0);
        EXPECT_EQ(fake.sleeps, std::vector<uint32_t>(c.sleeps, 100));
        EXPECT_EQ(Last(0x700), 0x84004u) << "LO2 1720 MHz programmed";
        EXPECT_EQ(Last(0x302) & 1, 0u) << "LO1 powered down";
        EXPECT_EQ(Last(0x702) & 0x04, 0x04u) << "LO2 powered down";
        EXPECT_TRUE(WritesIn(fake, 0x200, 0x21F).empty()) << "no DAC IF without the LOs";
        EXPECT_EQ(Current().nRfFrequency, 0u);
        fake.regs[kLo1Lock] = 1;
        fake.failWrite.clear();
    }
}

// The lock report reads the first LO, the second LO and the DAC PLL, and needs all three; in IF mode
// there is no RF to lock.
TEST_F(CRFIFFixture, RfLock) {
    ASSERT_EQ(RFIFDvbCTSet(&fake, 1, 474000000, 0, -200, 1), 1);
    struct SCase {
        uint32_t lo1, lo2, dac;
        int locked;
    };
    const std::array<SCase, 4> cases = {{{1, 1, 0x02, 1}, {0, 1, 0x02, 0}, {1, 0, 0x02, 0}, {1, 1, 0xFD, 0}}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo1 << c.lo2 << c.dac);
        fake.regs[kLo1Lock] = c.lo1;
        fake.regs[kLo2Lock] = c.lo2;
        fake.regs[kDacControl] = c.dac;
        Clear();
        int locked = -1;
        EXPECT_EQ(RFIFDvbCTGetRfLock(&fake, &locked), 1);
        EXPECT_EQ(locked, c.locked);
        EXPECT_EQ(fake.reads, (std::vector<uint16_t>{kLo1Lock, kLo2Lock, kDacControl}));
    }

    fake.failRead.insert(kLo2Lock);
    int locked = -1;
    EXPECT_EQ(RFIFDvbCTGetRfLock(&fake, &locked), 0);

    fake.failRead.clear();
    ASSERT_EQ(RFIFDvbCTSet(&fake, 0, 0, 36000000, -200, 1), 1);
    Clear();
    EXPECT_EQ(RFIFDvbCTGetRfLock(&fake, &locked), 1);
    EXPECT_EQ(locked, 0);
    EXPECT_TRUE(fake.reads.empty());
}

// Output level in 0.1 dB on both board variants: the attenuator word (bits 5-0 steps of 0.5 dB, bit 6
// the 6 dB section) and the level it gives, which is the nearest the board can do when the level lies
// outside its range. The plan itself prints nothing.
TEST_F(CRFIFFixture, OutputLevel) {
    struct SCase {
        int variant;
        int32_t level;
        uint32_t attn;
        int32_t applied;
    };
    const std::array<SCase, 16> cases = {{
        {1, 20, 0x00, 20},
        {1, 0, 0x04, 0},
        {1, -95, 23, -95},
        {1, -200, 44, -200},
        {1, -295, 63, -295},
        {1, -296, 0x40 | 51, -295},
        {1, -350, 0x7E, -350},
        {1, -355, 0x7E, -350}, // below the minimum: the minimum (the attenuator itself reaches -35.5)
        {1, -360, 0x7E, -350},
        {1, -400, 0x7E, -350},
        {1, 24, 0x00, 20}, // above the maximum
        {1, 50, 0x00, 20},
        {0, -200, 74, -200},
        {0, -150, 0x40, -150},
        {0, -500, 58, -500},
        {0, -5, 0x40, -150},
    }};
    for (const SCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "variant " << c.variant << ", level " << c.level);
        fake.regs[0x500] = 0xAA;
        testing::internal::CaptureStderr();
        const int result = RFIFDvbCTSetRfLevel(&fake, c.level, c.variant);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(result, 1);
        EXPECT_EQ(fake.Reg(0x500), c.attn);
        EXPECT_EQ(RFIFDvbCTLevelFor(c.level, c.variant), c.applied);
    }

    Clear();
    EXPECT_EQ(RFIFDvbCTSetRfLevel(&fake, -200, 2), 0);
    EXPECT_TRUE(fake.writes.empty()) << "an unknown variant has no maximum";
}

// Calibration: gains as low byte plus bits 9-8, offsets as magnitude plus sign, other control bits
// kept except bits 6-5. Values that do not fit are refused before any register or EEPROM write.
TEST_F(CRFIFFixture, Calibration) {
    fake.regs[0x20C] = 0xF0;
    fake.regs[0x20E] = 0x7C;
    fake.regs[0x212] = 0x1F;
    const _SModCalParam cal = {1023, 0x155, -1023, 300, 0, 0, 0};
    ASSERT_EQ(RFIFDvbCTSetCal(&fake, &cal), 1);
    EXPECT_EQ(fake.Reg(0x20B), 0xFFu);
    EXPECT_EQ(fake.Reg(0x20C), 0xF3u);
    EXPECT_EQ(fake.Reg(0x20F), 0x55u);
    EXPECT_EQ(fake.Reg(0x210), 0x01u);
    EXPECT_EQ(fake.Reg(0x20D), 0xFFu);
    EXPECT_EQ(fake.Reg(0x20E), 0x9Fu) << "magnitude bits 9-8, sign, bits 4-2 kept";
    EXPECT_EQ(fake.Reg(0x211), 0x2Cu);
    EXPECT_EQ(fake.Reg(0x212), 0x1Du);

    const std::array<_SModCalParam, 5> refused = {{
        {1024, 0, 0, 0, 0, 0, 0},
        {0, 1024, 0, 0, 0, 0, 0},
        {0, 0, 1024, 0, 0, 0, 0},
        {0, 0, 0, -1024, 0, 0, 0},
        {0, 0, 0, 0, 0, -32768, 0},
    }};
    for (const _SModCalParam& bad : refused) {
        SCOPED_TRACE(testing::Message() << bad.nIGain << " " << bad.nQGain << " " << bad.nIOffset << " "
                                        << bad.nQOffset << " " << bad.nIOffset2);
        Clear();
        EXPECT_EQ(RFIFDvbCTSetCal(&fake, &bad), 0);
        EXPECT_EQ(RFIFDvbCTStoreCal(&fake, &bad), 0);
        EXPECT_TRUE(fake.writes.empty());
        EXPECT_EQ(fake.configWrites, 0);
    }

    // The refused record's SAW offset did not take effect either.
    const _SModCalParam badSaw = {2000, 0, 0, 0, 9000000, 0, 0};
    EXPECT_EQ(RFIFDvbCTSetCal(&fake, &badSaw), 0);
    ASSERT_EQ(RFIFDvbCTSetRfFreq(&fake, 474000000), 1);
    EXPECT_EQ(Last(0x303), 1290u);
}
