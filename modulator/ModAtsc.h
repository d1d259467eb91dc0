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

// The option is the core's digital output gain for the board model.
struct SModAtscTraits : SModCtRfIf<ModAtscSetNco> {
    using Params = _SModAtscParams;
    using Stored = _SDvbATSCStoredParams;
    static constexpr uint16_t kRegisterCount = 133;
    static constexpr size_t kStatusFlags = kAtscStatusFlags;
    // The ATSC core answers the bitrate record as it finds it when the read fails.
    static constexpr bool kBitrateClearedFirst = false;
    static constexpr std::array<SFrontEndCode, 0> kExtraCodes{};
    // Register ranges the dump skips: reserved in the core and the back end.
    static constexpr std::array<SModRegRange, 8> kReserved = {{
        {0x2C, 0xFF},
        {0x134, 0x1FF},
        {0x220, 0x308},
        {0x30A, 0x408},
        {0x40A, 0x4FF},
        {0x501, 0x703},
        {0x705, 0x7FF},
        {0x801, 0x8FF},
    }};

    static src_frontend_info Info(int variant) {
        return ModFrontendInfo("QX ATSC Modulator", SRC_TYPE_CABLE, variant);
    }
    static int CtrlInit(CModulatorInterface* iface, int option) {
        return DvbATSCCtrlInit(iface, static_cast<uint16_t>(option));
    }
    // A flag or inversion outside 0 and 1 has no core code.
    static bool ToCore(const Params& params, Stored* stored) { return DvbATSCCtrlToStored(params, stored); }
    static void ToControl(const Stored& stored, Params* params) { DvbATSCCtrlToControl(stored, params); }
    static int SetMod(CModulatorInterface* iface, const Stored& stored, int /*option*/) {
        return DvbATSCCtrlSetMod(iface, stored);
    }
    static int Store(CModulatorInterface* iface, const Stored& stored, int /*option*/) {
        return DvbATSCCtrlStoreMod(iface, stored);
    }
    static int ReStore(CModulatorInterface* iface, Stored* stored, int force, int /*option*/) {
        return DvbATSCCtrlReStoreMod(iface, stored, force);
    }
    static int GetModStatus(CModulatorInterface* iface, std::array<uint8_t, kStatusFlags>& flags) {
        return DvbATSCCtrlGetModStatus(iface, flags);
    }
    static int GetRfBitrate(CModulatorInterface* iface, uint32_t* bitrate) {
        return DvbATSCCtrlGetRfBitrate(iface, bitrate);
    }
};

class CModAtsc : public CModFrontEnd<SModAtscTraits> {
public:
    // variant 0: low-level RF range; gain: the core's digital output gain for this board model.
    CModAtsc(CModulatorInterface* iface, int variant, uint16_t gain) : CModFrontEnd(iface, variant, gain) {}
};
