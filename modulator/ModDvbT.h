// DVB-T/H modulator front end: the modulation parameter record of codes 20, 39 and 40, the core
// identifier record of code 46 and the front-end class.
#pragma once

#include "frontend/DvbSource.h"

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

class CModulatorInterface;

// DVB-T/H modulator front end on the FPGA's DVB-T core and the cable/terrestrial RF/IF up-converter.
class CModDvbT : public CDvbSource {
public:
    // Entries of the register dump (code 4096): the caller's arrays hold this many.
    static constexpr uint16_t kRegisterCount = 180;

    // variant 0: low-level RF range; option 1: the core's second bandwidth encoding and EEPROM slot.
    CModDvbT(CModulatorInterface* iface, int variant, int option);
    int32_t IoCtl(uint32_t code, void* param) override;

private:
    int32_t Init();
    int32_t SetParams(const _SModDvbTParams& params);
    int32_t StoreParams(const _SModDvbTParams& params);
    int32_t GetParams(_SModDvbTParams* params);
    int32_t GetStatus(uint32_t* status);

    CModulatorInterface* m_pIface; // not owned
    int m_nVariant;
    int m_nOption;
};
