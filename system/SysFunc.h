// Operating-system services: recursive mutexes with a time-out and their registry, the millisecond tick,
// sleep, wall-clock time, owner identifier, abort, console handlers and raw file input/output.
#pragma once

#include <cstdint>

// Every mutex handed out by SysCreateMutex and not yet destroyed, in creation order. The registry has
// no lock of its own: mutexes are created and destroyed by the thread that runs the program.
extern void** MutexArray;
extern int32_t MutexArrayLength;

void* SysCreateMutex();
int SysAcquireMutex(void* mutex, unsigned int timeoutMs);
int SysReleaseMutex(void* mutex);
int SysDestroyMutex(void* mutex);

// Milliseconds from a clock that never goes backwards; wraps after 2^32 ms, so take differences only.
uint32_t SysGetTickCount();
// The program's wait: sleeps ms milliseconds unless a break is requested (SysRequestBreak), before or
// during the sleep. 0 after the whole time; -1 with errno EINTR when a break cut it short, within
// 10 ms of the request.
int SysSleep(unsigned int ms);
// Sleeps ms milliseconds of real time whatever signals or breaks come: only for the hold times the
// hardware needs whole (a reset pulse, the settling after a configuration upload).
void SysSleepWhole(unsigned int ms);
// Wall-clock seconds since 1970-01-01 UTC.
uint32_t SysGetCurTime();
// Identifier of the calling thread; the registry records it as a board's owner.
uint32_t SysGetCurrentProcessId();
[[noreturn]] void SysAbort();
// Installs the console break handler for SIGINT, SIGTERM and SIGHUP: the first signal requests a break
// (see SysBreakRequested) and runs the callback given to SysSetConsoleBreakCallback; a second one ends
// the process at once. SIGPIPE is ignored, so a reader that went away is a failed write (EPIPE). Only
// async-signal-safe work happens in the handler.
void SysSetupConsoleHandlers();
// The routine the break handler runs; it must be async-signal-safe. Null for none.
void SysSetConsoleBreakCallback(void (*callback)());
// A break was requested: waits on the driver give up and report what they moved. The request is
// cleared once the transfer it was meant to stop has ended, so it never outlives it.
void SysRequestBreak();
bool SysBreakRequested();
void SysClearBreak();

int SysFileOpenRead(const char* path);
// Creates the file (0666 less the umask) or truncates an existing one.
int SysFileOpenWrite(const char* path);
// Opens the file for writing without touching what it holds; creates it (0666 less the umask) when it
// does not exist, and then sets created to 1.
int SysFileOpenWriteKeep(const char* path, int& created);
// Cuts a regular file to nothing; other files (pipes, devices) have nothing to cut. 0 on success.
int SysFileTruncate(int fd);
int SysFileRemove(const char* path);
// 1 when the path names a regular file (which can be opened again and rewound), 0 for anything else:
// a pipe, a FIFO, a device, or a path that does not exist.
int SysIsRegularFile(const char* path);
int64_t SysFileRewind(int fd);
int SysFileRead(int fd, char* buf, unsigned int n);
int SysFileWrite(int fd, const char* buf, unsigned int n);
int SysFileClose(int fd);

// The time-out of the device-node, board and register-image locks.
constexpr unsigned int QX_LOCK_TIMEOUT_MS = 10000;

// Holds a mutex from SysCreateMutex for its lifetime when it could be had within the time-out.
class CSysLock {
public:
    CSysLock(void* mutex, unsigned int timeoutMs)
        : m_hMutex(mutex), m_bLocked(mutex != nullptr && SysAcquireMutex(mutex, timeoutMs) == 1) {}
    ~CSysLock() {
        if (m_bLocked)
            SysReleaseMutex(m_hMutex);
    }
    CSysLock(const CSysLock&) = delete;
    CSysLock& operator=(const CSysLock&) = delete;
    bool Locked() const { return m_bLocked; }

private:
    void* m_hMutex;
    bool m_bLocked;
};
