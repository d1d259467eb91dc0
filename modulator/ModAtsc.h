// ATSC (8-VSB) modulator front end on the FPGA's ATSC core and the cable/terrestrial RF/IF up-converter.
// The parameter record of codes 20, 39 and 40 is _SModAtscParams.
#pragma once

#include "modulator/DvbATSCCtrl.h"
#include "modulator/ModFrontEnd.h"

#include <array>
#include <cstdint>

inline int ModAtscSetNco(CModulatorInterface* iface, int32_t shift) {
    return FpgaDvbATSCCoreSetBB2IF(iface, kModCoreClockHz, shift);
}

// Register ranges the dump skips: reserved in the core and the back end.
inline constexpr auto kModAtscReserved =
    ModRegRanges<2, 5, 1>({{{0x2C, 0xFF}, {0x134, 0x1FF}}}, kModCtBackEndReserved, {{{0x801, 0x8FF}}});

inline src_frontend_info ModAtscInfo(int variant) {
    return ModFrontendInfo("QX ATSC Modulator", SRC_TYPE_CABLE, variant);
}

// The option is the core's digital output gain for the board model; a flag or inversion outside 0 and 1
// has no core code.
struct SModAtscTraits : SModCtRfIf<ModAtscSetNco> {
    static constexpr SModStandard<decltype(kDvbATSCControl)> kRow = {ModAtscInfo,      133, false,
                                                                     kModAtscReserved, {},  &kDvbATSCControl};
};

class CModAtsc : public CModFrontEnd<SModAtscTraits> {
public:
    // variant 0: low-level RF range; gain: the core's digital output gain for this board model.
    CModAtsc(CModulatorInterface* iface, int variant, uint16_t gain) : CModFrontEnd(iface, variant, gain) {}
};
