// The simulated chips of the DVB-T receiver on the COFDM demodulator: the demodulator at 0x38 and the
// TDHD1 PLL at 0xC2, reachable only while the demodulator's repeater gate (0x01 bit 7) is open. The
// receiver locks only when the PLL word, the derotator IF, the bandwidth registers and the enabled code
// rates agree with the signal, along a time line from the core enable.
#pragma once

#include "sim/chips/SimI2cDevice.h"

#include <cstdint>

constexpr uint8_t SIM_STV0360_ADDRESS = 0x38;
constexpr uint8_t SIM_TDHD1_ADDRESS = 0xC2;
// The echo setting (register 0x91) at which a 1/4-guard signal shows the smallest echo metric.
constexpr uint8_t SIM_STV0360_ECHO_BEST = 0x50;

// Adds the demodulator and its PLL, which share their state.
void SimAddStv0360Chips(SimI2cDevices& devices);
