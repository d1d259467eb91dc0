// The cable/terrestrial frequency plan of the RF/IF up-converter, used by the DVB-C, DVB-T/H and ATSC
// modulators: SI4133 for the first LO, ADF4154 for the second, the DAC's IF and the attenuator. Every
// function returns 1 on success and 0 on failure and reaches the hardware only through the modulator
// register interface.
#pragma once

#include "bus/ModulatorTerrestrial.h"
#include "modulator/RFIFCtrl.h"
#include "modulator/RFIFLimits.h"

#include <cstdint>

// What a restore gives when the stored record is missing or invalid: RF output at 50 MHz, IF 70 MHz,
// -35.0 dB; no I/Q correction and the first IF 3 MHz above 1290 MHz.
inline constexpr _SModIFRFParam sDefaultModIFRFParamDvbCT = {0, 1, 50000000, 70000000, -350};
inline constexpr _SModCalParam sDefaultModCalParamDvbCT = {0, 0, 0, 0, 3000000, 0, 0};

// What the plan produces: RF output from 50 to 1000 MHz, at -35.0 to +2.0 dBm on the normal board
// (variant 1) and at -50.0 to -15.0 dBm on the low-level board (variant 0).
inline constexpr SRFIFLimits kRFIFDvbCTLimits = {50000000, 1000000000, -350, 20};
inline constexpr SRFIFLimits kRFIFDvbCTLimitsLowLevel = {50000000, 1000000000, -500, -150};
constexpr const SRFIFLimits& RFIFDvbCTLimits(int variant) {
    return variant == 0 ? kRFIFDvbCTLimitsLowLevel : kRFIFDvbCTLimits;
}

// DAC reset, synthesizers initialised and powered down, attenuator 0; RF frequency and SAW offset 0.
int RFIFDvbCTInit(CModulatorInterface* iface);
// Common control bit 0: on mutes the modulator output.
int RFIFDvbCTMuteModOut(CModulatorInterface* iface, int on);
// Tunes (RF mode at nRfFrequency, or IF mode at nIfFrequency) and sets the level for the variant
// (0: low-level range, 1: normal range).
int RFIFDvbCTSet(CModulatorInterface* iface, uint8_t bRfOutput, uint32_t nRfFrequency, uint32_t nIfFrequency,
                 int32_t nRfLevel, int variant);
// Level in 0.1 dB, clamped to the attenuator's range.
int RFIFDvbCTSetRfLevel(CModulatorInterface* iface, int32_t nRfLevel, int variant);
// The level in 0.1 dB that RFIFDvbCTSetRfLevel gives for nRfLevel (nRfLevel for an unknown variant).
int32_t RFIFDvbCTLevelFor(int32_t nRfLevel, int variant);
// The IF for IF output when nIfFrequency is 0 (none chosen): the stored record's, when it is a valid
// IF of the plan, else the default 70 MHz. A chosen IF is returned as it is.
uint32_t RFIFDvbCTOutputIf(CModulatorInterface* iface, uint32_t nIfFrequency);
// Re-tunes the synthesizers only: the DAC IF and the NCO shift stay.
int RFIFDvbCTSetRfFreq(CModulatorInterface* iface, uint32_t nRfFrequency);
// Current RF frequency (0 in IF mode) and the absolute value of the current IF into the record.
int RFIFDvbCTGet(CModulatorInterface* iface, _SModIFRFParam* param);
// locked: 1 when an RF frequency is set and the SI4133, ADF4154 and DAC PLL all report lock.
int RFIFDvbCTGetRfLock(CModulatorInterface* iface, int* locked);
int RFIFDvbCTStore(CModulatorInterface* iface, const _SModIFRFParam* param);
// Reads the stored RF record; an invalid one (or force) is replaced by the defaults, which are written.
// A record outside the limits of the board's variant is invalid. A failed read gives the defaults and
// writes nothing (and fails).
int RFIFDvbCTReStore(CModulatorInterface* iface, _SModIFRFParam* param, int force, int variant);
int RFIFDvbCTSetCal(CModulatorInterface* iface, const _SModCalParam* cal);
int RFIFDvbCTStoreCal(CModulatorInterface* iface, const _SModCalParam* cal);
int RFIFDvbCTReStoreCal(CModulatorInterface* iface, _SModCalParam* cal, int force);
// The shift the modulator core's NCO must still apply (IF minus the DAC's own shift), Hz.
int RFIFDvbCTGetBBtoIFFreq(CModulatorInterface* iface, int32_t* shift);
