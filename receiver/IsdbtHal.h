// The ISDB-T HAL: the byte transfers the EDT40607 driver reaches the board's bus through, and the
// wait. Addresses are 8-bit write addresses; reads put address + 1 on the bus. The bus pointer is
// module-wide, so one ISDB-T receiver exists per process.
#pragma once

#include "bus/QXi2c.h"

#include <cstdint>
#include <functional>

// Register bytes a register write carries at most: the bus moves 255 bytes, one of them the register.
constexpr uint32_t ISDBT_HAL_MAX_REGISTER_WRITE = 254;

// Remembers the bus (null forgets it) and the wait the driver's delays take (empty: a plain sleep), and
// attaches the HAL to the driver (null detaches it).
void IsdbtHalInit(CI2cBus* bus, std::function<void(uint32_t)> wait = {});
void IsdbtHalSoftDelay(uint32_t ms);
// Results: 0 when moved, 1 otherwise (no bus, a length above the bound, a failed transfer).
int32_t IsdbtHalI2cWrite8(uint8_t address, uint8_t reg, const uint8_t* data, uint32_t length);
int32_t IsdbtHalI2cRead8(uint8_t address, uint8_t reg, uint8_t* data, uint32_t length);
int32_t IsdbtHalI2cWrite(uint8_t address, const uint8_t* data, uint32_t length);
int32_t IsdbtHalI2cRead(uint8_t address, uint8_t* data, uint32_t length);
