// The driver port: the interface behind the driver seam, shared by the program's seam (system/) and the
// simulated driver (sim/), with the listing both backends use, the interrupt a console break sets and the
// sleep that gives way to it.
#pragma once

#include "common/QxDriverApi.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <vector>

// The entries of folder whose names begin with the node prefix, in the order the folder yields them;
// false with errno when the folder cannot be read. Both backends list their nodes this way.
inline bool ReadNodeNames(const char* folder, std::vector<std::string>& names) {
    names.clear();
    DIR* dir = opendir(folder);
    if (dir == nullptr)
        return false;
    while (const dirent* entry = readdir(dir)) {
        if (strncmp(entry->d_name, QX_NODE_PREFIX, sizeof QX_NODE_PREFIX - 1) == 0)
            names.emplace_back(entry->d_name);
    }
    closedir(dir);
    return true;
}

// The process that holds a flock(2) lock on the file open as fd, as the kernel's lock table lists it
// ("1: FLOCK  ADVISORY  WRITE 538 fe:00:10962082 0 EOF": pid, device and inode); 0 when no holder is
// listed or the table cannot be read. A process outside this one's view is listed as 0 too.
inline uint32_t FlockHolder(int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0)
        return 0;
    FILE* table = fopen("/proc/locks", "re");
    if (table == nullptr)
        return 0;
    uint32_t holder = 0;
    char line[256];
    while (holder == 0 && fgets(line, sizeof line, table) != nullptr) {
        char type[16];
        char kind[16];
        char access[16];
        unsigned pid = 0;
        unsigned devMajor = 0;
        unsigned devMinor = 0;
        unsigned long long inode = 0;
        // A waiter's line has "->" before the type, so it never reads as seven fields.
        if (sscanf(line, "%*d: %15s %15s %15s %u %x:%x:%llu", type, kind, access, &pid, &devMajor, &devMinor,
                   &inode) == 7 &&
            strcmp(type, "FLOCK") == 0 && devMajor == major(st.st_dev) && devMinor == minor(st.st_dev) &&
            inode == static_cast<unsigned long long>(st.st_ino))
            holder = pid;
    }
    fclose(table);
    return holder;
}

// One backend of the seam. Results follow the POSIX calls they stand for: -1 with errno on failure.
class CDriverPort {
public:
    virtual ~CDriverPort() = default;
    // Opens a node read-write (blocking); a handle >= 0, or -1.
    virtual int Open(const char* path) = 0;
    virtual int Close(int handle) = 0;
    virtual long Read(int handle, void* buf, size_t n) = 0;
    virtual long Write(int handle, const void* buf, size_t n) = 0;
    // One control request with its record; 0 on success, -1 on failure.
    virtual int Control(int handle, uint32_t request, QxRequestRecord& record) = 0;
    // Waits at most timeoutMs for the node to accept a write (forWrite) or to have data to read:
    // 1 ready, 0 timed out, -1 error.
    virtual int Poll(int handle, bool forWrite, int timeoutMs) = 0;
    // An advisory lock on the node, as flock(2) takes them (LOCK_EX, LOCK_SH, LOCK_UN, with LOCK_NB):
    // held by this open of the node, released when it is closed or its process ends.
    virtual int Lock(int handle, int operation) = 0;
    // The process that holds the lock on the node, when the system tells it; 0 when unknown or free.
    virtual uint32_t LockHolder(int handle) = 0;
    // A settling time the hardware needs (after a reset pulse or an upload): the real port sleeps ms;
    // the simulated one moves the board's own clock on by ms. 0, or -1 with errno.
    virtual int HardwareWait(int handle, uint32_t ms) = 0;
    // Names of the entries of the port's node folder that begin with "qxldvs", in the order the folder
    // yields them; false with errno when the folder cannot be read.
    virtual bool List(std::vector<std::string>& names) = 0;
};

// Set (from a signal handler) when the user asks the running transfer to stop: blocked calls of the
// simulated driver then return EINTR, as a real driver's interruptible wait does on the signal itself.
inline std::atomic<int> QxDriverInterrupt{0};
static_assert(std::atomic<int>::is_always_lock_free);

// Slices of an interruptible sleep: a break set without a signal in this thread (or just before the
// sleep began) is seen within one slice.
constexpr uint32_t kQxSleepSliceMs = 10;

// Nanoseconds of the monotonic clock.
inline uint64_t QxMonotonicNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000u + static_cast<uint64_t>(now.tv_nsec);
}

// Sleeps ms milliseconds unless a break is asked for: 0 after the whole time, -1 with errno EINTR as
// soon as the break is seen, also when it came before the sleep (then no time passes). Every wait of
// the program and of the simulated driver's real-time waits sleeps through this.
inline int QxInterruptibleSleep(uint32_t ms) {
    const uint64_t endNs = QxMonotonicNs() + uint64_t{ms} * 1000000u;
    for (;;) {
        if (QxDriverInterrupt.load() != 0) {
            errno = EINTR;
            return -1;
        }
        const uint64_t nowNs = QxMonotonicNs();
        if (nowNs >= endNs)
            return 0;
        // A signal ends the slice early (EINTR); the loop then looks at the break again.
        const uint64_t untilNs =
            nowNs + std::min<uint64_t>(endNs - nowNs, uint64_t{kQxSleepSliceMs} * 1000000u);
        const timespec until{static_cast<time_t>(untilNs / 1000000000u),
                             static_cast<long>(untilNs % 1000000000u)};
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr);
    }
}
