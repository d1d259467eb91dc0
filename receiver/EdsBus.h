// The two small modules that connect the DVB-S/S2 receiver's chips to the board's first I2C bus: the
// transfers of the STV0900 driver (EdsI2c) and the LNB supply controller (EdsLnb). Both keep their bus
// in module-wide state, so only one such receiver exists per process (the family claim sees to it).
#pragma once

#include <cstdint>

class CI2cBus;

namespace EdsI2c {

// Device selectors of the indexed master.
constexpr uint8_t kDemodSelector = 6;
constexpr uint8_t kTunerSelector = 7;

void I2cInit(CI2cBus* bus);
// direction 0 read, 1 write; address the 8-bit I2C address (0xC0/0xC1 the tuner, anything else the
// demodulator with 16-bit register addresses). The buffer starts with the register address; a write's
// length counts it, a read's length is the data read into the buffer from its start. 0 on success, 1
// if the transfer failed; other directions do nothing and give 0.
int I2cReadWrite(int direction, uint8_t address, uint8_t* buffer, uint32_t length);

} // namespace EdsI2c

namespace EdsLnb {

constexpr uint8_t kSelector = 8;
// Control byte bits.
constexpr uint8_t kSupplyOn = 0x04;
constexpr uint8_t k18V = 0x08;
constexpr uint8_t kHighVolt = 0x10;
constexpr uint8_t kTone = 0x60;

void LNBInit(CI2cBus* bus);
// 1: 13 V, 2: 18 V (tone and +1 V kept), other: supply off (tone and +1 V cleared). The bus result:
// non-zero when written.
int LNBSetVoltage(int state);
int LNBHighVoltEn(int enable);
int LNBToneEn(int enable);
// The control byte as last set.
uint8_t LNBControl();

} // namespace EdsLnb
