// The hardware-abstraction layer between the CXD2820 least driver and the board's I2C bus: the byte
// transfers the driver's access records point at (direct and through the demodulator's gateway), the
// wait, and the process-wide mutex guarding the driver's cancel flag.
#pragma once

#include "chipdrivers/Cxd2820.h"

#include <cstdint>
#include <functional>

// Tuner bytes a gateway write carries at most: the bus moves 255 bytes, two of them the gateway's.
constexpr uint32_t HAL_GW_MAX_LENGTH = 253;

// Creates the mutex and keeps the wait the driver's delays take (empty: a plain sleep).
void HalCreate(std::function<void(uint32_t)> wait = {});
void HalDelete();
void HalAtomicSet(int32_t* cell, int32_t value);
// The driver reaches these two through its access record.
int32_t HalAtomicRead(int32_t* cell);
void HalSoftDelay(uint32_t ms);

// Byte transfers on the bus held in the record's user pointer. Results: 0 success, 1 null record (or a
// gateway length above HAL_GW_MAX_LENGTH), 2 the bus failed. The mode byte goes to the bus unchanged.
// Reads put the read address (address | 1) on the bus.
int32_t HalI2cRead(sony_dvb_i2c_t* i2c, uint8_t address, uint8_t* data, uint32_t length, uint8_t mode);
int32_t HalI2cWrite(sony_dvb_i2c_t* i2c, uint8_t address, const uint8_t* data, uint32_t length, uint8_t mode);
// Through the gateway: [gateway sub-address, device address (| 1 to arm a read)] then the bytes, on
// the record's gateway address.
int32_t HalI2cReadGw(sony_dvb_i2c_t* i2c, uint8_t device, uint8_t* data, uint32_t length, uint8_t mode);
int32_t HalI2cWriteGw(sony_dvb_i2c_t* i2c, uint8_t device, const uint8_t* data, uint32_t length,
                      uint8_t mode);
