// qxboards constellation: a receiver's constellation points by repeated code 32, their MER and EVM, drawn
// as a character density plot or written as an SVG file.
#pragma once

#include "board/QXConstellation.h"

#include <cstdint>
#include <string>
#include <vector>

// What the plot's summary line and the SVG's title say besides the points.
struct SQxbConstellationTitle {
    std::string kind; // "DVB-C receiver"
    uint64_t frequencyHz = 0;
    std::string time; // ISO 8601 UTC
};

constexpr int kQxbPlotColumns = 64;
constexpr int kQxbPlotRows = 32;

// Half the width of the drawn square: the full scale and a quarter more, so that points a little
// outside the outermost level stay in the picture.
double QxbPlotReach(const SQxConstellation& c);
// The summary line: "DVB-C receiver, 658000000 Hz, QAM64: MER 30.5 dB, EVM 2.99 % (1000 points)", or
// "...: MER not available for 8PSK (1000 points)".
std::string QxbConstellationSummary(const SQxConstellation& c, const SQxbConstellationTitle& title);
// The 64 x 32 density plot with its axes and the summary line under it.
std::string QxbDensityPlot(const SQxConstellation& c, const SQxbConstellationTitle& title);
// A self-contained SVG: decision grid, ideal points, one <circle class="point"> per point, title.
std::string QxbConstellationSvg(const SQxConstellation& c, const SQxbConstellationTitle& title);

// The verb: qxboards constellation (--device N | --serial S[/k]) [receiver options] [--points N]
// [--svg FILE] [--timeout S] [--json]. Returns the exit status.
int QxbConstellation(const std::vector<std::string>& args);
