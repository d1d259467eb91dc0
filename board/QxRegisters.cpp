// The register image, its lock holder, and the board's register transfers, stored control words,
// PID table and counters.
#include "board/QxRegisters.h"

#include "board/QXBoard.h"
#include "board/QXEeprom.h"
#include "system/QxDriverApi.h"
#include "system/SysFunc.h"

#include <cstring>
#include <memory>

namespace {

constexpr uint8_t kPidPort = 0x60;             // each 4-byte access reads or appends one PID table entry
constexpr uint8_t kRegStatusReadError = 0x04;  // register access status: the last read failed
constexpr uint8_t kRegStatusWriteError = 0x08; // register access status: the last write failed

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

CQxRegisters::CQxRegisters(CQXBoard* board) : m_pBoard(board), m_pRegs(&board->m_Regs) {
    if (SysAcquireMutex(m_pRegs->hMutex, QX_LOCK_TIMEOUT_MS) != 1)
        SysAbort();
}

CQxRegisters::~CQxRegisters() {
    SysReleaseMutex(m_pRegs->hMutex);
}

void CQxRegisters::Reset() {
    for (int i = 0; i < 16; i++)
        m_pRegs->Reg[i] = 0;
    m_pRegs->Reg[14] = 15;
}

void CQxRegisters::SetDefaults() {
    for (int i = 0; i < QX_CONTROL_WORDS; i++)
        m_pRegs->Reg[i] = QxRegDefaults[i];
}

int CQxRegisters::CheckDefaults() const {
    for (int i = 0; i < QX_CONTROL_WORDS; i++) {
        if (m_pRegs->Reg[i] != QxRegDefaults[i])
            return 0;
    }
    return 1;
}

int CQXBoard::SetFpgaRegStartAddr(uint8_t address) {
    unsigned int outLen = 0;
    return m_Device.IoControl(QxRequest(QXREQ_REG_START), &address, 1, nullptr, outLen);
}

// What tells a register read from a write: the request, the messages of its failures and the bit of
// the register access status that reports it.
struct SRegisterTransfer {
    uint32_t request;
    const char* transferFailed; // null: a failed request leaves no message
    const char* checkFailed;
    uint8_t statusBit;
    const char* statusFailed;
};

namespace {

constexpr SRegisterTransfer kRegisterRead{QXREQ_REG_READ, nullptr, "Error check reading FPGA register",
                                          kRegStatusReadError, "Error reading FPGA"};
constexpr SRegisterTransfer kRegisterWrite{QXREQ_REG_WRITE, "Error writing FPGA register.",
                                           "Error check writing FPGA register", kRegStatusWriteError,
                                           "Error writing FPGA"};

} // namespace

int CQXBoard::TransferRegisters(const SRegisterTransfer& transfer, void* data, uint8_t address,
                                uint8_t length) {
    if (GetDeviceEnable() == 0)
        return 0;
    const CSysLock lock(m_hBoardMutex, QX_LOCK_TIMEOUT_MS);
    if (!lock.Locked())
        return 0;
    // Any failure disables the device; the first one, while it was still enabled, leaves its message.
    auto fail = [this](const char* message) {
        if (GetDeviceEnable() != 0 && message != nullptr)
            SetErrorMessage(message);
        SetDeviceEnable(0);
        return 0;
    };
    if (!SetFpgaRegStartAddr(address))
        return fail(nullptr);
    const bool write = transfer.request == QXREQ_REG_WRITE;
    unsigned int outLen = write ? 0 : length;
    if (!m_Device.IoControl(QxRequest(transfer.request), write ? data : nullptr, write ? length : 0,
                            write ? nullptr : data, outLen))
        return fail(transfer.transferFailed);
    uint8_t status = 0;
    unsigned int statusLen = 1;
    if (!m_Device.IoControl(QxRequest(QXREQ_REG_STATUS), nullptr, 0, &status, statusLen))
        return fail(transfer.checkFailed);
    if ((status & transfer.statusBit) != 0)
        return fail(transfer.statusFailed);
    return 1;
}

int CQXBoard::GetFpgaRegs(void* dst, uint8_t address, uint8_t length) {
    return TransferRegisters(kRegisterRead, dst, address, length);
}

int CQXBoard::SetFpgaRegs(void* src, uint8_t address, uint8_t length) {
    return TransferRegisters(kRegisterWrite, src, address, length);
}

void CQXBoard::GetRegisters() {
    CQxRegisters regs(this);
    uint8_t block[64];
    // The image keeps its words when the read fails.
    if (GetFpgaRegs(block, 0x00, sizeof block)) {
        for (int i = 0; i < 16; i++)
            m_Regs.Reg[i] = GetLE32(&block[4 * i]);
    }
    memcpy(m_LastRegs.Reg, m_Regs.Reg, sizeof m_Regs.Reg);
}

void CQXBoard::UpdateRegisters(int force) {
    CQxRegisters regs(this);
    if (force == 0 && memcmp(m_Regs.Reg, m_LastRegs.Reg, QX_CONTROL_WORDS * sizeof(uint32_t)) == 0)
        return;
    uint8_t block[QX_CONTROL_WORDS * 4];
    for (int i = 0; i < QX_CONTROL_WORDS; i++)
        PutLE32(&block[4 * i], m_Regs.Reg[i]);
    SetFpgaRegs(block, 0x00, sizeof block);
    memcpy(m_LastRegs.Reg, m_Regs.Reg, sizeof m_Regs.Reg);
}

int CQXBoard::StoreFpgaRegs() {
    CQxRegisters regs(this);
    uint8_t record[QX_REGRECORD_SIZE] = {};
    record[0] = static_cast<uint8_t>(QX_REGRECORD_MAGIC & 0xFF);
    record[1] = static_cast<uint8_t>(QX_REGRECORD_MAGIC >> 8);
    for (int i = 0; i < QX_REG_WORDS; i++)
        PutLE32(&record[4 + 4 * i], m_Regs.Reg[i]);
    uint32_t length = QX_REGRECORD_SIZE;
    WritePrivateEEpromData(record, QX_REGRECORD_OFFSET, length, QX_EEPROM_PRIVATE_ACCESS);
    return 1;
}

int CQXBoard::ReStoreFpgaRegs(int defaults_only) {
    CQxRegisters regs(this);
    regs.SetDefaults();
    if (defaults_only == 0) {
        uint8_t record[QX_REGRECORD_SIZE];
        memset(record, 0xCC, sizeof record);
        uint32_t length = QX_REGRECORD_SIZE;
        GetPrivateEEpromData(record, QX_REGRECORD_OFFSET, length, QX_EEPROM_PRIVATE_ACCESS);
        if (record[0] == (QX_REGRECORD_MAGIC & 0xFF) && record[1] == (QX_REGRECORD_MAGIC >> 8)) {
            for (int i = 0; i < QX_CONTROL_WORDS; i++)
                regs[i] = GetLE32(&record[4 + 4 * i]);
            regs[0] &= ~((1u << 9) | (1u << 10)); // bits 9 and 10 never come back from the store
        }
    }
    return 1;
}

int CQXBoard::WritePidTable(uint32_t* table, uint32_t count) {
    const uint32_t capacity = m_Regs.Reg[15] & 0xFFFF;
    const uint32_t n = count < capacity ? count : capacity;
    int ok = 1;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t entry[4];
        PutLE32(entry, table[i]);
        if (!SetFpgaRegs(entry, kPidPort, 4))
            ok = 0;
    }
    return ok;
}

int CQXBoard::ReadPidTable(uint32_t*& table, int& count) {
    const uint32_t n = m_Regs.Reg[15] >> 16;
    table = new uint32_t[n];
    int ok = 1;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t entry[4] = {};
        if (!GetFpgaRegs(entry, kPidPort, 4))
            ok = 0;
        table[i] = GetLE32(entry);
    }
    count = static_cast<int>(n);
    return ok;
}

int CQXBoard::ClearPidTable() {
    CQxRegisters regs(this);
    regs[0] |= QX_W0_PID_CLEAR;
    UpdateRegisters(0);
    SysSleep(10);
    regs[0] &= ~QX_W0_PID_CLEAR;
    UpdateRegisters(0);
    return 1;
}

void CQXBoard::ResetCounters() {
    m_nErrorCountBase = m_Regs.Reg[10];
    m_nSyncCountBase = m_Regs.Reg[11];
}

int CQXBoard::GetErrorCount() {
    return static_cast<int>(m_Regs.Reg[10] - m_nErrorCountBase);
}

int CQXBoard::GetSyncCount() {
    return static_cast<int>(m_Regs.Reg[11] - m_nSyncCountBase);
}

int CQXBoard::IsRecordActive() {
    return static_cast<int>(m_Regs.Reg[0] & QX_W0_RECORD_ACTIVE);
}

int CQXBoard::IsPlayActive() {
    return static_cast<int>(m_Regs.Reg[1] & QX_W1_PLAY_ACTIVE);
}

int CQXBoard::Ping() {
    CQxRegisters regs(this);
    return regs.CheckDefaults() != 0 ? 0 : 1;
}
