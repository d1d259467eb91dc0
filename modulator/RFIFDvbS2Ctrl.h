// The satellite frequency plan of the RF/IF up-converter, used by the DVB-S/DSNG/S2 modulator: one LO
// (ADF4154) 100.5 MHz above the L-band output rounded down to 1 MHz, the DAC's mirrored IF near
// -100 MHz, the attenuator and a calibration whose offsets follow the band. Every function returns 1 on
// success and 0 on failure and reaches the hardware only through the modulator register interface.
#pragma once

#include "bus/ModulatorTerrestrial.h"
#include "modulator/RFIFCtrl.h"
#include "modulator/RFIFLimits.h"

#include <cstdint>

// What a restore gives when the stored record is missing or invalid: RF output at 950 MHz, IF 100 MHz,
// -45.0 dB; gains 50/50, offsets 150/50 (60/40 in the upper band).
inline constexpr _SModIFRFParam sDefaultModIFRFParamDvbS2 = {0, 1, 950000000, 100000000, -450};
inline constexpr _SModCalParam sDefaultModCalParamDvbS2 = {50, 50, 150, 50, 0, 60, 40};

// Above this RF frequency the LO filter is switched and the second offset pair applies.
inline constexpr uint32_t kRFIFDvbS2UpperBandHz = 1549999999;
// Output level maximum of the satellite board, 0.1 dB.
inline constexpr int32_t kRFIFDvbS2LevelMax = -100;
// What the plan produces: L-band output from 950 to 2150 MHz at -45.0 to -10.0 dBm.
inline constexpr SRFIFLimits kRFIFDvbS2Limits = {950000000, 2150000000, -450, kRFIFDvbS2LevelMax};

// The LO for an RF frequency: f + 100.5 MHz rounded down to 1 MHz.
uint64_t RFIFDvbS2LoFrequency(uint32_t f);

// DAC reset, LO initialised and powered down, attenuator 0; RF frequency 0.
int RFIFDvbS2Init(CModulatorInterface* iface);
int RFIFDvbS2MuteModOut(CModulatorInterface* iface, int on);
// Tunes (RF mode at nRfFrequency, or IF mode at nIfFrequency with the level forced to -45.0 dB), sets
// the level, then re-applies the stored calibration for the band now in use.
int RFIFDvbS2Set(CModulatorInterface* iface, uint8_t bRfOutput, uint32_t nRfFrequency, uint32_t nIfFrequency,
                 int32_t nRfLevel);
// Level in 0.1 dB, clamped to the attenuator's range below the board's -10.0 dB maximum.
int RFIFDvbS2SetRfLevel(CModulatorInterface* iface, int32_t nRfLevel);
// The level in 0.1 dB that RFIFDvbS2SetRfLevel gives for nRfLevel.
int32_t RFIFDvbS2LevelFor(int32_t nRfLevel);
// The IF for IF output when nIfFrequency is 0 (none chosen): the stored record's, when it is a valid
// IF of the plan, else the default 100 MHz. A chosen IF is returned as it is.
uint32_t RFIFDvbS2OutputIf(CModulatorInterface* iface, uint32_t nIfFrequency);
// Re-tunes the LO only (the DAC IF and the NCO shift stay) and re-applies the stored calibration.
int RFIFDvbS2SetRfFreq(CModulatorInterface* iface, uint32_t nRfFrequency);
int RFIFDvbS2Get(CModulatorInterface* iface, _SModIFRFParam* param);
// locked: 1 when an RF frequency is set and the LO reports lock.
int RFIFDvbS2GetRfLock(CModulatorInterface* iface, int* locked);
int RFIFDvbS2Store(CModulatorInterface* iface, const _SModIFRFParam* param);
int RFIFDvbS2ReStore(CModulatorInterface* iface, _SModIFRFParam* param, int force);
// Gains and the offset pair of the current band (the SAW offset is not used).
int RFIFDvbS2SetCal(CModulatorInterface* iface, const _SModCalParam* cal);
int RFIFDvbS2StoreCal(CModulatorInterface* iface, const _SModCalParam* cal);
int RFIFDvbS2ReStoreCal(CModulatorInterface* iface, _SModCalParam* cal, int force);
int RFIFDvbS2GetBBtoIFFreq(CModulatorInterface* iface, int32_t* shift);
