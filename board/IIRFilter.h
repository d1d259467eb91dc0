// Cascade of second-order IIR sections designed from Butterworth or Bessel prototypes; the board
// smooths its measured input bitrate with one.
#pragma once

#include <array>
#include <cstdint>

class CIIRFilter {
public:
    virtual ~CIIRFilter() = default;

    // Low-pass (or high-pass) of nSections identical sections (1 to 5) at cut-off fc, sampling rate fs.
    // type != 0: Butterworth, 0: Bessel. A non-zero init primes the filter so it starts settled there.
    void Setup(double fs, double fc, uint32_t nSections, int type, bool highpass, double init);
    // nLow low-pass sections at fcLow followed by nHigh high-pass sections at fcHigh (1 to 5 each).
    void SetupBandFilt(double fs, double fcLow, uint32_t nLow, int typeLow, double fcHigh, uint32_t nHigh,
                       int typeHigh, double init);
    // Processes one sample.
    double Filter(double x);

private:
    static constexpr uint32_t MaxSections = 10; // 5 low-pass plus 5 high-pass

    void Prime(double init);

    uint32_t NrOfSections = 0;
    std::array<std::array<double, 2>, MaxSections> history{}; // per section: h1, h2
    double gain = 1.0;
    std::array<std::array<double, 4>, MaxSections>
        coefficients{}; // per section: beta1, beta2, alpha1, alpha2
};
