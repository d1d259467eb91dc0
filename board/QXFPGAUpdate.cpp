#include "board/QXFPGAUpdate.h"

#include "board/QXBoard.h"
#include "board/QXEeprom.h"
#include "system/DriverPort.h"

#include <algorithm>
#include <unistd.h>

namespace {} // namespace

CQXFPGAUpdate::CQXFPGAUpdate(CQXBoard* board, CDevice* node, _QXDEVICEINFO info)
    : m_pBoard(board), m_pDevice(node), m_Info(info) {
    uint8_t stored[8] = {};
    uint32_t length = sizeof stored;
    CQXEeprom eeprom(m_pDevice, m_Info.UsbDevice);
    if (eeprom.GetPrivateEEpromData(stored, QX_EEPROM_FPGA_VERSIONS, length, QX_EEPROM_PRIVATE_ACCESS)) {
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
    m_FileName = DriverPort::ConfigFolder() + baseName + "_FPGA" + std::to_string(index + 1) + ".dv3pof";
    m_FileName.resize(std::min<size_t>(m_FileName.size(), 511));
    m_nIndex = index;
    m_nProgress = 0;
}

const char* CQXFPGAUpdate::GetFilename() {
    return m_FileName.c_str();
}

int CQXFPGAUpdate::HaveProgFile() {
    return !m_FileName.empty() && access(m_FileName.c_str(), F_OK) == 0 ? 1 : 0;
}

void CQXFPGAUpdate::Reset() {
    m_nStatus = 7;
}

int CQXFPGAUpdate::ProgramFGPA() {
    // Programming the flash comes with the flash update itself; until then the update cannot start.
    m_bBreak = 0;
    m_nStatus = 4;
    return 0;
}

void CQXFPGAUpdate::ProgFpgaBreak() {
    m_bBreak = 1;
}

int CQXFPGAUpdate::GetProgress() {
    return m_nProgress;
}

int CQXFPGAUpdate::GetStatus() {
    return m_nStatus;
}
