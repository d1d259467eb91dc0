#include "modulator/ModDvbT.h"

#include "modulator/DvbTCtrl.h"
#include "modulator/ModHal.h"

namespace {

constexpr char kName[] = "QX DVB-T/H Modulator";
constexpr uint32_t kType = SRC_TYPE_TERRESTRIAL;

// Register ranges the dump skips: reserved in the core and the back end.
constexpr std::array<SModRegRange, 9> kReserved = {{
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

// Matches ModSetNcoFn, so the shared RF/IF code can rewrite this core's NCO without knowing which
// core it drives.
int SetNco(CModulatorInterface* iface, int32_t shift) {
    return FpgaDvbTCoreSetBB2IF(iface, kModCoreClockHz, shift);
}

} // namespace

CModDvbT::CModDvbT(CModulatorInterface* iface, int variant, int option)
    : m_pIface(iface), m_nVariant(variant), m_nOption(option) {}

int32_t CModDvbT::IoCtl(uint32_t code, void* param) {
    if (ModIsRfIfCode(code))
        return ModRfIfIoCtl(m_pIface, m_nVariant, SetNco, code, param);
    switch (code) {
    case SRC_INIT:
        return Init();
    case SRC_RESET_CONFIG: {
        _SDvbTStoredParams stored{};
        DvbTCtrlReStoreMod(m_pIface, &stored, 1, m_nOption);
        ModResetRfIfConfig(m_pIface);
        return SRC_OK;
    }
    case SRC_GET_INFO:
    case SRC_TAKE_RECORD_RESETS:
    case SRC_MOD_SET_PARAMS:
    case SRC_MOD_GET_STATUS:
    case SRC_MOD_STORE_PARAMS:
    case SRC_MOD_GET_PARAMS:
    case SRC_GET_RF_BITRATE:
    case SRC_MOD_GET_CORE_ID:
    case SRC_DUMP_REGISTERS:
        break;
    default:
        return SRC_ERR_NOT_SUPPORTED;
    }

    // The remaining codes take or fill the caller's record.
    if (param == nullptr)
        return SRC_ERR_INVALID;
    switch (code) {
    case SRC_GET_INFO:
        *static_cast<src_frontend_info*>(param) = ModFrontendInfo(kName, kType, m_nVariant);
        return SRC_OK;
    case SRC_TAKE_RECORD_RESETS:
        *static_cast<uint32_t*>(param) = m_pIface->TakeRecordResets();
        return SRC_OK;
    case SRC_MOD_SET_PARAMS:
        return SetParams(*static_cast<const _SModDvbTParams*>(param));
    case SRC_MOD_GET_STATUS:
        return GetStatus(static_cast<uint32_t*>(param));
    case SRC_MOD_STORE_PARAMS:
        return StoreParams(*static_cast<const _SModDvbTParams*>(param));
    case SRC_MOD_GET_PARAMS:
        return GetParams(static_cast<_SModDvbTParams*>(param));
    case SRC_GET_RF_BITRATE: {
        auto* bitrate = static_cast<uint32_t*>(param);
        *bitrate = 0;
        return DvbTCtrlGetRfBitrate(m_pIface, bitrate) != 0 ? SRC_OK : SRC_ERR_FAILED;
    }
    case SRC_MOD_GET_CORE_ID: {
        auto* id = static_cast<_SModCoreId*>(param);
        return DvbTCtrlGetCoreID(m_pIface, id->nWord) != 0 ? SRC_OK : SRC_ERR_FAILED;
    }
    case SRC_DUMP_REGISTERS:
        ModDumpRegisters(m_pIface, kReserved, static_cast<src_register_dump*>(param));
        return SRC_OK;
    default:
        return SRC_ERR_NOT_SUPPORTED;
    }
}

int32_t CModDvbT::Init() {
    // Every step runs whatever the previous ones reported; the answer is always success.
    RFIFDvbCTMuteModOut(m_pIface, 1);
    RFIFDvbCTInit(m_pIface);
    DvbTCtrlInit(m_pIface);
    _SDvbTStoredParams stored{};
    DvbTCtrlReStoreMod(m_pIface, &stored, 0, m_nOption);
    DvbTCtrlSetMod(m_pIface, stored, m_nOption);
    // An RF/IF output that cannot be set or does not lock stays muted.
    ModInitRfIf(m_pIface, m_nVariant, SetNco);
    return SRC_OK;
}

int32_t CModDvbT::SetParams(const _SModDvbTParams& params) {
    _SDvbTStoredParams stored{};
    // A record with a value that has no core code is refused before anything is touched.
    if (!DvbTCtrlToCore(params, &stored))
        return SRC_ERR_FAILED;
    const int ok = ModMuted(m_pIface, [&] { return DvbTCtrlSetMod(m_pIface, stored, m_nOption); });
    return ok != 0 ? SRC_OK : SRC_ERR_FAILED;
}

int32_t CModDvbT::StoreParams(const _SModDvbTParams& params) {
    _SDvbTStoredParams stored{};
    // Same conversion check as SetParams, but the output is neither muted nor changed; Init is
    // what applies the stored record.
    if (!DvbTCtrlToCore(params, &stored))
        return SRC_ERR_FAILED;
    return DvbTCtrlStoreMod(m_pIface, stored, m_nOption) != 0 ? SRC_OK : SRC_ERR_FAILED;
}

int32_t CModDvbT::GetParams(_SModDvbTParams* params) {
    _SDvbTStoredParams stored{};
    const int ok = DvbTCtrlReStoreMod(m_pIface, &stored, 0, m_nOption);
    // Runs before the result is tested, so the caller's record is filled even when the answer is a
    // failure.
    DvbTCtrlToControl(stored, params);
    return ok != 0 ? SRC_OK : SRC_ERR_FAILED;
}

int32_t CModDvbT::GetStatus(uint32_t* status) {
    *status = 0;
    std::array<uint8_t, kDvbTStatusFlags> flags{};
    if (DvbTCtrlGetModStatus(m_pIface, flags) == 0)
        return SRC_ERR_FAILED;
    *status = ModStatusWord(flags);
    return SRC_OK;
}
