/*
 * Writes an FPGA image file into one of two flash slots of the board and keeps the slot's version
 * word in the EEPROM in step. Set chooses slot and file, then ProgramFGPA does the whole job
 * before it returns: it checks the file, marks the slot as not current, streams the image through
 * the play path, reads it back through the record path and stores the new version only if every
 * byte matched. Progress, status and failure text are members that the getters expose. A break is
 * only a flag, which the loops look at between steps.
 */
#include "board/QXFPGAUpdate.h"

#include "board/QXBoard.h"
#include "board/QXEeprom.h"
#include "board/QxRegisters.h"
#include "common/QxByteOrder.h"
#include "common/QxFpgaMap.h"
#include "system/DriverPort.h"
#include "system/SysFunc.h"

#include <algorithm>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr const char* kStopped = "stopped on request";

// Lets each early return of ProgramFGPA close the file; unique_ptr does not call it for a null
// pointer, so a failed fopen is covered.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

CQXFPGAUpdate::CQXFPGAUpdate(CQXBoard* board, CDevice* node, _QXDEVICEINFO info)
    : m_pBoard(board), m_pDevice(node), m_Info(info) {
    // Zeroed first: an unreadable EEPROM reports every image as not current.
    uint8_t stored[8] = {};
    uint32_t length = sizeof stored;
    CQXEeprom eeprom(m_pDevice, m_Info.UsbDevice);
    if (eeprom.GetPrivateEEpromData(stored, QX_EEPROM_FPGA_VERSIONS, length, QX_EEPROM_PRIVATE_ACCESS)) {
        // One little-endian 16-bit word per slot, the layout WriteVersion writes; CheckVersion and
        // ProgramFGPA accept only slots 0 and 1.
        for (int i = 0; i < 4; i++)
            m_Versions[i] = QxGetLE16(stored + 2 * i);
        // While this is false, ProgramFGPA writes the not-current mark whatever m_Versions holds.
        m_bVersionsRead = true;
    }
}

bool CQXFPGAUpdate::Supported() const {
    return m_Info.DeviceType == kSupportedDeviceType && m_Info.Flags[2] != 0;
}

int CQXFPGAUpdate::GetNumOfFpga() {
    return Supported() ? 2 : 0;
}

int CQXFPGAUpdate::CheckVersion(int index, int& current) {
    // Set before the checks, so a board or index that is refused with 0 does not look as if it
    // needed an update.
    current = 1;
    if (!Supported() || index < 0 || index > 1)
        return 0;
    if (m_Versions[index] != kImageVersion)
        current = 0;
    return 1;
}

// The name counts from 1 where the index counts from 0: index 1 selects the file ending in
// _FPGA2.dv3pof. The index is not checked here; ProgramFGPA refuses one outside 0 and 1.
void CQXFPGAUpdate::Set(int index) {
    char baseName[512];
    uint32_t length = sizeof baseName;
    m_pBoard->GetFpgaFileName(baseName, length);
    m_FileName = DriverPort::ConfigFolder() + baseName + "_FPGA" + std::to_string(index + 1) + ".dv3pof";
    m_FileName.resize(std::min<size_t>(m_FileName.size(), 511));
    m_nIndex = index;
    m_nProgress = 0;
}

const char* CQXFPGAUpdate::GetFilename() {
    // The pointer holds until the next Set, which replaces the string.
    return m_FileName.c_str();
}

int CQXFPGAUpdate::HaveProgFile() {
    // Tests existence only; whether the file can be opened, is regular and has a fitting size is
    // found out by ProgramFGPA.
    return !m_FileName.empty() && access(m_FileName.c_str(), F_OK) == 0 ? 1 : 0;
}

void CQXFPGAUpdate::Reset() {
    // This value stands until ProgramFGPA accepts the file (1) or fails (4).
    m_nStatus = 7;
}

// Replaces all four bytes of the control register, so callers keep their own copy of the word and
// change single bits in that.
void CQXFPGAUpdate::WriteControl(uint32_t control) {
    uint8_t bytes[4];
    QxPutLE32(bytes, control);
    m_pBoard->SetFpgaRegs(bytes, QX_FLASH_CONTROL, 4);
}

// Look at ok before using the value: a failed read can return 0, which is also a possible counter
// value.
uint32_t CQXFPGAUpdate::ReadFlash(uint8_t address, bool& ok) {
    uint8_t bytes[4] = {};
    ok = m_pBoard->GetFpgaRegs(bytes, address, 4) != 0;
    return QxGetLE32(bytes);
}

void CQXFPGAUpdate::SetProgress(uint64_t done, uint64_t length) {
    // 64 bits: done * 100 overflows 32 bits for images above about 42 MB.
    m_nProgress = static_cast<int>(std::min<uint64_t>(done * 100 / length, 100));
}

// Reads the counter once more for the message and falls back on the last value known if that
// fails.
std::string CQXFPGAUpdate::StalledAt(uint32_t length) {
    bool read = false;
    const uint32_t counter = ReadFlash(QX_FLASH_COUNTER, read);
    if (read)
        m_nFlashCount = counter;
    return "the flash stopped taking data at " + std::to_string(m_nFlashCount) + " of " +
           std::to_string(length) + " bytes";
}

bool CQXFPGAUpdate::Broken() const {
    // ProgramFGPA clears m_bBreak when it starts, so a ProgFpgaBreak made before that has no
    // effect on the run.
    return m_bBreak != 0 || SysBreakRequested();
}

bool CQXFPGAUpdate::SendBlock(const uint8_t* block, uint32_t length) {
    // A write that waits for room while neither it nor the flash's byte counter moves for kStallMs
    // means the flash stopped taking data: the hook ends it. A block the board refuses outright is
    // retried every 10 ms, up to the bound.
    bool stalled = false;
    // A value no real count equals, so the first hook call of an attempt is taken as movement and
    // starts the stall clock.
    uint32_t lastMoved = UINT32_MAX;
    uint32_t since = 0;
    // The hook holds references to locals of this method, so it must be removed before returning.
    // Its result tells the transfer whether to go on.
    m_pBoard->SetTransferHook([&](uint32_t moved) {
        bool read = false;
        const uint32_t counter = ReadFlash(QX_FLASH_COUNTER, read);
        const uint32_t now = SysGetTickCount();
        // Either sign of life restarts the clock: bytes moved by the transfer, or a flash counter
        // that differs from the last one seen. A failed counter read is not taken as movement.
        if (moved != lastMoved || (read && counter != m_nFlashCount)) {
            lastMoved = moved;
            since = now;
        } else if (now - since >= kStallMs) {
            stalled = true;
        }
        if (read) {
            m_nFlashCount = counter;
            SetProgress(counter, length);
        }
        return !stalled && !Broken();
    });
    int sent = 0;
    for (int tries = 0;; tries++) {
        // Each attempt gets a fresh stall clock, so the pauses between attempts do not count
        // towards kStallMs.
        lastMoved = UINT32_MAX;
        since = SysGetTickCount();
        sent = m_pBoard->SendPlayPacketDirect(const_cast<uint8_t*>(block), kBlock);
        // Tries are counted from 0, so a board that keeps refusing gets kStallPolls + 1 attempts
        // with a 10 ms pause between them.
        if (sent != 0 || stalled || Broken() || tries >= kStallPolls)
            break;
        m_pBoard->HardwareWait(10);
    }
    m_pBoard->SetTransferHook(nullptr);
    // A block that got through counts even if a break came meanwhile; Program notices the break
    // before the next block.
    if (sent != 0)
        return true;
    if (Broken())
        Fail(kStopped);
    else if (stalled)
        Fail(StalledAt(length));
    else
        Fail("the board refused the data");
    return false;
}

bool CQXFPGAUpdate::Program(std::FILE* file, uint64_t size, uint32_t length) {
    std::vector<uint8_t> block(kBlock);
    uint64_t sent = 0;
    for (;;) {
        if (Broken()) {
            Fail(kStopped);
            return false;
        }
        const size_t got = std::fread(block.data(), 1, kBlock, file);
        // A short read without an error is just the end of the file; its bytes are still sent, and
        // the next read returns 0.
        if (got < kBlock && std::ferror(file)) {
            Fail("the image file could not be read");
            return false;
        }
        if (got == 0)
            break;
        // A whole kBlock is sent each time, so after a short read zeros replace what the previous
        // block left in the tail.
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.end(), 0);
        if (!SendBlock(block.data(), length))
            return false;
        // Counts file bytes without the padding, so the check after the loop can tell a file that
        // became shorter since its size was taken.
        sent += got;
        bool read = false;
        const uint32_t counter = ReadFlash(QX_FLASH_COUNTER, read);
        if (read) {
            m_nFlashCount = counter;
            SetProgress(counter, length);
        }
    }
    if (sent < size) {
        Fail("the image file ended at " + std::to_string(sent) + " of " + std::to_string(size) + " bytes");
        return false;
    }
    // Completion: the flash reports it once it took length bytes. Gives up when the counter stands
    // still for the bound.
    uint32_t last = 0;
    // Counts polls in a row without movement, 10 ms apart; a single change of the counter starts
    // it again from 0.
    int still = 0;
    for (;;) {
        if (Broken()) {
            Fail(kStopped);
            return false;
        }
        m_pBoard->HardwareWait(10);
        bool readStatus = false;
        bool readCounter = false;
        const uint32_t status = ReadFlash(QX_FLASH_STATUS, readStatus);
        const uint32_t counter = ReadFlash(QX_FLASH_COUNTER, readCounter);
        // Stricter than during sending, where a failed counter read is passed over: without status
        // there is no way to see completion.
        if (!readStatus || !readCounter) {
            Fail("the flash status could not be read");
            return false;
        }
        m_nFlashCount = counter;
        SetProgress(counter, length);
        if ((status & QX_FLASH_COMPLETE) != 0)
            return true;
        if (counter != last) {
            last = counter;
            still = 0;
        } else if (++still > kStallPolls) {
            Fail(StalledAt(length));
            return false;
        }
    }
}

// Reads the slot back over the record path and compares it with the file. control is updated in
// place so that the caller can clear the active bit without losing the others.
bool CQXFPGAUpdate::Verify(std::FILE* file, uint64_t size, uint32_t length, uint32_t& control) {
    if (m_pBoard->StartRecording() == 0) {
        Fail("the read-back could not start");
        return false;
    }
    m_pBoard->HardwareWait(100);
    // The reset bit is raised and lowered, then the slot is selected, and only after that is
    // reading activated, each in a write of its own.
    WriteControl(control | QX_FLASH_READ_RESET);
    WriteControl(control);
    // The slot to read sits in bits 10 and 11: they are cleared first, then index 1 sets 0x400.
    control = (control & ~(3u << 10)) | static_cast<uint32_t>(m_nIndex) << 10;
    WriteControl(control);
    control |= QX_FLASH_READ_ACTIVE;
    WriteControl(control);
    if (std::fseek(file, 0, SEEK_SET) != 0) {
        Fail("the image file could not be read");
        return false;
    }
    std::vector<uint8_t> received(kBlock);
    std::vector<uint8_t> expected(kBlock);
    uint64_t remaining = size;
    uint64_t differsAt = UINT64_MAX;
    while (remaining != 0 && !Broken()) {
        // The last request is cut to the bytes still expected, so padding behind the image is
        // never compared.
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(remaining, kBlock));
        uint32_t got = 0;
        // Leaves remaining above 0, which is reported as a stopped read-back after the loop.
        if (m_pBoard->GetRecordPacketDirect(received.data(), n, &got) == 0 || got == 0 || got > n)
            break;
        // Takes from the file exactly as many bytes as arrived, which keeps both sides aligned
        // when the board delivers less than asked.
        if (std::fread(expected.data(), 1, got, file) != got) {
            Fail("the image file could not be read");
            return false;
        }
        const auto end = received.begin() + got;
        const auto differ = std::mismatch(received.begin(), end, expected.begin()).first;
        // Only the first difference is kept, while reading goes on to the end. With size 1000,
        // remaining 600 and a mismatch at index 5 of the block, it is byte 405.
        if (differ != end && differsAt == UINT64_MAX)
            differsAt = size - remaining + static_cast<uint64_t>(differ - received.begin());
        remaining -= got;
        m_pBoard->HardwareWait(10);
        // Counted against length, not size, so an odd file also ends at 100 percent.
        SetProgress(length - remaining, length);
    }
    // A difference outranks a break, and a break outranks a short read-back, so the message names
    // the most telling cause.
    if (differsAt != UINT64_MAX) {
        Fail("the image read back differs at byte " + std::to_string(differsAt));
        return false;
    }
    if (Broken()) {
        Fail(kStopped);
        return false;
    }
    if (remaining != 0) {
        Fail("the read-back stopped at " + std::to_string(size - remaining) + " of " + std::to_string(size) +
             " bytes");
        return false;
    }
    return true;
}

void CQXFPGAUpdate::Fail(std::string why) {
    m_Failure = std::move(why);
    m_nStatus = 4;
}

// Slot 1 lies two bytes after slot 0. m_Versions is left to the caller.
bool CQXFPGAUpdate::WriteVersion(uint16_t version) {
    uint8_t word[2];
    QxPutLE16(word, version);
    uint32_t length = sizeof word;
    // Through the board, so its EEPROM cache and the checksum over it stay consistent.
    return m_pBoard->WritePrivateEEpromData(word,
                                            static_cast<uint16_t>(QX_EEPROM_FPGA_VERSIONS + 2 * m_nIndex),
                                            length, QX_EEPROM_PRIVATE_ACCESS) != 0;
}

// Returns 0 when the update is refused before the flash is touched, and 1 once it has been
// started, even if it then fails. Success shows only as status 3; status 4 comes with a failure
// text.
int CQXFPGAUpdate::ProgramFGPA() {
    m_bBreak = 0;
    m_Failure.clear();
    m_nFlashCount = 0;
    const std::string fileName = m_FileName;
    if (m_Info.DeviceType != kSupportedDeviceType || m_nIndex < 0 || m_nIndex > 1) {
        Fail("the board does not keep its FPGA images in flash");
        return 0;
    }
    // The file is looked at before anything reaches the board: an image that cannot be written leaves
    // the flash and the stored version as they are.
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName.c_str(), "rb"));
    if (!file) {
        Fail("the image file cannot be opened");
        return 0;
    }
    struct stat st {};
    // Asks the open file rather than the path, so the checks apply to the very file that is read
    // later.
    if (fstat(fileno(file.get()), &st) != 0 || !S_ISREG(st.st_mode)) {
        Fail("the image file is not a regular file");
        return 0;
    }
    if (st.st_size <= 0) {
        Fail("the image file is empty");
        return 0;
    }
    const uint64_t size = static_cast<uint64_t>(st.st_size);
    if (size > kImageCapacity) {
        Fail("the image file has " + std::to_string(size) +
             " bytes, more than an image of the flash holds (" + std::to_string(kImageCapacity) + ")");
        return 0;
    }
    // Rounds up to an even number of bytes: 1001 becomes 1002, 1000 stays.
    const uint32_t length = static_cast<uint32_t>((size + 1) & ~uint64_t{1});
    m_nStatus = 1;
    // From the first erase on the stored image is not current, until the new one verified: an update
    // that fails, is broken off or dies part way leaves no image that claims to be current.
    if (!m_bVersionsRead || m_Versions[m_nIndex] == kImageVersion) {
        const bool marked = WriteVersion(kNotCurrent);
        m_Versions[m_nIndex] = kNotCurrent;
        if (!marked) {
            Fail("the stored image could not be marked as not current");
            return 0;
        }
    }

    m_pBoard->ResetPlayFifo();
    {
        CQxRegisters regs(m_pBoard);
        // Both FIFO resets are raised, held for 100 ms and lowered again, with another 100 ms
        // before the flash control is written.
        regs.Set(QX_F_RECORD_FIFO_RESET, 1);
        regs.Set(QX_F_PLAY_FIFO_RESET, 1);
        m_pBoard->UpdateRegisters(0);
        m_pBoard->HardwareWait(100);
        regs.Set(QX_F_RECORD_FIFO_RESET, 0);
        regs.Set(QX_F_PLAY_FIFO_RESET, 0);
        m_pBoard->UpdateRegisters(0);
        m_pBoard->HardwareWait(100);
    }
    uint32_t control = 0;
    WriteControl(control | QX_FLASH_PROG_RESET);
    WriteControl(control);
    uint8_t bytes[4];
    QxPutLE32(bytes, length);
    // Length and slot are set before programming is activated, and playing starts last. The slot
    // sits in bits 2 and 3 here, so index 1 gives 0x4.
    m_pBoard->SetFpgaRegs(bytes, QX_FLASH_LENGTH, 4);
    control = (control & ~(3u << 2)) | static_cast<uint32_t>(m_nIndex) << 2;
    WriteControl(control);
    control |= QX_FLASH_PROG_ACTIVE;
    WriteControl(control);
    m_pBoard->StartPlaying();
    m_pBoard->HardwareWait(100);

    const bool programmed = Program(file.get(), size, length);
    // Done after success and failure alike, so that neither the play path nor the programming bit
    // stays on. After a failure the slot remains marked as not current.
    m_pBoard->StopPlaying();
    control &= ~QX_FLASH_PROG_ACTIVE;
    WriteControl(control);
    if (!programmed)
        return 1;

    m_nStatus = 2;
    const bool verified = Verify(file.get(), size, length, control);
    m_pBoard->StopRecording();
    control &= ~QX_FLASH_READ_ACTIVE;
    WriteControl(control);
    // Verified means: the flash reported completion, every byte compared equal and nobody broke off.
    if (!verified)
        return 1;
    if (!WriteVersion(kImageVersion)) {
        Fail("the image verified, but its version could not be stored");
        return 1;
    }
    // Keeps the copy in step, so CheckVersion reports the slot as current without reading the
    // EEPROM again.
    m_Versions[m_nIndex] = kImageVersion;
    m_nStatus = 3;
    return 1;
}

void CQXFPGAUpdate::ProgFpgaBreak() {
    // Does not touch the board; ProgramFGPA stops the transfer and clears the active bits once a
    // loop has seen the flag.
    m_bBreak = 1;
}

int CQXFPGAUpdate::GetProgress() {
    // Programming and read-back each run up to 100 on their own; the status (1 or 2) tells which
    // of them is meant.
    return m_nProgress;
}

int CQXFPGAUpdate::GetStatus() {
    return m_nStatus;
}

const char* CQXFPGAUpdate::GetFailure() {
    // Valid until the next failure or the next ProgramFGPA, which clears the text.
    return m_Failure.c_str();
}
