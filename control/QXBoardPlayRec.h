// The application's handle on one board: opens it through the board manager, loads the FPGA
// configuration a direction needs, programs the play and record control words and runs the play and
// record loops. The base of the modulator and receiver controllers.
#pragma once

#include "board/QXDeviceRecords.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

class CQXBoard;

// Transport-stream interface format.
enum _EIOMode : int {
    IO_MODE_DVB = 0,
    IO_MODE_SMPTE = 1,
    IO_MODE_RAW = 2,
};
enum _EIOSel : int {};
enum _EIOSpiMode : int {};
// Packet size: 0 = 188 bytes, 2 = 204 bytes, 1 = a third format.
enum _ETSPSize : int {
    TSP_188 = 0,
    TSP_THIRD = 1,
    TSP_204 = 2,
};

// What the last play loop did: the bytes that left the board, the passes through the file it finished,
// and how long it ran from the start of the output to its stop. ran is false when no loop started.
struct SPlayTotals {
    bool ran = false;
    uint64_t bytes = 0;
    uint32_t loops = 0;
    uint32_t durationMs = 0;
};

class CQXBoardPlayRec {
public:
    enum _EProgFpgaMode : int {
        PROG_AUTO = 0, // play configuration when the board can play, else record
        PROG_PLAY = 1,
        PROG_RECORD = 2,
    };

    // Called about once a second while a loop runs (also while one transfer waits), with the bytes that
    // left the board (play) or arrived from it (record), the milliseconds since the loop started, and
    // the milliseconds since that count last moved.
    using ProgressFn = std::function<void(uint64_t bytes, uint32_t elapsedMs, uint32_t stalledMs)>;
    // Called with each block of a recording once it is in the file: the bytes as written, not a copy.
    using BlockFn = std::function<void(const uint8_t* data, uint32_t length)>;

    CQXBoardPlayRec() = default;
    CQXBoardPlayRec(const CQXBoardPlayRec&) = delete;
    CQXBoardPlayRec& operator=(const CQXBoardPlayRec&) = delete;
    virtual ~CQXBoardPlayRec();

    int BoardOpen(_SBoardOpenParams& params, int keepFpga);
    // 0 when the open could not give a modulator board its own FPGA image (the board's error text says
    // why): nothing may then be sent to the modulator. 1 otherwise.
    int FpgaInPlace() const { return m_bFpgaInPlace; }
    int BoardClose();
    CQXBoard* GetCurBoard() const { return m_pBoard; }
    int ProgFpga(_EProgFpgaMode mode, _EIOMode io);
    // A settling wait of ms milliseconds, taken as the board's hardware wait: real time on hardware, the
    // board's own clock on a simulated board. Without a board it sleeps. 1 when the whole time passed;
    // 0 when a break ended it or came before it.
    int SettleWait(uint32_t ms);

    virtual int InitPlay(unsigned nFileBitrate, int bRemux, unsigned nOutBitrate, _EIOSel sel, _EIOMode io,
                         _EIOSpiMode spi, _ETSPSize tsp, int bPlayBit13, int bPlayBit15, uint8_t nWord4);
    virtual int _InitPlay(unsigned nFileBitrate, int bRemux, unsigned nOutBitrate, _EIOSel sel, _EIOMode io,
                          _EIOSpiMode spi, _ETSPSize tsp, int bPlayBit13, int bPlayBit15, uint8_t nWord4);
    virtual int InitRec(_EIOMode io, _EIOSel sel, int bRecBit4, int bPlayBit2, int bPlayBit3, int bRecBit8,
                        _EIOSpiMode spi);
    virtual int _InitRec(_EIOMode io, _EIOSel sel, int bRecBit4, int bPlayBit2, int bPlayBit3, int bRecBit8,
                         _EIOSpiMode spi);

    // Plays the file nLoops times (at least once); 1 when it ended normally or on a break. A break
    // requested before the loop starts ends it at once, with nothing played.
    int PlayFile(const char* path, int nLoops);
    // Plays a stream that cannot be rewound (a pipe, a FIFO) once: first the head bytes already read
    // from it, then the rest of fd. name is used in explanations.
    int PlayStream(int fd, const char* name, const uint8_t* head, uint32_t headLen);
    // Records until nLengthMB MiB (0: no limit) or nTimeSec seconds (0: no limit) or a break; 1 when the
    // recording ended normally, 0 on a failure of the file or the board. An existing file is left as it
    // was until the first recorded bytes arrive; from then on it holds exactly the recording.
    int RecFile(const char* path, unsigned nLengthMB, unsigned nTimeSec);
    int GetRecStatus(_ETSPSize& tsp, int& inSync, int& carrier, int& locked, unsigned& bitrate);
    // Tunes the board's receiver to its stored settings for a recording: the stored tuning record
    // (code 36, into a zeroed record), a tune with it (code 14) and a status read (code 9), whose lock
    // check lets a receiver that is nowhere else tuned switch its stream on. Results are not looked
    // at: without lock the recording finds no input. Prints nothing.
    void TuneStoredSettings();
    // The board's stored front-end records that the front end found invalid and replaced by its defaults
    // since the last call (src_stored_record bits); 0 when none, or when the front end keeps no records.
    uint32_t TakeRecordResets();
    // Asks the running loop to stop; safe to call from a signal handler.
    void BreakLoop() { m_bBreak.store(1); }

    const SPlayTotals& GetPlayTotals() const { return m_PlayTotals; }

    void SetProgress(ProgressFn progress) { m_Progress = std::move(progress); }
    void SetBlockObserver(BlockFn observer) { m_BlockObserver = std::move(observer); }
    // 1 when the last recording got as far as its loop (the board started recording), else 0.
    int RecLoopRan() const { return m_bRecLoopRan; }
    // Why the last play or recording failed (the file or the board, and the system error), or an empty
    // text. The first cause is kept: a follow-on failure never replaces it.
    const char* GetFailureText() const { return m_Failure.c_str(); }
    void SetFailureText(std::string text) { m_Failure = std::move(text); }
    // A warning about the last recording (its input stopped before the end), or an empty text.
    const char* GetWarningText() const { return m_Warning.c_str(); }

    static constexpr uint32_t kBlockSize = 1048576;

protected:
    std::atomic<int> m_bBreak{0};
    CQXBoard* m_pBoard = nullptr;

private:
    // The progress of one loop: when it started, when it last reported, when its count last moved.
    struct SProgressClock {
        uint32_t startMs = 0;
        uint32_t lastReportMs = 0;
        uint32_t lastMoveMs = 0;
        uint64_t lastBytes = 0;
        explicit SProgressClock(uint32_t now) : startMs(now), lastReportMs(now), lastMoveMs(now) {}
    };

    // A break was asked for, by BreakLoop or by the console break handler.
    bool Broken() const;
    // Forgets a break once the loop it was meant to stop has ended.
    void EndBreak();
    // The play loop on an open input; head is played first, and the input is rewound between loops
    // when rewind is set.
    int Play(int fd, const char* path, const uint8_t* head, uint32_t headLen, int nLoops, bool rewind);
    // Reports progress when a second has passed since the last report.
    void Progress(SProgressClock& clock, uint64_t bytes);
    // Bytes that left the board of those it accepted: what is still in its play FIFO is not counted.
    uint64_t PlayedOut(uint64_t accepted);
    // Waits until the board has sent what the play queued.
    void WaitPlayDrained(SProgressClock& clock, uint64_t accepted);
    // Keeps the reason of a file failure, with errno's text, unless an earlier cause is kept.
    void NoteFailure(const char* what, const char* path);
    // Keeps the reason of a failed transfer on the board: its node, the bytes moved, errno's text.
    void NoteBoardFailure(const char* what, uint64_t bytes);
    void NoteFirstFailure(std::string text);

    ProgressFn m_Progress;
    BlockFn m_BlockObserver;
    int m_bRecLoopRan = 0;
    SPlayTotals m_PlayTotals;
    int m_bFpgaInPlace = 1;
    std::string m_Failure;
    std::string m_Warning;
};
static_assert(std::atomic<int>::is_always_lock_free, "the break flag is set from a signal handler");
