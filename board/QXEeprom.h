// The board EEPROM: range-checked transfers of the public and private areas, and the layout the
// program relies on.
#pragma once

#include <cstdint>

class CDevice;

// Every private transfer carries this access word; a transfer with another word is refused.
constexpr uint16_t QX_EEPROM_PRIVATE_ACCESS = 0x5158;

constexpr uint32_t QX_EEPROM_SIZE = 412;
constexpr uint32_t QX_EEPROM_PRIVATE_START = 16;  // private offset 0
constexpr uint32_t QX_EEPROM_PRIVATE_END = 379;   // exclusive
constexpr uint32_t QX_EEPROM_PUBLIC_START = 380;  // public offset 0
constexpr uint32_t QX_EEPROM_PRIVATE_CACHE = 248; // private bytes cached by the board (0..247)
constexpr uint16_t QX_EEPROM_CLOSE_MARKER = 244;  // 0xFF while open, 1 after a clean close
constexpr uint16_t QX_EEPROM_CHECK1 = 245;
constexpr uint16_t QX_EEPROM_CHECK2 = 246;
constexpr uint16_t QX_EEPROM_CHECK_TAIL = 247; // no content of its own, but inside the checked range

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

    CDevice* m_pDevice;
    int m_bUsb;
    int m_bOwned;
};
