// DVB-T/H modulator front end on the FPGA's DVB-T core and the cable/terrestrial RF/IF up-converter. The
// parameter record of codes 20, 39 and 40 is _SModDvbTParams; code 46 answers the core identifier.
#pragma once

#include "modulator/DvbTCtrl.h"
#include "modulator/ModFrontEnd.h"

#include <array>
#include <cstdint>

inline int ModDvbTSetNco(CModulatorInterface* iface, int32_t shift) {
    return FpgaDvbTCoreSetBB2IF(iface, kModCoreClockHz, shift);
}

// Register ranges the dump skips: reserved in the core and the back end.
inline constexpr auto kModDvbTReserved = ModRegRanges<3, 5, 1>({{{0x28, 0x7F}, {0xB0, 0xB3}, {0xE0, 0x1FF}}},
                                                               kModCtBackEndReserved, {{{0x80C, 0x8FF}}});
inline constexpr std::array<SFrontEndCode, 1> kModDvbTExtraCodes = {{{SRC_MOD_GET_CORE_ID}}};

inline src_frontend_info ModDvbTInfo(int variant) {
    return ModFrontendInfo("QX DVB-T/H Modulator", SRC_TYPE_TERRESTRIAL, variant);
}

// The option selects the core's second bandwidth encoding and EEPROM slot.
struct SModDvbTTraits : SModCtRfIf<ModDvbTSetNco> {
    static constexpr SModStandard<decltype(kDvbTControl)> kRow = {
        ModDvbTInfo, 180, true, kModDvbTReserved, kModDvbTExtraCodes, &kDvbTControl};
};

class CModDvbT : public CModFrontEnd<SModDvbTTraits> {
public:
    // variant 0: low-level RF range; option 1: the core's second bandwidth encoding and EEPROM slot.
    CModDvbT(CModulatorInterface* iface, int variant, int option) : CModFrontEnd(iface, variant, option) {}

protected:
    int32_t ModGetCoreId(void* param) override {
        auto* id = static_cast<_SModCoreId*>(param);
        return DvbTCtrlGetCoreID(Iface(), id->nWord) != 0 ? SRC_OK : SRC_ERR_FAILED;
    }
};
