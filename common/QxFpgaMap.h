// The FPGA of a board as the program, the simulated driver and the tools address it: the windows of its
// register space, the words of the register block with their defaults and the bits the program uses,
// and the configuration modes with the file-name suffix of each.
#pragma once

#include <cstdint>

// Register space: byte addresses, transfers of at most 255 bytes.
constexpr uint8_t QX_FPGA_REG_BLOCK = 0x00;       // register block: word n at byte 4n, little-endian
constexpr uint8_t QX_FPGA_REG_BLOCK_SIZE = 64;    // words 0..15
constexpr uint8_t QX_FPGA_PID_PORT = 0x60;        // each 4-byte access reads or appends one PID table entry
constexpr uint8_t QX_FPGA_I2C_WINDOW = 0x84;      // I2C master: write data, command, status, first read data
constexpr uint8_t QX_FPGA_I2C_WINDOW_END = 0x9F;  // last byte of that window
constexpr uint8_t QX_FPGA_MAILBOX = 0xA0;         // modulator register mailbox, to 0xAF
constexpr uint8_t QX_FPGA_FLASH = 0xB0;           // flash programming of FPGA images, to 0xBF
constexpr uint8_t QX_FPGA_I2C_READ_WINDOW = 0xC0; // I2C master: further read data, to 0xCB

// The register image: words 0..15 mirror the block, words 16 and 17 are never transferred.
constexpr int QX_REG_WORDS = 18;
constexpr int QX_REG_BLOCK_WORDS = 16;
constexpr int QX_CONTROL_WORDS = 7; // words 0..6: written to the FPGA and stored in the EEPROM

// Control-word defaults.
constexpr uint32_t QxRegDefaults[QX_CONTROL_WORDS] = {0x08016001, 0x08064845, 40000000,  40000000,
                                                      1,          0x10000000, 0x10000000};

// Words of the block by what they hold.
constexpr int QX_WORD_RECORD = 0;       // control word of the record direction
constexpr int QX_WORD_PLAY = 1;         // control word of the play direction
constexpr int QX_WORD_PLAY_RATE = 2;    // play rate value
constexpr int QX_WORD_OUTPUT_RATE = 3;  // second play rate value
constexpr int QX_WORD_PLAY_PARAM = 4;   // play parameter byte
constexpr int QX_WORD_INPUT_STATUS = 7; // input status
constexpr int QX_WORD_INPUT_BYTES = 8;  // input bytes of the last measurement window
constexpr int QX_WORD_INPUT_WINDOW = 9; // length of that window in 27 MHz clock periods
constexpr int QX_WORD_ERROR_COUNT = 10; // input error counter, free running
constexpr int QX_WORD_SYNC_COUNT = 11;  // input sync counter, free running
constexpr int QX_WORD_RESET_VALUE = 14; // set to 15 when the image is reset
constexpr int QX_WORD_PID_TABLE = 15;   // PID table capacity and fill

// Word 0, the record direction.
constexpr uint32_t QX_W0_FIXED_ASI_RATE = 1u << 1;     // input at the fixed ASI rate
constexpr uint32_t QX_W0_NOT_RESTORED = 3u << 9;       // bits 9, 10: never come back from the EEPROM store
constexpr uint32_t QX_W0_PID_CLEAR = 1u << 15;         // PID table clear pulse
constexpr uint32_t QX_W0_RECORD_ACTIVE = 1u << 28;     // record direction active
constexpr uint32_t QX_W0_FRONTEND_RESET = 1u << 29;    // front-end reset pulse
constexpr uint32_t QX_W0_RECORD_FIFO_RESET = 1u << 30; // record FIFO reset pulse
constexpr uint32_t QX_W0_RECORD_RUNNING = 1u << 31;    // record running

// Word 1, the play direction.
constexpr uint32_t QX_W1_RATE_FROM_WORD2 = 1u << 0;  // output rate from word 2 (DVB and RAW interfaces)
constexpr uint32_t QX_W1_FIXED_ASI_RATE = 1u << 1;   // output at the fixed ASI rate (SMPTE interface)
constexpr uint32_t QX_W1_RATE_FROM_WORD3 = 1u << 8;  // output rate from word 3 (RAW interface)
constexpr uint32_t QX_W1_PLAY_ACTIVE = 1u << 28;     // play direction active
constexpr uint32_t QX_W1_PLAY_FIFO_RESET = 1u << 30; // play FIFO reset pulse
constexpr uint32_t QX_W1_OUTPUT_RUNNING = 1u << 31;  // output running

// Word 7, the input status.
constexpr uint32_t QX_W7_PACKET_204 = 1u << 0; // input packets are 204 bytes (else 188)
constexpr uint32_t QX_W7_RATE_VALID = 0x60;    // bits 5, 6: input rate measurement valid

// Word 15, the PID table.
constexpr uint32_t QX_W15_PID_CAPACITY = 0xFFFF; // low half: entries the table takes
constexpr int QX_W15_PID_STORED_SHIFT = 16;      // high half: entries it holds

// FPGA configuration modes; each selects a file-name suffix.
enum _FPGAModeEnum : int {
    FPGA_DVB_PLAY = 0,
    FPGA_SMPTE_PLAY = 1,
    FPGA_RAW_PLAY = 2,
    FPGA_DVB_REC = 3,
    FPGA_SMPTE_REC = 4,
    FPGA_RAW_REC = 5,
    FPGA_DVB = 6,
    FPGA_DVB_DEFAULT = 7,
    FPGA_PLAIN = 8,
    FPGA_DVB_CONFIG = 9,
};

// File-name suffix of each mode, indexed by the mode.
constexpr const char* QxFpgaModeSuffix[] = {
    "_DVB_PLAY.dv3cfg", "_SMPTE_PLAY.dv3cfg", "_RAW_PLAY.dv3cfg",   "_DVB_REC.dv3cfg", "_SMPTE_REC.dv3cfg",
    "_RAW_REC.dv3cfg",  "_DVB.dv3cfg",        "_DVB_DEFAULT.hwcfg", ".dv3cfg",         "_DVB_CONFIG.dv3cfg",
};
constexpr int QX_FPGA_MODE_COUNT = 10;
static_assert(sizeof QxFpgaModeSuffix / sizeof QxFpgaModeSuffix[0] == QX_FPGA_MODE_COUNT);
