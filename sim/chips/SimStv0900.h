// The simulated chips of the DVB-S/S2 receiver board: the STV0900 demodulator at 0xD0 (16-bit
// registers 0xF000-0xF7FF), the STB6100 tuner at 0xC0 reachable only for the transaction after a
// repeater opening, and the LNB supply controller at 0x10. Our own map: docs/sim-chips.md.
#pragma once

#include "sim/chips/SimI2cDevice.h"

#include <cstdint>
#include <string>

constexpr uint8_t SIM_STV0900_ADDRESS = 0xD0;
constexpr uint8_t SIM_STB6100_ADDRESS = 0xC0;
constexpr uint8_t SIM_LNB_ADDRESS = 0x10;

// Adds the three chips, which share their state.
void SimAddStv0900Chips(SimI2cDevices& devices);

// The LNB control byte in words: "off", or "13 V"/"18 V" with ", +1 V" and ", tone on" as set.
std::string SimLnbText(uint8_t control);
