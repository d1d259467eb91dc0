// The board EEPROM: range-checked transfers of the public and private areas, and the layout the
// program relies on.
#pragma once

#include "common/QxEepromMap.h"

#include <cstdint>

class CDevice;

class CQXEeprom {
public:
    // Opens its own node on path and owns it.
    CQXEeprom(const char* path, int usb);
    // Uses the caller's open node.
    CQXEeprom(CDevice* node, int usb);
    ~CQXEeprom();
    CQXEeprom(const CQXEeprom&) = delete;
    CQXEeprom& operator=(const CQXEeprom&) = delete;

    int GetEEpromData(uint8_t* data, uint16_t offset, uint32_t& length);
    int WriteEEpromData(uint8_t* data, uint16_t offset, uint32_t& length);
    int GetPrivateEEpromData(uint8_t* data, uint16_t offset, uint32_t& length, uint16_t access);
    int WritePrivateEEpromData(uint8_t* data, uint16_t offset, uint32_t& length, uint16_t access);

private:
    int Transfer(bool write, uint32_t address, uint8_t* data, uint32_t& length);
    // Transfer at offset into the area from start up to end (exclusive); 0 when it would end past it.
    int InArea(bool write, uint32_t start, uint32_t end, uint16_t offset, uint8_t* data, uint32_t& length);

    CDevice* m_pDevice;
    int m_bUsb;
    int m_bOwned;
};
