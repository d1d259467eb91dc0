// DVB-C parameter record: conversion between the control-code values and the core codes, applying a
// record to the cable core, and storing and restoring it in the board EEPROM. Functions return 1 on
// success and 0 on failure.
#pragma once

#include "bus/ModulatorTerrestrial.h"
#include "frontend/DvbSource.h"
#include "modulator/FpgaDvbCCore.h"
#include "modulator/ModControl.h"

#include <array>
#include <cstddef>
#include <cstdint>

// DVB-C modulation parameters as the control codes carry them (in memory, 28 bytes).
struct _SModDvbCParams {
    uint8_t bAnnexB;                   // non-zero: Annex B; 0: Annex A
    uint32_t nSymbolRate;              // symbols per second
    src_spectral_inversion eInversion; // off or on
    src_modulation eModulation;        // QAM_16 to QAM_256
    src_filter_rolloff eRollOff;       // 0.12, 0.13, 0.15 or 0.18
    src_interleaver eInterleaver;      // 0 to 12
    uint32_t nSpare;                   // stored (low byte) and returned, not applied
};
static_assert(sizeof(_SModDvbCParams) == 28);
static_assert(offsetof(_SModDvbCParams, nSymbolRate) == 4);
static_assert(offsetof(_SModDvbCParams, nSpare) == 24);

// The constellations the cable core carries in Annex B: 64-QAM and 256-QAM, the only ones ITU-T J.83
// Annex B defines.
constexpr bool ModDvbCAnnexBCarries(src_modulation modulation) {
    return modulation == QAM_64 || modulation == QAM_256;
}

// The parameter record in core codes, as it is stored (24 bytes at configuration address 80).
struct _SDvbCStoredParams {
    uint16_t nMark;         // validity mark
    uint8_t bAnnexB;        // 0/1
    uint32_t nSymbolRate;   // symbols per second
    uint8_t bInversion;     // 0/1
    uint8_t nConstellation; // 0 16-QAM to 4 256-QAM
    uint8_t nRollOff;       // 0 0.12, 1 0.13, 2 0.15, 3 0.18
    uint8_t nInterleaver;   // 4-bit interleaver control word
    uint8_t nSpare;         // kept for the caller, not applied
};

constexpr uint16_t kDvbCStoredSize = 24;
constexpr uint16_t kDvbCConfigAddress = 80;
constexpr uint16_t kDvbCMark = 64394;
// Highest symbol rate whose word fits 32 bits at the core clock.
constexpr uint32_t kDvbCMaxSymbolRate = 66000000;
// Symbol rates the cable core produces: from 1 Msym/s up to half its 66 MHz clock, as its pulse shaping
// needs two samples per symbol. The information record (code 1) publishes them.
constexpr uint32_t kDvbCSymbolRateMin = 1000000;
constexpr uint32_t kDvbCSymbolRateMax = 33000000;
static_assert(kDvbCSymbolRateMax <= kDvbCMaxSymbolRate);

// Annex A, 5000000 sym/s, no inversion, 16-QAM, roll-off 0.15, interleaver I = 12, J = 17.
extern const _SDvbCStoredParams sDefaultDvbCParams;

// True when the core produces the symbol rate and, in Annex B, the constellation (a core code).
bool DvbCCtrlWithinLimits(uint8_t annexB, uint32_t symbolRate, uint8_t constellation);
// True when every core code of the record lies inside its field's set (the mark is not checked).
bool DvbCCtrlCodesValid(const _SDvbCStoredParams& stored);

// The control module: every function takes the option the board model gives the standard.
extern const SModControl<_SModDvbCParams, _SDvbCStoredParams, kDvbCStatusFlags> kDvbCControl;
