// One simulated board: its life (load, shutdown, vanishing), its lock, the waits of blocked calls and
// the dispatch of driver requests to its parts: the register map and its device windows, the EEPROM,
// the FPGA configuration and the data path. All handles of the node in this process share one board
// object.
#pragma once

#include "common/QxDriverApi.h"
#include "sim/board/SimControlBlock.h"
#include "sim/board/SimDataPath.h"
#include "sim/board/SimFlash.h"
#include "sim/board/SimPidTable.h"
#include "sim/board/SimRegisterMap.h"
#include "sim/board/SimWindow.h"
#include "sim/chips/SimI2cMaster.h"
#include "sim/farm/SimFarm.h"
#include "sim/modulator/SimModulator.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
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
    using Clock = SimClock;
    // Board time a modulator needs after an FPGA upload before its registers may be used.
    static constexpr std::chrono::milliseconds kModulatorSettle{1000};

    // A board from its files (fresh factory state when it has none yet), with the description conf
    // read as version stamp; null with a message when they cannot be read.
    static std::shared_ptr<CSimBoard> Load(const std::string& node, const SimBoardConf& conf,
                                           const SimFileStamp& stamp, std::string& error);
    ~CSimBoard();
    CSimBoard(const CSimBoard&) = delete;
    CSimBoard& operator=(const CSimBoard&) = delete;

    // Takes the description read at an open (version stamp): the input model, the faults and the
    // signal apply from now on; what the board is (its identity) stays as it was loaded. A running board
    // also takes a changed description by itself (see FollowConf).
    void ApplyConf(const SimBoardConf& conf, const SimFileStamp& stamp);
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
    // A settling wait of the program: the board's clock moves on by ms at once, or (with real waits in
    // the description) the call sleeps ms of real time. 0, or -1 with errno (EINTR: a break ended or
    // preceded the wait, and the time did not pass whole).
    int HardwareWait(SSimHandle& handle, uint32_t ms);
    // The board's clock: real time plus the waits it let pass at once.
    Clock::time_point BoardTime();

private:
    CSimBoard(std::string node, const SimBoardConf& conf, const SimFileStamp& stamp,
              const SimBoardState& state);

    using Lock = std::unique_lock<std::mutex>;
    enum class Wait { Done, Signal };

    // The description changes under a running board, as a real board's input does under a running
    // program: every call looks at the description file's stamp at most every kConfCheck and takes a
    // changed description (its identity aside). The board's state (EEPROM, FPGA, registers, chips)
    // stays as the board holds it.
    void FollowConf(Clock::time_point now);
    void TakeConf(const SimBoardConf& conf, const SimFileStamp& stamp, Clock::time_point now);

    // Writes the board's violations into the journal in its node folder (never for a board that is gone).
    class CJournal final : public CSimViolations {
    public:
        explicit CJournal(CSimBoard& board) : m_board(board) {}
        void Violation(const std::string& text) override;

    private:
        CSimBoard& m_board;
    };

    // Appends a line to the modulator's journal (never for a board that is gone).
    void Note(const std::string& text);
    SSimNow Now() const;
    int RegisterTransfer(bool write, uint8_t* data, uint32_t length);
    int Upload(const uint8_t* data, uint32_t length);
    void StopPlay() { m_data->StopPlay(); }
    void StopRecord() { m_data->StopRecord(); }

    // Waits until deadline (at most a slice) without holding the lock; Signal when a signal handler
    // ran in this thread.
    Wait WaitUntil(Lock& lock, Clock::time_point deadline);
    void WakeAll();
    bool SaveState(std::string& error);
    // Maps a fresh I2C master for the FPGA's present configuration.
    void MapI2cMaster();
    // Takes the chips' state into the board's after bus traffic; true when it changed.
    bool CollectChips();

    // Vanishing: Gone looks at the node folder when force is set or a check interval has passed, and
    // at the vanish fault every time. Vanish stops both directions and wakes every blocked call.
    bool Gone(Clock::time_point now, bool force);
    void Vanish();
    // Bytes the vanish fault still lets move; the rest of a transfer after the limit is cut.
    uint64_t MovableBytes(uint64_t want) const;
    // The checks a read (play false) or write makes before it moves data, under the lock: the handle
    // open, the board there, the direction running and taking data, and what the faults let it move
    // (want). False when the call ends there, with its result (a failure, or 0 for nothing to move).
    bool Admit(const SSimHandle& handle, const void* buf, size_t n, bool play, size_t& want, long& result);
    void Moved(uint64_t bytes);

    std::mutex m_lock;
    const std::string m_node;
    const unsigned m_number;
    SimBoardConf m_conf;
    SimFileStamp m_confStamp; // the version of the description m_conf was taken from
    Clock::time_point m_confCheckedAt;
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

    // Board time ahead of real time: the waits let pass at once.
    Clock::duration m_waited{0};
    // Board time of the last accepted upload, while a modulator still settles from it.
    std::optional<Clock::time_point> m_settlingSince;

    CJournal m_journal{*this};
    std::unique_ptr<CSimDataPath> m_data;
    std::unique_ptr<CSimPidTable> m_pids;
    std::unique_ptr<CSimControlBlock> m_control;
    // The register mailbox and the modulator behind it, on boards with a modulator.
    std::unique_ptr<CSimMailbox> m_mailbox;
    bool m_modChanged = false; // the last mailbox transfer changed the state
    // Changed modulator state is saved at most every kModSaveInterval while the board is open, and
    // always when it closes: a save per transfer would make the simulator the slowest part of a run.
    bool m_modDirty = false;
    Clock::time_point m_modSavedAt;
    Clock::time_point m_chipsCollectedAt; // when the chips' state was last compared with the saved one
    static constexpr Clock::duration kModSaveInterval = std::chrono::milliseconds(250);
    // The modulator journal, held open for appending once the first line is written.
    int m_journalFd = -1;
    // Routes register transfers to the windows above. Front-end windows (the register mailbox at
    // 0xA0-0xAF, the I2C masters, the flash window at 0xB0-0xBF) are mapped here when a board has them.
    CSimRegisterMap m_map;
    // The flash of the FPGA images, on the model that has it.
    std::unique_ptr<CSimFlash> m_flash;
    // The I2C bus with the model's chips, for the board's whole life; the FPGA's master over it is made
    // anew at every upload (its windows answer "no device" while the FPGA holds no configuration).
    std::unique_ptr<CSimI2cBus> m_i2c;
    std::unique_ptr<CSimI2cMaster> m_i2cMaster;
    uint8_t m_regStart = 0;
    uint32_t m_eepromAddress = 0;
};
