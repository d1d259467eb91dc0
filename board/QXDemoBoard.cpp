/*
 * Simulates a board in memory: no data reaches a device, and play and record are paced by the tick
 * count. StartRecording and StartPlaying each fix a rate and a start time; from these Due works
 * out how many bytes should have moved by now, and GetRecordPacket and PlayData hand out or drain
 * the difference to what was already counted. The play FIFO is only a fill level kept in a
 * register word, raised by SendPlayPacket and lowered by PlayData. Recording and playing share
 * m_nRate, so the latest start that sets it decides the pace. Most other operations just report
 * success.
 */
#include "board/QXDemoBoard.h"

#include "board/SigQuality.h"
#include "modulator/ModDvbTDemo.h"
#include "receiver/AlpsTDHD1Demo.h"
#include "system/SysFunc.h"

#include <cstring>

namespace {

char s_DemoPath[] = "QX Demo Device";
_SBoardOpenParams s_DemoParams = {s_DemoPath, -1};

// The value-initialised record leaves the satellite and cable fields at 0, so QxHasReceiver and
// QxHasModulator hold through the terrestrial fields alone.
_QXDEVICEINFO DemoInfo() {
    _QXDEVICEINFO info{};
    info.DeviceType = 0xFF;
    info.HwInfo = 1;
    info.Play = 1;
    info.Record = 1;
    info.RxTerr = 1;
    info.ModTerr = 1;
    strcpy(info.FriendlyName, "QX Demo Device");
    info.BcdDevice = 2;
    info.UsbDevice = 1;
    info.SerialNumber = -1; // all ones
    info.Location = {{0, 0, 0, 0xFF}};
    return info;
}
_QXDEVICEINFO s_DemoInfo = DemoInfo();

// A null packet (PID 0x1FFF, payload only, continuity counter 0) that names its origin.
constexpr uint8_t kDemoPacket[204] = {0x47, 0x1F, 0xFF, 0x10, 0, 0, 0, 0, 0, 0, 'Q', 'X', 'D', 'E', 'M', 'O'};

// The register block after construction: 31664240 bit/s of 188-byte packets at the input, a PID
// table of 64 entries.
constexpr uint32_t kDemoRegs[16] = {0x08016001, 0x08064845, 40000000,   40000000,   1, 0x10000000,
                                    0x10000000, 0x0040003C, 0x00060A1B, 0x002932E0, 0, 0,
                                    0,          0,          0,          0x00000040};

constexpr int kFifoLevelWord = 13;            // the simulated play FIFO's fill level, in bytes
constexpr uint32_t kFixedAsiRate = 270000000; // bit/s

uint64_t Now() {
    return SysGetTickCount();
}

// Bytes the output or input has moved at rate since start, in 64-bit arithmetic.
uint64_t Due(uint64_t start, uint32_t rate) {
    // Subtracting and then cutting to 32 bits gives the right span across a wrap: a start at
    // 0xFFFFFFF0 and a tick of 0x10 make 32 ms.
    const uint64_t elapsedMs = static_cast<uint32_t>(Now() - start); // the tick count wraps at 2^32 ms
    // Bits per second times milliseconds, over 8000, gives bytes. At 270000000 bit/s the product
    // passes 32 bits after only 16 ms, hence the 64-bit operand.
    return elapsedMs * rate / 8000;
}

} // namespace

CQXDemoBoard::CQXDemoBoard() : CQXBoard(&s_DemoParams, &s_DemoInfo) {
    {
        CQxRegisters regs(this);
        for (int i = 0; i < 16; i++)
            regs[i] = kDemoRegs[i];
    }
    m_pModulatorDemo = std::make_unique<CModDvbTDemo>();
    m_pReceiverDemo = std::make_unique<CAlpsTDHD1Demo>();
}

CQXDemoBoard::~CQXDemoBoard() {
    // Released by hand, the modulator goes first; left to the members' own destruction, the
    // receiver would, as it is declared last.
    m_pModulatorDemo.reset();
    m_pReceiverDemo.reset();
}

int CQXDemoBoard::ResetDevice() {
    return 1;
}

int CQXDemoBoard::IsFPGAUpToDate(_FPGAModeEnum) {
    return 1;
}

int CQXDemoBoard::StartRecording() {
    // The byte count and the start time must be reset together, because GetRecordPacket subtracts
    // one from what the other yields.
    CQxRegisters regs(this);
    m_nRate = regs.Test(QX_F_RECORD_FIXED_ASI) ? kFixedAsiRate : GetRawInputBitrate();
    m_nRecPacketIndex = 0;
    m_nRecorded = 0;
    m_nRecPacketSize = regs.Test(QX_F_INPUT_204) ? 204 : 188;
    m_nRecStart = Now();
    return 1;
}

int CQXDemoBoard::StopRecording() {
    return 1;
}

// Never waits: it hands over what has fallen due since the last call, which may be 0 bytes with a
// result of 1. The packet index lives on between calls, so a packet cut by the end of one buffer
// continues in the next.
int CQXDemoBoard::GetRecordPacket(uint8_t* buf, uint32_t len, uint32_t* got) {
    const uint64_t due = Due(m_nRecStart, m_nRate);
    uint32_t n = static_cast<uint32_t>(due - m_nRecorded);
    if (n > len)
        n = len;
    // Only whole 512-byte units go out; the rest stays due, as m_nRecorded grows by n alone. At
    // 31664240 bit/s, 10 ms make 39580 bytes: 39424 are delivered and 156 wait for the next call.
    n -= n % 512;
    *got = n;
    for (uint32_t i = 0; i < n; i++) {
        buf[i] = kDemoPacket[m_nRecPacketIndex];
        // With 204-byte packets the index also runs over the last 16 bytes of the table, which are
        // zero.
        if (++m_nRecPacketIndex >= m_nRecPacketSize)
            m_nRecPacketIndex = 0;
    }
    m_nRecorded += n;
    return 1;
}

int CQXDemoBoard::GetRecordPacketDirect(uint8_t* buf, uint32_t len, uint32_t* got) {
    return GetRecordPacket(buf, len, got);
}

int CQXDemoBoard::StartPlaying() {
    CQxRegisters regs(this);
    // The first flag found set wins, in this order; with none set, m_nRate keeps its earlier
    // value.
    if (regs.Test(QX_F_RATE_FROM_WORD3))
        m_nRate = regs.Get(QX_F_OUTPUT_RATE);
    else if (regs.Test(QX_F_RATE_FROM_WORD2))
        m_nRate = regs.Get(QX_F_PLAY_RATE);
    else if (regs.Test(QX_F_PLAY_FIXED_ASI))
        m_nRate = kFixedAsiRate;
    regs[kFifoLevelWord] = 0;
    m_nPlayed = 0;
    m_nPlayStart = Now();
    return 1;
}

int CQXDemoBoard::StopPlaying() {
    CQxRegisters regs(this);
    regs[kFifoLevelWord] = 0;
    return 1;
}

int CQXDemoBoard::PlayData() {
    CQxRegisters regs(this);
    if (!regs.Test(QX_F_OUTPUT_RUNNING))
        return 0;
    const uint64_t due = Due(m_nPlayStart, m_nRate);
    uint32_t drain = static_cast<uint32_t>(due) - static_cast<uint32_t>(m_nPlayed);
    // The output cannot send more than the FIFO holds. Only bytes really drained are counted, so
    // after an empty spell later data drains at once until the count has caught up with the time.
    if (drain > regs[kFifoLevelWord])
        drain = regs[kFifoLevelWord];
    regs[kFifoLevelWord] -= drain;
    m_nPlayed += drain;
    return 1;
}

int CQXDemoBoard::SendPlayPacket(uint8_t*, uint32_t len) {
    // The output drains whenever data is offered, so a play larger than the FIFO always ends.
    PlayData();
    CQxRegisters regs(this);
    // The sum is formed in 64 bits so that a large len cannot wrap past the size check. A packet
    // that does not fit is refused whole and leaves the level as it was.
    const uint64_t level = static_cast<uint64_t>(regs[kFifoLevelWord]) + len;
    if (level > kPlayFifoSize)
        return 0;
    regs[kFifoLevelWord] = static_cast<uint32_t>(level);
    return 1;
}

int CQXDemoBoard::SendPlayPacketDirect(uint8_t* buf, uint32_t len) {
    return SendPlayPacket(buf, len);
}

int CQXDemoBoard::DvbSource(uint32_t code, void* param) {
    // Answered here with fixed figures; param must point to a _SSignalQuality. Other codes go to
    // both simulated front ends, whose results are not passed on.
    if (code == SRC_GET_SIGNAL_QUALITY) {
        auto* quality = static_cast<_SSignalQuality*>(param);
        quality->bValid = 1;
        quality->fMER = 23.4;
        quality->fEVM = 4.65;
        return 1;
    }
    m_pReceiverDemo->IoCtl(code, param);
    m_pModulatorDemo->IoCtl(code, param);
    return 1;
}

int CQXDemoBoard::IsUsbDeviceHighSpeed() {
    return 1;
}

// Writes six words whatever size the caller gives, so buf must have room for them.
int CQXDemoBoard::GetFifoStatus(uint32_t* buf, uint32_t, uint32_t*) {
    for (int i = 0; i < 6; i++)
        buf[i] = 0;
    return 1;
}

int CQXDemoBoard::ResetPlayFifo() {
    return 1;
}

int CQXDemoBoard::GetDeviceEnable() {
    return 1;
}

int CQXDemoBoard::IsUSBFPGAProgrammed() {
    return 1;
}

// Reports success but leaves buffer and length untouched, as do the other EEPROM and I2C calls
// below.
int CQXDemoBoard::GetEEpromData(uint8_t*, uint16_t, uint32_t&) {
    return 1;
}

int CQXDemoBoard::WriteEEpromData(uint8_t*, uint16_t, uint32_t&) {
    return 1;
}

int CQXDemoBoard::GetPrivateEEpromData(uint8_t*, uint16_t, uint32_t&, uint16_t) {
    return 1;
}

int CQXDemoBoard::WritePrivateEEpromData(uint8_t*, uint16_t, uint32_t&, uint16_t) {
    return 1;
}

int CQXDemoBoard::GetI2cFX2(uint8_t*, uint32_t) {
    return 1;
}

int CQXDemoBoard::SetI2cFX2(uint8_t*, uint32_t) {
    return 1;
}

int CQXDemoBoard::SetI2cFX2Adrs(uint8_t, uint8_t) {
    return 1;
}

int CQXDemoBoard::FpgaUpdateGetNum() {
    return 1;
}

int CQXDemoBoard::FpgaUpdateCheckVersion(int, int& version) {
    version = 1;
    return 1;
}

void CQXDemoBoard::FpgaUpdateSetNum(int) {}

int CQXDemoBoard::FpgaUpdateProgFileValid() {
    return 1;
}

const char* CQXDemoBoard::FpgaUpdateGetProgFilename() {
    return "DemoFile.dv3pof";
}

void CQXDemoBoard::FpgaUpdateReset() {}

int CQXDemoBoard::FpgaUpdateProg() {
    return 1;
}

void CQXDemoBoard::FpgaUpdateProgBreak() {}

int CQXDemoBoard::FpgaUpdateGetProgress() {
    return 100;
}

int CQXDemoBoard::FpgaUpdateGetStat() {
    // The value CQXFPGAUpdate sets after a verified update, in keeping with the progress of 100.
    return 3;
}

int CQXDemoBoard::SAFirmUpdateCheckVersion(int& version) {
    version = 1;
    return 1;
}

int CQXDemoBoard::SAFirmUpdateProgFileValid() {
    return 1;
}

const char* CQXDemoBoard::SAFirmUpdateGetProgFilename() {
    return "DemoFile.dv3pof";
}

int CQXDemoBoard::SAFirmUpdateProg() {
    return 1;
}

void CQXDemoBoard::SAFirmUpdateProgBreak() {}

int CQXDemoBoard::SAFirmUpdateGetProgress() {
    return 100;
}

int CQXDemoBoard::SAFirmUpdateGetStat() {
    return 3;
}

int CQXDemoBoard::Ping() {
    return 1;
}

void CQXDemoBoard::QXDemoBoardPoll() {
    // Lets the level fall while no packets are being offered, such as after the last one of a
    // play.
    PlayData();
}

int CQXDemoBoard::SetFpgaRegStartAddr(uint8_t) {
    return 1;
}

int CQXDemoBoard::SetFpgaRegs(void*, uint8_t, uint8_t) {
    return 1;
}

int CQXDemoBoard::GetFpgaRegs(void*, uint8_t, uint8_t) {
    return 1;
}
