// The dual synthesizer of the first LO (cable/terrestrial boards): the least driver, with only the
// register values the up-converter uses. Its registers at 0x300-0x308 are write-only: the driver keeps
// images of the main configuration and power-down words.
#pragma once

#include "bus/ModulatorTerrestrial.h"

#include <cstdint>

inline constexpr uint16_t kSI4133MainConfig = 0x300;
inline constexpr uint16_t kSI4133PowerDown = 0x302; // bit 0: RF1 and RF2 running; bit 1: IF running
inline constexpr uint16_t kSI4133Lock = 0x309;

enum ESI4133Synth { SI4133_RF1 = 0, SI4133_RF2 = 1, SI4133_IF = 2 };

// Main configuration word, and whether the RF and IF synthesizers run.
int SI4133Init(CModulatorInterface* iface, uint32_t mainConfig, int rfRunning, int ifRunning);
int SI4133Pwdn(CModulatorInterface* iface, ESI4133Synth synth, int on);
// Powers the synthesizer up and writes its N then its R divider; ifDiv is used by the IF synthesizer
// only (main configuration bits 11-10).
int SI4133SetDiv(CModulatorInterface* iface, ESI4133Synth synth, uint32_t ifDiv, uint32_t n, uint32_t r);
int SI4133GetLock(CModulatorInterface* iface, int* locked);
