/*
 * Designs a chain of second-order filter sections from prototype tables and runs samples through
 * it. Setup or SetupBandFilt clears the histories, has szxform fill each section's coefficients,
 * keeps the factor k carried through those calls as the gain, and primes the chain through Filter.
 * Until one of them has run there are no sections and Filter returns its input unchanged.
 */
#include "board/IIRFilter.h"

#include "board/bilinear.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Stops the program when a design argument is out of range, in release builds too.
void Require(bool condition, const char* text) {
    if (condition)
        return;
    std::fprintf(stderr, "IIRFilter: Assertion `%s' failed.\n", text);
    std::abort();
}

const IIRPrototypeRows& Prototype(int type) {
    return type != 0 ? ButterworthData : BesselData;
}

} // namespace

void CIIRFilter::Setup(double fs, double fc, uint32_t nSections, int type, bool highpass, double init) {
    Require(nSections > 0 && nSections <= 5, "NrOfSections > 0 && NrOfSections <= 5");
    NrOfSections = nSections;
    double k = 1.0;
    // All sections share one table row, picked by integer division: 1 section takes row 0, 2 or 3
    // take row 1, 4 or 5 take row 2.
    const auto& [a, b] = Prototype(type)[nSections / 2];
    for (uint32_t i = 0; i < nSections; i++) {
        history[i] = {0.0, 0.0};
        szxform(1, 0, 0, 1, b, 1, fc * a, fs, &k, coefficients[i].data(), highpass);
    }
    gain = k;
    Prime(init);
}

void CIIRFilter::SetupBandFilt(double fs, double fcLow, uint32_t nLow, int typeLow, double fcHigh,
                               uint32_t nHigh, int typeHigh, double init) {
    Require(nLow > 0 && nLow <= 5, "LowpassNrOfSections > 0 && LowpassNrOfSections <= 5");
    Require(nHigh > 0 && nHigh <= 5, "HighpassNrOfSections > 0 && HighpassNrOfSections <= 5");
    // At most 5 + 5 = 10, which is the size of the history and coefficient arrays.
    NrOfSections = nLow + nHigh;
    double k = 1.0;
    for (auto& h : history)
        h = {0.0, 0.0};
    const auto& [aLow, bLow] = Prototype(typeLow)[nLow / 2];
    for (uint32_t i = 0; i < nLow; i++)
        szxform(1, 0, 0, 1, bLow, 1, fcLow * aLow, fs, &k, coefficients[i].data(), 0);
    // The high-pass prototype cut-off is divided by a, not multiplied.
    const auto& [aHigh, bHigh] = Prototype(typeHigh)[nHigh / 2];
    for (uint32_t i = nLow; i < NrOfSections; i++)
        szxform(1, 0, 0, 1, bHigh, 1, fcHigh / aHigh, fs, &k, coefficients[i].data(), 1);
    gain = k;
    Prime(init);
}

void CIIRFilter::Prime(double init) {
    // NaN counts as non-zero.
    if (init == 0.0)
        return;
    // Runs 20 samples per section, so 3 sections take 60; the outputs are dropped and only the
    // histories matter.
    for (uint32_t n = 0; n < 20 * NrOfSections; n++)
        Filter(init);
}

double CIIRFilter::Filter(double x) {
    double out = x * gain;
    for (uint32_t i = 0; i < NrOfSections; i++) {
        const auto& c = coefficients[i];
        auto& h = history[i];
        const double w = out - c[0] * h[0] - c[1] * h[1];
        out = w + c[2] * h[0] + c[3] * h[1];
        // The older value must move before w replaces h[0], or both delays would hold the same
        // sample.
        h[1] = h[0];
        h[0] = w;
    }
    return out;
}
