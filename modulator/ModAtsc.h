// ATSC (8-VSB) modulator front end: the modulation parameter record of codes 20, 39 and 40, and the
// front-end class.
#pragma once

#include "frontend/DvbSource.h"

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

class CModulatorInterface;

// ATSC (8-VSB) modulator front end on the FPGA's ATSC core and the cable/terrestrial RF/IF up-converter.
class CModAtsc : public CDvbSource {
public:
    // Entries of the register dump (code 4096): the caller's arrays hold this many.
    static constexpr uint16_t kRegisterCount = 133;

    // variant 0: low-level RF range; gain: the core's digital output gain for this board model.
    CModAtsc(CModulatorInterface* iface, int variant, uint16_t gain);
    int32_t IoCtl(uint32_t code, void* param) override;

private:
    int32_t Init();
    int32_t SetParams(const _SModAtscParams& params);
    int32_t StoreParams(const _SModAtscParams& params);
    int32_t GetParams(_SModAtscParams* params);
    int32_t GetStatus(uint32_t* status);

    CModulatorInterface* m_pIface; // not owned
    int m_nVariant;
    uint16_t m_nGain;
};
