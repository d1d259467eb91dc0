// The fractional-N synthesizer of the second LO: the least driver, with only the register values the
// up-converter uses. Its registers R0-R3 are at 0x700-0x703 and write-only: the driver keeps images of
// the R-divider (R1) and control (R2) words.
#pragma once

#include "bus/ModulatorTerrestrial.h"

#include <cstdint>

inline constexpr uint16_t kADF4154R0 = 0x700; // INT and FRAC
inline constexpr uint16_t kADF4154R1 = 0x701; // R divider, prescaler, modulus
inline constexpr uint16_t kADF4154R2 = 0x702; // control
inline constexpr uint16_t kADF4154R3 = 0x703; // noise and spur
inline constexpr uint16_t kADF4154Lock = 0x704;

// r: R counter; a: control bit 4 (1: charge pump running); b: control bits 7-5; c: not used by this
// driver (the program passes 0); noise: noise and spur mode (bit 0 and bits 4-1).
int ADF4154Init(CModulatorInterface* iface, uint32_t r, uint32_t a, uint32_t b, uint32_t c, uint32_t noise);
int ADF4154Pwdn(CModulatorInterface* iface, int on);
// Holds the charge pump in recovery for ms milliseconds; 0 also when a break cut the wait short (the
// charge pump is released all the same).
int ADF4154ChPumpRecover(CModulatorInterface* iface, uint32_t ms);
// Writes R1, then R0 (the chip takes a new frequency on R0).
int ADF4154SetDiv(CModulatorInterface* iface, uint32_t rdiv, uint32_t modulus, uint32_t integer,
                  uint32_t frac, int prescaler);
int ADF4154GetLock(CModulatorInterface* iface, int* locked);
