// DVB-S/DSNG/S2 parameter record: conversion between the control-code values and the core codes,
// applying a record to the satellite core, and storing and restoring it in the board EEPROM. Functions
// return 1 on success and 0 on failure.
#pragma once

#include "bus/ModulatorTerrestrial.h"
#include "frontend/DvbSource.h"
#include "modulator/FpgaDvbS2Core.h"
#include "modulator/ModControl.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

// Satellite modulation parameters as the control codes carry them (in memory, 48 bytes).
struct _SModDvbS2Params {
    src_modulation eConstellation; // QPSK, 8PSK, 16APSK, 32APSK or 16-QAM (DSNG)
    src_code_rate eCodeRate;       // 1/4 to 9/10
    src_filter_rolloff eRollOff;   // 0.20, 0.25 or 0.35
    src_spectral_inversion eInversion;
    uint32_t nInputFormat;     // not read; code 40 answers 3 (transport stream)
    uint32_t nSymbolRate;      // symbols per second
    uint32_t nScramblingValue; // physical-layer scrambling value, written as is
    uint8_t nSpare;            // not read; code 40 answers 0
    src_dvbs_mode eStandard;   // DVB-S, DVB-DSNG or DVB-S2
    uint8_t bScrambling;       // non-zero: physical-layer scrambling on
    uint8_t bIssyi;            // baseband header ISSYI flag
    uint8_t bIssy;             // ISSY insertion
    uint8_t bNpd;              // null-packet deletion
    uint8_t bCcm;              // 1 CCM, 0 ACM
    uint8_t bSingleStream;     // not read; code 40 answers 1
    uint8_t bShortFrame;       // 16200-bit FEC frames
    uint8_t bPilots;
    uint8_t bDummyFrames;
};
static_assert(sizeof(_SModDvbS2Params) == 48);
static_assert(offsetof(_SModDvbS2Params, nSpare) == 28);
static_assert(offsetof(_SModDvbS2Params, eStandard) == 32);
static_assert(offsetof(_SModDvbS2Params, bDummyFrames) == 44);

// Bytes of the test-feature record of code 41 that are read (15 to 18).
constexpr size_t kDvbS2TestRecordSize = 19;

// The parameter record in core codes, as it is stored (40 bytes at configuration address 52).
struct _SDvbS2StoredParams {
    uint16_t nMark;
    uint32_t nSymbolRate;
    uint32_t nScramblingValue;
    uint8_t nConstellation; // 0 QPSK, 1 8PSK, 2 16APSK, 3 32APSK, 4 16-QAM
    uint8_t nRateIndex;     // 0 (1/4) to 11 (9/10)
    uint8_t nRollOff;       // 0 0.35, 1 0.25, 2 0.20
    uint8_t nInputFormat;   // TS/GS field
    uint8_t nStreamId;      // input stream identifier
    uint8_t nStandard;      // 0 DVB-S, 1 DSNG, 2 DVB-S2
    uint8_t bInversion;
    uint8_t bTsInput;
    uint8_t bNpd;
    uint8_t bIssyi;
    uint8_t bIssy;
    uint8_t bDummyFrames;
    uint8_t bShortFrame;
    uint8_t bPilots;
    uint8_t bScrambling;
    uint8_t bCcm;
    uint8_t bSingleStream;
};

constexpr uint16_t kDvbS2StoredSize = 40;
constexpr uint16_t kDvbS2ConfigAddress = 52;
constexpr uint16_t kDvbS2Mark = 60394;
// Clock of the satellite core, Hz: the reference of the symbol-rate and NCO words.
constexpr uint32_t kDvbS2CoreClockHz = 100000000;
// Symbol rates the satellite core produces: from 1 Msym/s up to half its clock, as its pulse shaping
// needs two samples per symbol (the word itself would fit 32 bits up to twice the clock). The information
// record (code 1) publishes them.
constexpr uint32_t kDvbS2SymbolRateMin = 1000000;
constexpr uint32_t kDvbS2SymbolRateMax = kDvbS2CoreClockHz / 2;

// DVB-S, QPSK 1/2, roll-off 0.35, 22500000 sym/s, scrambling 0x20000 on, CCM, single TS input.
extern const _SDvbS2StoredParams sDefaultDvbS2Params;

std::array<uint8_t, kDvbS2StoredSize> DvbS2CtrlSerialise(const _SDvbS2StoredParams& stored);
_SDvbS2StoredParams DvbS2CtrlParse(const std::array<uint8_t, kDvbS2StoredSize>& bytes);

// Whether a stored record can be applied: every code inside its table, and a constellation and code rate
// the core carries in the record's standard.
bool DvbS2CtrlCodesValid(const _SDvbS2StoredParams& stored);
// True when the core produces the symbol rate.
bool DvbS2CtrlWithinLimits(uint32_t symbolRate);

// What the core carries, in control-code values: whether it has the constellation with the code rate in
// the standard; the code rates it has with the constellation there (from the lowest, none when the
// standard lacks the constellation); the constellations the standard has.
bool DvbS2CtrlCarries(src_dvbs_mode standard, src_modulation constellation, src_code_rate rate);
std::vector<src_code_rate> DvbS2CtrlRatesWith(src_dvbs_mode standard, src_modulation constellation);
std::vector<src_modulation> DvbS2CtrlConstellations(src_dvbs_mode standard);

// Digital gain from the upper half of the third word (a percentage).
int DvbS2CtrlSetCal(CModulatorInterface* iface, uint32_t word0, uint32_t word1, uint32_t word2);
int DvbS2CtrlSetTestFeatures(CModulatorInterface* iface, uint8_t features, uint8_t a, uint8_t b, uint8_t c);

// The control module: every function takes the option the board model gives the standard.
extern const SModControl<_SModDvbS2Params, _SDvbS2StoredParams, kDvbS2StatusFlags> kDvbS2Control;
