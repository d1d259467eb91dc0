#include "board/IIRFilter.h"
#include "board/bilinear.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr double kPi = 3.14159265358979323846;

using SetupFn = std::function<void(CIIRFilter&)>;

// Steady-state gain at frequency f: one filter is fed sin, a second cos; once settled their outputs
// are A sin(wn + p) and A cos(wn + p), so A is their hypotenuse at any sample.
double GainAt(const SetupFn& setup, double fs, double f, int samples = 3000) {
    CIIRFilter s, c;
    setup(s);
    setup(c);
    double ys = 0, yc = 0;
    for (int n = 0; n < samples; n++) {
        const double phase = 2 * kPi * f * n / fs;
        ys = s.Filter(std::sin(phase));
        yc = c.Filter(std::cos(phase));
    }
    return std::hypot(ys, yc);
}

// Gain for a constant input (DC) or an alternating one (half the sampling rate).
double EdgeGain(const SetupFn& setup, bool nyquist, int samples = 3000) {
    CIIRFilter f;
    setup(f);
    double y = 0;
    for (int n = 0; n < samples; n++)
        y = f.Filter(nyquist && n % 2 ? -1.0 : 1.0);
    return std::abs(y);
}

std::vector<double> ImpulseResponse(const std::function<double(double)>& filter, int length) {
    std::vector<double> h;
    for (int n = 0; n < length; n++)
        h.push_back(filter(n == 0 ? 1.0 : 0.0));
    return h;
}

// A one-section Butterworth low-pass at a quarter of the sampling rate pre-warps to tan(pi/4) = 1, so the
// bilinear transform of 1 / (s^2 + b s + 1) gives, by hand: gain 1 / (2 + b), denominator 1 + 0 z^-1 +
// (2 - b) / (2 + b) z^-2, numerator 1 + 2 z^-1 + z^-2.
TEST(IIRDesign, QuarterRateButterworthSectionMatchesHandComputation) {
    const double b = 1.414213562;
    double k = 1.0;
    double coef[4];
    szxform(1, 0, 0, 1, b, 1, 1.0, 4.0, &k, coef, 0);
    EXPECT_NEAR(k, 1 / (2 + b), 1e-12);
    EXPECT_NEAR(coef[0], 0.0, 1e-12);
    EXPECT_NEAR(coef[1], (2 - b) / (2 + b), 1e-12);
    EXPECT_NEAR(coef[2], 2.0, 1e-12);
    EXPECT_NEAR(coef[3], 1.0, 1e-12);

    // The same section through Setup: y[n] = g (x[n] + 2 x[n-1] + x[n-2]) - c1 y[n-2].
    CIIRFilter f;
    f.Setup(4.0, 1.0, 1, 1, false, 0);
    const double g = 1 / (2 + b), c1 = (2 - b) / (2 + b);
    const std::vector<double> expected = {g, 2 * g, g - c1 * g, -c1 * 2 * g, -c1 * (g - c1 * g)};
    const auto h = ImpulseResponse([&](double x) { return f.Filter(x); }, 5);
    for (size_t n = 0; n < expected.size(); n++)
        EXPECT_NEAR(h[n], expected[n], 1e-12) << n;
}

// High-pass design: pre-warp with 2 fs / tan and mirrored z^-1 terms.
TEST(IIRDesign, HighPassPrewarpAndBilinear) {
    double a0 = 1, a1 = 3, a2 = 5;
    prewarp(&a0, &a1, &a2, 1.0, 6.0, 1); // theta = pi/6, w = 12 / tan(pi/6) = 12 sqrt(3)
    const double w = 12 * std::sqrt(3.0);
    EXPECT_DOUBLE_EQ(a0, 1.0);
    EXPECT_NEAR(a1, 3 / w, 1e-12);
    EXPECT_NEAR(a2, 5 / (w * w), 1e-12);

    double k = 2.0;
    double coef[4];
    bilinear(1, 2, 3, 4, 5, 6, &k, 0.5, coef, 1); // 4 a2 fs^2 = a2, 2 a1 fs = a1
    // ad = 3 + 2 + 1 = 6, bd = 6 + 5 + 4 = 15.
    EXPECT_NEAR(k, 2.0 * 6 / 15, 1e-12);
    EXPECT_NEAR(coef[0], -(8 - 12) / 15.0, 1e-12);
    EXPECT_NEAR(coef[1], (6 - 5 + 4) / 15.0, 1e-12);
    EXPECT_NEAR(coef[2], -(2 - 6) / 6.0, 1e-12);
    EXPECT_NEAR(coef[3], (3 - 2 + 1) / 6.0, 1e-12);
}

// Each section is 1 / (s^2 + b s + 1) at cut-off fc a, whose gain there is 1 / b (s = j); the bilinear
// transform keeps that gain at the pre-warped frequency, for the high-pass mirror too. So a cascade of N
// sections has gain (1 / b)^N at fc a, which shows the table row, the pair and the section count.
struct PrototypeCase {
    uint32_t sections;
    int type; // non-zero: Butterworth
    double a, b;
};

class IIRPrototype : public testing::TestWithParam<PrototypeCase> {};

TEST_P(IIRPrototype, GainAtScaledCutOffAndInPassBand) {
    const PrototypeCase& p = GetParam();
    const double fs = 10.0, fc = 1.0;
    for (bool highpass : {false, true}) {
        SCOPED_TRACE(highpass ? "high-pass" : "low-pass");
        const SetupFn setup = [&](CIIRFilter& f) { f.Setup(fs, fc, p.sections, p.type, highpass, 0); };
        EXPECT_NEAR(GainAt(setup, fs, fc * p.a), std::pow(1 / p.b, p.sections), 1e-9);
        EXPECT_NEAR(EdgeGain(setup, highpass), 1.0, 1e-9) << "pass-band gain";
        EXPECT_NEAR(EdgeGain(setup, !highpass), 0.0, 1e-9) << "stop-band edge";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, IIRPrototype,
    testing::Values(PrototypeCase{1, 1, 1.0, 1.414213562}, // row 0
                    PrototypeCase{2, 1, 1.0, 1.847759},    // row 1
                    PrototypeCase{3, 1, 1.0, 1.847759},    // row 1 again
                    PrototypeCase{5, 1, 1.0, 1.931852},    // row 2
                    PrototypeCase{1, 0, 1.2736, 1.73205}, PrototypeCase{2, 0, 1.4192, 1.91608},
                    PrototypeCase{3, 0, 1.4192, 1.91608}, PrototypeCase{4, 0, 1.606, 1.95963},
                    PrototypeCase{5, 0, 1.606, 1.95963}),
    [](const testing::TestParamInfo<PrototypeCase>& row) {
        return std::string(row.param.type ? "Butterworth" : "Bessel") + std::to_string(row.param.sections);
    });

// The board smooths its bitrate with four Bessel sections at 0.5 Hz of a 10 Hz rate.
TEST(IIRFilter, BoardConfigurationIsFourBesselSectionsWithUnitDcGain) {
    const SetupFn setup = [](CIIRFilter& f) { f.Setup(10, 0.5, 4, 0, false, 0); };
    EXPECT_NEAR(GainAt(setup, 10, 0.5 * 1.606), std::pow(1 / 1.95963, 4), 1e-9);

    CIIRFilter f;
    setup(f);
    EXPECT_EQ(f.Filter(0), 0.0) << "history starts at zero";
    double y = 0;
    for (int n = 0; n < 500; n++)
        y = f.Filter(6e6);
    EXPECT_NEAR(y, 6e6, 1e-3);
}

TEST(IIRFilter, NonZeroInitStartsSettled) {
    CIIRFilter f;
    f.Setup(10, 0.5, 4, 0, false, 5e6);
    EXPECT_NEAR(f.Filter(5e6), 5e6, 5e6 * 1e-9);

    // Priming is exactly 20 samples per section of init.
    CIIRFilter primed, fresh;
    primed.Setup(10, 0.5, 4, 0, false, 5e6);
    fresh.Setup(10, 0.5, 4, 0, false, 0);
    for (int n = 0; n < 80; n++)
        fresh.Filter(5e6);
    EXPECT_EQ(primed.Filter(4e6), fresh.Filter(4e6));

    // NaN is not zero: it primes, and the filter then carries it.
    f.Setup(10, 0.5, 4, 0, false, std::numeric_limits<double>::quiet_NaN());
    EXPECT_TRUE(std::isnan(f.Filter(1.0)));
}

TEST(IIRFilter, SetupDiscardsPreviousHistory) {
    CIIRFilter f;
    f.SetupBandFilt(10, 2.0, 5, 0, 0.5, 5, 0, 3.0);
    for (int n = 0; n < 10; n++)
        f.Filter(7e6);
    f.Setup(10, 0.5, 2, 1, false, 0);
    EXPECT_EQ(f.Filter(0), 0.0);
    f.Filter(7e6);
    f.SetupBandFilt(10, 2.0, 1, 0, 0.5, 1, 0, 0);
    EXPECT_EQ(f.Filter(0), 0.0);
}

// Two low-pass then three high-pass sections, the high-pass at fcHigh / a: the same as a two-section
// low-pass followed by a three-section high-pass set up at fcHigh / a^2 (Setup multiplies by a).
TEST(IIRFilter, BandFilterIsLowPassThenHighPassCascade) {
    const double fs = 10, fcLow = 2.0, fcHigh = 0.8;
    const double aHigh = 1.4192; // Bessel row 1
    CIIRFilter band, low, high;
    band.SetupBandFilt(fs, fcLow, 2, 1, fcHigh, 3, 0, 0);
    low.Setup(fs, fcLow, 2, 1, false, 0);
    high.Setup(fs, fcHigh / (aHigh * aHigh), 3, 0, true, 0);
    const auto h = ImpulseResponse([&](double x) { return band.Filter(x); }, 60);
    const auto ref = ImpulseResponse([&](double x) { return high.Filter(low.Filter(x)); }, 60);
    for (size_t n = 0; n < h.size(); n++)
        EXPECT_NEAR(h[n], ref[n], 1e-12) << n;

    // Priming covers all five sections: 100 samples.
    CIIRFilter primed, manual;
    primed.SetupBandFilt(fs, fcLow, 2, 1, fcHigh, 3, 0, 2.5);
    manual.SetupBandFilt(fs, fcLow, 2, 1, fcHigh, 3, 0, 0);
    for (int n = 0; n < 100; n++)
        manual.Filter(2.5);
    EXPECT_EQ(primed.Filter(1.0), manual.Filter(1.0));
}

struct BadCount {
    const char* what;
    std::function<void()> call;
    const char* text;
};

TEST(IIRFilterDeathTest, SectionCountOutOfRangeStopsTheProgram) {
    const char* setupText = "NrOfSections > 0 && NrOfSections <= 5";
    const char* lowText = "LowpassNrOfSections > 0 && LowpassNrOfSections <= 5";
    const char* highText = "HighpassNrOfSections > 0 && HighpassNrOfSections <= 5";
    const BadCount cases[] = {
        {"Setup 0", [] { CIIRFilter().Setup(10, 0.5, 0, 0, false, 0); }, setupText},
        {"Setup 6", [] { CIIRFilter().Setup(10, 0.5, 6, 1, false, 0); }, setupText},
        {"low 0", [] { CIIRFilter().SetupBandFilt(10, 1, 0, 0, 2, 1, 0, 0); }, lowText},
        {"low 6", [] { CIIRFilter().SetupBandFilt(10, 1, 6, 0, 2, 1, 0, 0); }, lowText},
        {"high 0", [] { CIIRFilter().SetupBandFilt(10, 1, 1, 0, 2, 0, 0, 0); }, highText},
        {"high 6", [] { CIIRFilter().SetupBandFilt(10, 1, 5, 0, 2, 6, 0, 0); }, highText},
    };
    for (const BadCount& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(c.call(), c.text);
    }
}

} // namespace
