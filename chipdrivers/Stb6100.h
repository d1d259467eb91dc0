// Least driver for the STB6100 satellite tuner behind the STV0900's repeater: what the DVB-S/S2
// receiver needs and nothing more, from our own map in docs/sim-chips.md ("STV0900 + STB6100 + LNB
// controller"). Every transfer is one transaction of 16 bytes or fewer, preceded by a repeater opening.
#pragma once

#include <cstdint>

// The board's transfers as the drivers see them: direction 0 read, 1 write; the 8-bit I2C address; the
// buffer starts with the register address (one byte for the tuner). A write's length counts the
// address bytes; a read's length is the data read into the buffer from its start. 0 on success.
using STV0900_I2cFn_t = int (*)(int direction, uint8_t address, uint8_t* buffer, uint32_t length);

struct STB6100_Tuner_t {
    uint8_t address = 0xC0;
    STV0900_I2cFn_t i2c = nullptr;
    // Opens the gate to the tuner for the next transaction; 0 on success.
    int (*openRepeater)(void* context) = nullptr;
    void* context = nullptr;
};

// The tuner's registers (ours).
constexpr uint8_t STB6100_LOCK = 0x00;      // bit 0 lock
constexpr uint8_t STB6100_FREQUENCY = 0x01; // 24 bits, kHz
constexpr uint8_t STB6100_FILTER = 0x04;    // low-pass filter, MHz
constexpr uint8_t STB6100_LAST = 0x0B;

// Low-pass filter in MHz for a symbol rate: the half bandwidth at roll-off 0.35, rounded up, 5..36.
uint8_t STB6100_FilterMHz(uint32_t symbolRate);

// Defaults: widest filter, storage cleared. 0 on success.
int STB6100_Init(const STB6100_Tuner_t& tuner);
// Frequency (kHz) and filter in one transaction. 0 on success.
int STB6100_SetFrequency(const STB6100_Tuner_t& tuner, uint32_t frequencyKhz, uint32_t symbolRate);
// 0 on success; locked is 1 when the tuner has locked.
int STB6100_GetLock(const STB6100_Tuner_t& tuner, int& locked);
