// The dual DAC that interpolates the modulator core's I/Q samples onto the IF: the least driver, with
// only the register values the up-converter uses. Register n of the chip is at 0x200 + n.
#pragma once

#include "bus/ModulatorTerrestrial.h"

#include <cstdint>

inline constexpr uint16_t kAD9778Base = 0x200;
inline constexpr uint16_t kAD9778ResetLine = 0x21A; // 1 then 0 resets the DAC
inline constexpr uint16_t kAD9778Version = 0x21F;   // 2: AD9778; any other value: AD9778A
inline constexpr uint32_t kAD9778VersionPlain = 2;

// Largest gain (10 bits) and offset magnitude (10 bits) the DAC registers hold.
inline constexpr uint32_t kAD9778MaxGain = 1023;
inline constexpr uint32_t kAD9778MaxOffset = 1023;

int AD9778Init(CModulatorInterface* iface);
int AD9778Reset(CModulatorInterface* iface);
int AD9778PowerDown(CModulatorInterface* iface, int on);
int AD9778SetDigFlt(CModulatorInterface* iface, uint32_t interpolation, uint32_t mode);
// q: 0 for the I-DAC, 1 for the Q-DAC; gain up to kAD9778MaxGain.
int AD9778DacGain(CModulatorInterface* iface, int q, uint32_t gain);
// Aux-DAC offset of I (q 0) or Q (q 1): magnitude up to kAD9778MaxOffset, sign 1 for negative; the
// program always passes powerDown and direction 0.
int AD9778DacOffset(CModulatorInterface* iface, int q, uint32_t magnitude, int powerDown, int sign,
                    int direction);
int AD9778GetHwVersion(CModulatorInterface* iface, uint32_t* version);
int AD9778LockStat(CModulatorInterface* iface, int* locked);
// Programs the DAC PLL. On the AD9778A the VCO range is searched by the chip and the range below the one
// found is kept (never below 0).
int AD9778SetPll(CModulatorInterface* iface, int enable, uint32_t loopDiv, uint32_t vcoDiv, uint32_t vcoRange,
                 uint32_t bandwidth, uint32_t control2, uint32_t bias);
