/*
 * Wraps POSIX mutexes, clocks, sleeps, signals and file descriptors in plain functions. A mutex
 * handle is the address of a heap-allocated pthread_mutex_t: creating one appends it to a global
 * registry, and destroying one first has to find it there. Handled signals and SysRequestBreak
 * both set the shared QxDriverInterrupt flag, which SysBreakRequested reads and SysClearBreak
 * resets. The file functions work on raw descriptors and leave errno for the caller to examine.
 */
#include "system/SysFunc.h"

#include "system/DriverPort.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <memory>
#include <new>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

// Holds exactly MutexArrayLength slots, with no spare capacity, so each successful create or
// destroy replaces the whole array. It is null while the length is 0.
void** MutexArray = nullptr;
int32_t MutexArrayLength = 0;

namespace {

// Installs a new registry array; the old one is released.
void InstallRegistry(void** array, int32_t length) {
    // Callers copy the slots they keep before this point, since the old array is gone afterwards.
    // Deleting the initial null array does nothing.
    delete[] MutexArray;
    MutexArray = array;
    MutexArrayLength = length;
}

// The failures of a timed lock that are named before the failure line.
struct TimedLockError {
    int code;
    const char* name;
};
constexpr TimedLockError kTimedLockErrors[] = {
    {EPERM, "EPERM"}, {EAGAIN, "EAGAIN"}, {EINVAL, "EINVAL"}, {EDEADLK, "EDEADLK"}, {ETIMEDOUT, "ETIMEDOUT"},
};

} // namespace

void* SysCreateMutex() {
    // The longer registry is built first and installed only when the mutex exists, so a failure leaves
    // the registry as it was.
    std::unique_ptr<void*[]> slots(new (std::nothrow) void*[static_cast<size_t>(MutexArrayLength) + 1]);
    if (!slots) {
        fputs("SysCreateMutex: Error: Memory exhausted", stderr);
        return nullptr;
    }
    pthread_mutexattr_t attr;
    if (pthread_mutexattr_init(&attr) != 0) {
        fputs("SysCreateMutex: Error: failed pthread_mutexattr_init", stderr);
        return nullptr;
    }
    // A recursive mutex lets the thread that holds it lock it again; it must then release it once
    // for each lock.
    if (pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE) != 0) {
        pthread_mutexattr_destroy(&attr);
        fputs("SysCreateMutex: Error: pthread_mutexattr_settype failed", stderr);
        return nullptr;
    }
    // The smart pointer frees the storage on an early return, but the attribute object has to be
    // destroyed by hand on each path.
    std::unique_ptr<pthread_mutex_t> mutex(new (std::nothrow) pthread_mutex_t);
    if (!mutex) {
        pthread_mutexattr_destroy(&attr);
        fputs("SysCreateMutex: Error: Memory exhausted", stderr);
        return nullptr;
    }
    if (pthread_mutex_init(mutex.get(), &attr) != 0) {
        pthread_mutexattr_destroy(&attr);
        fputs("SysCreateMutex: Error: pthread_mutex_init failed", stderr);
        return nullptr;
    }
    if (pthread_mutexattr_destroy(&attr) != 0) {
        pthread_mutex_destroy(mutex.get());
        fputs("SysCreateMutex: Error: failed pthread_mutexattr_destroy", stderr);
        return nullptr;
    }
    // Nothing from here on can fail, so ownership of the mutex and the new array can pass to the
    // registry.
    for (int32_t i = 0; i < MutexArrayLength; i++)
        slots[i] = MutexArray[i];
    void* handle = mutex.release();
    slots[MutexArrayLength] = handle;
    InstallRegistry(slots.release(), MutexArrayLength + 1);
    return handle;
}

int SysAcquireMutex(void* mutex, unsigned int timeoutMs) {
    // pthread_mutex_timedlock takes an absolute deadline on the real-time clock.
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_sec += timeoutMs / 1000;
    deadline.tv_nsec += static_cast<long>(timeoutMs % 1000) * 1000000L;
    // Both nanosecond parts are below one second, so one carry is enough. With 2750 ms and a clock
    // at 10 s 400000000 ns, the sum is 12 s 1150000000 ns, which becomes 13 s 150000000 ns.
    if (deadline.tv_nsec >= 1000000000L) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= 1000000000L;
    }
    const int rc = pthread_mutex_timedlock(static_cast<pthread_mutex_t*>(mutex), &deadline);
    if (rc == 0)
        return 1;
    // The pthread call returns its error code instead of setting errno. A known code prints its
    // name without a newline, so the numeric failure line continues it.
    for (const auto& [code, name] : kTimedLockErrors) {
        if (code == rc)
            fprintf(stderr, "timed lock %s   ", name);
    }
    fprintf(stderr, "SysAcquireMutex: pthread_mutex_timedlock failed(%i)\r\n", rc);
    return 0;
}

int SysReleaseMutex(void* mutex) {
    if (pthread_mutex_unlock(static_cast<pthread_mutex_t*>(mutex)) == EINVAL)
        fputs("SysReleaseMutex: The mutex could not be Released properly.( pthread_mutex_unlock() )", stderr);
    return 1;
}

int SysDestroyMutex(void* mutex) {
    if (MutexArrayLength == 0) {
        fputs("SysDestroyMutex: Warning: No mutexes in array", stderr);
        return 0;
    }
    // The handle is looked up by address first, so one that is not registered is refused without
    // being dereferenced.
    int32_t index = -1;
    for (int32_t i = 0; i < MutexArrayLength; i++) {
        if (MutexArray[i] == mutex) {
            index = i;
            break;
        }
    }
    if (index < 0) {
        fputs("SysDestroyMutex: Warning: Mutex not found", stderr);
        return 0;
    }
    auto* m = static_cast<pthread_mutex_t*>(mutex);
    const int rc = pthread_mutex_destroy(m);
    // A locked mutex stays allocated and registered, so it can be destroyed later, once released.
    if (rc == EBUSY) {
        fputs("SysDestroyMutex: Warning: Mutex is currently locked", stderr);
        return 0;
    }
    if (rc == EINVAL) {
        fputs("SysDestroyMutex: pthread_mutex_destroy: mutex is invalid", stderr);
        return 0;
    }
    delete m;
    // Stays null when the last mutex goes, which returns the registry to its initial empty state.
    void** shorter = nullptr;
    if (MutexArrayLength > 1) {
        shorter = new (std::nothrow) void*[static_cast<size_t>(MutexArrayLength) - 1];
        if (shorter == nullptr) {
            // The mutex is gone; its slot is cleared so the handle can never be found again.
            MutexArray[index] = nullptr;
            fputs("SysDestroyMutex: Error: Memory Exhausted", stderr);
            return 0;
        }
        // j advances only for kept slots: removing index 1 from A, B, C leaves A, C.
        for (int32_t i = 0, j = 0; i < MutexArrayLength; i++) {
            if (i != index)
                shorter[j++] = MutexArray[i];
        }
    }
    InstallRegistry(shorter, MutexArrayLength - 1);
    return 1;
}

uint32_t SysGetTickCount() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const uint64_t ms =
        static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
    // The count wraps after about 49.7 days. Unsigned subtraction still gives the right interval:
    // from 4294967290 to 4 is 10 ms.
    return static_cast<uint32_t>(ms);
}

int SysSleep(unsigned int ms) {
    return QxInterruptibleSleep(ms);
}

// Sleeps to an absolute deadline, so resuming after a signal neither shortens nor lengthens the
// wait, and a break does not end it.
void SysSleepWhole(unsigned int ms) {
    timespec until{};
    clock_gettime(CLOCK_MONOTONIC, &until);
    const uint64_t ns = static_cast<uint64_t>(until.tv_nsec) + uint64_t{ms} * 1000000u;
    until.tv_sec += static_cast<time_t>(ns / 1000000000u);
    until.tv_nsec = static_cast<long>(ns % 1000000000u);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

uint32_t SysGetCurTime() {
    return static_cast<uint32_t>(time(nullptr));
}

uint32_t SysGetCurrentProcessId() {
    return static_cast<uint32_t>(pthread_self());
}

void SysAbort() {
    abort();
}

namespace {

std::atomic<void (*)()> s_breakCallback{nullptr};

// The handler can interrupt code between a failed call and its errno check, hence the save and
// restore. The callback runs in signal context, so it may use only async-signal-safe operations.
void ConsoleBreakHandler(int) {
    const int saved = errno;
    SysRequestBreak();
    if (void (*callback)() = s_breakCallback.load())
        callback();
    errno = saved;
}

} // namespace

void SysSetupConsoleHandlers() {
    struct sigaction action {};
    action.sa_handler = ConsoleBreakHandler;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: a blocked read or write returns EINTR so the loop can see the break. The handler
    // is reset after its first run, so a second signal ends the process.
    action.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);
    // With SIGPIPE ignored, writing to a pipe with no reader fails with EPIPE instead of ending
    // the process.
    signal(SIGPIPE, SIG_IGN);
}

void SysSetConsoleBreakCallback(void (*callback)()) {
    s_breakCallback.store(callback);
}

void SysRequestBreak() {
    QxDriverInterrupt.store(1);
}

bool SysBreakRequested() {
    return QxDriverInterrupt.load() != 0;
}

void SysClearBreak() {
    QxDriverInterrupt.store(0);
}

int SysFileOpenRead(const char* path) {
    return open(path, O_RDONLY | O_LARGEFILE);
}

int SysFileOpenWrite(const char* path) {
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_LARGEFILE, 0666);
}

// Opens without truncating existing contents. O_EXCL ensures created becomes 1 only when this call
// made the file; if another process wins the race, EEXIST sends the loop back to the plain open.
int SysFileOpenWriteKeep(const char* path, int& created) {
    created = 0;
    for (;;) {
        const int fd = open(path, O_WRONLY | O_LARGEFILE);
        if (fd >= 0 || errno != ENOENT)
            return fd;
        // Missing: create it, unless another process made it in the meantime.
        const int made = open(path, O_WRONLY | O_CREAT | O_EXCL | O_LARGEFILE, 0666);
        if (made >= 0) {
            created = 1;
            return made;
        }
        if (errno != EEXIST)
            return -1;
    }
}

// Pipes and devices are left alone and count as success. Truncating does not move the file offset.
int SysFileTruncate(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return -1;
    return S_ISREG(st.st_mode) ? ftruncate(fd, 0) : 0;
}

int SysFileRemove(const char* path) {
    return unlink(path);
}

int SysIsRegularFile(const char* path) {
    struct stat st {};
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) ? 1 : 0;
}

int64_t SysFileRewind(int fd) {
    return lseek(fd, 0, SEEK_SET);
}

// A single read: it may return fewer bytes than asked, 0 at end of file, or -1 with errno.
int SysFileRead(int fd, char* buf, unsigned int n) {
    return static_cast<int>(read(fd, buf, n));
}

int SysFileWrite(int fd, const char* buf, unsigned int n) {
    return static_cast<int>(write(fd, buf, n));
}

int SysFileClose(int fd) {
    return close(fd);
}
