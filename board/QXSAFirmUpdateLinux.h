// The stand-alone firmware update, which this platform does not offer: every operation declines.
#pragma once

#include "board/QXDeviceRecords.h"

class CQXBoard;
class CDevice;

class CQXSAFirmUpdate {
public:
    CQXSAFirmUpdate(CQXBoard* board, CDevice* node, _QXDEVICEINFO info)
        : m_pBoard(board), m_pDevice(node), m_Info(info) {}

    // The version argument is left untouched, so a caller must look at the returned 0 before using
    // it.
    int CheckVersion(int& /*version*/) { return 0; }
    void CreateFilename() {}
    const char* GetFilename() { return ""; }
    int HaveProgFile() { return 0; }
    int Program() { return 0; }
    void ProgBreak() {}
    int GetProgress() { return 0; }
    // No method changes m_nStatus, so a caller that polls sees 0 each time.
    int GetStatus() { return m_nStatus; }

private:
    // Stored but not read here; the attribute keeps compilers quiet.
    [[maybe_unused]] CQXBoard* m_pBoard;
    [[maybe_unused]] CDevice* m_pDevice;
    [[maybe_unused]] _QXDEVICEINFO m_Info;
    int m_nStatus = 0;
};
