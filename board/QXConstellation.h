// Constellation points gathered from a receiver by repeated code 32, and the modulation error ratio and
// error-vector magnitude they measure (the board's own algorithm, over exactly the points gathered).
#pragma once

#include "frontend/DvbSource.h"

#include <chrono>
#include <cstdint>
#include <vector>

class CQXBoard;

struct SQxConstellation {
    std::vector<src_iq_point> points;
    int32_t iFullScale = 0x3FFF;
    int32_t qFullScale = 0x3FFF;
    uint32_t type = SRC_TYPE_SATELLITE; // src_frontend_type
    uint32_t modulation = QPSK;         // src_modulation the receiver reports
    bool measured = false;              // MER and EVM hold a measurement
    double merDb = 0.0;
    double evmPct = 0.0;
};

// The modulation the receiver reports for its points (codes 1 and 15): the QAM word of a cable front end,
// the OFDM word of a terrestrial one (a DVB-T2 one: its data PLP's) and the constellation word of a
// satellite one.
void QxReadConstellationKind(CQXBoard& board, SQxConstellation& c);
// Asks code 32 until count points have come (the last batch cut to fit), a call hands none over, or the
// deadline passes. Each call also feeds the board's own ring of code 33. Returns the points gathered.
size_t QxCollectConstellation(CQXBoard& board, size_t count, SQxConstellation& c,
                              std::chrono::steady_clock::time_point deadline);
// False when the front end handed over nothing, or only the origin (a receiver that does not read its
// chip's IQ port).
bool QxHasPoints(const SQxConstellation& c);
// A square grid of ideal levels to measure against: QPSK and the QAMs. 8PSK and APSK have none.
bool QxConstellationHasGrid(uint32_t modulation);
// MER (dB) and EVM (percent) over every point gathered, as code 33 computes them over its ring; measured
// stays false without points or without a grid.
void QxMeasureConstellation(SQxConstellation& c);
// "QPSK", "QAM16", ... "8PSK", "16APSK", "32APSK"; "unknown" for another value.
const char* QxModulationName(uint32_t modulation);
