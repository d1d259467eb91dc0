// DVB-T/H modulator front end: the modulation parameter record of codes 20, 39 and 40.
#pragma once

#include "frontend/DvbSource.h"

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
