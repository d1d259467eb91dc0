// DVB-S/DSNG/S2 modulator front end: the modulation parameter record of codes 20, 39 and 40, and the
// front-end class.
#pragma once

#include "frontend/DvbSource.h"

#include <cstddef>
#include <cstdint>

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

class CModulatorInterface;

// DVB-S/DSNG/S2 modulator front end on the FPGA's satellite core and the satellite RF/IF up-converter.
class CModDvbS2 : public CDvbSource {
public:
    // Entries of the register dump (code 4096): the caller's arrays hold this many.
    static constexpr uint16_t kRegisterCount = 231;

    explicit CModDvbS2(CModulatorInterface* iface);
    int32_t IoCtl(uint32_t code, void* param) override;

private:
    int32_t Init();
    int32_t SetParams(const _SModDvbS2Params& params);
    int32_t StoreParams(const _SModDvbS2Params& params);
    int32_t GetParams(_SModDvbS2Params* params);
    int32_t GetStatus(uint32_t* status);
    // Code 22, muted; the output stays muted when the RF/IF output cannot be set or does not lock. The
    // record answers the IF used and, with RF output, the level the attenuator gives.
    int32_t SetRf(void* param);
    int32_t RfIoCtl(uint32_t code, void* param);
    int32_t SetTestFeatures(const uint8_t* record);

    CModulatorInterface* m_pIface; // not owned
};
