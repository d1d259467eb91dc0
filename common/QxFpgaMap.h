// The FPGA of a board as the program, the simulated driver and the tools address it: the windows of its
// register space, the words of the register block with their defaults and the bits the program uses,
// and the configuration modes with the file-name suffix of each.
#pragma once

#include <cstdint>

// Register space: byte addresses 0..255, transfers of at most 255 bytes.
constexpr uint32_t QX_FPGA_REG_SPACE = 256;
constexpr uint32_t QX_FPGA_MAX_TRANSFER = 255;
constexpr uint8_t QX_FPGA_REG_BLOCK = 0x00;       // register block: word n at byte 4n, little-endian
constexpr uint8_t QX_FPGA_REG_BLOCK_SIZE = 64;    // words 0..15
constexpr uint8_t QX_FPGA_REG_BLOCK_END = 0x3F;   // last byte of the block
constexpr uint8_t QX_FPGA_PID_PORT = 0x60;        // each 4-byte access reads or appends one PID table entry
constexpr uint8_t QX_FPGA_I2C_WINDOW = 0x84;      // I2C master: write data, command, status, first read data
constexpr uint8_t QX_FPGA_I2C_WINDOW_END = 0x9F;  // last byte of that window
constexpr uint8_t QX_FPGA_MAILBOX = 0xA0;         // modulator register mailbox
constexpr uint8_t QX_FPGA_MAILBOX_END = 0xAF;     // last byte of the mailbox
constexpr uint8_t QX_FPGA_FLASH = 0xB0;           // flash programming of FPGA images
constexpr uint8_t QX_FPGA_FLASH_END = 0xBF;       // last byte of the flash window
constexpr uint8_t QX_FPGA_I2C_READ_WINDOW = 0xC0; // I2C master: further read data
constexpr uint8_t QX_FPGA_I2C_READ_WINDOW_END = 0xCB; // last byte of that window

// The I2C master's window.
constexpr uint8_t QX_I2C_WRITE_DATA_HIGH = 0x84; // 12 bytes: chunk bytes 4..15 to send
constexpr uint8_t QX_I2C_WRITE_DATA_LOW = 0x90;  // 4 bytes: chunk bytes 0..3 to send
constexpr uint8_t QX_I2C_COMMAND = 0x94;         // 4 bytes: writing all four starts the chunk
constexpr uint8_t QX_I2C_COMMAND_END = 0x97;     // last byte of the command
constexpr uint8_t QX_I2C_STATUS = 0x98;          // 4 bytes: byte 3 (0x9B) holds the status bits
constexpr uint8_t QX_I2C_STATUS_BYTE = 0x9B;     // the byte of the status bits
constexpr uint8_t QX_I2C_READ_DATA_LOW = 0x9C;   // 4 bytes: chunk bytes 0..3 received
constexpr uint8_t QX_I2C_READ_DATA_HIGH = 0xC0;  // 12 bytes: chunk bytes 4..15 received
static_assert(QX_I2C_WRITE_DATA_HIGH == QX_FPGA_I2C_WINDOW &&
              QX_I2C_READ_DATA_HIGH == QX_FPGA_I2C_READ_WINDOW);

// Status bits of the I2C master.
constexpr uint8_t QX_I2C_STATUS_BUSY = 0x01;      // status bit 0: the chunk is still on the wire
constexpr uint8_t QX_I2C_STATUS_NO_ANSWER = 0x02; // bit 1: the address was not acknowledged
constexpr uint8_t QX_I2C_STATUS_REFUSED = 0x04;   // bit 2: a data byte was not acknowledged
constexpr uint8_t QX_I2C_STATUS_PROTOCOL = 0x08;  // bit 3: the master refused the command
constexpr uint8_t QX_I2C_STATUS_BUS_FAULT = 0x10; // bit 4: a fault on the wire

// The modulator register mailbox: one 32-bit core register per operation.
constexpr uint8_t QX_MAILBOX_WRITE_DATA = 0xA0; // 4 bytes: the word to write, little-endian
constexpr uint8_t QX_MAILBOX_COMMAND = 0xA4;    // 4 bytes: core address (LE16), operation, 0
constexpr uint8_t QX_MAILBOX_STATUS = 0xA8;     // 4 bytes: byte 3 bit 0 = busy
constexpr uint8_t QX_MAILBOX_READ_DATA = 0xAC;  // 4 bytes: the word read, little-endian
constexpr uint8_t QX_MAILBOX_OP_READ = 1;
constexpr uint8_t QX_MAILBOX_OP_WRITE = 2;
static_assert(QX_MAILBOX_WRITE_DATA == QX_FPGA_MAILBOX);

// The flash window: programming and read-back of an FPGA image.
constexpr uint8_t QX_FLASH_CONTROL = 0xB0; // control word
constexpr uint8_t QX_FLASH_LENGTH = 0xB4;  // image length
constexpr uint8_t QX_FLASH_STATUS = 0xB8;  // status word
constexpr uint8_t QX_FLASH_COUNTER = 0xBC; // bytes moved
constexpr uint32_t QX_FLASH_PROG_RESET = 1u << 0;
constexpr uint32_t QX_FLASH_PROG_ACTIVE = 1u << 1;
constexpr uint32_t QX_FLASH_READ_RESET = 1u << 8;
constexpr uint32_t QX_FLASH_READ_ACTIVE = 1u << 9;
constexpr uint32_t QX_FLASH_COMPLETE = 1u << 6; // status: the image is through
static_assert(QX_FLASH_CONTROL == QX_FPGA_FLASH);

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

// A field of the register image: width bits of one word from shift up, with the name the tools show.
struct QxRegField {
    int word;
    int shift;
    int width;
    const char* name;

    constexpr uint32_t Mask() const { return (width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1u) << shift; }
    constexpr uint32_t Get(const uint32_t* words) const { return (words[word] & Mask()) >> shift; }
    constexpr void Put(uint32_t* words, uint32_t value) const {
        words[word] = (words[word] & ~Mask()) | ((value << shift) & Mask());
    }
    constexpr bool Test(const uint32_t* words) const { return (words[word] & Mask()) != 0; }
};

// Word 0, the record direction.
constexpr QxRegField QX_F_RECORD_DVB{QX_WORD_RECORD, 0, 1, "record_dvb"};       // DVB and RAW interfaces
constexpr QxRegField QX_F_RECORD_FIXED_ASI{QX_WORD_RECORD, 1, 1, "record_asi"}; // fixed ASI rate (SMPTE)
constexpr QxRegField QX_F_RECORD_RAW{QX_WORD_RECORD, 2, 1, "record_raw"};       // RAW interface
constexpr QxRegField QX_F_RECORD_BIT4{QX_WORD_RECORD, 4, 1, "record_bit4"};     // caller's record bit 4
constexpr QxRegField QX_F_RECORD_BIT8{QX_WORD_RECORD, 8, 1, "record_bit8"};     // caller's record bit 8
constexpr QxRegField QX_F_NOT_RESTORED{QX_WORD_RECORD, 9, 2, "not_restored"};   // never from the EEPROM store
constexpr QxRegField QX_F_INPUT_SELECT_A{QX_WORD_RECORD, 13, 1, "input_sel_a"}; // input selection
constexpr QxRegField QX_F_INPUT_SELECT_B{QX_WORD_RECORD, 14, 1, "input_sel_b"}; // input selection
constexpr QxRegField QX_F_PID_CLEAR{QX_WORD_RECORD, 15, 1, "pid_clear"};        // PID table clear pulse
constexpr QxRegField QX_F_RECORD_SPI{QX_WORD_RECORD, 16, 1, "record_spi"};      // parallel input
constexpr QxRegField QX_F_RECORD_ACTIVE{QX_WORD_RECORD, 28, 1, "record_active"}; // record direction active
constexpr QxRegField QX_F_FRONTEND_RESET{QX_WORD_RECORD, 29, 1, "frontend_reset"};
constexpr QxRegField QX_F_RECORD_FIFO_RESET{QX_WORD_RECORD, 30, 1, "record_fifo_reset"};
constexpr QxRegField QX_F_RECORD_RUNNING{QX_WORD_RECORD, 31, 1, "record_running"};

// Word 1, the play direction.
constexpr QxRegField QX_F_RATE_FROM_WORD2{QX_WORD_PLAY, 0, 1, "play_dvb"};     // rate from word 2 (DVB, RAW)
constexpr QxRegField QX_F_PLAY_FIXED_ASI{QX_WORD_PLAY, 1, 1, "play_asi"};      // fixed ASI rate (SMPTE)
constexpr QxRegField QX_F_OUTPUT_SELECT_A{QX_WORD_PLAY, 2, 1, "output_sel_a"}; // output selection
constexpr QxRegField QX_F_OUTPUT_SELECT_B{QX_WORD_PLAY, 3, 1, "output_sel_b"}; // output selection
constexpr QxRegField QX_F_PLAY_PACKET_204{QX_WORD_PLAY, 4, 1, "play_204"};     // 204-byte packets
constexpr QxRegField QX_F_PLAY_PACKET_BIT5{QX_WORD_PLAY, 5, 1, "play_tsp_bit5"}; // packet format, kept clear
constexpr QxRegField QX_F_PLAY_REMUX_A{QX_WORD_PLAY, 6, 1, "remux_a"}; // remultiplexing, with bit 14
constexpr QxRegField QX_F_PLAY_PACKET_THIRD{QX_WORD_PLAY, 7, 1, "play_tsp_third"}; // the third packet format
constexpr QxRegField QX_F_RATE_FROM_WORD3{QX_WORD_PLAY, 8, 1, "play_raw"};         // rate from word 3 (RAW)
constexpr QxRegField QX_F_PLAY_SPI_A{QX_WORD_PLAY, 11, 1, "play_spi_a"};           // parallel output mode
constexpr QxRegField QX_F_PLAY_SPI_B{QX_WORD_PLAY, 12, 1, "play_spi_b"};           // parallel output mode
constexpr QxRegField QX_F_PLAY_BIT13{QX_WORD_PLAY, 13, 1, "play_bit13"};           // caller's play bit 13
constexpr QxRegField QX_F_PLAY_REMUX_B{QX_WORD_PLAY, 14, 1, "remux_b"};    // remultiplexing, with bit 6
constexpr QxRegField QX_F_PLAY_BIT15{QX_WORD_PLAY, 15, 1, "play_bit15"};   // caller's play bit 15
constexpr QxRegField QX_F_PLAY_ACTIVE{QX_WORD_PLAY, 28, 1, "play_active"}; // play direction active
constexpr QxRegField QX_F_PLAY_FIFO_RESET{QX_WORD_PLAY, 30, 1, "play_fifo_reset"};
constexpr QxRegField QX_F_OUTPUT_RUNNING{QX_WORD_PLAY, 31, 1, "output_running"};

// Words 2 to 4, the play values.
constexpr QxRegField QX_F_PLAY_RATE{QX_WORD_PLAY_RATE, 0, 32, "play_rate"};
constexpr QxRegField QX_F_OUTPUT_RATE{QX_WORD_OUTPUT_RATE, 0, 32, "output_rate"};
constexpr QxRegField QX_F_PLAY_PARAM{QX_WORD_PLAY_PARAM, 0, 32, "play_param"};

// Words 7 to 15, the status the FPGA reports.
constexpr QxRegField QX_F_INPUT_204{QX_WORD_INPUT_STATUS, 0, 1, "input_204"};   // 204-byte input packets
constexpr QxRegField QX_F_INPUT_SYNC{QX_WORD_INPUT_STATUS, 2, 1, "in_sync"};    // input in sync
constexpr QxRegField QX_F_INPUT_CARRIER{QX_WORD_INPUT_STATUS, 3, 1, "carrier"}; // carrier detected
constexpr QxRegField QX_F_INPUT_LOCKED{QX_WORD_INPUT_STATUS, 4, 1, "locked"};   // locked
constexpr QxRegField QX_F_RATE_VALID{QX_WORD_INPUT_STATUS, 5, 2, "rate_valid"}; // rate measurement valid
constexpr QxRegField QX_F_INPUT_BYTES{QX_WORD_INPUT_BYTES, 0, 32, "input_bytes"};
constexpr QxRegField QX_F_INPUT_WINDOW{QX_WORD_INPUT_WINDOW, 0, 32, "input_window"};
constexpr QxRegField QX_F_ERROR_COUNT{QX_WORD_ERROR_COUNT, 0, 32, "error_count"};
constexpr QxRegField QX_F_SYNC_COUNT{QX_WORD_SYNC_COUNT, 0, 32, "sync_count"};
constexpr QxRegField QX_F_PID_CAPACITY{QX_WORD_PID_TABLE, 0, 16, "pid_capacity"};
constexpr QxRegField QX_F_PID_STORED{QX_WORD_PID_TABLE, 16, 16, "pid_stored"};

// The fields of the control words 0 and 1, in bit order, as the tools decode them.
constexpr QxRegField QxControlFields[] = {
    QX_F_RECORD_DVB,        QX_F_RECORD_FIXED_ASI,  QX_F_RECORD_RAW,      QX_F_RECORD_BIT4,
    QX_F_RECORD_BIT8,       QX_F_NOT_RESTORED,      QX_F_INPUT_SELECT_A,  QX_F_INPUT_SELECT_B,
    QX_F_PID_CLEAR,         QX_F_RECORD_SPI,        QX_F_RECORD_ACTIVE,   QX_F_FRONTEND_RESET,
    QX_F_RECORD_FIFO_RESET, QX_F_RECORD_RUNNING,    QX_F_RATE_FROM_WORD2, QX_F_PLAY_FIXED_ASI,
    QX_F_OUTPUT_SELECT_A,   QX_F_OUTPUT_SELECT_B,   QX_F_PLAY_PACKET_204, QX_F_PLAY_PACKET_BIT5,
    QX_F_PLAY_REMUX_A,      QX_F_PLAY_PACKET_THIRD, QX_F_RATE_FROM_WORD3, QX_F_PLAY_SPI_A,
    QX_F_PLAY_SPI_B,        QX_F_PLAY_BIT13,        QX_F_PLAY_REMUX_B,    QX_F_PLAY_BIT15,
    QX_F_PLAY_ACTIVE,       QX_F_PLAY_FIFO_RESET,   QX_F_OUTPUT_RUNNING,
};

// The masks of the bits the program sets and tests as a whole.
constexpr uint32_t QX_W0_FIXED_ASI_RATE = QX_F_RECORD_FIXED_ASI.Mask();
constexpr uint32_t QX_W0_NOT_RESTORED = QX_F_NOT_RESTORED.Mask();
constexpr uint32_t QX_W0_PID_CLEAR = QX_F_PID_CLEAR.Mask();
constexpr uint32_t QX_W0_RECORD_ACTIVE = QX_F_RECORD_ACTIVE.Mask();
constexpr uint32_t QX_W0_FRONTEND_RESET = QX_F_FRONTEND_RESET.Mask();
constexpr uint32_t QX_W0_RECORD_FIFO_RESET = QX_F_RECORD_FIFO_RESET.Mask();
constexpr uint32_t QX_W0_RECORD_RUNNING = QX_F_RECORD_RUNNING.Mask();
constexpr uint32_t QX_W1_RATE_FROM_WORD2 = QX_F_RATE_FROM_WORD2.Mask();
constexpr uint32_t QX_W1_FIXED_ASI_RATE = QX_F_PLAY_FIXED_ASI.Mask();
constexpr uint32_t QX_W1_RATE_FROM_WORD3 = QX_F_RATE_FROM_WORD3.Mask();
constexpr uint32_t QX_W1_REMUX = QX_F_PLAY_REMUX_A.Mask() | QX_F_PLAY_REMUX_B.Mask();
constexpr uint32_t QX_W1_PLAY_ACTIVE = QX_F_PLAY_ACTIVE.Mask();
constexpr uint32_t QX_W1_PLAY_FIFO_RESET = QX_F_PLAY_FIFO_RESET.Mask();
constexpr uint32_t QX_W1_OUTPUT_RUNNING = QX_F_OUTPUT_RUNNING.Mask();
constexpr uint32_t QX_W7_PACKET_204 = QX_F_INPUT_204.Mask();
constexpr uint32_t QX_W7_RATE_VALID = QX_F_RATE_VALID.Mask();
static_assert(QX_W0_PID_CLEAR == 1u << 15 && QX_W0_FRONTEND_RESET == 1u << 29 &&
              QX_W1_OUTPUT_RUNNING == 1u << 31);
static_assert(QX_W0_NOT_RESTORED == 3u << 9 && QX_W7_RATE_VALID == 0x60 && QX_W1_REMUX == 0x4040);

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
