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

// The option selects the core's second bandwidth encoding and EEPROM slot.
struct SModDvbTTraits : SModCtRfIf<ModDvbTSetNco> {
    using Params = _SModDvbTParams;
    using Stored = _SDvbTStoredParams;
    static constexpr uint16_t kRegisterCount = 180;
    static constexpr size_t kStatusFlags = kDvbTStatusFlags;
    static constexpr bool kBitrateClearedFirst = true;
    static constexpr std::array<SFrontEndCode, 1> kExtraCodes = {{{SRC_MOD_GET_CORE_ID}}};
    // Register ranges the dump skips: reserved in the core and the back end.
    static constexpr std::array<SModRegRange, 9> kReserved = {{
        {0x28, 0x7F},
        {0xB0, 0xB3},
        {0xE0, 0x1FF},
        {0x220, 0x308},
        {0x30A, 0x408},
        {0x40A, 0x4FF},
        {0x501, 0x703},
        {0x705, 0x7FF},
        {0x80C, 0x8FF},
    }};

    static src_frontend_info Info(int variant) {
        return ModFrontendInfo("QX DVB-T/H Modulator", SRC_TYPE_TERRESTRIAL, variant);
    }
    static int CtrlInit(CModulatorInterface* iface, int /*option*/) { return DvbTCtrlInit(iface); }
    static bool ToCore(const Params& params, Stored* stored) { return DvbTCtrlToCore(params, stored); }
    static void ToControl(const Stored& stored, Params* params) { DvbTCtrlToControl(stored, params); }
    static int SetMod(CModulatorInterface* iface, const Stored& stored, int option) {
        return DvbTCtrlSetMod(iface, stored, option);
    }
    static int Store(CModulatorInterface* iface, const Stored& stored, int option) {
        return DvbTCtrlStoreMod(iface, stored, option);
    }
    static int ReStore(CModulatorInterface* iface, Stored* stored, int force, int option) {
        return DvbTCtrlReStoreMod(iface, stored, force, option);
    }
    static int GetModStatus(CModulatorInterface* iface, std::array<uint8_t, kStatusFlags>& flags) {
        return DvbTCtrlGetModStatus(iface, flags);
    }
    static int GetRfBitrate(CModulatorInterface* iface, uint32_t* bitrate) {
        return DvbTCtrlGetRfBitrate(iface, bitrate);
    }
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
