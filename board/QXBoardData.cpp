// The transport-stream data path: start and stop, play writes and record reads on the node, FIFO
// requests, and the input bitrate measured by the FPGA and smoothed by a low-pass filter.
#include "board/IIRFilter.h"
#include "board/QXBoard.h"
#include "board/QXDrainGauge.h"
#include "common/QxByteOrder.h"
#include "common/QxDriverApi.h"

#include "system/SysFunc.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

namespace {

constexpr double kFilterCutOffHz = 0.5;
constexpr uint32_t kFilterSections = 4;
constexpr int kBessel = 0;
constexpr int kWaitSliceMs = 100; // a blocked play write looks at the break request this often
constexpr int kQuietMs = 250;     // an input quiet this long hands over what it delivered
constexpr int kReadSliceMs = 50;  // a record read looks at its hook and the break request this often
constexpr uint32_t kHookPeriodMs = 100;
constexpr uint32_t kMinTransfer = 64 * 1024; // the least room or level worth a transfer
constexpr int kRoomWaitMs = 2;
// A play write waits for room for its whole block, or a quarter of the FIFO when that is less (but
// never for less than kMinTransfer): few large transfers, with the FIFO never below three quarters.
constexpr uint32_t kRoomShareOfFifo = 4;

int Request(CDevice& device, uint32_t number) {
    unsigned int outLen = 0;
    return device.IoControl(QxRequest(number), nullptr, 0, nullptr, outLen);
}

} // namespace

int CQXBoard::StartPlaying() {
    return GetDeviceEnable() == 0 ? 0 : Request(m_Device, QXREQ_START_PLAY);
}

int CQXBoard::StopPlaying() {
    return GetDeviceEnable() == 0 ? 0 : Request(m_Device, QXREQ_STOP_PLAY);
}

int CQXBoard::StartRecording() {
    return GetDeviceEnable() == 0 ? 0 : Request(m_Device, QXREQ_START_RECORD);
}

int CQXBoard::StopRecording() {
    return GetDeviceEnable() == 0 ? 0 : Request(m_Device, QXREQ_STOP_RECORD);
}

int CQXBoard::SendPlayPacket(uint8_t* buf, uint32_t len) {
    if (GetDeviceEnable() == 0)
        return 0;
    return WritePlayData(buf, len);
}

int CQXBoard::SendPlayPacketDirect(uint8_t* buf, uint32_t len) {
    if (len == 0 || GetDeviceEnable() == 0)
        return 1;
    return WritePlayData(buf, len);
}

int CQXBoard::GetRecordPacket(uint8_t* buf, uint32_t len, uint32_t* got) {
    if (GetDeviceEnable() == 0)
        return 0;
    return ReadRecordData(buf, len, got);
}

int CQXBoard::GetRecordPacketDirect(uint8_t* buf, uint32_t len, uint32_t* got) {
    return CQXBoard::GetRecordPacket(buf, len, got);
}

namespace {

// Runs the transfer hook when its period has passed since the last run; true unless the hook asks for
// the transfer to hand over.
bool RunHook(const CQXBoard::TransferHook& hook, uint32_t& lastMs, uint32_t moved) {
    if (!hook)
        return true;
    const uint32_t now = SysGetTickCount();
    if (now - lastMs < kHookPeriodMs)
        return true;
    lastMs = now;
    return hook(moved);
}

} // namespace

int CQXBoard::WritePlayData(const uint8_t* buf, uint32_t len) {
    // Waits for room in slices, so a board whose output has stopped cannot hold the program past a
    // break request, nor past a hook that gives up on it. Each write asks for no more than the play
    // FIFO has room for, so it never blocks in the driver and the hook keeps running while the output
    // is slow or stopped.
    uint32_t done = 0;
    uint32_t hookMs = SysGetTickCount();
    uint32_t lastRoom = UINT32_MAX;
    CDrainGauge gauge;
    while (done < len) {
        if (SysBreakRequested() || !RunHook(m_TransferHook, hookMs, done))
            return 0;
        const int ready = m_Device.WaitReady(true, kWaitSliceMs);
        if (ready < 0 && errno != EINTR)
            return 0;
        if (ready <= 0)
            continue;
        uint32_t want = len - done;
        uint32_t words[3] = {};
        if (FifoWords(words, 2) && words[1] >= words[0]) {
            const uint32_t room = words[1] - words[0];
            const uint32_t need = std::min(want, std::max(kMinTransfer, words[1] / kRoomShareOfFifo));
            // Waits for a useful amount of room rather than writing a few packets at a time, unless
            // the room stopped growing (an output that stopped): then the FIFO is filled up.
            if (room < need && room != lastRoom) {
                lastRoom = room;
                SysSleep(gauge.WaitFor(CDrainGauge::Clock::now(), words[0], need - room));
                continue;
            }
            want = std::min(want, room);
        }
        const long n = m_Device.WriteSome(buf + done, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        done += static_cast<uint32_t>(n);
        gauge.Wrote(static_cast<uint32_t>(n));
    }
    return 1;
}

bool CQXBoard::FifoWords(uint32_t* words, uint32_t count) {
    uint32_t status[6] = {};
    uint32_t got = 0;
    if (GetFifoStatus(status, sizeof status, &got) == 0 || got < 4 * count)
        return false;
    // FIFO status words: 0 bytes in the play FIFO, 1 its capacity, 2 bytes in the record FIFO;
    // little-endian.
    const auto* bytes = reinterpret_cast<const uint8_t*>(status);
    for (uint32_t n = 0; n < count; n++)
        words[n] = QxGetLE32(bytes + 4 * n);
    return true;
}

int CQXBoard::ReadRecordData(uint8_t* buf, uint32_t len, uint32_t* got) {
    // Reads until the block is full, until the input has been quiet for a while, until the hook asks
    // for what arrived, or until a break was requested: then what arrived is handed over, so neither a
    // stopped nor a slow input can hold the recording. Each read asks for no more than the record FIFO
    // holds, so it returns at once even when the input trickles; it waits for a useful amount unless
    // the level stopped growing or a hook period passed since the last read.
    *got = 0;
    uint32_t hookMs = SysGetTickCount();
    uint32_t readMs = hookMs;
    uint32_t quietMs = 0;
    uint32_t lastLevel = UINT32_MAX;
    while (*got < len && !SysBreakRequested()) {
        if (!RunHook(m_TransferHook, hookMs, *got)) {
            // Handed over now: with what the FIFO already holds, which arrived before the hook asked.
            uint32_t words[3] = {};
            if (FifoWords(words, 3) && words[2] > 0) {
                const long n = m_Device.ReadSome(buf + *got, std::min(words[2], len - *got));
                if (n > 0)
                    *got += static_cast<uint32_t>(n);
            }
            break;
        }
        const int ready = m_Device.WaitReady(false, kReadSliceMs);
        if (ready < 0 && errno != EINTR)
            return 0;
        if (ready == 0) {
            quietMs += kReadSliceMs;
            if (quietMs >= kQuietMs)
                break;
            continue;
        }
        if (ready < 0)
            continue;
        uint32_t want = len - *got;
        uint32_t words[3] = {};
        if (FifoWords(words, 3) && words[2] > 0) {
            const uint32_t level = words[2];
            if (level < std::min(want, kMinTransfer) && level != lastLevel &&
                SysGetTickCount() - readMs < kHookPeriodMs) {
                lastLevel = level;
                SysSleep(kRoomWaitMs);
                continue;
            }
            want = std::min(want, level);
        }
        const long n = m_Device.ReadSome(buf + *got, want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return 0;
        *got += static_cast<uint32_t>(n);
        quietMs = 0;
        lastLevel = UINT32_MAX;
        readMs = SysGetTickCount();
    }
    return 1;
}

int CQXBoard::ResetPlayFifo() {
    return Request(m_Device, QXREQ_RESET_PLAY_FIFO);
}

int CQXBoard::GetFifoStatus(uint32_t* buf, uint32_t size, uint32_t* got) {
    if (GetDeviceEnable() == 0)
        return 0;
    *got = size;
    unsigned int outLen = size;
    const int ok = m_Device.IoControl(QxRequest(QXREQ_FIFO_STATUS), nullptr, 0, buf, outLen);
    if (ok)
        *got = outLen;
    return ok;
}

void CQXBoard::SetUpBitrateFilter(double init) {
    const double fs = static_cast<double>(1000u / m_nFilterPeriodMs);
    m_pBitrateFilter->Setup(fs, kFilterCutOffHz, kFilterSections, kBessel, false, init);
}

void CQXBoard::InitBitrateFilter(uint32_t period_ms) {
    // Periods outside 1..500 ms would leave the sampling rate at or below twice the cut-off.
    m_nFilterPeriodMs = period_ms < 1 ? 1 : (period_ms > 500 ? 500 : period_ms);
    SetUpBitrateFilter(0.0);
}

uint32_t CQXBoard::GetRawInputBitrate() {
    CQxRegisters regs(this);
    const uint32_t window = regs.Get(QX_F_INPUT_WINDOW);
    if (!regs.Test(QX_F_RATE_VALID) || window == 0)
        return 0;
    const uint32_t bits = regs.Get(QX_F_INPUT_BYTES) * 8u; // the byte count times 8, on 32 bits
    const long double rate = static_cast<long double>(bits) * 27000000.0L / window + 0.5L;
    return rate >= 4294967295.0L ? UINT32_MAX : static_cast<uint32_t>(rate);
}

uint32_t CQXBoard::GetInputBitrate() {
    const uint32_t raw = GetRawInputBitrate();
    if (raw == 0)
        return 0;
    const double y = m_pBitrateFilter->Filter(raw);
    // A jump of more than half the filtered value restarts the filter at the new level.
    if (std::fabs(y - raw) > 0.5 * y)
        SetUpBitrateFilter(raw);
    const double rounded = y + 0.5;
    return rounded <= 0.0 ? 0 : (rounded >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(rounded));
}

uint32_t CQXBoard::GetDVBSOurceRfBitrate() {
    if (!m_pFrontEnd)
        return 0;
    uint32_t rate = 0;
    m_pFrontEnd->IoCtl(SRC_GET_RF_BITRATE, &rate);
    return rate;
}
