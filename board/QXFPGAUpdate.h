// Rewriting one of the two FPGA images held in the flash memory of the one board model that has it.
#pragma once

#include "board/QXDeviceRecords.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>

class CQXBoard;
class CDevice;

class CQXFPGAUpdate {
public:
    CQXFPGAUpdate(CQXBoard* board, CDevice* node, _QXDEVICEINFO info);

    // 2 for the supported device, else 0.
    int GetNumOfFpga();
    // current := 0 when image index is not the current version; 0 for an unsupported device or index.
    int CheckVersion(int index, int& current);
    void Set(int index);
    const char* GetFilename();
    int HaveProgFile();
    void Reset();
    int ProgramFGPA();
    void ProgFpgaBreak();
    int GetProgress();
    int GetStatus();
    // Why the last ProgramFGPA did not end with a verified image ("the flash stopped taking data at N
    // of M bytes"); empty after a verified run or before the first.
    const char* GetFailure();

    static constexpr uint16_t kImageVersion = 10;
    static constexpr uint8_t kSupportedDeviceType = 0x31;
    static constexpr uint32_t kBlock = 65536;
    // Polls of 10 ms without progress before the completion wait or a refused block gives up.
    static constexpr int kStallPolls = 500;
    // Milliseconds a play write may find no room in the FIFO before the programming gives up.
    static constexpr uint32_t kStallMs = 5000;
    // Bytes of one image place in the flash: a longer file is refused before the flash is touched.
    static constexpr uint32_t kImageCapacity = 16u << 20;
    // The version word of an image that is being rewritten.
    static constexpr uint16_t kNotCurrent = 0;

private:
    bool Supported() const;
    // Ends a run that did not verify: status 4 and the reason.
    void Fail(std::string why);
    // Writes the image's version word through the board, so its EEPROM cache follows.
    bool WriteVersion(uint16_t version);
    // The programming half: streams the file and waits for the flash to report completion; false (with
    // the reason noted) when the flash did not take the whole image (break, refused block, file read
    // error, stall).
    bool Program(std::FILE* file, uint64_t size, uint32_t length);
    bool SendBlock(const uint8_t* block, uint32_t length);
    // The reason for a flash that stopped taking data, with its byte counter read afresh.
    std::string StalledAt(uint32_t length);
    // A break was asked for, of this update or of the process.
    bool Broken() const;
    // The read-back half: true when all size bytes were compared and matched.
    bool Verify(std::FILE* file, uint64_t size, uint32_t length, uint32_t& control);
    void WriteControl(uint32_t control);
    uint32_t ReadFlash(uint8_t address, bool& ok);
    void SetProgress(uint64_t done, uint64_t length);

    CQXBoard* m_pBoard;
    CDevice* m_pDevice;
    _QXDEVICEINFO m_Info;
    int m_nIndex = 0;
    std::string m_FileName;
    uint16_t m_Versions[4] = {};
    bool m_bVersionsRead = false;
    uint32_t m_nFlashCount = 0; // the flash's byte counter as last read
    std::string m_Failure;
    std::atomic<int> m_nStatus{7}; // 7 idle, 1 programming, 2 verifying, 3 verified, 4 failed
    std::atomic<int> m_nProgress{0};
    std::atomic<int> m_bBreak{0};
};
