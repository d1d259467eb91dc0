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

    static constexpr uint16_t kImageVersion = 10;
    static constexpr uint8_t kSupportedDeviceType = 0x31;
    static constexpr uint32_t kBlock = 65536;
    // Polls of 10 ms without progress before the completion wait or a refused block gives up.
    static constexpr int kStallPolls = 500;

private:
    bool Supported() const;
    // The programming half: streams the file and waits for the flash to report completion; false when
    // the flash did not take the whole image (break, refused block, file read error, stall).
    bool Program(std::FILE* file, uint32_t length, uint32_t& control);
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
    std::atomic<int> m_nStatus{7}; // 7 idle, 1 programming, 2 verifying, 3 verified, 4 failed
    std::atomic<int> m_nProgress{0};
    std::atomic<int> m_bBreak{0};
};
