// Constellation points of the simulated receivers: the ideal point of the signal's modulation plus
// Gaussian noise whose power is the constellation's mean energy divided by rf.snr, so the error vector
// of the undecided points is rf.snr dB below the signal. A point is a function of its running number
// alone; each chip counts its points from 0 at power-on, so a run repeats exactly.
#pragma once

#include "sim/farm/SimSignal.h"

#include <array>
#include <cstdint>
#include <string>

enum class ESimIqShape : uint8_t { Square, Psk8, Apsk16, Apsk32 };

struct SSimIqShape {
    ESimIqShape shape = ESimIqShape::Square;
    int levels = 2; // per axis, square constellations only (2 is QPSK)
};

inline SSimIqShape SimIqSquare(int levels) {
    return {ESimIqShape::Square, levels};
}
// The shape of an rf.mod word; fallback for a word without one (8vsb, none).
SSimIqShape SimIqShapeOf(SimRfMod mod, SSimIqShape fallback);

// The ideal point of number n, outermost level (or outer ring) at outer.
std::array<double, 2> SimIqIdeal(SSimIqShape shape, uint64_t n, double outer);
// Mean energy of the ideal points (I^2 + Q^2).
double SimIqEnergy(SSimIqShape shape, double outer);
// Standard deviation of the noise on each axis at snrDb.
double SimIqSigma(SSimIqShape shape, double outer, double snrDb);
// Point n with its noise, before the chip's rounding and clamping.
std::array<double, 2> SimIqPoint(SSimIqShape shape, uint64_t n, double outer, double snrDb);
// The same, rounded to the chip's integer port values and clamped to [lo, hi].
std::array<int, 2> SimIqPortPoint(SSimIqShape shape, uint64_t n, double outer, double snrDb, int lo, int hi);

// A chip's IQ port of signed bytes: each point is two reads, I then Q, within [-127, 127]; the points
// are counted from 0 at power-on.
struct SSimIqPort {
    bool q = false; // the next read gives the Q of point
    std::array<int8_t, 2> point{};
    uint64_t points = 0;

    uint8_t Next(SSimIqShape shape, double outer, double snrDb);
};
