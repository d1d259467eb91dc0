// DVB-T/H parameter record: conversion between the control-code values and the core codes, applying a
// record to the core, and storing and restoring it in the board EEPROM. Functions return 1 on success and
// 0 on failure.
#pragma once

#include "bus/ModulatorTerrestrial.h"
#include "frontend/DvbSource.h"
#include "modulator/FpgaDvbTCore.h"
#include "modulator/ModControl.h"

#include <array>
#include <cstddef>
#include <cstdint>

// DVB-T/H modulation parameters as the control codes carry them (in memory, 44 bytes).
struct _SModDvbTParams {
    src_bandwidth eBandwidth;        // 0 8 MHz, 1 7 MHz, 2 6 MHz, 3 5 MHz; 4 to 6 further core codes
    src_code_rate eCodeRateHP;       // high-priority stream: 1/2, 2/3, 3/4, 5/6, 7/8
    src_code_rate eCodeRateLP;       // low-priority stream
    src_modulation eModulation;      // QPSK, QAM_16 or QAM_64
    src_transmit_mode eTransmitMode; // 2K, 4K or 8K
    src_guard_interval eGuard;
    src_hierarchy eHierarchy;
    src_spectral_inversion eInversion; // off or on
    uint8_t bDvbH;                     // non-zero: DVB-H signalling
    uint16_t nCellId;
    uint8_t bInDepthInterleaver; // non-zero: in-depth interleaver
    uint8_t bTimeSlicingHP;      // non-zero: time slicing signalled, high priority
    uint8_t bMpeFecHP;           // non-zero: MPE-FEC signalled, high priority
    uint8_t bTimeSlicingLP;
    uint8_t bMpeFecLP;
};
static_assert(sizeof(_SModDvbTParams) == 44);
static_assert(offsetof(_SModDvbTParams, bDvbH) == 32);
static_assert(offsetof(_SModDvbTParams, nCellId) == 34);
static_assert(offsetof(_SModDvbTParams, bMpeFecLP) == 40);

// Answer of code 46: the two identifier words of the FPGA modulator core (8 bytes).
struct _SModCoreId {
    std::array<uint32_t, 2> nWord;
};
static_assert(sizeof(_SModCoreId) == 8);

// The parameter record in core codes, as it is stored (26 bytes in the EEPROM, see DvbTCtrlStoreMod).
struct _SDvbTStoredParams {
    uint16_t nMark;   // validity mark
    uint16_t nCellId; // cell identifier
    uint8_t bDvbH;    // 0/1: DVB-H signalling
    uint8_t bInDepthInterleaver;
    uint8_t bTimeSlicingHP;
    uint8_t bMpeFecHP;
    uint8_t bTimeSlicingLP;
    uint8_t bMpeFecLP;
    uint8_t bInversion;     // 0/1
    uint8_t nConstellation; // 0 QPSK, 1 16-QAM, 2 64-QAM
    uint8_t nTransmitMode;  // 0 2K, 1 8K, 2 4K
    uint8_t nGuard;         // 0 1/32 to 3 1/4
    uint8_t nBandwidth;     // 0 7 MHz, 1 8 MHz, 2 6 MHz, 3 5 MHz, 4-6 further codes
    uint8_t nHierarchy;     // 0 none, 1-3 alpha 1, 2, 4
    uint8_t nCodeRateHP;    // 0 1/2, 1 2/3, 2 3/4, 3 5/6, 4 7/8
    uint8_t nCodeRateLP;
};

constexpr uint16_t kDvbTStoredSize = 26;
// Configuration address and validity mark of the record for option 0 and option 1.
constexpr std::array<uint16_t, 2> kDvbTConfigAddress = {52, 118};
constexpr std::array<uint16_t, 2> kDvbTMark = {63394, 57394};

// 8 MHz, 64-QAM, 8K, 1/32, no hierarchy, 7/8 and 7/8, no inversion, DVB-H off.
extern const _SDvbTStoredParams sDefaultDvbTParams;

// True when every core code of the record lies inside its field's set (the mark is not checked).
bool DvbTCtrlCodesValid(const _SDvbTStoredParams& stored);

int DvbTCtrlGetCoreID(CModulatorInterface* iface, std::array<uint32_t, 2>& id);

// The control module: every function takes the option the board model gives the standard.
extern const SModControl<_SModDvbTParams, _SDvbTStoredParams, kDvbTStatusFlags> kDvbTControl;
