// Register fields of the DVB-T/H modulator core. Every setter holds the core in reset while its field
// changes; each function returns 1 on success and 0 on failure.
#pragma once

#include "bus/ModulatorTerrestrial.h"

#include <array>
#include <cstddef>
#include <cstdint>

constexpr uint16_t kDvbTRegTsStatus = 0x0C; // bits 7-0: transport-stream status
constexpr uint16_t kDvbTRegBitrate = 0x18;  // output bitrate, bit/s
constexpr uint16_t kDvbTRegReset = 0x80;    // bit 0 reset; bits 1-6 status flags, 1-4 cleared by writing 1
constexpr uint16_t kDvbTRegMode = 0x84;     // transmission mode, guard interval, DVB-H, bandwidth
constexpr uint16_t kDvbTRegConstellation = 0x88; // constellation code, whole register
constexpr uint16_t kDvbTRegHierarchy = 0x8C;     // bits 1-0 hierarchy, bit 2 in-depth interleaver
constexpr uint16_t kDvbTRegCodeRateHP = 0x90;    // bits 2-0 code rate, bit 4 time slicing, bit 5 MPE-FEC
constexpr uint16_t kDvbTRegCodeRateLP = 0x94;    // as 0x90 for the low-priority stream
constexpr uint16_t kDvbTRegSpectrum = 0x9C;      // bit 0 spectral inversion, bits 4-1 routing
constexpr uint16_t kDvbTRegNco = 0xA0;           // baseband-to-IF shift word
constexpr uint16_t kDvbTRegCellId = 0xAC;        // cell identifier, upper half 0

// Number of status flags of FpgaDvbTCoreGetTsStatus.
constexpr size_t kDvbTStatusFlags = 16;

int FpgaDvbTCoreReset(CModulatorInterface* iface, int on);
int FpgaDvbTCoreSetQamMode(CModulatorInterface* iface, uint8_t code);
int FpgaDvbTCoreSetTransmitMode(CModulatorInterface* iface, uint8_t code);
int FpgaDvbTCoreSetGuardInt(CModulatorInterface* iface, uint8_t code);
// Option 0 puts the code's two low bits into bits 9-8 of 0x84; option 1 encodes it into bits 30-28.
int FpgaDvbTCoreSetBandWidth(CModulatorInterface* iface, uint8_t code, int option);
int FpgaDvbTCoreSetHierarchAlpha(CModulatorInterface* iface, uint8_t code);
// hp non-zero: high-priority stream (0x90), else low priority (0x94).
int FpgaDvbTCoreSetCodeRate(CModulatorInterface* iface, uint8_t code, int hp);
int FpgaDvbTCoreSetSpectralInv(CModulatorInterface* iface, int on);
// The four routing bits, bits 1 to 4 of 0x9C.
int FpgaDvbTCoreSetRIF(CModulatorInterface* iface, int a, int b, int c, int d);
// DVB-H signalling, in-depth interleaver, time slicing and MPE-FEC of both streams and the cell
// identifier, all under one reset.
int FpgaDvbTCoreSetDvbH(CModulatorInterface* iface, int ext, int inDepth, int tsHp, int mpeHp, int tsLp,
                        int mpeLp, uint16_t cellId);
// NCO word for the baseband-to-IF shift (Hz) at the core clock (Hz).
int FpgaDvbTCoreSetBB2IF(CModulatorInterface* iface, uint32_t clock, int32_t shift);
int FpgaDvbTCoreInit(CModulatorInterface* iface);
// Flags 0-7: bits 0-7 of 0x0C; 8 underflow, 9-11, 13, 14: the flags of 0x80; 12 and 15 always 0. The
// latched flags of 0x80 are cleared after the read.
int FpgaDvbTCoreGetTsStatus(CModulatorInterface* iface, std::array<uint8_t, kDvbTStatusFlags>& flags);
int FpgaDvbTCoreGetRfBitrate(CModulatorInterface* iface, uint32_t* bitrate);
// The two identifier words of the FPGA core.
int FpgaDvbTCoreGetCoreID(CModulatorInterface* iface, std::array<uint32_t, 2>& id);
