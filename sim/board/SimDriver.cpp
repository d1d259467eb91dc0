// The simulated driver's port: opens the board nodes of one farm and routes each handle's requests
// to the board object that all handles of that node in this process share.
#include "sim/board/SimDriver.h"

#include "sim/board/SimBoard.h"
#include "sim/farm/SimFarm.h"
#include "sim/farm/SimFiles.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

struct SOpenBoard {
    std::shared_ptr<CSimBoard> board;
    int handles = 0;
};

struct SHandleEntry {
    std::shared_ptr<SSimHandle> handle;
    const CDriverPort* port = nullptr;
    std::string key;
    std::string folder; // the node folder's canonical path
};

// Process-wide: boards are shared by every port (a node is one board whatever farm string named it)
// and handles come from one counter. A board is known by its folder's canonical path and its
// identity on disk, so a folder removed and made anew under the same name is another board.
struct SRegistry {
    std::mutex lock;
    std::map<std::string, SOpenBoard> boards;
    std::map<int, SHandleEntry> handles;
    int next = QX_SIM_HANDLE_BASE;
    // Problems already written to standard error, under a lock of their own (a board is loaded under
    // the registry's lock).
    std::mutex reportLock;
    std::set<std::string> reported;
};

// Never destroyed: boards still open at exit are closed by destructors that run after statics.
SRegistry& Registry() {
    static auto* registry = new SRegistry;
    return *registry;
}

int Fail(int e) {
    errno = e;
    return -1;
}

// The simulated driver's log, as a kernel driver's: one line on standard error for each distinct
// problem, the first time this process meets it however often the program retries.
void Report(const std::string& text) {
    SRegistry& registry = Registry();
    const std::lock_guard<std::mutex> hold(registry.reportLock);
    if (registry.reported.insert(text).second)
        fprintf(stderr, "qxldvs-sim: %s\n", text.c_str());
}

class CSimDriverPort final : public CDriverPort {
public:
    explicit CSimDriverPort(std::string farm) : m_farm(std::move(farm)) {}

    int Open(const char* path) override {
        std::string node;
        if (path == nullptr || !BoardNode(path, node))
            return Fail(ENOENT);
        // The description is read at every open (an open board also follows it while it runs).
        SimBoardConf conf;
        SimFileStamp stamp;
        std::string error;
        if (!SimNodeLoadConf(node, conf, stamp, error)) {
            Report("cannot open simulated board: " + error);
            return Fail(EIO);
        }
        if (conf.openFail)
            return Fail(EACCES);
        std::error_code ec;
        const std::string folder = fs::canonical(node, ec).string();
        struct stat identity {};
        if (ec || stat(folder.c_str(), &identity) != 0)
            return Fail(ENOENT);
        const std::string key =
            folder + "\n" + std::to_string(identity.st_dev) + ":" + std::to_string(identity.st_ino);

        SRegistry& registry = Registry();
        const std::lock_guard<std::mutex> hold(registry.lock);
        SOpenBoard& open = registry.boards[key];
        if (!open.board) {
            open.board = CSimBoard::Load(folder, conf, stamp, error);
            if (!open.board) {
                registry.boards.erase(key);
                Report("cannot open simulated board: " + error);
                return Fail(EIO);
            }
        } else if (!open.board->Vanished()) {
            open.board->ApplyConf(conf, stamp);
        }
        // A board that is gone has no node to open, whatever is left of its files.
        if (open.board->Vanished()) {
            if (open.handles == 0)
                registry.boards.erase(key);
            return Fail(ENOENT);
        }
        auto handle = std::make_shared<SSimHandle>();
        handle->board = open.board;
        const int number = registry.next++;
        registry.handles[number] = SHandleEntry{handle, this, key, folder};
        open.handles++;
        return number;
    }

    int Close(int number) override {
        SRegistry& registry = Registry();
        const std::lock_guard<std::mutex> hold(registry.lock);
        const auto it = registry.handles.find(number);
        if (it == registry.handles.end() || it->second.port != this)
            return Fail(EBADF);
        const SHandleEntry entry = it->second;
        registry.handles.erase(it);
        entry.handle->board->WakeHandle(*entry.handle);
        if (entry.handle->lockFd >= 0)
            close(entry.handle->lockFd); // releases this open's lock
        entry.handle->lockFd = -1;
        SOpenBoard& open = registry.boards[entry.key];
        if (--open.handles > 0)
            return 0;
        // The last handle: the board powers down and keeps its state in its files. Done under the
        // registry lock so that a concurrent open reads the saved state.
        std::string error;
        const bool saved = open.board->Shutdown(error);
        registry.boards.erase(entry.key);
        return saved ? 0 : Fail(EIO);
    }

    long Read(int number, void* buf, size_t n) override {
        const std::shared_ptr<SSimHandle> handle = Find(number);
        return handle ? handle->board->Read(*handle, buf, n) : Fail(EBADF);
    }

    long Write(int number, const void* buf, size_t n) override {
        const std::shared_ptr<SSimHandle> handle = Find(number);
        return handle ? handle->board->Write(*handle, buf, n) : Fail(EBADF);
    }

    int Control(int number, uint32_t request, QxRequestRecord& record) override {
        const std::shared_ptr<SSimHandle> handle = Find(number);
        return handle ? handle->board->Control(*handle, request, record) : Fail(EBADF);
    }

    int HardwareWait(int number, uint32_t ms) override {
        const std::shared_ptr<SSimHandle> handle = Find(number);
        return handle ? handle->board->HardwareWait(*handle, ms) : Fail(EBADF);
    }

    int Poll(int number, bool forWrite, int timeoutMs) override {
        const std::shared_ptr<SSimHandle> handle = Find(number);
        return handle ? handle->board->Poll(*handle, forWrite, timeoutMs) : Fail(EBADF);
    }

    int Lock(int number, int operation) override {
        const int fd = LockFile(number);
        return fd < 0 ? -1 : flock(fd, operation);
    }

    uint32_t LockHolder(int number) override {
        const int fd = LockFile(number);
        return fd < 0 ? 0 : FlockHolder(fd);
    }

    bool List(std::vector<std::string>& names) override {
        if (ReadNodeNames(m_farm.c_str(), names))
            return true;
        const int e = errno;
        Report("cannot read farm " + FarmName() + " (" + QX_SIM_ENV + "): " + SimErrorText(e));
        errno = e;
        return false;
    }

private:
    // The lock file description of this open of the node (made at its first use), or -1 with errno.
    // Every open has one of its own, so two opens of the node conflict as two opens of a real node do,
    // in one process or in two.
    int LockFile(int number) {
        SRegistry& registry = Registry();
        const std::lock_guard<std::mutex> hold(registry.lock);
        const auto it = registry.handles.find(number);
        if (it == registry.handles.end() || it->second.port != this)
            return Fail(EBADF);
        const std::shared_ptr<SSimHandle>& handle = it->second.handle;
        // Nothing is created in the folder of a board that is gone.
        if (handle->board->Vanished())
            return Fail(ENODEV);
        if (handle->lockFd < 0)
            handle->lockFd = open((it->second.folder + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        return handle->lockFd >= 0 ? handle->lockFd : Fail(EIO);
    }

    // The farm folder as named, without the trailing slash the seam adds.
    std::string FarmName() const {
        const size_t end = m_farm.find_last_not_of('/');
        return end == std::string::npos ? m_farm : m_farm.substr(0, end + 1);
    }

    // True when path names a board of this farm: FARM/qxldvs... holding a description.
    bool BoardNode(const std::string& path, std::string& node) const {
        const fs::path p(path);
        const std::string name = p.filename().string();
        if (name.compare(0, sizeof QX_NODE_PREFIX - 1, QX_NODE_PREFIX) != 0)
            return false;
        std::error_code ec;
        const fs::path parent = p.parent_path().empty() ? fs::path(".") : p.parent_path();
        if (!fs::equivalent(parent, m_farm, ec) || ec)
            return false;
        if (!fs::is_directory(p, ec) || !fs::is_regular_file(p / "board.conf", ec))
            return false;
        node = p.string();
        return true;
    }

    std::shared_ptr<SSimHandle> Find(int number) const {
        SRegistry& registry = Registry();
        const std::lock_guard<std::mutex> hold(registry.lock);
        const auto it = registry.handles.find(number);
        if (it == registry.handles.end() || it->second.port != this)
            return nullptr;
        return it->second.handle;
    }

    const std::string m_farm;
};

} // namespace

bool SimHandleBoardTime(int handle, SimClock::time_point& time) {
    std::shared_ptr<SSimHandle> entry;
    {
        SRegistry& registry = Registry();
        const std::lock_guard<std::mutex> hold(registry.lock);
        const auto it = registry.handles.find(handle);
        if (it == registry.handles.end())
            return false;
        entry = it->second.handle;
    }
    time = entry->board->BoardTime();
    return true;
}

std::unique_ptr<CDriverPort> CreateSimDriverPort(const std::string& farm) {
    return std::make_unique<CSimDriverPort>(farm);
}
