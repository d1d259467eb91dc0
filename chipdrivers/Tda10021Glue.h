// What the TDA10021 least driver calls back: byte transfers to the demodulator and to the tuner behind
// its switch, on the bus of the receiver being served, and the millisecond timers that pace the
// driver's acquisition. The bus is module-wide and set only while a receiver serves a control code;
// without one every transfer fails without touching a bus.
#pragma once

#include "bus/QXi2c.h"

#include <cstdint>
#include <functional>

// Device selectors of the board's first bus.
constexpr uint8_t TDA_SELECTOR_DEMOD = 2;
constexpr uint8_t TDA_SELECTOR_TUNER = 0;
// 8-bit bus addresses of the demodulator and the tuner.
constexpr uint8_t TDA_DEMOD_ADDRESS = 0x18;
constexpr uint8_t TDA_TUNER_ADDRESS = 0xC2;
// Timers the driver may use: numbers are taken modulo this.
constexpr uint32_t TDA_TIMER_COUNT = 256;

// The bus the transfers use (null: none) and how TIME_Wait waits (SysSleep when empty).
void TdaGlueSetBus(CI2cBus* bus);
CI2cBus* TdaGlueBus();
void TdaGlueSetWait(std::function<void(uint32_t ms)> wait);
// The tick the timers count, in ms; it wraps every 2^32 ms. TdaGlueSetTickOrigin makes it read origin
// at the moment of the call and run on from there (tests use it to reach the wrap).
uint32_t TdaGlueNow();
void TdaGlueSetTickOrigin(uint32_t origin);

// Writes [register, data...] (length's low 8 bits give the count) to the demodulator: length, or 0.
int I2C_WriteDemod(uint8_t reg, uint32_t length, const uint8_t* data);
// Writes [register], then reads length bytes: length, or 0.
int I2C_ReadDemod(uint8_t reg, uint32_t length, uint8_t* data);
// Read-modify-write of the bits in mask: 0 on success, 1 on failure.
int I2C_WriteMaskedDemod(uint8_t reg, uint8_t mask, uint8_t value);
// Writes [0x00, the 4 bytes] to the tuner: 1, or 0.
int I2C_WriteTuner(const uint8_t* bytes);
// Reads the tuner's status byte: 1, or 0.
int I2C_ReadTuner(uint8_t* data);
// Register read on the demodulator (0x18) or the tuner (0xC2), bit 0 of the address ignored; other
// addresses give 0. 1 on success.
int i2cReadB(uint8_t address, uint8_t reg, uint32_t length, uint8_t* data);

void TIME_Wait(uint32_t ms);
// Arms timer (number modulo TDA_TIMER_COUNT) to expire ms from now.
void TIME_InitTick(uint32_t timer, uint32_t ms);
// 0 while the armed timer has not expired; otherwise disarms it and gives 1. An unarmed timer reads as
// expired. Wrap-safe: expiry is judged on the signed distance from the deadline.
int TIME_WaitTick(uint32_t timer);
