// The simulated chips of the DVB-S receiver: the QPSK demodulator at 0xD0 and the L-band synthesiser
// at 0xC2, reachable only while the demodulator's repeater gate (0x05 bit 7) is open. The demodulator
// locks only when the synthesiser, derotator, symbol-rate ratio, enabled code rates and spectrum
// inversion agree with the signal, along a time line from the last tuning change; its DiSEqC FIFO
// sends one byte every 13.5 ms.
#pragma once

#include "sim/chips/SimI2cDevice.h"

#include <cstdint>

constexpr uint8_t SIM_STV0299_ADDRESS = 0xD0;
constexpr uint8_t SIM_TSA5059_ADDRESS = 0xC2;

// Adds the demodulator and its synthesiser, which share their state.
void SimAddStv0299Chips(SimI2cDevices& devices);
