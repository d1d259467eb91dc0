// ATSC parameter record: applying it to the ATSC core and storing and restoring it in the board EEPROM.
// Functions return 1 on success and 0 on failure.
#pragma once

#include "bus/ModulatorTerrestrial.h"
#include "frontend/DvbSource.h"
#include "modulator/FpgaDvbATSCCore.h"
#include "modulator/ModControl.h"

#include <array>
#include <cstddef>
#include <cstdint>

// ATSC modulation parameters as the control codes carry them (in memory, 8 bytes).
struct _SModAtscParams {
    src_spectral_inversion eInversion; // off or on
    uint8_t bModeA;                    // mode flag A, 0 or 1: bit 10 of the mode register
    uint8_t bModeB;                    // mode flag B, 0 or 1: bit 14 of the mode register
};
static_assert(sizeof(_SModAtscParams) == 8);
static_assert(offsetof(_SModAtscParams, bModeA) == 4);
static_assert(offsetof(_SModAtscParams, bModeB) == 5);

// The parameter record as it is stored (14 bytes at configuration address 104, ending where the second
// DVB-T slot begins).
struct _SDvbATSCStoredParams {
    uint16_t nMark;     // validity mark
    uint8_t bInversion; // 0/1
    uint8_t bModeA;     // mode flag A: bit 10 of the mode register
    uint8_t bModeB;     // mode flag B: bit 14 of the mode register
};

constexpr uint16_t kAtscStoredSize = 14;
constexpr uint16_t kAtscConfigAddress = 104;
constexpr uint16_t kAtscMark = 58394;

// No inversion, both mode flags 0.
extern const _SDvbATSCStoredParams sDefaultDvbATSCParams;

// The control module: every function takes the option the board model gives the standard.
extern const SModControl<_SModAtscParams, _SDvbATSCStoredParams, kAtscStatusFlags> kDvbATSCControl;
