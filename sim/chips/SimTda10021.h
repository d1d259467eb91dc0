// The simulated chips of the DVB-C receiver on the cable tuner module: the QAM demodulator at 0x18 and
// its PLL at 0xC2, reachable only while the demodulator's tuner switch (0x0F bit 7) is open. The
// receiver locks only when the PLL word, symbol rate, QAM and inversion registers agree with the signal,
// along a time line from the acquisition start. Map: docs/sim-chips.md, "TDA10021 + PLL".
#pragma once

#include "sim/chips/SimI2cDevice.h"

#include <cstdint>

constexpr uint8_t SIM_TDA10021_ADDRESS = 0x18;
constexpr uint8_t SIM_TDA_PLL_ADDRESS = 0xC2;

// Adds the demodulator and its PLL, which share their state.
void SimAddTda10021Chips(SimI2cDevices& devices);
