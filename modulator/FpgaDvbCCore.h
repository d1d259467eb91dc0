// Register fields of the cable (QAM) modulator core. Every setter holds the core in reset while its field
// changes; each function returns 1 on success and 0 on failure. The core has four channels; the system
// uses channel 0.
#pragma once

#include "bus/ModulatorTerrestrial.h"

#include <array>
#include <cstddef>
#include <cstdint>

constexpr uint16_t kDvbCRegTsStatus = 0x0C;    // bits 7-0: transport-stream status
constexpr uint16_t kDvbCRegBitrate = 0x18;     // output bitrate of channel 0; channels 1-3 follow
constexpr uint16_t kDvbCRegControl = 0x104;    // bit 0 reset, bit 1 enable, 17-16 roll-off, 19-18 gain comp.
constexpr uint16_t kDvbCRegSymbolRate = 0x10C; // symbol-rate word
constexpr uint16_t kDvbCRegSpectrum = 0x110;   // bit 0 spectral inversion, bits 3-2 routing
constexpr uint16_t kDvbCRegNco = 0x114;        // NCO word of channel 0; channels 1-3 follow
constexpr uint16_t kDvbCRegGain = 0x134;       // digital gain of channel 0; channels 1-3 follow
constexpr uint16_t kDvbCRegAnnexB = 0x188;     // Annex B enable, 0/1
constexpr uint16_t kDvbCRegConstellation = 0x18C; // constellation code
constexpr uint16_t kDvbCRegInterleaver = 0x190;   // interleaver control word

constexpr int kDvbCChannels = 4;
constexpr size_t kDvbCStatusFlags = 8;

int FpgaDvbCCoreReset(CModulatorInterface* iface, int on);
int FpgaDvbCCoreEnable(CModulatorInterface* iface, int on);
int FpgaDvbCCoreSetFltMode(CModulatorInterface* iface, uint8_t code);
int FpgaDvbCCoreSetGainCmp(CModulatorInterface* iface, uint8_t code);
// Fails without writing when the word would not fit 32 bits (rate above the clock).
int FpgaDvbCCoreSetSymbolRate(CModulatorInterface* iface, uint32_t clock, uint32_t rate);
int FpgaDvbCCoreSetSpectralInv(CModulatorInterface* iface, int on);
int FpgaDvbCCoreSetRIF(CModulatorInterface* iface, int a, int b);
int FpgaDvbCCoreSetBB2IF(CModulatorInterface* iface, uint32_t clock, int32_t shift, int channel);
int FpgaDvbCCoreSetGain(CModulatorInterface* iface, uint16_t value, int channel);
// Enable, routing 0, gain compensation 3, gain 80 on channel 0 and 0 on the others.
int FpgaDvbCCoreInit(CModulatorInterface* iface);
int FpgaDvbCCoreEnableAnnexB(CModulatorInterface* iface, int on);
int FpgaDvbCCoreSetQamMode(CModulatorInterface* iface, uint8_t code);
int FpgaDvbCCoreSetIntLeavMode(CModulatorInterface* iface, uint8_t code);
// Flags 0-7: bits 0-7 of the transport-stream status.
int FpgaDvbCCoreGetTsStatus(CModulatorInterface* iface, std::array<uint8_t, kDvbCStatusFlags>& flags);
int FpgaDvbCCoreGetRfBitrate(CModulatorInterface* iface, uint32_t* bitrate, int channel);
