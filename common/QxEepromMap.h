// The board EEPROM as the program, the simulated driver and the tools lay it out: its areas, the access
// word of the private area, and where the records the program keeps there begin.
#pragma once

#include <cstdint>

// Every private transfer carries this access word; a transfer with another word is refused.
constexpr uint16_t QX_EEPROM_PRIVATE_ACCESS = 0x5158;

constexpr uint32_t QX_EEPROM_SIZE = 412;
constexpr uint32_t QX_EEPROM_PRIVATE_START = 16;  // private offset 0
constexpr uint32_t QX_EEPROM_PRIVATE_END = 379;   // exclusive
constexpr uint32_t QX_EEPROM_PUBLIC_START = 380;  // public offset 0
constexpr uint32_t QX_EEPROM_PRIVATE_CACHE = 248; // private bytes cached by the board (0..247)

// Private offsets.
constexpr uint16_t QX_EEPROM_FRONTEND_CONFIG = 8; // a front end's configuration area: its offset 0
constexpr uint16_t QX_REGRECORD_OFFSET = 152;     // the stored register record
constexpr uint16_t QX_EEPROM_FPGA_VERSIONS = 234; // versions of FPGA image 1 and 2, two spare words
constexpr uint16_t QX_EEPROM_CLOSE_MARKER = 244;  // 0xFF while open, 1 after a clean close
constexpr uint16_t QX_EEPROM_CHECK1 = 245;
constexpr uint16_t QX_EEPROM_CHECK2 = 246;
constexpr uint16_t QX_EEPROM_CHECK_TAIL = 247; // no content of its own, but inside the checked range

// The stored register record: magic (u16), zero (u16), register words 0..17 (u32 each), 4 reserved bytes.
constexpr uint32_t QX_REGRECORD_SIZE = 80;
constexpr uint16_t QX_REGRECORD_MAGIC = 0xFBEE;
static_assert(2 + 2 + 18 * 4 + 4 == QX_REGRECORD_SIZE);
static_assert(QX_REGRECORD_OFFSET + QX_REGRECORD_SIZE <= QX_EEPROM_FPGA_VERSIONS);
static_assert(QX_EEPROM_PRIVATE_START + QX_EEPROM_PRIVATE_CACHE <= QX_EEPROM_PRIVATE_END);
