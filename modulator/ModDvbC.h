// DVB-C (ITU-T J.83 Annex A and B) modulator front end: the modulation parameter record of codes 20,
// 39 and 40, and the front-end class.
#pragma once

#include "frontend/DvbSource.h"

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

class CModulatorInterface;

// DVB-C (Annex A and B) modulator front end on the FPGA's cable core and the cable/terrestrial RF/IF
// up-converter.
class CModDvbC : public CDvbSource {
public:
    // Entries of the register dump (code 4096): the caller's arrays hold this many.
    static constexpr uint16_t kRegisterCount = 141;

    // variant 0: low-level RF range.
    CModDvbC(CModulatorInterface* iface, int variant);
    int32_t IoCtl(uint32_t code, void* param) override;

private:
    int32_t Init();
    int32_t SetParams(const _SModDvbCParams& params);
    int32_t StoreParams(const _SModDvbCParams& params);
    int32_t GetParams(_SModDvbCParams* params);
    int32_t GetStatus(uint32_t* status);

    CModulatorInterface* m_pIface; // not owned
    int m_nVariant;
};
