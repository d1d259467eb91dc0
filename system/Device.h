// The program's handle on one board node: open, transport-stream reads and writes, control requests.
#pragma once

#include <cstdint>

class CDevice {
public:
    CDevice() = default;
    CDevice(const CDevice&) = delete;
    CDevice& operator=(const CDevice&) = delete;
    virtual ~CDevice();

    // Opens the node read-write. Always returns 1: a node that does not open prints why and leaves the
    // object closed, so every later call fails.
    int Open(const char* path);
    // Reads exactly len bytes (continuing short reads); 1 when all arrived, else 0 with len unchanged.
    int Read(void* buf, unsigned int& len);
    // Writes exactly len bytes (continuing short writes); 1 when all were accepted, else 0.
    int Write(const void* buf, unsigned int& len);
    // One control request; outLen is the output capacity on entry and the bytes returned after.
    int IoControl(unsigned int request, void* in, unsigned int inLen, void* out, unsigned int& outLen);
    // As IoControl with no input, for a request that a driver may not have: its refusal prints nothing.
    int Query(unsigned int request, void* out, unsigned int& outLen);
    // One read or write call into the driver: the bytes moved, or -1 with errno.
    long ReadSome(void* buf, unsigned int len);
    long WriteSome(const void* buf, unsigned int len);
    // Waits at most timeoutMs for the node to accept a write or to have data: 1 ready, 0 not yet,
    // -1 error or closed.
    int WaitReady(bool forWrite, int timeoutMs);
    // A settling time the hardware needs, through the driver (the simulated driver lets it pass on
    // the board's own clock). A closed node waits in real time. 1 when the whole time passed; 0 when a
    // break was requested before or during the wait, which then ends at once.
    int HardwareWait(uint32_t ms);
    void Close();
    // Claims the node for this process (an exclusive advisory lock, released on Close or when the
    // process ends); 0 when another open holds it.
    int Claim();
    // True when another open of the node holds its claim (the node is opened briefly to look); holder,
    // when given, receives the process that holds it where the system tells it, else 0.
    static bool IsClaimed(const char* path, uint32_t* holder = nullptr);

    bool IsOpen() const { return fd >= 0; }
    // True once the driver said the board is gone (ENODEV): from then on every request, read and write
    // fails at once with ENODEV, reaching the driver no more and printing nothing.
    bool Gone() const { return gone; }

private:
    int Control(unsigned int request, void* in, unsigned int inLen, void* out, unsigned int& outLen,
                bool reportFailure);

    // Notes a board that is gone after a failed call; result is the call's.
    long Note(long result);
    // Runs call under the device mutex, unless the board is known to be gone or the node is closed or the
    // mutex cannot be had: -1 with errno then.
    template <typename Call> long Guarded(Call call);

    int fd = -1;
    void* mutex = nullptr; // serialises this object's calls into the driver
    bool gone = false;
};
