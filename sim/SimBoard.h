// One simulated board: its FPGA register space, EEPROM, FPGA configuration and transport-stream data
// path, answering driver requests as the hardware would. All handles of the node in this process
// share one board object.
#pragma once

#include "common/QxDriverApi.h"
#include "sim/SimFarm.h"
#include "sim/SimStream.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CSimBoard;

// One open handle on a board. Closing it wakes the calls blocked on it.
struct SSimHandle {
    std::shared_ptr<CSimBoard> board;
    std::atomic<bool> closed{false};
    int lockFd = -1; // this open's advisory lock on the node (a lock file in the node's folder)
};

class CSimBoard {
public:
    using Clock = std::chrono::steady_clock;

    // A board from its files (fresh factory state when it has none yet); null with a message when
    // they cannot be read.
    static std::shared_ptr<CSimBoard> Load(const std::string& node, const SimBoardConf& conf,
                                           std::string& error);
    ~CSimBoard();
    CSimBoard(const CSimBoard&) = delete;
    CSimBoard& operator=(const CSimBoard&) = delete;

    // Takes the description read at an open: the input model and the faults apply from now on.
    void ApplyConf(const SimBoardConf& conf);
    // The last handle closed: stops both directions and saves the state (not for a board that is gone).
    // False when saving failed.
    bool Shutdown(std::string& error);
    // True when the board is gone: its node folder was removed or replaced, or the vanish fault struck.
    // A board that is gone stays gone for the life of this object.
    bool Vanished();
    // Wakes the calls blocked on handle (it is being closed).
    void WakeHandle(SSimHandle& handle);

    int Control(SSimHandle& handle, uint32_t request, QxRequestRecord& record);
    long Read(SSimHandle& handle, void* buf, size_t n);
    long Write(SSimHandle& handle, const void* buf, size_t n);
    int Poll(SSimHandle& handle, bool forWrite, int timeoutMs);

private:
    CSimBoard(std::string node, const SimBoardConf& conf, const SimBoardState& state);

    using Lock = std::unique_lock<std::mutex>;
    enum class Wait { Done, Signal };

    // Register space.
    void ReadBlock(Clock::time_point now, uint8_t* block);
    void WriteControlBytes(Clock::time_point now, uint32_t address, const uint8_t* data, uint32_t length);
    void UpdateCounters(Clock::time_point now);
    uint32_t Word7() const;
    int RegisterWrite(const uint8_t* data, uint32_t length);
    int RegisterRead(uint8_t* data, uint32_t length);
    int Upload(const uint8_t* data, uint32_t length);

    // Play path.
    bool OutputUnpaced() const;
    uint32_t OutputRate() const;
    bool OutputMoving() const;
    void Drain(Clock::time_point now);
    void Reanchor(Clock::time_point now);
    Clock::time_point RoomAt(Clock::time_point now, uint64_t bytes) const;
    void StopPlay();

    // Record path.
    bool InputUnpaced() const;
    uint32_t InputRate() const;
    bool HasSignal() const;
    bool RecordSignal() const;
    uint64_t Arrived(Clock::time_point now) const;
    Clock::time_point ArrivalAt(uint64_t position) const;
    void StopRecord();
    void LoadStream();

    // Waits until deadline (at most a slice) without holding the lock; Signal when a signal handler
    // ran in this thread.
    Wait WaitUntil(Lock& lock, Clock::time_point deadline);
    void WakeAll();
    bool SaveState(std::string& error);

    // Vanishing: Gone looks at the node folder when force is set or a check interval has passed, and
    // at the vanish fault every time. Vanish stops both directions and wakes every blocked call.
    bool Gone(Clock::time_point now, bool force);
    void Vanish();
    // Bytes the vanish fault still lets move; the rest of a transfer after the limit is cut.
    uint64_t MovableBytes(uint64_t want) const;
    void Moved(uint64_t bytes);

    std::mutex m_lock;
    const std::string m_node;
    const unsigned m_number;
    SimBoardConf m_conf;
    SimBoardState m_state;
    std::vector<int> m_waiters; // wake-up channels of the threads blocked on this board

    // The node folder as loaded (held open, with its device and inode), so a folder removed or made
    // anew under the same name is noticed.
    int m_folderFd = -1;
    uint64_t m_folderDevice = 0;
    uint64_t m_folderInode = 0;
    Clock::time_point m_folderCheckedAt;
    bool m_vanished = false;
    uint64_t m_moved = 0; // bytes of recordings and plays moved since the board was loaded

    // Register access.
    uint8_t m_regStart = 0;
    uint8_t m_regStatus = 0; // bit 2: last read failed, bit 3: last write failed
    std::vector<uint32_t> m_pids;
    size_t m_pidRead = 0;
    Clock::time_point m_countersAt;
    double m_syncCount = 0;
    double m_errorCount = 0;

    uint32_t m_eepromAddress = 0;

    // Play: the FIFO holds a count of bytes; the output drains it from an anchor in time.
    bool m_playing = false;
    uint64_t m_playGeneration = 0;
    uint64_t m_fifoFill = 0;
    uint64_t m_drainedSincePlay = 0;
    Clock::time_point m_drainAnchor;
    uint64_t m_drainedSinceAnchor = 0;
    int m_outputFd = -1;

    // Record: the input arrives from the start of the recording; the position is what was consumed.
    bool m_recording = false;
    uint64_t m_recordGeneration = 0;
    Clock::time_point m_recordStart;
    uint32_t m_recordRate = 0; // pace of the running recording
    bool m_recordUnpaced = false;
    uint64_t m_position = 0;
    std::shared_ptr<const CSimInputStream> m_stream;    // of the current description
    std::shared_ptr<const CSimInputStream> m_recStream; // of the running recording
    std::string m_streamKey;                            // what m_stream was made from
    bool m_streamFailed = false;                        // the input file could not be read
};
