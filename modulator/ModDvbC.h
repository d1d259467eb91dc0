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

struct SModDvbCTraits : SModCtRfIf<ModDvbCSetNco> {
    using Params = _SModDvbCParams;
    using Stored = _SDvbCStoredParams;
    static constexpr uint16_t kRegisterCount = 141;
    static constexpr size_t kStatusFlags = kDvbCStatusFlags;
    static constexpr bool kBitrateClearedFirst = true;
    static constexpr std::array<SFrontEndCode, 0> kExtraCodes{};
    // Register ranges the dump skips: reserved in the core and the back end.
    static constexpr std::array<SModRegRange, 11> kReserved = {{
        {0x10, 0x17},
        {0x2C, 0xFF},
        {0x124, 0x133},
        {0x144, 0x183},
        {0x194, 0x1FF},
        {0x220, 0x308},
        {0x30A, 0x408},
        {0x40A, 0x4FF},
        {0x501, 0x703},
        {0x705, 0x7FF},
        {0x801, 0x8FF},
    }};

    static src_frontend_info Info(int variant) {
        src_frontend_info info = ModFrontendInfo("QX DVB-C Modulator", SRC_TYPE_CABLE, variant);
        info.symbol_rate_min = kDvbCSymbolRateMin;
        info.symbol_rate_max = kDvbCSymbolRateMax;
        return info;
    }
    static int CtrlInit(CModulatorInterface* iface, int /*option*/) { return DvbCCtrlInit(iface); }
    static bool ToCore(const Params& params, Stored* stored) { return DvbCCtrlToCore(params, stored); }
    static void ToControl(const Stored& stored, Params* params) { DvbCCtrlToControl(stored, params); }
    static int SetMod(CModulatorInterface* iface, const Stored& stored, int /*option*/) {
        return DvbCCtrlSetMod(iface, stored, kModCoreClockHz);
    }
    static int Store(CModulatorInterface* iface, const Stored& stored, int /*option*/) {
        return DvbCCtrlStoreMod(iface, stored);
    }
    static int ReStore(CModulatorInterface* iface, Stored* stored, int force, int /*option*/) {
        return DvbCCtrlReStoreMod(iface, stored, force);
    }
    static int GetModStatus(CModulatorInterface* iface, std::array<uint8_t, kStatusFlags>& flags) {
        return DvbCCtrlGetModStatus(iface, flags);
    }
    static int GetRfBitrate(CModulatorInterface* iface, uint32_t* bitrate) {
        return DvbCCtrlGetRfBitrate(iface, bitrate, 0);
    }
};

class CModDvbC : public CModFrontEnd<SModDvbCTraits> {
public:
    // variant 0: low-level RF range.
    CModDvbC(CModulatorInterface* iface, int variant) : CModFrontEnd(iface, variant, 0) {}
};
