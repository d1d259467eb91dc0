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

class CQXBoardPlayRec {
public:
    enum _EProgFpgaMode : int {
        PROG_AUTO = 0, // play configuration when the board can play, else record
        PROG_PLAY = 1,
        PROG_RECORD = 2,
    };

    // Called about once a second while a loop runs, with the bytes moved and the milliseconds since
    // the loop started.
    using ProgressFn = std::function<void(uint64_t bytes, uint32_t elapsedMs)>;

    CQXBoardPlayRec() = default;
    CQXBoardPlayRec(const CQXBoardPlayRec&) = delete;
    CQXBoardPlayRec& operator=(const CQXBoardPlayRec&) = delete;
    virtual ~CQXBoardPlayRec();

    int BoardOpen(_SBoardOpenParams& params, int keepFpga);
    int BoardClose();
    CQXBoard* GetCurBoard() const { return m_pBoard; }
    int ProgFpga(_EProgFpgaMode mode, _EIOMode io);

    virtual int InitPlay(unsigned nFileBitrate, int bRemux, unsigned nOutBitrate, _EIOSel sel, _EIOMode io,
                         _EIOSpiMode spi, _ETSPSize tsp, int bPlayBit13, int bPlayBit15, uint8_t nWord4);
    virtual int _InitPlay(unsigned nFileBitrate, int bRemux, unsigned nOutBitrate, _EIOSel sel, _EIOMode io,
                          _EIOSpiMode spi, _ETSPSize tsp, int bPlayBit13, int bPlayBit15, uint8_t nWord4);
    virtual int InitRec(_EIOMode io, _EIOSel sel, int bRecBit4, int bPlayBit2, int bPlayBit3, int bRecBit8,
                        _EIOSpiMode spi);
    virtual int _InitRec(_EIOMode io, _EIOSel sel, int bRecBit4, int bPlayBit2, int bPlayBit3, int bRecBit8,
                         _EIOSpiMode spi);

    // Plays the file nLoops times (at least once); 1 when it ended normally or on a break.
    int PlayFile(const char* path, int nLoops);
    // Records until nLengthMB MiB (0: no limit) or nTimeSec seconds (0: no limit) or a break; 1 when the
    // recording ended normally, 0 on a failure of the file or the board.
    int RecFile(const char* path, unsigned nLengthMB, unsigned nTimeSec);
    int GetRecStatus(_ETSPSize& tsp, int& inSync, int& carrier, int& locked, unsigned& bitrate);
    // Asks the running loop to stop; safe to call from a signal handler.
    void BreakLoop() { m_bBreak.store(1); }

    void SetProgress(ProgressFn progress) { m_Progress = std::move(progress); }
    // Why the last play or recording failed on the file side (the file and the system error), or an
    // empty text.
    const char* GetFailureText() const { return m_Failure.c_str(); }

    static constexpr uint32_t kBlockSize = 1048576;

protected:
    std::atomic<int> m_bBreak{0};
    CQXBoard* m_pBoard = nullptr;

private:
    // Reports progress when a second has passed since the last report.
    void Progress(uint64_t bytes, uint32_t startMs, uint32_t& lastReportMs);
    // Waits until the board has sent what the play queued.
    void WaitPlayDrained();
    // Keeps the reason of a file failure, with errno's text.
    void NoteFailure(const char* what, const char* path);

    ProgressFn m_Progress;
    std::string m_Failure;
};
static_assert(std::atomic<int>::is_always_lock_free, "the break flag is set from a signal handler");
