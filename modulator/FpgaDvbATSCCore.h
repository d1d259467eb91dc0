// Register fields of the ATSC (8-VSB) modulator core. Every setter except Reset and Enable holds the core
// in reset while its field changes; each function returns 1 on success and 0 on failure.
#pragma once

#include "bus/ModulatorTerrestrial.h"

#include <array>
#include <cstddef>
#include <cstdint>

constexpr uint16_t kAtscRegMode = 0x08;      // mode register: one-bit fields 0, 4, 8, 10, 14, 18, 22
constexpr uint16_t kAtscRegTsStatus = 0x0C;  // bits 3-0: transport-stream status
constexpr uint16_t kAtscRegBitrate = 0x18;   // output bitrate, bit/s
constexpr uint16_t kAtscRegControl = 0x104;  // bit 0 reset, bit 1 enable, bits 19-18 gain compensation
constexpr uint16_t kAtscRegSpectrum = 0x110; // bit 0 spectral inversion, bits 3-2 routing
constexpr uint16_t kAtscRegNco = 0x114;      // NCO word
constexpr uint16_t kAtscRegGain = 0x124;     // digital output gain, 16 bits

constexpr size_t kAtscStatusFlags = 4;

int FpgaDvbATSCCoreReset(CModulatorInterface* iface, int on);
int FpgaDvbATSCCoreEnable(CModulatorInterface* iface, int on);
// The seven one-bit fields of the mode register, bits 0, 4, 8, 10, 14, 18 and 22 in argument order; the
// register's other bits keep their value.
int FpgaDvbATSCCoreSet(CModulatorInterface* iface, int a, int b, int c, int d, int e, int f, int g);
int FpgaDvbATSCCoreSetSpectralInv(CModulatorInterface* iface, int on);
// Routing bits: first → bit 2, second → bit 3 of 0x110.
int FpgaDvbATSCCoreSetRIF(CModulatorInterface* iface, int first, int second);
int FpgaDvbATSCCoreSetBB2IF(CModulatorInterface* iface, uint32_t clock, int32_t shift);
int FpgaDvbATSCCoreSetGain(CModulatorInterface* iface, uint16_t value);
// Enable, routing 0, gain compensation 3, output gain.
int FpgaDvbATSCCoreInit(CModulatorInterface* iface, uint16_t gain);
// Flags 0-3: bits 0-3 of the transport-stream status.
int FpgaDvbATSCCoreGetTsStatus(CModulatorInterface* iface, std::array<uint8_t, kAtscStatusFlags>& flags);
// Writes 0, then the register value once it was read.
int FpgaDvbATSCCoreGetRfBitrate(CModulatorInterface* iface, uint32_t* bitrate);
