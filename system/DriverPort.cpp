#include "system/DriverPort.h"

#include "sim/board/SimDriver.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <type_traits>
#include <unistd.h>

namespace {

const char kDevFolder[] = "/dev/";

// The real driver: plain POSIX calls on the node.
class CRealDriverPort final : public CDriverPort {
public:
    int Open(const char* path) override { return open(path, O_RDWR); }
    int Close(int handle) override { return close(handle); }
    long Read(int handle, void* buf, size_t n) override { return read(handle, buf, n); }
    long Write(int handle, const void* buf, size_t n) override { return write(handle, buf, n); }
    int Control(int handle, uint32_t request, QxRequestRecord& record) override {
        return ioctl(handle, static_cast<unsigned long>(request), record.data());
    }
    int Poll(int handle, bool forWrite, int timeoutMs) override {
        pollfd p{handle, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0};
        const int rc = poll(&p, 1, timeoutMs);
        return rc < 0 ? -1 : (rc > 0 ? 1 : 0);
    }
    int Lock(int handle, int operation) override { return flock(handle, operation); }
    uint32_t LockHolder(int handle) override { return FlockHolder(handle); }
    int HardwareWait(int, uint32_t ms) override {
        // The program's own sleep: a break ends it.
        return QxInterruptibleSleep(ms);
    }
    bool List(std::vector<std::string>& names) override { return ReadNodeNames(kDevFolder, names); }
};

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// The farm named by the environment, or empty for the real driver.
std::string FarmFolder() {
    const char* farm = getenv(QX_SIM_ENV);
    return farm != nullptr && *farm != '\0' ? WithSlash(farm) : std::string();
}

std::mutex g_portsLock;

// The ports and the handle table are never destroyed: boards still open when the process ends are
// closed by destructors that run after this file's statics would have gone.
CDriverPort& RealPort() {
    static auto* port = new CRealDriverPort;
    return *port;
}

// One simulated port per farm for the life of the process, so that handles stay valid if the
// environment changes between calls (as it does between tests).
CDriverPort& SimPort(const std::string& farm) {
    static auto* ports = new std::map<std::string, std::unique_ptr<CDriverPort>>;
    const std::lock_guard<std::mutex> hold(g_portsLock);
    std::unique_ptr<CDriverPort>& port = (*ports)[farm];
    if (!port)
        port = CreateSimDriverPort(farm);
    return *port;
}

// Simulated handles carry their farm's port; real descriptors are small numbers below the base.
std::map<int, CDriverPort*>& SimHandles() {
    static auto* handles = new std::map<int, CDriverPort*>;
    return *handles;
}

CDriverPort* PortOf(int handle) {
    if (handle >= QX_SIM_HANDLE_BASE) {
        const std::lock_guard<std::mutex> hold(g_portsLock);
        const auto it = SimHandles().find(handle);
        return it != SimHandles().end() ? it->second : nullptr;
    }
    return &RealPort();
}

// Passes a call on to the port behind handle; a handle no port holds fails with EBADF.
template <typename Call> std::invoke_result_t<Call, CDriverPort&> OnPort(int handle, Call call) {
    CDriverPort* port = PortOf(handle);
    if (port == nullptr) {
        errno = EBADF;
        return -1;
    }
    return call(*port);
}

} // namespace

namespace DriverPort {

int Open(const char* path) {
    const std::string farm = FarmFolder();
    if (farm.empty())
        return RealPort().Open(path);
    CDriverPort& port = SimPort(farm);
    const int handle = port.Open(path);
    if (handle >= 0) {
        const std::lock_guard<std::mutex> hold(g_portsLock);
        SimHandles()[handle] = &port;
    }
    return handle;
}

int Close(int handle) {
    return OnPort(handle, [handle](CDriverPort& port) {
        const int rc = port.Close(handle);
        if (handle >= QX_SIM_HANDLE_BASE) {
            const std::lock_guard<std::mutex> hold(g_portsLock);
            SimHandles().erase(handle);
        }
        return rc;
    });
}

long Read(int handle, void* buf, size_t n) {
    return OnPort(handle, [&](CDriverPort& port) { return port.Read(handle, buf, n); });
}

long Write(int handle, const void* buf, size_t n) {
    return OnPort(handle, [&](CDriverPort& port) { return port.Write(handle, buf, n); });
}

int Control(int handle, uint32_t request, QxRequestRecord& record) {
    return OnPort(handle, [&](CDriverPort& port) { return port.Control(handle, request, record); });
}

int Poll(int handle, bool forWrite, int timeoutMs) {
    return OnPort(handle, [&](CDriverPort& port) { return port.Poll(handle, forWrite, timeoutMs); });
}

int Lock(int handle, int operation) {
    return OnPort(handle, [&](CDriverPort& port) { return port.Lock(handle, operation); });
}

uint32_t LockHolder(int handle) {
    CDriverPort* port = PortOf(handle);
    return port != nullptr ? port->LockHolder(handle) : 0;
}

int HardwareWait(int handle, uint32_t ms) {
    return OnPort(handle, [&](CDriverPort& port) { return port.HardwareWait(handle, ms); });
}

std::string NodeFolder() {
    const std::string farm = FarmFolder();
    return farm.empty() ? std::string(kDevFolder) : farm;
}

bool ListNodes(std::vector<std::string>& names) {
    const std::string farm = FarmFolder();
    return farm.empty() ? RealPort().List(names) : SimPort(farm).List(names);
}

std::string ConfigFolder() {
    const std::string farm = FarmFolder();
    return farm.empty() ? std::string(QX_SHARE_FOLDER) : farm;
}

} // namespace DriverPort
