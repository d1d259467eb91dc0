#include "FrontendTestUtil.h"

#include "modulator/ModDvbTDemo.h"
#include "receiver/AlpsTDHD1Demo.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

// The simulated receiver keeps its frequency and constellation walk in class-wide state, so only one
// test below tunes it and only one reads its constellation.

namespace {

TEST(AlpsTDHD1Demo, InfoDescribesTheTerrestrialReceiver) {
    CAlpsTDHD1Demo rx;
    MarkedBuffer buf;
    ASSERT_EQ(rx.IoCtl(SRC_GET_INFO, buf.data()), 0);
    const auto info = buf.As<src_frontend_info>();
    EXPECT_GT(std::strlen(info.name), 0u);
    EXPECT_LT(std::strlen(info.name), sizeof info.name);
    EXPECT_EQ(info.type, SRC_TYPE_TERRESTRIAL);
    EXPECT_EQ(info.frequency_min, 174000000u);
    EXPECT_EQ(info.frequency_max, 862000000u);
    EXPECT_EQ(info.frequency_stepsize, 166666u);
    EXPECT_EQ(info.frequency_tolerance, 0u);
    EXPECT_EQ(info.symbol_rate_min, 0u);
    EXPECT_EQ(info.symbol_rate_max, 0u);
    EXPECT_EQ(info.i_full_scale, 0x3FFF);
    EXPECT_EQ(info.q_full_scale, 0x3FFF);
    EXPECT_EQ(info.caps, 0u);
    EXPECT_EQ(info.constellation_count, 0u);
    EXPECT_EQ(info.rf_level_min, 0);
    EXPECT_EQ(info.if_frequency_count, 0u);
    EXPECT_EQ(info.frequency_offset_max, 0);
}

TEST(AlpsTDHD1Demo, ScalarAnswers) {
    CAlpsTDHD1Demo rx;
    const ScalarAnswer answers[] = {
        {SRC_READ_STATUS, 4, 15}, // signal, carrier, Viterbi, sync
        {SRC_READ_BER, 4, 0},     {SRC_READ_SIGNAL_STRENGTH, 2, 40000},
        {SRC_READ_SNR, 2, 750},   {SRC_READ_UNCORRECTED_BLOCKS, 4, 0},
    };
    for (const ScalarAnswer& a : answers) {
        SCOPED_TRACE(a.code);
        MarkedBuffer buf;
        ExpectScalarAnswer(rx.IoCtl(a.code, buf.data()), buf, a);
    }
}

TEST(AlpsTDHD1Demo, ResetInitAndStoreSucceedWithoutTouchingTheRecord) {
    CAlpsTDHD1Demo rx;
    for (uint32_t code : {SRC_RESET, SRC_INIT, SRC_STORE_CONFIG}) {
        SCOPED_TRACE(code);
        MarkedBuffer buf;
        EXPECT_EQ(rx.IoCtl(code, buf.data()), 0);
        EXPECT_TRUE(buf.UntouchedFrom(0));
        EXPECT_EQ(rx.IoCtl(code, nullptr), 0);
    }
}

// Words 1 and 9 to 11 keep the caller's values; the rest describe 8 MHz, 7/8, 64-QAM, 8K, 1/32.
void ExpectTunedParameters(uint32_t code, uint32_t frequency) {
    SCOPED_TRACE(code);
    CAlpsTDHD1Demo rx;
    src_frontend_parameters p;
    p.word.fill(0xDEADBEEF);
    ASSERT_EQ(rx.IoCtl(code, &p), 0);
    const std::array<uint32_t, 12> expected = {frequency, 0xDEADBEEF, 0, 7,          7,          3,
                                               2,         0,          0, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF};
    EXPECT_EQ(p.word, expected);
}

TEST(AlpsTDHD1Demo, ReportsTheFrequencyOfTheLastTune) {
    ExpectTunedParameters(SRC_GET_FRONTEND, 500000000);
    ExpectTunedParameters(SRC_LOAD_CONFIG, 500000000);

    // Tuned by one instance, reported by another: the frequency is class-wide.
    src_frontend_parameters tune{};
    tune.word[SRC_PARAM_FREQUENCY] = 474000000;
    tune.word[SRC_PARAM_BANDWIDTH] = BANDWIDTH_7_MHZ;
    EXPECT_EQ(CAlpsTDHD1Demo().IoCtl(SRC_SET_FRONTEND, &tune), 0);
    ExpectTunedParameters(SRC_GET_FRONTEND, 474000000);
    ExpectTunedParameters(SRC_LOAD_CONFIG, 474000000);

    // Storing does not tune.
    tune.word[SRC_PARAM_FREQUENCY] = 602000000;
    EXPECT_EQ(CAlpsTDHD1Demo().IoCtl(SRC_STORE_CONFIG, &tune), 0);
    ExpectTunedParameters(SRC_GET_FRONTEND, 474000000);
}

struct Point {
    int I;
    int Q;
    bool operator==(const Point&) const = default;
};

std::vector<Point> ReadConstellation(CAlpsTDHD1Demo& rx) {
    src_frontend_info info{};
    EXPECT_EQ(rx.IoCtl(SRC_GET_CONSTELLATION, &info), 0);
    EXPECT_EQ(info.constellation_count, 40);
    EXPECT_EQ(info.i_full_scale, 13652);
    EXPECT_EQ(info.q_full_scale, 13652);
    std::vector<Point> points;
    if (info.constellation_points == nullptr)
        return points;
    for (int i = 0; i < info.constellation_count; i++)
        points.push_back({info.constellation_points[i].I, info.constellation_points[i].Q});
    return points;
}

TEST(AlpsTDHD1Demo, ConstellationWalksThe64QamGridWithDriftingNoise) {
    CAlpsTDHD1Demo rx;
    const std::vector<Point> first = ReadConstellation(rx);
    const std::vector<Point> second = ReadConstellation(rx);
    ASSERT_EQ(first.size(), 40u);
    ASSERT_EQ(second.size(), 40u);

    // Grid position (x, y) = (n mod 8, n / 8 mod 8) of the n-th point since start; noise 5 n up to 205.
    EXPECT_EQ(first[0], (Point{-13653, -13653}));
    EXPECT_EQ(first[1], (Point{-9753 + 5, -13653 + 5}));
    EXPECT_EQ(first[8], (Point{-13653 + 40, -9753 + 40})); // x wrapped, y advanced
    EXPECT_EQ(first[39], (Point{13653 + 195, 1953 + 195}));
    // The second call goes on where the first stopped.
    EXPECT_EQ(second[0], (Point{-13653 + 200, 5853 + 200}));
    EXPECT_EQ(second[1], (Point{-9753 + 205, 5853 + 205}));
    EXPECT_EQ(second[2], (Point{-5853 - 200, 5853 - 200}));   // noise restarts at -200 after 205
    EXPECT_EQ(second[24], (Point{-13653 - 90, -13653 - 90})); // n = 64: y wrapped from 7 to 0
    EXPECT_EQ(second[39], (Point{13653 - 15, -9753 - 15}));

    // Every point is a 64-QAM grid point shifted by the same noise on both axes, and the noise rises by 5
    // per point except for its one restart.
    const int levels[] = {-13653, -9753, -5853, -1953, 1953, 5853, 9753, 13653};
    auto offset = [&](int v) {
        for (int l : levels)
            if (std::abs(v - l) <= 205)
                return v - l;
        ADD_FAILURE() << v << " is off the grid";
        return 0;
    };
    std::vector<Point> all = first;
    all.insert(all.end(), second.begin(), second.end());
    int restarts = 0;
    for (size_t n = 0; n < all.size(); n++) {
        SCOPED_TRACE(n);
        const int noise = offset(all[n].I);
        EXPECT_EQ(offset(all[n].Q), noise);
        if (n > 0) {
            const int previous = offset(all[n - 1].I);
            if (previous == 205 && noise == -200)
                restarts++;
            else
                EXPECT_EQ(noise, previous + 5);
        }
    }
    EXPECT_EQ(restarts, 1);
}

TEST(AlpsTDHD1Demo, RegisterDumpIsEmpty) {
    CAlpsTDHD1Demo rx;
    uint8_t values[4] = {1, 2, 3, 4};
    uint16_t addresses[4] = {5, 6, 7, 8};
    src_register_dump dump{.count = 4, .values = values, .addresses = addresses};
    ASSERT_EQ(rx.IoCtl(SRC_DUMP_REGISTERS, &dump), 0);
    EXPECT_EQ(dump.count, 0);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(addresses[0], 5);
}

TEST(AlpsTDHD1Demo, OtherCodesAreNotSupportedAndChangeNothing) {
    CAlpsTDHD1Demo rx;
    for (uint32_t code : {0u, 2u, 16u, 17u, 20u, 21u, 31u, 33u, 34u, 40u, 45u, 4097u, 4098u, 4099u}) {
        SCOPED_TRACE(code);
        MarkedBuffer buf;
        EXPECT_EQ(rx.IoCtl(code, buf.data()), -95);
        EXPECT_TRUE(buf.UntouchedFrom(0));
    }
}

TEST(AlpsTDHD1Demo, RecordCodesRejectANullRecord) {
    CAlpsTDHD1Demo rx;
    for (uint32_t code : {1u, 9u, 10u, 11u, 12u, 13u, 14u, 15u, 36u, 4096u})
        EXPECT_EQ(rx.IoCtl(code, nullptr), SRC_ERR_INVALID) << code;
}

// Codes 2, 17 and 31 are no front end's: both demo front ends refuse them through the base interface.
TEST(DemoFrontEnds, UnassignedCodesReturnNotSupported) {
    std::unique_ptr<CDvbSource> frontEnds[] = {std::make_unique<CModDvbTDemo>(),
                                               std::make_unique<CAlpsTDHD1Demo>()};
    for (auto& fe : frontEnds)
        for (uint32_t code : {2u, 17u, 31u}) {
            MarkedBuffer buf;
            EXPECT_EQ(fe->IoCtl(code, buf.data()), -95) << code;
            EXPECT_EQ(fe->IoCtl(code, nullptr), -95) << code;
            EXPECT_TRUE(buf.UntouchedFrom(0));
        }
}

} // namespace
