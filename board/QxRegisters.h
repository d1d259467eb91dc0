// The register image of a board's FPGA control block and its lock holder.
#pragma once

#include <cstdint>

class CQXBoard;

// Words 0..15 mirror the 64-byte register block at FPGA address 0 (word n at byte 4n, little-endian);
// words 16 and 17 are not transferred. The handle of the mutex that guards the image follows.
struct QXREGISTRY {
    uint32_t Reg[18];
    void* hMutex;
};

constexpr int QX_REG_WORDS = 18;
constexpr int QX_CONTROL_WORDS = 7; // words 0..6: written to the FPGA and stored in the EEPROM

// Control-word defaults.
constexpr uint32_t QxRegDefaults[QX_CONTROL_WORDS] = {0x08016001, 0x08064845, 40000000,  40000000,
                                                      1,          0x10000000, 0x10000000};

// Register words and bits the board core uses.
constexpr uint32_t QX_W0_RECORD_ACTIVE = 1u << 28;  // word 0: record direction active
constexpr uint32_t QX_W0_FRONTEND_RESET = 1u << 29; // word 0: front-end reset pulse
constexpr uint32_t QX_W0_PID_CLEAR = 1u << 15;      // word 0: PID table clear pulse
constexpr uint32_t QX_W0_FIXED_ASI_RATE = 1u << 1;  // word 0: input at the fixed ASI rate
constexpr uint32_t QX_W1_PLAY_ACTIVE = 1u << 28;    // word 1: play direction active
constexpr uint32_t QX_W1_OUTPUT_RUNNING = 1u << 31; // word 1: output running
constexpr uint32_t QX_W7_RATE_VALID = 0x60;         // word 7 bits 5, 6: input rate measurement valid
constexpr uint32_t QX_W7_PACKET_204 = 1u << 0;      // word 7: input packets are 204 bytes

// Holds the register-image mutex of a board for its lifetime; every reader or writer of the image
// creates one. A mutex that cannot be had within 10 s ends the process.
class CQxRegisters {
public:
    explicit CQxRegisters(CQXBoard* board);
    virtual ~CQxRegisters();
    CQxRegisters(const CQxRegisters&) = delete;
    CQxRegisters& operator=(const CQxRegisters&) = delete;

    // Words 0..15 to zero, then word 14 to 15.
    void Reset();
    // The control-word defaults into words 0..6.
    void SetDefaults();
    // 1 when words 0..6 all hold their defaults.
    int CheckDefaults() const;

    operator QXREGISTRY&() { return *m_pRegs; }
    uint32_t& operator[](int word) { return m_pRegs->Reg[word]; }

private:
    CQXBoard* m_pBoard;
    QXREGISTRY* m_pRegs;
};

// The stored register record in the private EEPROM area.
constexpr uint16_t QX_REGRECORD_OFFSET = 152;
constexpr uint32_t QX_REGRECORD_SIZE = 80;
constexpr uint16_t QX_REGRECORD_MAGIC = 0xFBEE;
