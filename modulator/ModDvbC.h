// DVB-C (ITU-T J.83 Annex A and B) modulator front end on the FPGA's cable core and the
// cable/terrestrial RF/IF up-converter. The parameter record of codes 20, 39 and 40 is _SModDvbCParams.
#pragma once

#include "modulator/DvbCCtrl.h"
#include "modulator/ModFrontEnd.h"

#include <array>
#include <cstdint>

// The system drives channel 0 of the core.
inline int ModDvbCSetNco(CModulatorInterface* iface, int32_t shift) {
    return FpgaDvbCCoreSetBB2IF(iface, kModCoreClockHz, shift, 0);
}

// Register ranges the dump skips: reserved in the core and the back end.
inline constexpr auto kModDvbCReserved =
    ModRegRanges<5, 5, 1>({{{0x10, 0x17}, {0x2C, 0xFF}, {0x124, 0x133}, {0x144, 0x183}, {0x194, 0x1FF}}},
                          kModCtBackEndReserved, {{{0x801, 0x8FF}}});

inline src_frontend_info ModDvbCInfo(int variant) {
    src_frontend_info info = ModFrontendInfo("QX DVB-C Modulator", SRC_TYPE_CABLE, variant);
    info.symbol_rate_min = kDvbCSymbolRateMin;
    info.symbol_rate_max = kDvbCSymbolRateMax;
    return info;
}

struct SModDvbCTraits : SModCtRfIf<ModDvbCSetNco> {
    static constexpr SModStandard<decltype(kDvbCControl)> kRow = {ModDvbCInfo,      141, true,
                                                                  kModDvbCReserved, {},  &kDvbCControl};
};

class CModDvbC : public CModFrontEnd<SModDvbCTraits> {
public:
    // variant 0: low-level RF range.
    CModDvbC(CModulatorInterface* iface, int variant) : CModFrontEnd(iface, variant, 0) {}
};
