// The drain gauge that paces a play write's waits for room in the play FIFO.
#include "board/QXDrainGauge.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono;

TEST(DrainGauge, SleepsAsLongAsTheOutputNeedsToFreeTheRoom) {
    struct Case {
        const char* what;
        uint32_t firstFill, written, ms, fill, more, expected;
    };
    constexpr uint32_t kMiB = 1u << 20;
    const Case cases[] = {
        {"nothing drained yet: measures again", 3 * kMiB, 0, 2, 3 * kMiB, kMiB, CDrainGauge::kMeasureMs},
        {"270 Mbit/s, a block of room", 3 * kMiB, 0, 2, 3 * kMiB - 67500, kMiB, 32},
        {"what was written counts as drained from", 100000, kMiB, 10, 100000 + kMiB - 50000, 100000, 20},
        {"half of what the FIFO holds lasts less", 70000, 0, 10, 20000, 500000, 2},
        {"a slow output: the longest sleep", 3 * kMiB, 0, 10, 3 * kMiB - 1000, kMiB, CDrainGauge::kLongestMs},
        {"a fast output: at least a millisecond", 2 * kMiB, 0, 1, kMiB, 100, 1},
    };
    for (const Case& c : cases) {
        CDrainGauge gauge;
        const CDrainGauge::Clock::time_point start = CDrainGauge::Clock::now();
        EXPECT_EQ(gauge.WaitFor(start, c.firstFill, c.more), CDrainGauge::kMeasureMs)
            << c.what << ": first look";
        gauge.Wrote(c.written);
        EXPECT_EQ(gauge.WaitFor(start + milliseconds(c.ms), c.fill, c.more), c.expected) << c.what;
    }
}

} // namespace
