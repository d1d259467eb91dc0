/*
 * Checks the Sys layer against the running system: recursive mutexes and their registry, the tick
 * count and wall clock, sleeps that a break can cut short, and plain file descriptors. The mutex
 * tests share the global MutexArray, and some expect it to be empty at the start, so each test
 * must destroy what it creates. The break request is shared state too and has to be cleared before
 * a later sleep can run its full time. Contention is produced by TryFromOtherThread, and the file
 * tests work in a temporary folder made afresh for each of them.
 */
#include "system/SysFunc.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// Tries the mutex from a second thread and reports what that thread saw.
struct OtherThreadTry {
    // Stays -1 if the worker never gets an answer; SysAcquireMutex is expected to give 1 for a
    // lock taken and 0 for a time-out.
    int result = -1;
    std::string err;
    std::chrono::milliseconds waited{};
};

// A second thread is needed because the mutex is recursive: its owner would get in again at once,
// whatever the time-out. The stderr capture redirects the whole process's stream and allows one
// capture at a time, so callers must not have a capture open.
OtherThreadTry TryFromOtherThread(void* mutex, unsigned int timeoutMs) {
    OtherThreadTry t;
    std::thread worker([&] {
        testing::internal::CaptureStderr();
        const auto start = std::chrono::steady_clock::now();
        t.result = SysAcquireMutex(mutex, timeoutMs);
        t.waited =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        // The lock has to be given back by the thread that took it; otherwise the mutex would stay
        // held after the worker ends and the caller's SysDestroyMutex would be refused.
        if (t.result == 1)
            SysReleaseMutex(mutex);
        t.err = testing::internal::GetCapturedStderr();
    });
    // The worker writes t by reference, so t may be read only after the join.
    worker.join();
    return t;
}

constexpr char kTimedOut[] =
    "timed lock ETIMEDOUT   SysAcquireMutex: pthread_mutex_timedlock failed(110)\r\n";

TEST(SysMutex, RecursiveLockNeedsOneReleasePerLock) {
    void* m = SysCreateMutex();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(SysAcquireMutex(m, 10000), 1);
    // The lock count is now two, so the first release below still leaves the other thread shut out
    // and the second one frees the mutex.
    EXPECT_EQ(SysAcquireMutex(m, 0), 1); // same thread: at once

    EXPECT_EQ(TryFromOtherThread(m, 0).result, 0);
    EXPECT_EQ(SysReleaseMutex(m), 1);
    EXPECT_EQ(TryFromOtherThread(m, 0).result, 0) << "one release must not free a lock taken twice";
    EXPECT_EQ(SysReleaseMutex(m), 1);
    const OtherThreadTry free = TryFromOtherThread(m, 0);
    EXPECT_EQ(free.result, 1);
    EXPECT_EQ(free.err, "");
    EXPECT_EQ(SysDestroyMutex(m), 1);
}

TEST(SysMutex, TimeOutFromAnotherThreadWritesTheExactMessages) {
    void* m = SysCreateMutex();
    ASSERT_EQ(SysAcquireMutex(m, 10000), 1);

    const OtherThreadTry once = TryFromOtherThread(m, 0);
    EXPECT_EQ(once.result, 0);
    EXPECT_EQ(once.err, kTimedOut);

    const OtherThreadTry waiting = TryFromOtherThread(m, 300);
    EXPECT_EQ(waiting.result, 0);
    EXPECT_EQ(waiting.err, kTimedOut);
    // The bound lies 50 ms under the 300 ms asked for, because duration_cast cuts off fractions
    // and the lock's deadline need not run on the steady clock used here.
    EXPECT_GE(waiting.waited.count(), 250) << "the deadline must honour the time-out";

    SysReleaseMutex(m);
    EXPECT_EQ(SysDestroyMutex(m), 1);
}

TEST(SysMutex, DestroyRefusesLockedAndUnknownHandles) {
    // Fails here if an earlier test left a mutex registered, since the first warning below is the
    // one for an empty array.
    ASSERT_EQ(MutexArrayLength, 0);
    int notAMutex = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(SysDestroyMutex(&notAMutex), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "SysDestroyMutex: Warning: No mutexes in array");

    void* m = SysCreateMutex();
    testing::internal::CaptureStderr();
    EXPECT_EQ(SysDestroyMutex(&notAMutex), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "SysDestroyMutex: Warning: Mutex not found");

    ASSERT_EQ(SysAcquireMutex(m, 10000), 1);
    // Destroying is tried from another thread because a trial lock by the owner of a recursive
    // mutex would succeed and not show it as locked.
    std::thread([&] {
        testing::internal::CaptureStderr();
        EXPECT_EQ(SysDestroyMutex(m), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "SysDestroyMutex: Warning: Mutex is currently locked");
    }).join();
    EXPECT_EQ(MutexArrayLength, 1);
    // Still registered and usable.
    EXPECT_EQ(SysAcquireMutex(m, 0), 1);
    // Two releases, one for the lock taken before the thread ran and one for the lock just taken.
    SysReleaseMutex(m);
    SysReleaseMutex(m);
    EXPECT_EQ(SysDestroyMutex(m), 1);
    EXPECT_EQ(MutexArrayLength, 0);
}

TEST(SysMutex, RegistryKeepsCreationOrderAcrossDestroy) {
    void* a = SysCreateMutex();
    void* b = SysCreateMutex();
    void* c = SysCreateMutex();
    ASSERT_EQ(MutexArrayLength, 3);
    EXPECT_EQ(MutexArray[0], a);
    EXPECT_EQ(MutexArray[2], c);
    // Removing the middle entry moves c from index 2 to index 1, so the array stays without holes
    // and in order of creation.
    EXPECT_EQ(SysDestroyMutex(b), 1);
    ASSERT_EQ(MutexArrayLength, 2);
    EXPECT_EQ(MutexArray[0], a);
    EXPECT_EQ(MutexArray[1], c);
    testing::internal::CaptureStderr();
    EXPECT_EQ(SysDestroyMutex(b), 0) << "a destroyed handle is gone from the registry";
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "SysDestroyMutex: Warning: Mutex not found");
    EXPECT_EQ(SysDestroyMutex(a), 1);
    EXPECT_EQ(SysDestroyMutex(c), 1);
    EXPECT_EQ(MutexArrayLength, 0);
}

TEST(SysTime, TickCountAdvancesWithSleepAndWallClockIsNow) {
    const uint32_t before = SysGetTickCount();
    SysSleep(30);
    // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 gives 32.
    const uint32_t elapsed = SysGetTickCount() - before;
    EXPECT_GE(elapsed, 30u);
    const auto now = static_cast<int64_t>(time(nullptr));
    // One second of difference is allowed because the second may change between the two clock
    // reads.
    EXPECT_LE(std::llabs(static_cast<int64_t>(SysGetCurTime()) - now), 1);
}

// A break ends the program's sleep whether it came before the sleep (no time passes) or during it, and
// a sleep after the break was cleared takes its whole time again. A hold time passes whole whatever.
TEST(SysTime, ABreakEndsASleepThatCameBeforeOrDuringIt) {
    using std::chrono::milliseconds;
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "break before the sleep" : "break during the sleep");
        if (before)
            SysRequestBreak();
        std::thread breaker([before] {
            if (!before) {
                std::this_thread::sleep_for(milliseconds(100));
                SysRequestBreak();
            }
        });
        const auto start = std::chrono::steady_clock::now();
        // Cleared first and copied right after the sleep, so that EINTR can come from SysSleep
        // alone and joining the thread can't overwrite it.
        errno = 0;
        const int rc = SysSleep(60000);
        const int error = errno;
        const auto slept = std::chrono::steady_clock::now() - start;
        breaker.join();
        EXPECT_EQ(rc, -1);
        EXPECT_EQ(error, EINTR);
        EXPECT_LT(slept, milliseconds(30000)) << "the sleep gave way to the break";
        if (before) {
            EXPECT_LT(slept, milliseconds(50)) << "a break that came first lets no time pass";
        }
        // The break is still pending here, which is the point: SysSleepWhole must ignore it.
        // SysClearBreak follows only afterwards, so the next round starts without a break.
        const auto held = std::chrono::steady_clock::now();
        SysSleepWhole(40);
        EXPECT_GE(std::chrono::steady_clock::now() - held, milliseconds(40)) << "a hold time passes whole";
        SysClearBreak();
    }
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(SysSleep(40), 0);
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(40));
}

class SysFileTest : public testing::Test {
protected:
    void SetUp() override {
        // A writable array, since mkdtemp replaces the X characters in place.
        char pattern[] = "/tmp/qxsysfile.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Path(const char* name) const { return (dir / name).string(); }

    static std::string ReadAll(const std::string& path) {
        const int fd = SysFileOpenRead(path.c_str());
        std::string data;
        char buf[7]; // small on purpose: several reads
        int n;
        // Ends on 0 at end of file and also on a negative result, so a read error shows up as
        // missing text.
        while ((n = SysFileRead(fd, buf, sizeof buf)) > 0)
            data.append(buf, static_cast<size_t>(n));
        SysFileClose(fd);
        return data;
    }

    std::filesystem::path dir;
};

TEST_F(SysFileTest, OpenWriteTruncatesAnExistingFile) {
    const std::string path = Path("rec.ts");
    int fd = SysFileOpenWrite(path.c_str());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(SysFileWrite(fd, "0123456789", 10), 10);
    SysFileClose(fd);

    // Without truncation the file would read "ABCD456789" after the second write.
    fd = SysFileOpenWrite(path.c_str());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(SysFileWrite(fd, "ABCD", 4), 4);
    SysFileClose(fd);
    EXPECT_EQ(ReadAll(path), "ABCD") << "the old file's tail must not survive a new recording";
}

TEST_F(SysFileTest, NewFileGetsReadWriteBitsLessTheUmask) {
    // The umask belongs to the whole process, so it is put back before any assertion can leave the
    // test. Read and write bits 0666 without 027 leave 0640.
    const mode_t old = umask(027);
    const int fd = SysFileOpenWrite(Path("new.ts").c_str());
    umask(old);
    ASSERT_GE(fd, 0);
    SysFileClose(fd);
    struct stat st {};
    ASSERT_EQ(stat(Path("new.ts").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(SysFileTest, ReadRewindAndFailures) {
    const std::string path = Path("play.ts");
    int fd = SysFileOpenWrite(path.c_str());
    ASSERT_EQ(SysFileWrite(fd, "packet", 6), 6);
    SysFileClose(fd);

    fd = SysFileOpenRead(path.c_str());
    ASSERT_GE(fd, 0);
    char buf[16];
    EXPECT_EQ(SysFileRead(fd, buf, sizeof buf), 6);
    EXPECT_EQ(SysFileRead(fd, buf, sizeof buf), 0) << "end of file";
    EXPECT_EQ(SysFileRewind(fd), 0);
    // Three bytes after the rewind must be the file's first three, which shows that the position
    // really went back to the start.
    EXPECT_EQ(SysFileRead(fd, buf, 3), 3);
    EXPECT_EQ(std::string(buf, 3), "pac");
    EXPECT_LT(SysFileWrite(fd, "x", 1), 0) << "read-only descriptor";
    EXPECT_EQ(SysFileClose(fd), 0);

    EXPECT_LT(SysFileOpenRead(Path("missing.ts").c_str()), 0);
    EXPECT_LT(SysFileOpenWrite(Path("no/such/folder.ts").c_str()), 0);
    // A failed open must not create the parent folder on the way.
    EXPECT_FALSE(std::filesystem::exists(Path("no")));
}

} // namespace
