// How fast the output drains the play FIFO, measured from the fill seen at each look and the bytes
// written since the first: a play write that waits for room sleeps about as long as the output needs
// to free it, instead of looking again every few milliseconds.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>

class CDrainGauge {
public:
    using Clock = std::chrono::steady_clock;
    // The sleep of a look that cannot measure yet (the first, or one after nothing drained).
    static constexpr uint32_t kMeasureMs = 2;
    // The longest sleep, so that breaks, transfer hooks and a changed pace are seen this often.
    static constexpr uint32_t kLongestMs = 100;

    // A look at now found fill bytes in the FIFO and wants more bytes of room than it has: the
    // milliseconds to sleep before looking again. Never longer than half the time the output needs to
    // play what the FIFO holds, so that a wrong measurement cannot let the FIFO run dry.
    uint32_t WaitFor(Clock::time_point now, uint32_t fill, uint32_t more) {
        if (!m_started) {
            m_started = true;
            m_since = now;
            m_fill = fill;
            return kMeasureMs;
        }
        const uint64_t before = m_fill + m_written;
        const uint64_t drained = before > fill ? before - fill : 0;
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - m_since).count();
        if (drained == 0 || ns <= 0)
            return kMeasureMs;
        const double nsPerByte = static_cast<double>(ns) / static_cast<double>(drained);
        const double ms = std::min(more * nsPerByte, fill * nsPerByte / 2) / 1e6;
        return static_cast<uint32_t>(std::clamp(std::ceil(ms), 1.0, static_cast<double>(kLongestMs)));
    }
    // Bytes written into the FIFO since the last look.
    void Wrote(uint32_t n) { m_written += n; }

private:
    bool m_started = false;
    Clock::time_point m_since;
    uint64_t m_fill = 0;
    uint64_t m_written = 0;
};
