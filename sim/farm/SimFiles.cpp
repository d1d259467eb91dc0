#include "sim/farm/SimFiles.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The PID in a temporary file name NAME.tmp.PID.N; false for any other name.
bool TempFileOwner(const std::string& name, pid_t& pid) {
    const size_t tmp = name.rfind(".tmp.");
    if (tmp == std::string::npos || tmp == 0)
        return false;
    const size_t first = tmp + 5;
    const size_t dot = name.find('.', first);
    if (dot == std::string::npos || dot == first || dot + 1 == name.size() || dot - first > 9)
        return false;
    for (size_t i = first; i < name.size(); i++) {
        if (i != dot && (name[i] < '0' || name[i] > '9'))
            return false;
    }
    pid = static_cast<pid_t>(std::stol(name.substr(first, dot - first)));
    return pid > 0;
}

} // namespace

std::string SimErrorText(int e) {
    char buf[256];
    // The GNU variant returns the text, possibly in a static buffer of its own.
    return strerror_r(e, buf, sizeof buf);
}

namespace {

SimFileStamp StampOf(const struct stat& st) {
    SimFileStamp stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = static_cast<uint64_t>(st.st_size);
    stamp.modifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return stamp;
}

bool ReadOpenFile(const std::string& path, std::string& data, SimFileStamp* stamp, std::string& error,
                  size_t maxSize) {
    data.clear();
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        error = path + ": " + SimErrorText(errno);
        return false;
    }
    struct stat st {};
    if (stamp != nullptr) {
        if (fstat(fd, &st) != 0) {
            error = path + ": " + SimErrorText(errno);
            close(fd);
            return false;
        }
        *stamp = StampOf(st);
    }
    char buf[65536];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = path + ": " + SimErrorText(errno);
            close(fd);
            return false;
        }
        if (n == 0)
            break;
        const size_t room = maxSize - data.size();
        data.append(buf, static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room);
        if (data.size() >= maxSize)
            break;
    }
    close(fd);
    return true;
}

} // namespace

bool SimReadFile(const std::string& path, std::string& data, std::string& error, size_t maxSize) {
    return ReadOpenFile(path, data, nullptr, error, maxSize);
}

bool SimReadFileStamped(const std::string& path, std::string& data, SimFileStamp& stamp, std::string& error,
                        size_t maxSize) {
    return ReadOpenFile(path, data, &stamp, error, maxSize);
}

bool SimFileStampOf(const std::string& path, SimFileStamp& stamp) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        return false;
    stamp = StampOf(st);
    return true;
}

bool SimWriteFileAtomic(const std::string& path, const std::string& data, std::string& error) {
    static std::atomic<unsigned> counter{0};
    const std::string temp =
        path + ".tmp." + std::to_string(getpid()) + "." + std::to_string(counter.fetch_add(1));
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = temp + ": " + SimErrorText(errno);
        return false;
    }
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            error = temp + ": " + SimErrorText(n < 0 ? errno : EIO);
            close(fd);
            unlink(temp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (close(fd) != 0 || rename(temp.c_str(), path.c_str()) != 0) {
        error = path + ": " + SimErrorText(errno);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

int SimRemoveStaleTemps(const std::string& folder) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    int removed = 0;
    while (const dirent* entry = readdir(dir)) {
        pid_t pid = 0;
        if (!TempFileOwner(entry->d_name, pid))
            continue;
        // A process that exists (or that this one may not signal) may still be writing.
        if (kill(pid, 0) == 0 || errno != ESRCH)
            continue;
        if (unlinkat(dirfd(dir), entry->d_name, 0) == 0)
            removed++;
    }
    closedir(dir);
    return removed;
}

bool SimAppendLine(const std::string& path, const std::string& line, std::string& error) {
    const std::string text = line + "\n";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + ": " + SimErrorText(errno);
        return false;
    }
    struct stat before {};
    const bool known = fstat(fd, &before) == 0;
    ssize_t n = -1;
    do {
        n = write(fd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
    const int e = n < 0 ? errno : ENOSPC;
    if (n != static_cast<ssize_t>(text.size())) {
        // Nothing of a line that did not fit stays behind.
        if (n > 0 && known && ftruncate(fd, before.st_size) != 0) {
            // The reader drops a last line without its newline.
        }
        close(fd);
        error = path + ": " + SimErrorText(e);
        return false;
    }
    if (close(fd) != 0) {
        error = path + ": " + SimErrorText(errno);
        return false;
    }
    return true;
}

std::string SimHex(uint64_t v, int digits) {
    char buf[32];
    snprintf(buf, sizeof buf, "0x%0*llx", digits, static_cast<unsigned long long>(v));
    return buf;
}
