/*
 * Writes an FPGA image file to flash through the board's play path, then reads it back through the
 * record path and compares it. Set chooses the image and file, and must come before ProgramFGPA,
 * which runs Program and then Verify and stores the new version word only if both succeed.
 * Progress and status are kept in members for a caller to query, and a break request is a flag
 * that the transfer loops test.
 */
#include "board/QXFPGAUpdate.h"

#include "board/QXBoard.h"
#include "board/QXEeprom.h"
#include "board/QxRegisters.h"
#include "common/QxByteOrder.h"
#include "system/DriverPort.h"

#include <algorithm>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

constexpr uint8_t kControl = 0xB0;
constexpr uint8_t kLength = 0xB4;
constexpr uint8_t kStatus = 0xB8;
constexpr uint8_t kCounter = 0xBC;
// Programming and reading back share the control register: reset, active and image index sit in
// bits 0 to 3 for programming and in bits 8 to 11 for reading. kComplete belongs to the status
// register instead.
constexpr uint32_t kProgReset = 1u << 0;
constexpr uint32_t kProgActive = 1u << 1;
constexpr uint32_t kReadReset = 1u << 8;
constexpr uint32_t kReadActive = 1u << 9;
constexpr uint32_t kComplete = 1u << 6;

// Lets a unique_ptr close the file on every return path of ProgramFGPA.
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
        // Each version is two bytes, low byte first: 0x02, 0x01 gives 0x0102.
        for (int i = 0; i < 4; i++)
            m_Versions[i] = static_cast<uint16_t>(stored[2 * i] | stored[2 * i + 1] << 8);
    }
}

bool CQXFPGAUpdate::Supported() const {
    return m_Info.DeviceType == kSupportedDeviceType && m_Info.Flags[2] != 0;
}

int CQXFPGAUpdate::GetNumOfFpga() {
    return Supported() ? 2 : 0;
}

// When this returns 0, current is still 1, so an unsupported board or a bad index does not look
// like an outdated image.
int CQXFPGAUpdate::CheckVersion(int index, int& current) {
    current = 1;
    if (!Supported() || index < 0 || index > 1)
        return 0;
    if (m_Versions[index] != kImageVersion)
        current = 0;
    return 1;
}

void CQXFPGAUpdate::Set(int index) {
    char baseName[512];
    uint32_t length = sizeof baseName;
    m_pBoard->GetFpgaFileName(baseName, length);
    // No separator is added between folder and name. Index 0 gives a name ending in _FPGA1.dv3pof.
    m_FileName = DriverPort::ConfigFolder() + baseName + "_FPGA" + std::to_string(index + 1) + ".dv3pof";
    m_FileName.resize(std::min<size_t>(m_FileName.size(), 511));
    m_nIndex = index;
    m_nProgress = 0;
}

const char* CQXFPGAUpdate::GetFilename() {
    return m_FileName.c_str();
}

// Tests only that the file exists; opening it in ProgramFGPA can still fail.
int CQXFPGAUpdate::HaveProgFile() {
    return !m_FileName.empty() && access(m_FileName.c_str(), F_OK) == 0 ? 1 : 0;
}

void CQXFPGAUpdate::Reset() {
    m_nStatus = 7;
}

// Replaces the whole register, so callers carry the full value along in control rather than
// passing single bits.
void CQXFPGAUpdate::WriteControl(uint32_t control) {
    uint8_t bytes[4];
    QxPutLE32(bytes, control);
    m_pBoard->SetFpgaRegs(bytes, kControl, 4);
}

// ok tells a failed transfer apart from a register that really holds 0.
uint32_t CQXFPGAUpdate::ReadFlash(uint8_t address, bool& ok) {
    uint8_t bytes[4] = {};
    ok = m_pBoard->GetFpgaRegs(bytes, address, 4) != 0;
    return QxGetLE32(bytes);
}

// length must not be 0, which ProgramFGPA ensures by refusing empty files. Both phases call this,
// so the percentage starts over when verification begins.
void CQXFPGAUpdate::SetProgress(uint64_t done, uint64_t length) {
    // 64 bits: done * 100 overflows 32 bits for images above about 42 MB.
    m_nProgress = static_cast<int>(std::min<uint64_t>(done * 100 / length, 100));
}

bool CQXFPGAUpdate::Program(std::FILE* file, uint32_t length, uint32_t& control) {
    std::vector<uint8_t> block(kBlock);
    for (;;) {
        if (m_bBreak)
            return false;
        const size_t got = std::fread(block.data(), 1, kBlock, file);
        if (got < kBlock && std::ferror(file))
            return false;
        if (got == 0)
            break;
        // Blocks are sent at full size, so the tail of a short last block is zeroed to keep bytes
        // of the previous block out of it.
        std::fill(block.begin() + static_cast<std::ptrdiff_t>(got), block.end(), 0);
        // A refused block is retried, but not past a break or a bound.
        int tries = 0;
        while (m_pBoard->SendPlayPacketDirect(block.data(), kBlock) == 0) {
            if (m_bBreak || ++tries > kStallPolls)
                return false;
            m_pBoard->HardwareWait(10);
        }
        bool read = false;
        // A failed read here only skips one progress update; in the completion loop below it ends
        // the run.
        const uint32_t counter = ReadFlash(kCounter, read);
        if (read)
            SetProgress(counter, length);
    }
    // Completion: the flash reports it once it took length bytes. Gives up when the counter stands
    // still for the bound.
    uint32_t last = 0;
    int still = 0;
    for (;;) {
        if (m_bBreak)
            return false;
        m_pBoard->HardwareWait(10);
        bool readStatus = false;
        bool readCounter = false;
        const uint32_t status = ReadFlash(kStatus, readStatus);
        const uint32_t counter = ReadFlash(kCounter, readCounter);
        if (!readStatus || !readCounter)
            return false;
        SetProgress(counter, length);
        if ((status & kComplete) != 0)
            break;
        // Any movement of the counter restarts the count, so the bound limits standstill and not
        // the total time of a slow flash.
        if (counter != last) {
            last = counter;
            still = 0;
        } else if (++still > kStallPolls) {
            return false;
        }
    }
    (void)control;
    return true;
}

bool CQXFPGAUpdate::Verify(std::FILE* file, uint64_t size, uint32_t length, uint32_t& control) {
    if (m_pBoard->StartRecording() == 0)
        return false;
    m_pBoard->HardwareWait(100);
    WriteControl(control | kReadReset);
    WriteControl(control);
    // For index 1, control arrives as 0x4 from programming, becomes 0x404 here and 0x604 once
    // reading is active.
    control = (control & ~(3u << 10)) | static_cast<uint32_t>(m_nIndex) << 10;
    WriteControl(control);
    control |= kReadActive;
    WriteControl(control);
    if (std::fseek(file, 0, SEEK_SET) != 0)
        return false;
    std::vector<uint8_t> received(kBlock);
    std::vector<uint8_t> expected(kBlock);
    uint64_t remaining = size;
    bool same = true;
    while (remaining != 0 && !m_bBreak) {
        // Never asks for more than the file still holds, so the padding byte of an odd-sized file
        // is not compared.
        const uint32_t n = static_cast<uint32_t>(std::min<uint64_t>(remaining, kBlock));
        uint32_t got = 0;
        if (m_pBoard->GetRecordPacketDirect(received.data(), n, &got) == 0 || got == 0 || got > n)
            break;
        if (std::fread(expected.data(), 1, got, file) != got) {
            same = false;
            break;
        }
        if (!std::equal(received.begin(), received.begin() + got, expected.begin()))
            same = false;
        remaining -= got;
        m_pBoard->HardwareWait(10);
        SetProgress(length - remaining, length);
    }
    // A mismatch does not stop the reading, but a break, a failed or an empty read does and leaves
    // remaining above 0. Both conditions are therefore needed.
    return same && remaining == 0;
}

// Returns 0 if the selection or the file is unusable and 1 once programming was attempted, even if
// it failed. The outcome is in the status: 3 for success, 4 for failure.
int CQXFPGAUpdate::ProgramFGPA() {
    m_bBreak = 0;
    const std::string fileName = m_FileName;
    if (m_Info.DeviceType != kSupportedDeviceType || m_nIndex < 0 || m_nIndex > 1) {
        m_nStatus = 4;
        return 0;
    }
    m_pBoard->ResetPlayFifo();
    {
        CQxRegisters regs(m_pBoard);
        regs[0] |= 1u << 30;
        regs[1] |= 1u << 30;
        m_pBoard->UpdateRegisters(0);
        m_pBoard->HardwareWait(100);
        regs[0] &= ~(1u << 30);
        regs[1] &= ~(1u << 30);
        m_pBoard->UpdateRegisters(0);
        m_pBoard->HardwareWait(100);
    }
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(fileName.c_str(), "rb"));
    if (!file) {
        m_nStatus = 4;
        return 0;
    }
    m_nStatus = 1;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) {
        m_nStatus = 4;
        return 0;
    }
    const long end = std::ftell(file.get());
    // Catches an ftell error and an empty file. The upper limit keeps the rounding below within 32
    // bits: 0xFFFFFFFF would round up to 0x100000000 and be cut to 0.
    if (end <= 0 || static_cast<uint64_t>(end) >= UINT32_MAX || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        m_nStatus = 4;
        return 0;
    }
    const uint64_t size = static_cast<uint64_t>(end);
    // Rounded up to an even count: 3001 becomes 3002, 3000 stays.
    const uint32_t length = static_cast<uint32_t>((size + 1) & ~uint64_t{1});

    uint32_t control = 0;
    WriteControl(control | kProgReset);
    WriteControl(control);
    uint8_t bytes[4];
    QxPutLE32(bytes, length);
    m_pBoard->SetFpgaRegs(bytes, kLength, 4);
    control = (control & ~(3u << 2)) | static_cast<uint32_t>(m_nIndex) << 2;
    WriteControl(control);
    control |= kProgActive;
    WriteControl(control);
    m_pBoard->StartPlaying();
    m_pBoard->HardwareWait(100);

    const bool programmed = Program(file.get(), length, control);
    // Play is stopped and the active bit cleared before the result is looked at, so a failed run
    // does not leave programming switched on.
    m_pBoard->StopPlaying();
    control &= ~kProgActive;
    WriteControl(control);
    if (!programmed) {
        m_nStatus = 4;
        return 1;
    }

    m_nStatus = 2;
    const bool verified = Verify(file.get(), size, length, control);
    m_pBoard->StopRecording();
    control &= ~kReadActive;
    WriteControl(control);
    // Verified means: the flash reported completion, every byte compared equal and nobody broke off.
    if (!verified || m_bBreak) {
        m_nStatus = 4;
        return 1;
    }
    // Reached only after a full match, so a failed update leaves the recorded version as it was.
    m_Versions[m_nIndex] = kImageVersion;
    uint8_t word[2] = {static_cast<uint8_t>(kImageVersion & 0xFF), static_cast<uint8_t>(kImageVersion >> 8)};
    uint32_t wordLength = sizeof word;
    // Through the board, so its EEPROM cache and the checksum over it stay consistent.
    m_pBoard->WritePrivateEEpromData(word, static_cast<uint16_t>(QX_EEPROM_FPGA_VERSIONS + 2 * m_nIndex),
                                     wordLength, QX_EEPROM_PRIVATE_ACCESS);
    m_nStatus = 3;
    return 1;
}

// Takes effect when a loop next tests the flag. ProgramFGPA clears it on entry, so a request made
// before the start is lost.
void CQXFPGAUpdate::ProgFpgaBreak() {
    m_bBreak = 1;
}

int CQXFPGAUpdate::GetProgress() {
    return m_nProgress;
}

// 7 after Reset, 1 while programming, 2 while verifying, 3 when done, 4 on failure.
int CQXFPGAUpdate::GetStatus() {
    return m_nStatus;
}
