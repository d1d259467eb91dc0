#include "board/SigQuality.h"
#include "board/DVBSource_Error.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

// QPSK with full scale 1000 on both axes: step 2000, ideal levels +-1000 (then +-3000, ...).
void Qpsk1000(CSigQuality& q, int capacity) {
    q.Init(capacity);
    q.SetConstIQBounds(1000, 1000);
    EXPECT_EQ(q.SetModulationMode(QPSK), 1);
}

// Errors (100, 0) and (0, 100) against ideal points of power 2e6 each: EVM = 100 sqrt(2e4 / 4e6).
TEST(SigQuality, EvmAndSnrOfKnownPoints) {
    CSigQuality q;
    Qpsk1000(q, 2);
    q.Add(1100, 1000);
    q.Add(-1000, -900);
    const double evm = 100 * std::sqrt(20000.0 / 4e6);
    EXPECT_NEAR(q.ComputeEVMperc(), evm, 1e-9);
    EXPECT_NEAR(q.ComputeSNRdb(), 20 * std::log10(92.582 / evm), 1e-9);

    // Points beyond the outermost level are measured against the next level out: 3100 -> 3000.
    q.Add(3100, -3000);
    q.Add(-3000, 2900);
    EXPECT_NEAR(q.ComputeEVMperc(), 100 * std::sqrt(20000.0 / (4 * 9e6)), 1e-9);
}

TEST(SigQuality, FirstPointFillsTheRingAndNewPointsOverwriteTheOldest) {
    CSigQuality q;
    Qpsk1000(q, 200);
    EXPECT_TRUE(q.IsEmpty());
    q.Add(1100, 1000); // error power 1e4 against 2e6, in all 200 slots
    EXPECT_FALSE(q.IsEmpty());
    EXPECT_NEAR(q.ComputeEVMperc(), 100 * std::sqrt(0.005), 1e-9);
    q.Add(1000, -1000); // exact, replaces one copy
    EXPECT_NEAR(q.ComputeEVMperc(), 100 * std::sqrt(199 * 1e4 / (200 * 2e6)), 1e-9);

    CSigQuality small;
    Qpsk1000(small, 2);
    small.Add(1100, 1000);
    small.Add(-1000, 1000);
    small.Add(1000, 1000); // wraps to slot 0: every point is now exact
    EXPECT_EQ(small.ComputeEVMperc(), 0.0);
    EXPECT_TRUE(std::isinf(small.ComputeSNRdb()));
}

TEST(SigQuality, InitRestartsTheRing) {
    CSigQuality q;
    Qpsk1000(q, 3);
    q.Add(1100, 1000);
    q.Init(3); // same size: kept, but empty again
    EXPECT_TRUE(q.IsEmpty());
    q.Add(-1000, 1000);
    EXPECT_EQ(q.ComputeEVMperc(), 0.0) << "the first point after Init replaces every slot";

    q.Init(5);
    q.Add(1000, 1100);
    EXPECT_NEAR(q.ComputeEVMperc(), 100 * std::sqrt(0.005), 1e-9);
}

// Step = 2 x full scale / (levels - 1), truncated; I and Q scaled differently to tell the axes apart. A
// point at the ideal levels 3 step / 2 and -step / 2 measures EVM 0 only with exactly these steps.
struct ModeCase {
    uint32_t modulation;
    int result;
    int iStep, qStep; // for full scales 0x3FFF and 1000
};

TEST(SigQuality, ModulationModeSetsTheLevelSpacing) {
    const ModeCase cases[] = {
        {QPSK, 1, 32766, 2000},  {QAM_16, 1, 10922, 666}, {QAM_32, 1, 6553, 400}, {QAM_64, 1, 4680, 285},
        {QAM_128, 1, 2978, 181}, {QAM_256, 1, 2184, 133}, {6, 0, 16383, 1000},    {PSK_8, 0, 16383, 1000},
    };
    for (const ModeCase& c : cases) {
        SCOPED_TRACE(c.modulation);
        CSigQuality q;
        q.Init(1);
        q.SetConstIQBounds(0x3FFF, 1000);
        EXPECT_EQ(q.SetModulationMode(static_cast<src_modulation>(c.modulation)), c.result);
        q.Add(2 * c.iStep - c.iStep / 2, -c.qStep + c.qStep / 2);
        EXPECT_EQ(q.ComputeEVMperc(), 0.0);
        q.Init(1);
        q.Add(2 * c.iStep - c.iStep / 2 + 1, -c.qStep + c.qStep / 2);
        EXPECT_GT(q.ComputeEVMperc(), 0.0);
    }
}

TEST(SigQuality, DefaultsAreAQpskGridAtFullScale3FFF) {
    CSigQuality q;
    EXPECT_EQ(q.GetFrontendType(), 0);
    q.Init(1);
    q.Add(16383, -16383); // step 0x7FFE: ideal levels +-16383
    EXPECT_EQ(q.ComputeEVMperc(), 0.0);
    q.SetFrontendType(2);
    EXPECT_EQ(q.GetFrontendType(), 2);
}

TEST(SigQuality, ZeroFullScaleOrEmptyRingDoesNotFail) {
    CSigQuality q;
    q.Init(4);
    q.SetConstIQBounds(0, 0);
    q.SetModulationMode(QAM_64);
    q.Add(100, 100);
    EXPECT_FALSE(q.HasGrid());
    EXPECT_TRUE(std::isnan(q.ComputeEVMperc())) << "no grid: not available";
    // A full scale too small for the grid, or a negative one, leaves no grid either.
    for (const auto& [scale, modulation] : {std::pair{7, QAM_256}, std::pair{-0x3FFF, QAM_64}}) {
        q.SetConstIQBounds(scale, scale);
        q.SetModulationMode(modulation);
        EXPECT_FALSE(q.HasGrid()) << scale;
    }
    q.SetConstIQBounds(0x3FFF, 0x3FFF);
    q.SetModulationMode(QAM_64);
    EXPECT_TRUE(q.HasGrid());

    CSigQuality none;
    none.Init(0);
    none.Add(1, 1);
    EXPECT_TRUE(std::isnan(none.ComputeEVMperc()));
}

TEST(DVBSourceError, MessagesByCode) {
    const char* expected[DVBSourceErrorCount] = {
        "No Errors\n",
        "The DVBSource didn`t fucntion correct",
        "Failed to read data from the tuner\n",
        "Failed to write data to the tuner\n",
        "Writing data to the tuner has timed-out\n",
    };
    for (int i = 0; i < DVBSourceErrorCount; i++)
        EXPECT_EQ(std::string(DVBSourceErrorStrings[i]), expected[i]) << i;
}

} // namespace
