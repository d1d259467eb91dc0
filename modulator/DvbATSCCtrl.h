// ATSC parameter record: applying it to the ATSC core and storing and restoring it in the board EEPROM.
// Functions return 1 on success and 0 on failure.
#pragma once

#include "bus/ModulatorTerrestrial.h"
#include "frontend/DvbSource.h"
#include "modulator/FpgaDvbATSCCore.h"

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

// Converts the control record. False when a field is outside 0 and 1 (nothing is set).
bool DvbATSCCtrlToCore(const _SModAtscParams& control, _SDvbATSCStoredParams* stored);
void DvbATSCCtrlToControl(const _SDvbATSCStoredParams& stored, _SModAtscParams* control);

// option: the core's digital output gain for the board model.
int DvbATSCCtrlInit(CModulatorInterface* iface, int option);
// Inversion, then (only when that succeeded) the mode register with the two flags.
int DvbATSCCtrlSetMod(CModulatorInterface* iface, const _SDvbATSCStoredParams& stored, int option);
int DvbATSCCtrlGetModStatus(CModulatorInterface* iface, std::array<uint8_t, kAtscStatusFlags>& flags);
int DvbATSCCtrlStoreMod(CModulatorInterface* iface, const _SDvbATSCStoredParams& stored, int option);
// A record with the mark is kept (unless force). An invalid record, or force, gives the defaults in the
// caller's record whatever writing them answers; the result is that of the write. A failed read gives the
// defaults, writes nothing and fails.
int DvbATSCCtrlReStoreMod(CModulatorInterface* iface, _SDvbATSCStoredParams* stored, int force, int option);
int DvbATSCCtrlGetRfBitrate(CModulatorInterface* iface, uint32_t* bitrate);
