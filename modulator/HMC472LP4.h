// The step attenuator at the RF output.
#pragma once

#include "bus/ModulatorTerrestrial.h"

#include <cstdint>

inline constexpr uint16_t kHMC472LP4AttnReg = 0x500;
inline constexpr uint32_t kHMC472LP4MaxSteps = 63; // 0.5 dB each

// steps of 0.5 dB (low 6 bits), and the 6 dB section's switch.
int HMC472LP4SetAttn(CModulatorInterface* iface, uint32_t steps, int sixDb);
