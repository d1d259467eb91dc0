// What a board's RF/IF output can produce: the RF frequencies its frequency plan tunes and the output
// levels its attenuator sets. Each plan gives its own; the modulators publish them in their information
// record (code 1), refuse an RF frequency outside them before touching the hardware, and treat a stored
// RF/IF record outside them as invalid.
#pragma once

#include <cstdint>

struct SRFIFLimits {
    uint32_t nFrequencyMin; // Hz, inclusive
    uint32_t nFrequencyMax; // Hz, inclusive
    int32_t nLevelMin;      // 0.1 dBm, inclusive
    int32_t nLevelMax;      // 0.1 dBm, inclusive
};

constexpr bool RFIFFrequencyFits(const SRFIFLimits& limits, uint32_t frequency) {
    return frequency >= limits.nFrequencyMin && frequency <= limits.nFrequencyMax;
}

constexpr bool RFIFLevelFits(const SRFIFLimits& limits, int32_t level) {
    return level >= limits.nLevelMin && level <= limits.nLevelMax;
}

// The nearest level the board sets: a level outside its range becomes the range's end, so what is set,
// stored and reported always lies inside the range the board publishes.
constexpr int32_t RFIFLevelWithin(const SRFIFLimits& limits, int32_t level) {
    return level < limits.nLevelMin ? limits.nLevelMin
                                    : (level > limits.nLevelMax ? limits.nLevelMax : level);
}
