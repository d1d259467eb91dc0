#include "system/Device.h"

#include "system/DriverPort.h"
#include "system/SysFunc.h"

#include <cerrno>
#include <cstdio>
#include <sys/file.h>

CDevice::~CDevice() {
    Close();
}

int CDevice::Open(const char* path) {
    if (mutex == nullptr)
        mutex = SysCreateMutex();
    gone = false;
    fd = DriverPort::Open(path);
    if (fd < 0) {
        const int error = errno; // kept for the caller's explanation
        fd = -1;
        printf("Couldn't open device, check rights of device (%s)\n\n\r", path);
        errno = error;
    }
    return 1;
}

namespace {

// Runs call under the device mutex: -1 with errno when the node is closed or the mutex cannot be had.
template <typename Call> long WithNode(int fd, void* mutex, Call call) {
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    const CSysLock lock(mutex, QX_LOCK_TIMEOUT_MS);
    if (!lock.Locked()) {
        errno = ETIMEDOUT;
        return -1;
    }
    return call();
}

// Moves exactly len bytes with step(done) (one read or write call from offset done), continuing short
// transfers; 1 when all moved (len then holds the count), 0 when a call returned 0 or an error.
template <typename Step> long Exactly(unsigned int& len, Step step) {
    unsigned int done = 0;
    while (done < len) {
        const long n = step(done);
        if (n <= 0)
            return 0;
        done += static_cast<unsigned int>(n);
    }
    len = done;
    return 1;
}

} // namespace

long CDevice::Note(long result) {
    if (result < 0 && errno == ENODEV)
        gone = true;
    return result;
}

template <typename Call> long CDevice::Guarded(Call call) {
    if (gone) {
        errno = ENODEV;
        return -1;
    }
    return WithNode(fd, mutex, call);
}

int CDevice::Read(void* buf, unsigned int& len) {
    auto* p = static_cast<char*>(buf);
    return Guarded([&] {
               return Exactly(
                   len, [&](unsigned int done) { return Note(DriverPort::Read(fd, p + done, len - done)); });
           }) > 0
               ? 1
               : 0;
}

int CDevice::Write(const void* buf, unsigned int& len) {
    const auto* p = static_cast<const char*>(buf);
    return Guarded([&] {
               return Exactly(
                   len, [&](unsigned int done) { return Note(DriverPort::Write(fd, p + done, len - done)); });
           }) > 0
               ? 1
               : 0;
}

long CDevice::ReadSome(void* buf, unsigned int len) {
    return Guarded([&] { return Note(DriverPort::Read(fd, buf, len)); });
}

long CDevice::WriteSome(const void* buf, unsigned int len) {
    return Guarded([&] { return Note(DriverPort::Write(fd, buf, len)); });
}

int CDevice::IoControl(unsigned int request, void* in, unsigned int inLen, void* out, unsigned int& outLen) {
    return Control(request, in, inLen, out, outLen, true);
}

int CDevice::Query(unsigned int request, void* out, unsigned int& outLen) {
    return Control(request, nullptr, 0, out, outLen, false);
}

int CDevice::Control(unsigned int request, void* in, unsigned int inLen, void* out, unsigned int& outLen,
                     bool reportFailure) {
    // Closed, or the mutex could not be had: no request is made and nothing is printed.
    if (fd < 0)
        return 0;
    // A board known to be gone is not asked again; its failure was reported when it was found.
    if (gone) {
        errno = ENODEV;
        return 0;
    }
    const CSysLock lock(mutex, QX_LOCK_TIMEOUT_MS);
    if (!lock.Locked())
        return 0;
    QxRequestRecord record = QxPackRequest({in, inLen, out, outLen});
    if (Note(DriverPort::Control(fd, request, record)) < 0) {
        if (reportFailure)
            printf("ioctl error\n");
        return 0;
    }
    outLen = QxRequestOutLen(record);
    return 1;
}

int CDevice::WaitReady(bool forWrite, int timeoutMs) {
    // No lock: a wait must not keep other threads from the node.
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    if (gone) {
        errno = ENODEV;
        return -1;
    }
    return static_cast<int>(Note(DriverPort::Poll(fd, forWrite, timeoutMs)));
}

int CDevice::HardwareWait(uint32_t ms) {
    // No lock: a wait must not keep other threads from the node. A break that came first lets no time
    // pass, not even on a simulated board's clock. A node that is not open still gets its time.
    if (SysBreakRequested())
        return 0;
    if (fd >= 0) {
        if (DriverPort::HardwareWait(fd, ms) == 0)
            return 1;
        if (errno == EINTR)
            return 0;
    }
    return SysSleep(ms) == 0 ? 1 : 0;
}

int CDevice::Claim() {
    if (fd < 0)
        return 0;
    return DriverPort::Lock(fd, LOCK_EX | LOCK_NB) == 0 ? 1 : 0;
}

bool CDevice::IsClaimed(const char* path, uint32_t* holder) {
    if (holder != nullptr)
        *holder = 0;
    const int probe = DriverPort::Open(path);
    if (probe < 0)
        return false;
    const bool claimed = DriverPort::Lock(probe, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    if (claimed && holder != nullptr)
        *holder = DriverPort::LockHolder(probe);
    DriverPort::Close(probe);
    return claimed;
}

void CDevice::Close() {
    if (fd >= 0) {
        DriverPort::Close(fd);
        fd = -1;
    }
    // The mutex of a failed open goes too, so no handle is left behind in the registry.
    if (mutex != nullptr) {
        SysDestroyMutex(mutex);
        mutex = nullptr;
    }
}
