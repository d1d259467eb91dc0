#include "control/QXBoardPlayRec.h"

#include "board/QXBoard.h"
#include "devices/QxBoardManager.h"
#include "system/SysFunc.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// One play or record loop runs at a time in the process.
alignas(4096) uint8_t PlayBuffer[CQXBoardPlayRec::kBlockSize];
alignas(4096) uint8_t RecBuffer[CQXBoardPlayRec::kBlockSize];

// Writes the whole block, continuing short writes; a signal is not a failure.
bool WriteAll(int fd, const uint8_t* data, uint32_t length) {
    while (length > 0) {
        const int n = SysFileWrite(fd, reinterpret_cast<const char*>(data), length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= static_cast<uint32_t>(n);
    }
    return true;
}

} // namespace

CQXBoardPlayRec::~CQXBoardPlayRec() {
    BoardClose();
}

int CQXBoardPlayRec::BoardOpen(_SBoardOpenParams& params, int keepFpga) {
    CQxBoardManager& manager = CQxBoardManager::Instance();
    CQxDeviceList list;
    manager.GetDeviceList(list);
    if (params.nIndex >= 0)
        list.SetBoardUsed(&params, 1);
    m_pBoard = manager.GetBoard(&params);
    if (m_pBoard == nullptr)
        return 0;
    m_bFpgaInPlace = 1;
    _QXDEVICEINFO info{};
    m_pBoard->GetDeviceInfo(&info);
    // A modulator's core and its register mailbox exist only in the modulator's own image: a kept
    // configuration is kept only when the FPGA already holds that image, and loaded otherwise. What
    // every other board holds is looked at again when a direction is initialised.
    const bool ownImage = info.DeviceType != 0xFF && QxKind(QxKindOf(info)).modulatorImage;
    if (keepFpga == 0 || (ownImage && m_pBoard->IsFpgaImageLoaded(FPGA_DVB) == 0)) {
        const int loaded = ProgFpga(PROG_AUTO, IO_MODE_DVB);
        if (ownImage)
            m_bFpgaInPlace = loaded;
    }
    m_pBoard->ReStoreFpgaRegs(1);
    m_pBoard->UpdateRegisters(1);
    m_pBoard->StoreFpgaRegs();
    return 1;
}

int CQXBoardPlayRec::SettleWait(uint32_t ms) {
    if (m_pBoard != nullptr)
        return m_pBoard->HardwareWait(ms);
    return SysSleep(ms) == 0 ? 1 : 0;
}

int CQXBoardPlayRec::BoardClose() {
    if (m_pBoard == nullptr)
        return 0;
    CQxBoardManager& manager = CQxBoardManager::Instance();
    CQxDeviceList list;
    // A board that is gone is not looked for again.
    if (!m_pBoard->Gone())
        manager.GetDeviceList(list);
    _SBoardOpenParams own = m_pBoard->GetOpenParams();
    if (own.nIndex >= 0)
        list.SetBoardUsed(&own, 0);
    manager.ReleaseBoard(m_pBoard);
    m_pBoard = nullptr;
    // A break asked of this board's operation does not carry over to the next board.
    m_bBreak.store(0);
    return 1;
}

int CQXBoardPlayRec::ProgFpga(_EProgFpgaMode mode, _EIOMode io) {
    _QXDEVICEINFO info{};
    if (m_pBoard == nullptr || m_pBoard->GetDeviceInfo(&info) == 0)
        return 0;
    if (info.DeviceType == 0xFF)
        return 1;
    int row = 0;
    if (QxKind(QxKindOf(info)).modulatorImage) {
        row = 3;
    } else if (mode == PROG_PLAY) {
        if (info.Play == 0)
            return 0;
        row = 1;
    } else if (mode == PROG_RECORD) {
        if (info.Record == 0)
            return 0;
        row = 2;
    } else if (info.Play != 0) {
        row = 0;
    } else {
        if (info.Record == 0)
            return 0;
        row = 2;
    }
    // Rows: automatic and play give the play modes, record the record modes, a modulator its own.
    constexpr _FPGAModeEnum kModes[4][3] = {
        {FPGA_DVB_PLAY, FPGA_SMPTE_PLAY, FPGA_RAW_PLAY},
        {FPGA_DVB_PLAY, FPGA_SMPTE_PLAY, FPGA_RAW_PLAY},
        {FPGA_DVB_REC, FPGA_SMPTE_REC, FPGA_RAW_REC},
        {FPGA_DVB, FPGA_DVB, FPGA_DVB},
    };
    const int column = io >= 0 && io <= 2 ? io : 0;
    return m_pBoard->ProgramFPGA(kModes[row][column]) != 0 ? 1 : 0;
}

int CQXBoardPlayRec::InitPlay(unsigned nFileBitrate, int bRemux, unsigned nOutBitrate, _EIOSel sel,
                              _EIOMode io, _EIOSpiMode spi, _ETSPSize tsp, int bPlayBit13, int bPlayBit15,
                              uint8_t nWord4) {
    if (ProgFpga(PROG_PLAY, io) == 0)
        return 0;
    CQxRegisters regs(m_pBoard);
    m_pBoard->GetRegisters();
    // Play interface: DVB bit 0, SMPTE bit 1, RAW bits 0 and 8.
    regs.Set(QX_F_RATE_FROM_WORD2, io == IO_MODE_DVB || io == IO_MODE_RAW);
    regs.Set(QX_F_PLAY_FIXED_ASI, io == IO_MODE_SMPTE);
    regs.Set(QX_F_RATE_FROM_WORD3, io == IO_MODE_RAW);
    regs.Set(QX_F_INPUT_SELECT_B, false);
    regs.Set(QX_F_OUTPUT_SELECT_A, (sel & 1) != 0); // output selection
    regs.Set(QX_F_OUTPUT_SELECT_B, (sel & 2) != 0);
    regs.Set(QX_F_PLAY_SPI_A, (spi & 1) != 0);
    regs.Set(QX_F_PLAY_SPI_B, (spi & 2) != 0);
    // Packet format: 188 clears bits 4, 5 and 7; the third format sets 7; 204 sets 4.
    regs.Set(QX_F_PLAY_PACKET_204, tsp == TSP_204);
    regs.Set(QX_F_PLAY_PACKET_BIT5, false);
    regs.Set(QX_F_PLAY_PACKET_THIRD, tsp == TSP_THIRD);

    _QXDEVICEINFO info{};
    m_pBoard->GetDeviceInfo(&info);
    if (QxHasModulator(info)) {
        bRemux = 1;
        bPlayBit13 = 0;
        bPlayBit15 = 0;
    }
    // Bitrate remultiplexing: bits 6 and 14.
    regs.Set(QX_F_PLAY_REMUX_A, bRemux != 0);
    regs.Set(QX_F_PLAY_REMUX_B, bRemux != 0);
    regs.Set(QX_F_PLAY_BIT15, false);
    regs.Set(QX_F_PLAY_BIT13, bPlayBit13 != 0);
    if (bPlayBit13 != 0 && bPlayBit15 != 0)
        regs.Set(QX_F_PLAY_BIT15, true);
    regs.Set(QX_F_PLAY_ACTIVE, 1);
    regs.Set(QX_F_RECORD_ACTIVE, 0);
    regs.Set(QX_F_OUTPUT_RATE, nOutBitrate);
    regs.Set(QX_F_PLAY_RATE, nFileBitrate);
    regs.Set(QX_F_PLAY_PARAM, nWord4);
    m_pBoard->UpdateRegisters(0);
    _InitPlay(nFileBitrate, bRemux, nOutBitrate, sel, io, spi, tsp, bPlayBit13, bPlayBit15, nWord4);
    return 1;
}

int CQXBoardPlayRec::_InitPlay(unsigned, int, unsigned, _EIOSel, _EIOMode, _EIOSpiMode, _ETSPSize, int, int,
                               uint8_t) {
    return 1;
}

int CQXBoardPlayRec::InitRec(_EIOMode io, _EIOSel sel, int bRecBit4, int bPlayBit2, int bPlayBit3,
                             int bRecBit8, _EIOSpiMode spi) {
    if (ProgFpga(PROG_RECORD, io) == 0)
        return 0;
    // A front end whose bus lost a transfer while it was being set up holds settings nobody knows:
    // nothing is recorded from it.
    if (m_pBoard->I2cLost())
        return 0;
    CQxRegisters regs(m_pBoard);
    m_pBoard->GetRegisters();
    // Record interface: DVB bit 0, SMPTE bit 1, RAW bits 0 and 2.
    regs.Set(QX_F_RECORD_DVB, io == IO_MODE_DVB || io == IO_MODE_RAW);
    regs.Set(QX_F_RECORD_FIXED_ASI, io == IO_MODE_SMPTE);
    regs.Set(QX_F_RECORD_RAW, io == IO_MODE_RAW);
    regs.Set(QX_F_RECORD_BIT4, bRecBit4 != 0);
    regs.Set(QX_F_OUTPUT_SELECT_A, bPlayBit2 != 0);
    regs.Set(QX_F_OUTPUT_SELECT_B, bPlayBit3 != 0);
    regs.Set(QX_F_RECORD_BIT8, bRecBit8 != 0);
    // Input selection: 2 sets bit 14 only, any other value bits 13 and 14.
    regs.Set(QX_F_INPUT_SELECT_A, sel != 2);
    regs.Set(QX_F_INPUT_SELECT_B, true);
    regs.Set(QX_F_RECORD_SPI, spi != 0);
    regs.Set(QX_F_RECORD_ACTIVE, 1);
    regs.Set(QX_F_PLAY_ACTIVE, 0);
    m_pBoard->UpdateRegisters(0);
    _InitRec(io, sel, bRecBit4, bPlayBit2, bPlayBit3, bRecBit8, spi);
    return 1;
}

int CQXBoardPlayRec::_InitRec(_EIOMode, _EIOSel, int, int, int, int, _EIOSpiMode) {
    return 1;
}

bool CQXBoardPlayRec::Broken() const {
    return m_bBreak.load() != 0 || SysBreakRequested();
}

void CQXBoardPlayRec::EndBreak() {
    m_bBreak.store(0);
    SysClearBreak();
}

void CQXBoardPlayRec::NoteFirstFailure(std::string text) {
    if (m_Failure.empty())
        m_Failure = std::move(text);
}

void CQXBoardPlayRec::NoteFailure(const char* what, const char* path) {
    const int error = errno;
    NoteFirstFailure(std::string(what) + " " + path + ": " + strerror(error));
}

void CQXBoardPlayRec::NoteBoardFailure(const char* what, uint64_t bytes) {
    const int error = errno;
    const char* node = m_pBoard->GetOpenParams().pDevicePath;
    std::string text = "The board ";
    if (node != nullptr)
        text += std::string(node) + " ";
    text += error == ENODEV ? "disappeared" : what;
    text += " after " + std::to_string(bytes) + " bytes";
    // A board disabled by an earlier failed register access refuses transfers without a system error.
    text += error != 0 ? std::string(": ") + strerror(error) : std::string(": the device is disabled");
    NoteFirstFailure(std::move(text));
}

void CQXBoardPlayRec::Progress(SProgressClock& clock, uint64_t bytes) {
    if (!m_Progress)
        return;
    const uint32_t now = SysGetTickCount();
    if (now - clock.lastReportMs < 1000)
        return;
    if (bytes != clock.lastBytes) {
        clock.lastBytes = bytes;
        clock.lastMoveMs = now;
    }
    clock.lastReportMs = now;
    m_Progress(bytes, now - clock.startMs, now - clock.lastMoveMs);
}

uint64_t CQXBoardPlayRec::PlayedOut(uint64_t accepted) {
    uint32_t fill = 0;
    if (!m_pBoard->FifoWords(&fill, 1))
        return accepted;
    return fill < accepted ? accepted - fill : 0;
}

int CQXBoardPlayRec::PlayFile(const char* path, int nLoops) {
    if (m_pBoard == nullptr)
        return 0;
    m_Failure.clear();
    const int fd = SysFileOpenRead(path);
    if (fd < 0) {
        NoteFailure("Cannot open the play file", path);
        return 0;
    }
    const int result = Play(fd, path, nullptr, 0, nLoops, true);
    SysFileClose(fd);
    return result;
}

int CQXBoardPlayRec::PlayStream(int fd, const char* name, const uint8_t* head, uint32_t headLen) {
    if (m_pBoard == nullptr)
        return 0;
    m_Failure.clear();
    return Play(fd, name, head, headLen, 1, false);
}

int CQXBoardPlayRec::Play(int fd, const char* path, const uint8_t* head, uint32_t headLen, int nLoops,
                          bool rewind) {
    CQxRegisters regs(m_pBoard);
    m_PlayTotals = {};
    m_pBoard->GetRegisters();
    // A break that came before the loop ends the play before anything reaches the board.
    if (Broken()) {
        EndBreak();
        return 1;
    }
    regs.Set(QX_F_PLAY_FIFO_RESET, 1);
    m_pBoard->UpdateRegisters(0);
    regs.Set(QX_F_PLAY_FIFO_RESET, 0);
    m_pBoard->UpdateRegisters(0);
    if (m_pBoard->StartPlaying() == 0) {
        NoteFirstFailure("The board did not start playing");
        return 0;
    }
    int result = 1;
    uint64_t accepted = 0;
    uint64_t pass = 0; // bytes of the current loop
    SProgressClock clock(SysGetTickCount());
    m_PlayTotals.ran = true;
    m_pBoard->SetTransferHook([&](uint32_t movedInCall) {
        if (m_Progress)
            Progress(clock, PlayedOut(accepted + movedInCall));
        return true;
    });
    for (;;) {
        int n = 0;
        if (headLen > 0) {
            n = static_cast<int>(std::min(headLen, kBlockSize));
            memcpy(PlayBuffer, head, static_cast<size_t>(n));
            head += n;
            headLen -= static_cast<uint32_t>(n);
        } else {
            n = SysFileRead(fd, reinterpret_cast<char*>(PlayBuffer), kBlockSize);
        }
        if (n < 0) {
            if (errno == EINTR && !Broken())
                continue; // a signal without a break request: read again
            if (errno != EINTR) {
                NoteFailure("Error reading the play file", path);
                result = 0;
            }
            break;
        }
        // A board that keeps refusing data is waited for only until a break is requested; a board that
        // is gone (or whose node is not open) is not waited for, and the play fails.
        bool sent = false;
        for (;;) {
            errno = 0;
            sent = m_pBoard->SendPlayPacketDirect(PlayBuffer, static_cast<uint32_t>(n)) != 0;
            if (sent || Broken() || errno == ENODEV || errno == EBADF)
                break;
            SysSleep(1);
        }
        if (!sent) {
            if (!Broken()) {
                NoteBoardFailure("stopped taking data", accepted);
                result = 0;
            }
            break;
        }
        accepted += static_cast<uint64_t>(n);
        pass += static_cast<uint64_t>(n);
        if (!regs.Test(QX_F_OUTPUT_RUNNING)) {
            regs.Set(QX_F_OUTPUT_RUNNING, 1);
            m_pBoard->UpdateRegisters(0);
        }
        if (m_Progress)
            Progress(clock, PlayedOut(accepted));
        if (n > 0 && !Broken())
            continue;
        // An empty input would loop without end and play nothing.
        if (n == 0 && pass == 0 && !Broken()) {
            NoteFirstFailure(std::string("The play file ") + path + " is empty: nothing to play");
            result = 0;
            break;
        }
        if (n == 0)
            m_PlayTotals.loops++;
        if (--nLoops <= 0 || !rewind || SysFileRewind(fd) < 0)
            break;
        pass = 0;
        printf("Loops left: %d     \n", nLoops);
        if (Broken())
            break;
    }
    if (result == 1 && !Broken())
        WaitPlayDrained(clock, accepted);
    m_PlayTotals.bytes = PlayedOut(accepted);
    m_PlayTotals.durationMs = SysGetTickCount() - clock.startMs;
    m_pBoard->SetTransferHook(nullptr);
    EndBreak();
    if (m_pBoard->StopPlaying() == 0) {
        NoteFirstFailure("The board did not stop playing");
        result = 0;
    }
    regs.Set(QX_F_OUTPUT_RUNNING, 0);
    m_pBoard->UpdateRegisters(0);
    return result;
}

void CQXBoardPlayRec::WaitPlayDrained(SProgressClock& clock, uint64_t accepted) {
    // The last blocks are still in the board's play FIFO, and stopping the output now would drop them:
    // wait until the board reports the FIFO empty, a break, or two seconds without progress (an output
    // that stopped). A board that reports no FIFO status is not waited for.
    uint32_t lastFill = UINT32_MAX;
    uint32_t lastChangeMs = SysGetTickCount();
    while (!Broken()) {
        uint32_t fill = 0;
        if (!m_pBoard->FifoWords(&fill, 1))
            return;
        Progress(clock, fill < accepted ? accepted - fill : 0);
        if (fill == 0)
            return;
        if (fill != lastFill) {
            lastFill = fill;
            lastChangeMs = SysGetTickCount();
        } else if (SysGetTickCount() - lastChangeMs > 2000) {
            return;
        }
        SysSleep(10);
    }
}

uint32_t CQXBoardPlayRec::TakeRecordResets() {
    uint32_t records = 0;
    if (m_pBoard == nullptr || m_pBoard->DvbSource(SRC_TAKE_RECORD_RESETS, &records) == 0)
        return 0;
    return records;
}

void CQXBoardPlayRec::TuneStoredSettings() {
    if (m_pBoard == nullptr)
        return;
    src_frontend_parameters tuning{};
    m_pBoard->DvbSource(SRC_LOAD_CONFIG, &tuning);
    m_pBoard->DvbSource(SRC_SET_FRONTEND, &tuning);
    uint32_t status = 0;
    m_pBoard->DvbSource(SRC_READ_STATUS, &status);
}

int CQXBoardPlayRec::RecFile(const char* path, unsigned nLengthMB, unsigned nTimeSec) {
    if (m_pBoard == nullptr)
        return 0;
    m_Failure.clear();
    m_Warning.clear();
    m_bRecLoopRan = 0;
    // A break that came before the loop ends the recording before the file is touched.
    if (Broken()) {
        EndBreak();
        return 1;
    }
    CQxRegisters regs(m_pBoard);
    m_pBoard->GetRegisters();
    int created = 0;
    const int fd = SysFileOpenWriteKeep(path, created);
    if (fd < 0) {
        // A FIFO without a reader holds the open until a break ends the wait: nothing was recorded.
        if (errno == EINTR && Broken()) {
            EndBreak();
            return 1;
        }
        NoteFailure("Cannot create the recording file", path);
        return 0;
    }
    // What the file held stays until the first recorded bytes are there to replace it. A file this run
    // created holds nothing: it is never truncated (on some file systems that makes the close write the
    // whole recording back at once).
    bool emptied = created != 0;
    const auto writeOut = [&](uint32_t n) {
        if (n == 0)
            return true;
        if (!emptied) {
            if (SysFileTruncate(fd) != 0)
                return false;
            emptied = true;
        }
        if (!WriteAll(fd, RecBuffer, n))
            return false;
        if (m_BlockObserver)
            m_BlockObserver(RecBuffer, n);
        return true;
    };
    regs.Set(QX_F_RECORD_FIFO_RESET, 1);
    m_pBoard->UpdateRegisters(0);
    regs.Set(QX_F_RECORD_FIFO_RESET, 0);
    m_pBoard->UpdateRegisters(0);
    int result = 1;
    uint64_t moved = 0;
    if (m_pBoard->StartRecording() == 0) {
        NoteFirstFailure("The board did not start recording");
        result = 0;
    } else {
        m_bRecLoopRan = 1;
        regs.Set(QX_F_RECORD_RUNNING, 1);
        m_pBoard->UpdateRegisters(0);
        // The time limit runs on the monotonic millisecond clock, so a changed wall clock cannot cut or
        // stretch a recording.
        SProgressClock clock(SysGetTickCount());
        const uint64_t limitMs = static_cast<uint64_t>(nTimeSec) * 1000u;
        const auto timeUp = [&](uint32_t now) { return nTimeSec != 0 && now - clock.startMs >= limitMs; };
        uint64_t remaining = static_cast<uint64_t>(nLengthMB) * kBlockSize;
        uint32_t lastArrivalMs = clock.startMs;
        uint32_t lastInCall = 0;
        // While one read gathers a block: progress once a second, and the block handed over when the
        // deadline passes, whatever the input rate.
        m_pBoard->SetTransferHook([&](uint32_t movedInCall) {
            const uint32_t now = SysGetTickCount();
            if (movedInCall > lastInCall)
                lastArrivalMs = now;
            lastInCall = movedInCall;
            Progress(clock, moved + movedInCall);
            return !timeUp(now) && !Broken();
        });
        for (;;) {
            uint32_t request = kBlockSize;
            if (nLengthMB != 0 && remaining <= kBlockSize)
                request = static_cast<uint32_t>(remaining);
            uint32_t got = 0;
            lastInCall = 0;
            errno = 0;
            if (m_pBoard->GetRecordPacketDirect(RecBuffer, request, &got) == 0) {
                // A transfer cut short by a break request still ends the recording normally, keeping
                // what arrived before it.
                if (!Broken()) {
                    NoteBoardFailure("stopped delivering data", moved + got);
                    result = 0;
                }
                if (!writeOut(got)) {
                    NoteFailure("Error writing the recording file", path);
                    result = 0;
                }
                moved += got;
                break;
            }
            if (!writeOut(got)) {
                NoteFailure("Error writing the recording file", path);
                result = 0;
                break;
            }
            const uint32_t now = SysGetTickCount();
            if (got == 0)
                SysSleep(1);
            else
                lastArrivalMs = now;
            remaining -= got;
            moved += got;
            Progress(clock, moved);
            if (nLengthMB != 0 && remaining == 0)
                break;
            if (timeUp(now) || Broken())
                break;
        }
        m_pBoard->SetTransferHook(nullptr);
        const uint32_t quietMs = SysGetTickCount() - lastArrivalMs;
        if (result == 1 && quietMs >= 1000)
            m_Warning = "The input stopped after " + std::to_string(moved) +
                        " bytes: nothing arrived in the last " + std::to_string(quietMs / 1000) +
                        " s of the recording";
        EndBreak();
        if (m_pBoard->StopRecording() == 0) {
            NoteFirstFailure("The board did not stop recording");
            result = 0;
        }
        regs.Set(QX_F_RECORD_RUNNING, 0);
        m_pBoard->UpdateRegisters(0);
    }
    SysFileClose(fd);
    // A file this recording made and never wrote to is not left behind by a failure.
    if (created != 0 && moved == 0 && result == 0)
        SysFileRemove(path);
    return result;
}

int CQXBoardPlayRec::GetRecStatus(_ETSPSize& tsp, int& inSync, int& carrier, int& locked, unsigned& bitrate) {
    tsp = TSP_188;
    inSync = carrier = locked = 0;
    bitrate = 0;
    if (m_pBoard == nullptr)
        return 1;
    CQxRegisters regs(m_pBoard);
    m_pBoard->GetRegisters();
    tsp = regs.Test(QX_F_INPUT_204) ? TSP_204 : TSP_188;
    inSync = static_cast<int>(regs.Get(QX_F_INPUT_SYNC));
    carrier = static_cast<int>(regs.Get(QX_F_INPUT_CARRIER));
    locked = static_cast<int>(regs.Get(QX_F_INPUT_LOCKED));
    if (regs.Test(QX_F_RATE_VALID)) {
        m_pBoard->GetRegisters();
        // An empty measurement window is an invalid measurement, not a division by zero.
        const uint32_t window = regs.Get(QX_F_INPUT_WINDOW);
        if (window != 0) {
            const int64_t product =
                static_cast<int64_t>(static_cast<uint64_t>(regs.Get(QX_F_INPUT_BYTES)) * 216000000u);
            bitrate = static_cast<unsigned>(product / static_cast<int64_t>(window));
        }
    }
    return 1;
}
