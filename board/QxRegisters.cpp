// The register image, its lock holder, and the board's register transfers, stored control words,
// PID table and counters.
#include "board/QxRegisters.h"

#include "board/QXBoard.h"
#include "board/QXEeprom.h"
#include "common/QxByteOrder.h"
#include "common/QxDriverApi.h"
#include "system/SysFunc.h"

#include <cstring>
#include <memory>

// The image mutex must admit the same thread twice: ClearPidTable calls UpdateRegisters, which
// creates a second holder while the first is alive. UpdateRegisters and GetRegisters then take the
// board mutex inside this one, so code holding the board mutex must not create a holder.
CQxRegisters::CQxRegisters(CQXBoard* board) : m_pBoard(board), m_pRegs(&board->m_Regs) {
    if (SysAcquireMutex(m_pRegs->hMutex, QX_LOCK_TIMEOUT_MS) != 1)
        SysAbort();
}

CQxRegisters::~CQxRegisters() {
    SysReleaseMutex(m_pRegs->hMutex);
}

void CQxRegisters::Send() {
    m_pBoard->UpdateRegisters(0);
}

void CQxRegisters::Reset() {
    for (int i = 0; i < QX_REG_BLOCK_WORDS; i++)
        m_pRegs->Reg[i] = 0;
    // Has to follow the loop, which would otherwise clear it.
    m_pRegs->Reg[QX_WORD_RESET_VALUE] = 15;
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

// The data requests carry no address of their own, so this must precede each of them under the
// same board lock.
int CQXBoard::SetFpgaRegStartAddr(uint8_t address) {
    unsigned int outLen = 0;
    return m_Device.IoControl(QxRequest(QXREQ_REG_START), &address, 1, nullptr, outLen);
}

// What tells a register read from a write: the request, the messages of its failures and the bit of
// the register access status that reports it.
struct SRegisterTransfer {
    // Also selects the direction: TransferRegisters compares it with QXREQ_REG_WRITE.
    uint32_t request;
    const char* transferFailed; // null: a failed request leaves no message
    const char* checkFailed;
    uint8_t statusBit;
    const char* statusFailed;
};

namespace {

constexpr SRegisterTransfer kRegisterRead{QXREQ_REG_READ, nullptr, "Error check reading FPGA register",
                                          QX_REG_STATUS_READ_ERROR, "Error reading FPGA"};
constexpr SRegisterTransfer kRegisterWrite{QXREQ_REG_WRITE, "Error writing FPGA register.",
                                           "Error check writing FPGA register", QX_REG_STATUS_WRITE_ERROR,
                                           "Error writing FPGA"};

} // namespace

// Runs three requests in order: start address, data, access status. The result is 1 only when all
// three succeed and the status bit of this direction is clear.
int CQXBoard::TransferRegisters(const SRegisterTransfer& transfer, void* data, uint8_t address,
                                uint8_t length) {
    // After a failure has disabled the device, later calls end here without touching the driver.
    if (GetDeviceEnable() == 0)
        return 0;
    // One lock spans all three requests, or another thread could move the start address or replace
    // the status in between.
    const CSysLock lock(m_hBoardMutex, QX_LOCK_TIMEOUT_MS);
    // A lock timeout returns 0 but leaves the device enabled, unlike a failed request.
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
    // The data request can succeed although the FPGA access failed; only this bit shows that.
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
    uint8_t block[QX_FPGA_REG_BLOCK_SIZE];
    // The image keeps its words when the read fails.
    if (GetFpgaRegs(block, QX_FPGA_REG_BLOCK, sizeof block)) {
        // Decoding byte by byte keeps the result independent of the host's byte order: 78 56 34 12
        // becomes 0x12345678.
        for (int i = 0; i < QX_REG_BLOCK_WORDS; i++)
            m_Regs.Reg[i] = QxGetLE32(&block[4 * i]);
    }
    // Makes the words just read the baseline, so UpdateRegisters(0) writes only after a later
    // change to a control word.
    memcpy(m_LastRegs.Reg, m_Regs.Reg, sizeof m_Regs.Reg);
}

void CQXBoard::UpdateRegisters(int force) {
    CQxRegisters regs(this);
    // Only the control words are compared, since only they are sent; changes to other words cause
    // no transfer. A nonzero force writes them even when equal.
    if (force == 0 && memcmp(m_Regs.Reg, m_LastRegs.Reg, QX_CONTROL_WORDS * sizeof(uint32_t)) == 0)
        return;
    uint8_t block[QX_CONTROL_WORDS * 4];
    for (int i = 0; i < QX_CONTROL_WORDS; i++)
        QxPutLE32(&block[4 * i], m_Regs.Reg[i]);
    SetFpgaRegs(block, QX_FPGA_REG_BLOCK, sizeof block);
    memcpy(m_LastRegs.Reg, m_Regs.Reg, sizeof m_Regs.Reg);
}

int CQXBoard::StoreFpgaRegs() {
    CQxRegisters regs(this);
    uint8_t record[QX_REGRECORD_SIZE] = {};
    CQxRecordWriter writer(record);
    // ReStoreFpgaRegs parses this layout: magic, two zero bytes, then the words from byte 4 on.
    // Change both together.
    writer.U16(QX_REGRECORD_MAGIC);
    writer.U16(0);
    for (int i = 0; i < QX_REG_WORDS; i++)
        writer.U32(m_Regs.Reg[i]);
    uint32_t length = QX_REGRECORD_SIZE;
    WritePrivateEEpromData(record, QX_REGRECORD_OFFSET, length, QX_EEPROM_PRIVATE_ACCESS);
    return 1;
}

int CQXBoard::ReStoreFpgaRegs(int defaults_only) {
    CQxRegisters regs(this);
    // Defaults go in first, so they remain when no valid record is found. Only the image changes
    // here; UpdateRegisters has to send it.
    regs.SetDefaults();
    if (defaults_only == 0) {
        uint8_t record[QX_REGRECORD_SIZE];
        // Gives the magic test below known bytes to judge if the read delivers nothing.
        memset(record, 0xCC, sizeof record);
        uint32_t length = QX_REGRECORD_SIZE;
        GetPrivateEEpromData(record, QX_REGRECORD_OFFSET, length, QX_EEPROM_PRIVATE_ACCESS);
        CQxRecordReader reader(record);
        if (reader.U16() == QX_REGRECORD_MAGIC) {
            reader.Skip(2);
            // The record holds all the image words, but only the leading control words are taken
            // back.
            for (int i = 0; i < QX_CONTROL_WORDS; i++)
                regs[i] = reader.U32();
            regs[QX_WORD_RECORD] &= ~QX_W0_NOT_RESTORED;
        }
    }
    return 1;
}

int CQXBoard::WritePidTable(uint32_t* table, uint32_t count) {
    const uint32_t capacity = QX_F_PID_CAPACITY.Get(m_Regs.Reg);
    const uint32_t n = count < capacity ? count : capacity;
    int ok = 1;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t entry[4];
        QxPutLE32(entry, table[i]);
        if (!SetFpgaRegs(entry, QX_FPGA_PID_PORT, 4))
            ok = 0;
    }
    return ok;
}

int CQXBoard::ReadPidTable(uint32_t*& table, int& count) {
    const uint32_t n = QX_F_PID_STORED.Get(m_Regs.Reg);
    table = new uint32_t[n];
    int ok = 1;
    for (uint32_t i = 0; i < n; i++) {
        uint8_t entry[4] = {};
        if (!GetFpgaRegs(entry, QX_FPGA_PID_PORT, 4))
            ok = 0;
        table[i] = QxGetLE32(entry);
    }
    count = static_cast<int>(n);
    return ok;
}

int CQXBoard::ClearPidTable() {
    CQxRegisters regs(this);
    regs.Pulse(QX_F_PID_CLEAR, [] { SysSleep(10); });
    return 1;
}

void CQXBoard::ResetCounters() {
    // The hardware counters keep running; a reset only remembers their present image values as the
    // new zero.
    m_nErrorCountBase = m_Regs.Reg[QX_WORD_ERROR_COUNT];
    m_nSyncCountBase = m_Regs.Reg[QX_WORD_SYNC_COUNT];
}

int CQXBoard::GetErrorCount() {
    // Unsigned subtraction survives a counter wrap: base 0xFFFFFFF0 and count 0x10 give 32.
    return static_cast<int>(m_Regs.Reg[QX_WORD_ERROR_COUNT] - m_nErrorCountBase);
}

int CQXBoard::GetSyncCount() {
    return static_cast<int>(m_Regs.Reg[QX_WORD_SYNC_COUNT] - m_nSyncCountBase);
}

int CQXBoard::IsRecordActive() {
    // Returns the masked bit in place, so test for nonzero rather than for 1.
    return static_cast<int>(m_Regs.Reg[QX_WORD_RECORD] & QX_W0_RECORD_ACTIVE);
}

int CQXBoard::IsPlayActive() {
    return static_cast<int>(m_Regs.Reg[QX_WORD_PLAY] & QX_W1_PLAY_ACTIVE);
}

// Looks at the image alone, without a transfer: 1 as soon as one control word differs from its
// default.
int CQXBoard::Ping() {
    CQxRegisters regs(this);
    return regs.CheckDefaults() != 0 ? 0 : 1;
}
