// The satellite plan of the RF/IF up-converter on the fake register interface: the LO and its filter
// around the band split, the DAC's mirrored IF, the clamped level and the calibration of each band.
#include "ModTestSupport.h"
#include "modulator/RFIFDvbS2Ctrl.h"

#include <gtest/gtest.h>

#include <array>

namespace {

constexpr uint16_t kCommon = 0x800;
constexpr uint16_t kAdfR0 = 0x700;
constexpr uint16_t kAttenuator = 0x500;
constexpr uint16_t kDacIOffset = 0x20D;
constexpr uint16_t kDacQOffset = 0x211;

TEST(RFIFDvbS2Test, LoFilterIfAndCalibrationAroundTheBandSplit) {
    struct Case {
        uint32_t f;
        uint64_t lo;
        uint32_t r0;
        uint32_t filterBit;
        int32_t dacIf;
        uint32_t iOffset; // default calibration: 150/50 up to 1549999999 Hz, 60/40 above
        uint32_t qOffset;
    };
    const std::array<Case, 6> cases = {{
        {950000000, 1050000000, 0x5000A, 0, -100000000, 150, 50},
        {1000000000, 1100000000, 0x54008, 0, -100000000, 150, 50},
        {1549999999, 1650000000, 0x7E00C, 0, -100000001, 150, 50},
        {1550000000, 1650000000, 0x7E00C, 0, -100000000, 60, 40},
        {1550000001, 1650000000, 0x7E00C, 2, -99999999, 60, 40},
        {2150000000, 2250000000, 0xAD001, 2, -100000000, 60, 40},
    }};
    for (const Case& c : cases) {
        CModTestInterface iface;
        ASSERT_EQ(RFIFDvbS2Init(&iface), 1);
        EXPECT_EQ(RFIFDvbS2LoFrequency(c.f), c.lo) << c.f;
        ASSERT_EQ(RFIFDvbS2Set(&iface, 1, c.f, 0, -450), 1) << c.f;
        EXPECT_EQ(iface.Reg(kAdfR0), c.r0) << std::hex << c.f;
        EXPECT_EQ(iface.Reg(kCommon) & 2, c.filterBit) << c.f;
        int32_t ifFreq = 0;
        RFIFGetIFFreq(&iface, &ifFreq);
        EXPECT_EQ(ifFreq, c.dacIf) << c.f;
        EXPECT_EQ(iface.Reg(kDacIOffset), c.iOffset) << c.f;
        EXPECT_EQ(iface.Reg(kDacQOffset), c.qOffset) << c.f;
        _SModIFRFParam got{};
        RFIFDvbS2Get(&iface, &got);
        EXPECT_EQ(got.nRfFrequency, c.f);
    }
}

TEST(RFIFDvbS2Test, LevelIsClampedToTheBoardsMaximum) {
    struct Case {
        int32_t level;
        uint32_t attenuator; // bit 6: 6 dB section out, bits 5-0: 0.5 dB steps
        int32_t applied;
    };
    const std::array<Case, 5> cases = {{
        {-20, 0x40, -100},  // -2.0 dBm: above the -10.0 dBm maximum, set to it (not wrapped)
        {-100, 0x40, -100}, // the maximum
        {-415, 0x7F, -415}, // 31.5 dB down: the last level without the pad
        {-450, 58, -450},   // the 6 dB pad takes part
        {-500, 58, -450},   // below the range: its end (the attenuator itself reaches -47.5)
    }};
    for (const Case& c : cases) {
        CModTestInterface iface;
        RFIFDvbS2SetRfLevel(&iface, c.level);
        EXPECT_EQ(iface.Reg(kAttenuator), c.attenuator) << c.level;
        EXPECT_EQ(RFIFDvbS2LevelFor(c.level), c.applied) << c.level;
    }
}

TEST(RFIFDvbS2Test, IfModeForcesTheLevelAndDropsTheLo) {
    CModTestInterface iface;
    ASSERT_EQ(RFIFDvbS2Init(&iface), 1);
    ASSERT_EQ(RFIFDvbS2Set(&iface, 0, 0, 100000000, -20), 1);
    EXPECT_EQ(iface.Reg(kAttenuator), 58u) << "-45.0 dBm whatever the record says";
    int locked = 1;
    ASSERT_EQ(RFIFDvbS2GetRfLock(&iface, &locked), 1);
    EXPECT_EQ(locked, 0) << "no RF frequency in IF mode";
    // An IF outside the satellite ranges fails.
    EXPECT_EQ(RFIFDvbS2Set(&iface, 0, 0, 70000000, -450), 0);
}

TEST(RFIFDvbS2Test, LockIsTheLoAlone) {
    CModTestInterface iface;
    ASSERT_EQ(RFIFDvbS2Set(&iface, 1, 1000000000, 0, -450), 1);
    iface.regs[0x309] = 0; // no first LO on this board: its lock is not read
    iface.ClearLogs();
    int locked = 0;
    ASSERT_EQ(RFIFDvbS2GetRfLock(&iface, &locked), 1);
    EXPECT_EQ(locked, 1);
    ASSERT_EQ(iface.reads.size(), 1u);
    EXPECT_EQ(iface.reads[0].first, 0x704);
}

} // namespace
