#include "system/Device.h"

#include "system/DriverPort.h"
#include "system/SysFunc.h"

#include <cerrno>
#include <cstdio>

namespace {

constexpr unsigned int kLockTimeoutMs = 10000;

// Holds the device mutex for one call into the driver.
class CDeviceLock {
public:
    explicit CDeviceLock(void* mutex)
        : m(mutex), locked(mutex != nullptr && SysAcquireMutex(mutex, kLockTimeoutMs) == 1) {}
    ~CDeviceLock() {
        if (locked)
            SysReleaseMutex(m);
    }
    CDeviceLock(const CDeviceLock&) = delete;
    CDeviceLock& operator=(const CDeviceLock&) = delete;
    bool Locked() const { return locked; }

private:
    void* m;
    bool locked;
};

} // namespace

CDevice::~CDevice() {
    Close();
}

int CDevice::Open(const char* path) {
    if (mutex == nullptr)
        mutex = SysCreateMutex();
    fd = DriverPort::Open(path);
    if (fd < 0) {
        fd = -1;
        printf("Couldn't open device, check rights of device (%s)\n\n\r", path);
    }
    return 1;
}

int CDevice::Read(void* buf, unsigned int& len) {
    if (fd < 0)
        return 0;
    const CDeviceLock lock(mutex);
    if (!lock.Locked())
        return 0;
    auto* p = static_cast<char*>(buf);
    unsigned int done = 0;
    while (done < len) {
        const long n = DriverPort::Read(fd, p + done, len - done);
        if (n <= 0)
            return 0;
        done += static_cast<unsigned int>(n);
    }
    len = done;
    return 1;
}

int CDevice::Write(const void* buf, unsigned int& len) {
    if (fd < 0)
        return 0;
    const CDeviceLock lock(mutex);
    if (!lock.Locked())
        return 0;
    const auto* p = static_cast<const char*>(buf);
    unsigned int done = 0;
    while (done < len) {
        const long n = DriverPort::Write(fd, p + done, len - done);
        if (n <= 0)
            return 0;
        done += static_cast<unsigned int>(n);
    }
    len = done;
    return 1;
}

long CDevice::ReadSome(void* buf, unsigned int len) {
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    const CDeviceLock lock(mutex);
    if (!lock.Locked()) {
        errno = ETIMEDOUT;
        return -1;
    }
    return DriverPort::Read(fd, buf, len);
}

long CDevice::WriteSome(const void* buf, unsigned int len) {
    if (fd < 0) {
        errno = EBADF;
        return -1;
    }
    const CDeviceLock lock(mutex);
    if (!lock.Locked()) {
        errno = ETIMEDOUT;
        return -1;
    }
    return DriverPort::Write(fd, buf, len);
}

int CDevice::IoControl(unsigned int request, void* in, unsigned int inLen, void* out, unsigned int& outLen) {
    if (fd < 0)
        return 0;
    const CDeviceLock lock(mutex);
    if (!lock.Locked())
        return 0;
    QxRequestRecord record = QxPackRequest({in, inLen, out, outLen});
    if (DriverPort::Control(fd, request, record) < 0) {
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
    return DriverPort::Poll(fd, forWrite, timeoutMs);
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
