/*
 * Draws the constellation points a simulated receiver shows. SimIqIdeal picks a symbol by hashing
 * the point's number, and SimIqPoint adds Gaussian noise sized by SimIqSigma from the shape's mean
 * energy. SimIqPortPoint then rounds and clamps the result, and SSimIqPort hands it out one byte
 * at a time. The free functions keep no state, so equal arguments give equal points; only the
 * port's counter advances.
 */
#include "sim/chips/SimIqModel.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace {

// SplitMix64 step: neighbouring numbers come out unrelated, so consecutive points look random
// without a stored generator state. Point n uses input 4n for its symbol and 4n + 1 and 4n + 2 for
// its noise.
uint64_t Mix(uint64_t x) {
    x += 0x9E3779B97F4A7C15ull;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
    return x ^ (x >> 31);
}

// Uniform in (0, 1), never 0 so that its logarithm is finite.
double Uniform(uint64_t n, uint64_t stream) {
    return (static_cast<double>(Mix(n * 4 + stream) >> 11) + 0.5) / 9007199254740992.0;
}

struct SRing {
    int points;
    double radius; // of the outer ring's
    double phase;  // of the first point, radians
};

// APSK rings, innermost first (ring ratios of the middle code rates).
constexpr std::array<SRing, 2> kApsk16 = {
    {{4, 1.0 / 2.75, std::numbers::pi / 4}, {12, 1.0, std::numbers::pi / 12}}};
constexpr std::array<SRing, 3> kApsk32 = {
    {{4, 1.0 / 5.27, std::numbers::pi / 4}, {12, 2.84 / 5.27, std::numbers::pi / 12}, {16, 1.0, 0.0}}};

// Walks the rings from the inside, taking off each ring's points until the symbol falls within
// one. Symbol 5 of 16-APSK passes the inner 4 and becomes point 1 of the outer ring, at 15 + 30 =
// 45 degrees.
template <size_t N>
std::array<double, 2> RingPoint(const std::array<SRing, N>& rings, uint64_t symbol, double outer) {
    for (const SRing& r : rings) {
        if (symbol < static_cast<uint64_t>(r.points)) {
            const double a = r.phase + 2 * std::numbers::pi * static_cast<double>(symbol) / r.points;
            return {outer * r.radius * std::cos(a), outer * r.radius * std::sin(a)};
        }
        symbol -= static_cast<uint64_t>(r.points);
    }
    // Not reached while callers reduce the symbol modulo the rings' total, 16 or 32.
    return {0, 0};
}

template <size_t N> double RingEnergy(const std::array<SRing, N>& rings, double outer) {
    double sum = 0;
    int count = 0;
    for (const SRing& r : rings) {
        sum += r.points * (outer * r.radius) * (outer * r.radius);
        count += r.points;
    }
    return sum / count;
}

} // namespace

SSimIqShape SimIqShapeOf(SimRfMod mod, SSimIqShape fallback) {
    using S = ESimIqShape;
    static constexpr std::pair<SimRfMod, SSimIqShape> kShapes[] = {
        {SimRfMod::Qpsk, {S::Square, 2}},    {SimRfMod::Qam16, {S::Square, 4}},
        {SimRfMod::Qam32, {S::Square, 6}},   {SimRfMod::Qam64, {S::Square, 8}},
        {SimRfMod::Qam128, {S::Square, 12}}, {SimRfMod::Qam256, {S::Square, 16}},
        {SimRfMod::Psk8, {S::Psk8, 0}},      {SimRfMod::Apsk16, {S::Apsk16, 0}},
        {SimRfMod::Apsk32, {S::Apsk32, 0}},
    };
    for (const auto& [word, shape] : kShapes)
        if (word == mod)
            return shape;
    return fallback;
}

std::array<double, 2> SimIqIdeal(SSimIqShape shape, uint64_t n, double outer) {
    switch (shape.shape) {
    case ESimIqShape::Psk8: {
        const double a = 2 * std::numbers::pi * static_cast<double>(Mix(n * 4) % 8) / 8;
        return {outer * std::cos(a), outer * std::sin(a)};
    }
    case ESimIqShape::Apsk16:
        return RingPoint(kApsk16, Mix(n * 4) % 16, outer);
    case ESimIqShape::Apsk32:
        return RingPoint(kApsk32, Mix(n * 4) % 32, outer);
    case ESimIqShape::Square:
        break;
    }
    const int levels = std::max(2, shape.levels);
    const uint64_t symbol = Mix(n * 4);
    const auto li = static_cast<int>(symbol % static_cast<uint64_t>(levels));
    const auto lq =
        static_cast<int>((symbol / static_cast<uint64_t>(levels)) % static_cast<uint64_t>(levels));
    // Levels lie two steps apart and symmetric about 0: with 4 levels and outer 96 the step is 32,
    // giving -96, -32, 32 and 96. The floor of 2 levels above keeps the divisor from 0.
    const double step = outer / (levels - 1);
    return {(2 * li - (levels - 1)) * step, (2 * lq - (levels - 1)) * step};
}

double SimIqEnergy(SSimIqShape shape, double outer) {
    switch (shape.shape) {
    case ESimIqShape::Psk8:
        return outer * outer;
    case ESimIqShape::Apsk16:
        return RingEnergy(kApsk16, outer);
    case ESimIqShape::Apsk32:
        return RingEnergy(kApsk32, outer);
    case ESimIqShape::Square:
        break;
    }
    // Mean of ((2l - (L - 1)) / (L - 1))^2 over the L levels is (L + 1) / (3 (L - 1)), on each axis.
    const double levels = std::max(2, shape.levels);
    return 2 * outer * outer * (levels + 1) / (3 * (levels - 1));
}

// Half the noise power goes to each axis, hence the 2. Energy 10240 at 20 dB gives sqrt(10240 /
// 200), about 7.2.
double SimIqSigma(SSimIqShape shape, double outer, double snrDb) {
    return std::sqrt(SimIqEnergy(shape, outer) / (2 * std::pow(10.0, snrDb / 10)));
}

std::array<double, 2> SimIqPoint(SSimIqShape shape, uint64_t n, double outer, double snrDb) {
    std::array<double, 2> p = SimIqIdeal(shape, n, outer);
    // Box-Muller: two independent normal values from two uniform ones.
    const double radius = SimIqSigma(shape, outer, snrDb) * std::sqrt(-2 * std::log(Uniform(n, 1)));
    const double angle = 2 * std::numbers::pi * Uniform(n, 2);
    p[0] += radius * std::cos(angle);
    p[1] += radius * std::sin(angle);
    return p;
}

std::array<int, 2> SimIqPortPoint(SSimIqShape shape, uint64_t n, double outer, double snrDb, int lo, int hi) {
    const std::array<double, 2> p = SimIqPoint(shape, n, outer, snrDb);
    return {static_cast<int>(std::clamp<long>(std::lround(p[0]), lo, hi)),
            static_cast<int>(std::clamp<long>(std::lround(p[1]), lo, hi))};
}

uint8_t SSimIqPort::Next(SSimIqShape shape, double outer, double snrDb) {
    if (q) {
        q = false;
        return static_cast<uint8_t>(point[1]);
    }
    const std::array<int, 2> p = SimIqPortPoint(shape, points++, outer, snrDb, -127, 127);
    point = {static_cast<int8_t>(p[0]), static_cast<int8_t>(p[1])};
    q = true;
    return static_cast<uint8_t>(point[0]);
}
