// Rewriting one of the two FPGA images held in the flash memory of the one board model that has it.
#pragma once

#include "board/QXDeviceRecords.h"

#include <cstdint>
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

private:
    bool Supported() const;

    CQXBoard* m_pBoard;
    CDevice* m_pDevice;
    _QXDEVICEINFO m_Info;
    int m_nIndex = 0;
    std::string m_FileName;
    uint16_t m_Versions[4] = {};
    int m_nStatus = 7; // 7 idle, 1 programming, 2 verifying, 3 verified, 4 failed
    int m_nProgress = 0;
    int m_bBreak = 0;
};
