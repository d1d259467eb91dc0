// Hardware waits through the driver seam: the simulated board's own clock moves on at once (or the
// wait sleeps for real when asked), and the board checks that each settling time was long enough.
#include "SimTestSupport.h"

#include "sim/board/SimDriver.h"

#include <chrono>
#include <thread>

namespace {

using SimClockTest = SimFarmTest;
using std::chrono::milliseconds;

// A failed read of the journal marks the test as failed with its error text but does not stop it,
// so the caller carries on with whatever lines were filled in.
std::vector<std::string> Violations(const std::string& node) {
    std::vector<std::string> lines;
    std::string error;
    EXPECT_TRUE(SimNodeViolations(node, lines, error)) << error;
    return lines;
}

// Reads the simulated clock of the open board, which is separate from SimClock::now(). A refused
// handle fails the test and gives back the clock's epoch.
SimClock::time_point BoardTime(int h) {
    SimClock::time_point t{};
    EXPECT_TRUE(SimHandleBoardTime(h, t));
    return t;
}

TEST_F(SimClockTest, WaitsMoveTheBoardClockOnOrSleepForReal) {
    struct Case {
        const char* waits;
        uint32_t ms;
        bool sleeps;
    };
    // The simulated case can ask for a whole minute because it should cost no real time, while the
    // real one is kept at 300 ms to keep the test quick.
    const Case cases[] = {{"board", 60000, false}, {"real", 300, true}};
    for (const Case& c : cases) {
        const std::string path = Add();
        Set(path, {std::string("waits=") + c.waits});
        Node node(path);
        const SimClock::time_point board = BoardTime(node.h);
        const SimClock::time_point real = SimClock::now();
        ASSERT_EQ(DriverPort::HardwareWait(node.h, c.ms), 0) << c.waits;
        const auto slept = SimClock::now() - real;
        // Taken after the real-time reading, so the board's advance may exceed the sleep by a
        // little even when the wait is counted correctly.
        const auto advanced = BoardTime(node.h) - board;
        EXPECT_GE(advanced, milliseconds(c.ms)) << c.waits;
        if (c.sleeps) {
            EXPECT_GE(slept, milliseconds(c.ms)) << c.waits;
            // With 300 ms the margin is 150 ms. A wait both slept and added to the board's clock
            // would advance it by about 600 ms and break the limit of about 450 ms.
            EXPECT_LT(advanced, slept + milliseconds(c.ms) / 2) << c.waits << ": a real wait counts once";
        } else {
            EXPECT_LT(slept, milliseconds(c.ms) / 4) << c.waits << ": no real sleep";
        }
    }
    // Cleared first so that an EBADF left by an earlier call cannot satisfy the check below.
    errno = 0;
    EXPECT_EQ(DriverPort::HardwareWait(QX_SIM_HANDLE_BASE - 1 + (1 << 20), 1), -1);
    EXPECT_EQ(errno, EBADF);
}

// A break ends a wait as a signal ends a driver's sleep, with EINTR: one that came first lets no time
// pass on the board's clock, and one during a real-time wait ends it early.
TEST_F(SimClockTest, ABreakEndsAWaitAndLetsNoBoardTimePass) {
    struct Case {
        const char* waits;
        bool before;
    };
    // A break during a simulated wait is not listed, because that wait returns at once and leaves
    // no interval to interrupt.
    const Case cases[] = {{"board", true}, {"real", true}, {"real", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.waits) + (c.before ? ", break before" : ", break during"));
        const std::string path = Add();
        Set(path, {std::string("waits=") + c.waits});
        Node node(path);
        const SimClock::time_point board = BoardTime(node.h);
        const SimClock::time_point real = SimClock::now();
        if (c.before)
            QxDriverInterrupt.store(1);
        // The thread is started in each case, so the join needs no condition; when the break came
        // first it ends without doing anything.
        std::thread breaker([&c] {
            if (!c.before) {
                std::this_thread::sleep_for(milliseconds(100));
                QxDriverInterrupt.store(1);
            }
        });
        errno = 0;
        const int rc = DriverPort::HardwareWait(node.h, 60000);
        // Copied at once, since the join and the clock readings that follow may change errno.
        const int error = errno;
        breaker.join();
        const auto slept = SimClock::now() - real;
        const auto advanced = BoardTime(node.h) - board;
        // The flag outlives the case. Left set, it would end the next case's wait before its own
        // break was due.
        QxDriverInterrupt.store(0);
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(error, EINTR);
        // Half of the 60000 ms asked for, which leaves a slow machine ample room and still tells
        // an interrupted wait from a full one.
        EXPECT_LT(slept, milliseconds(30000)) << "the wait gave way to the break";
        EXPECT_LT(advanced, slept + milliseconds(1000)) << "the board's clock did not move on by the wait";
    }
}

TEST_F(SimClockTest, ResetPulseShorterThanItsSettlingTimeIsAViolation) {
    constexpr uint32_t kReset = 1u << 29; // word 0 bit 29: front-end reset
    struct Case {
        uint32_t waitMs;
        bool violation;
    };
    // The limit is inclusive: 40 ms is too short, while exactly 100 ms is already enough.
    const Case cases[] = {{0, true}, {40, true}, {100, false}, {250, false}};
    for (const Case& c : cases) {
        // A board of its own for each case keeps the journal down to this one pulse, so the count
        // of one line below is exact.
        const std::string path = Add();
        Node node(path);
        SetWord(node.h, 0, kReset);
        if (c.waitMs > 0) {
            ASSERT_EQ(DriverPort::HardwareWait(node.h, c.waitMs), 0);
        }
        // Clearing the bit ends the pulse. Its length is the board time since the bit was set,
        // which the wait in between has moved on.
        SetWord(node.h, 0, 0);
        EXPECT_EQ(RegStatus(node.h), 0) << c.waitMs << ": the pulse itself is served";
        const std::vector<std::string> lines = Violations(path);
        if (c.violation) {
            ASSERT_EQ(lines.size(), 1u) << c.waitMs;
            EXPECT_NE(lines[0].find("front-end reset pulse (word 0 bit 29) held "), std::string::npos)
                << lines[0];
            EXPECT_NE(lines[0].find("shorter than 100 ms"), std::string::npos) << lines[0];
        } else {
            EXPECT_TRUE(lines.empty()) << c.waitMs << ": " << (lines.empty() ? std::string() : lines.front());
        }
    }
    // The rejected accesses above were journalled; they are taken so the tear-down passes.
    EXPECT_FALSE(m_simFarm.TakeViolations().empty());
}

TEST_F(SimClockTest, ModulatorRegistersNeedTheSettlingTimeAfterAnUpload) {
    struct Case {
        SimFrontEnd frontend;
        uint32_t waitMs;
        bool violation;
    };
    // The three modulator front ends are tried below and at the 1000 ms limit. The board without a
    // front end and the receiver are read with no wait at all and must stay free of violations.
    const Case cases[] = {
        {SimFrontEnd::ModTerr, 0, true},    {SimFrontEnd::ModCable, 500, true},
        {SimFrontEnd::ModSat, 1000, false}, {SimFrontEnd::None, 0, false},
        {SimFrontEnd::RxSat, 0, false},
    };
    for (const Case& c : cases) {
        SimBoardConf conf = TestBoard();
        conf.frontend = c.frontend;
        conf.frontendType = c.frontend == SimFrontEnd::None ? 0 : 1;
        const std::string path = Add(conf);
        const std::string what =
            SimConfValue(conf, "frontend") + " after " + std::to_string(c.waitMs) + " ms";
        Node node(path);
        ASSERT_EQ(Upload(node.h, ImageFile(m_farm, "QXTESTASI_DVB.dv3cfg")), 0) << what;
        if (c.waitMs > 0) {
            ASSERT_EQ(DriverPort::HardwareWait(node.h, c.waitMs), 0);
        }
        // The first register access after the upload, and so the one that is measured against the
        // settling time.
        EXPECT_EQ(Word(node.h, 2), 0u) << what;
        EXPECT_EQ(RegStatus(node.h), 0) << what << ": the access itself is served";
        Word(node.h, 2);
        const std::vector<std::string> lines = Violations(path);
        if (c.violation) {
            // Word 2 was read twice within the settling time, yet one line is expected: the
            // violation is reported once for an upload, not once for an access.
            ASSERT_EQ(lines.size(), 1u) << what << ": one line for the upload";
            EXPECT_NE(lines[0].find("after the FPGA upload; the modulator needs 1000 ms"), std::string::npos)
                << lines[0];
        } else {
            EXPECT_TRUE(lines.empty()) << what << ": " << (lines.empty() ? std::string() : lines.front());
        }
    }
    // The rejected accesses above were journalled; they are taken so the tear-down passes.
    EXPECT_FALSE(m_simFarm.TakeViolations().empty());
}

} // namespace
