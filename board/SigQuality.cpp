/*
 * Measures how far received constellation points lie from the ideal levels of their modulation.
 * Init sizes a ring, Add overwrites its oldest slot, and the compute methods average over the
 * whole ring. Bounds must be set before the modulation, because the level spacing is derived from
 * them only in SetModulationMode.
 */
#include "board/SigQuality.h"

#include <cmath>
#include <limits>

namespace {

// Centre of the decision interval of width step that holds v: +-step/2, +-3 step/2, ... Integer
// division truncates toward zero, so each side rounds away from zero.
int64_t IdealLevel(int64_t v, int64_t step) {
    // With step 10, 7 gives 17 / 10 * 10 - 5 = 5 and 12 gives 15. Zero takes the other branch and
    // gives -5. The step must not be zero.
    if (v > 0)
        return (v + step) / step * step - step / 2;
    return (v - step) / step * step + step / 2;
}

} // namespace

const std::array<int32_t, 6> CSigQuality::Points = {2, 4, 6, 8, 12, 16};

void CSigQuality::Init(int capacity) {
    if (capacity < 0)
        capacity = 0;
    if (!m_pPoints || m_nCapacity != capacity) {
        m_pPoints.reset();
        m_nCapacity = capacity;
        if (capacity > 0)
            m_pPoints = std::make_unique<SPoint[]>(static_cast<size_t>(capacity));
    }
    m_nNext = 0;
    m_bEmpty = true;
}

void CSigQuality::SetConstIQBounds(int I, int Q) {
    m_nIFullScale = I;
    m_nQFullScale = Q;
}

int CSigQuality::SetModulationMode(src_modulation m) {
    if (m >= Points.size()) {
        m_nIStep = m_nIFullScale;
        m_nQStep = m_nQFullScale;
        return 0;
    }
    // Full scale is the outermost level: levels - 1 steps span twice the full scale.
    const int64_t spans = Points[m] - 1;
    // The default full scale 16383 with 16 levels gives 32766 / 15 = 2184.
    m_nIStep = static_cast<int32_t>(2 * int64_t{m_nIFullScale} / spans);
    m_nQStep = static_cast<int32_t>(2 * int64_t{m_nQFullScale} / spans);
    return 1;
}

void CSigQuality::Add(int I, int Q) {
    if (m_nCapacity <= 0)
        return;
    m_pPoints[static_cast<size_t>(m_nNext)] = {I, Q};
    if (m_bEmpty) {
        // Filling every slot keeps old or zero points out of the average until the ring has gone
        // round.
        for (int32_t i = 0; i < m_nCapacity; i++)
            m_pPoints[static_cast<size_t>(i)] = {I, Q};
        m_bEmpty = false;
    }
    m_nNext = m_nNext + 1 == m_nCapacity ? 0 : m_nNext + 1;
}

double CSigQuality::ComputeEVMperc() const {
    // Also prevents a division by zero in IdealLevel.
    if (!HasGrid())
        return std::numeric_limits<double>::quiet_NaN();
    double ideal = 0.0;
    double error = 0.0;
    for (int32_t i = 0; i < m_nCapacity; i++) {
        const SPoint& p = m_pPoints[static_cast<size_t>(i)];
        const int64_t gI = IdealLevel(p.I, m_nIStep);
        const int64_t gQ = IdealLevel(p.Q, m_nQStep);
        const double eI = static_cast<double>(p.I - gI);
        const double eQ = static_cast<double>(p.Q - gQ);
        ideal += static_cast<double>(gI) * static_cast<double>(gI) +
                 static_cast<double>(gQ) * static_cast<double>(gQ);
        error += eI * eI + eQ * eQ;
    }
    const double n = m_nCapacity;
    return 100.0 * std::sqrt((error / n) / (ideal / n));
}

double CSigQuality::ComputeSNRdb() const {
    // An EVM of 9.2582 percent gives 20 dB; zero EVM gives infinity, and NaN passes through.
    return 20.0 * std::log10(92.582 / ComputeEVMperc());
}
