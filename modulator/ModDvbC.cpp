#include "modulator/ModDvbC.h"

#include "modulator/DvbCCtrl.h"
#include "modulator/ModHal.h"

namespace {

constexpr char kName[] = "QX DVB-C Modulator";
constexpr uint32_t kType = SRC_TYPE_CABLE;

// Register ranges the dump skips: reserved in the core and the back end.
constexpr std::array<SModRegRange, 11> kReserved = {{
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

// The system drives channel 0 of the core.
constexpr int kChannel = 0;

// The helpers' callback has no room for a clock or a channel, so both are fixed here.
int SetNco(CModulatorInterface* iface, int32_t shift) {
    return FpgaDvbCCoreSetBB2IF(iface, kModCoreClockHz, shift, kChannel);
}

} // namespace

CModDvbC::CModDvbC(CModulatorInterface* iface, int variant) : m_pIface(iface), m_nVariant(variant) {}

int32_t CModDvbC::IoCtl(uint32_t code, void* param) {
    if (ModIsRfIfCode(code))
        return ModRfIfIoCtl(m_pIface, m_nVariant, SetNco, code, param);
    switch (code) {
    case SRC_INIT:
        return Init();
    case SRC_RESET_CONFIG: {
        _SDvbCStoredParams stored{};
        DvbCCtrlReStoreMod(m_pIface, &stored, 1);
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
    case SRC_DUMP_REGISTERS:
        break;
    default:
        return SRC_ERR_NOT_SUPPORTED;
    }

    // The remaining codes take or fill the caller's record.
    if (param == nullptr)
        return SRC_ERR_INVALID;
    switch (code) {
    case SRC_GET_INFO: {
        src_frontend_info info = ModFrontendInfo(kName, kType, m_nVariant);
        info.symbol_rate_min = kDvbCSymbolRateMin;
        info.symbol_rate_max = kDvbCSymbolRateMax;
        *static_cast<src_frontend_info*>(param) = info;
        return SRC_OK;
    }
    case SRC_TAKE_RECORD_RESETS:
        *static_cast<uint32_t*>(param) = m_pIface->TakeRecordResets();
        return SRC_OK;
    case SRC_MOD_SET_PARAMS:
        return SetParams(*static_cast<const _SModDvbCParams*>(param));
    case SRC_MOD_GET_STATUS:
        return GetStatus(static_cast<uint32_t*>(param));
    case SRC_MOD_STORE_PARAMS:
        return StoreParams(*static_cast<const _SModDvbCParams*>(param));
    case SRC_MOD_GET_PARAMS:
        return GetParams(static_cast<_SModDvbCParams*>(param));
    case SRC_GET_RF_BITRATE: {
        auto* bitrate = static_cast<uint32_t*>(param);
        *bitrate = 0;
        return DvbCCtrlGetRfBitrate(m_pIface, bitrate, kChannel) != 0 ? SRC_OK : SRC_ERR_FAILED;
    }
    case SRC_DUMP_REGISTERS:
        ModDumpRegisters(m_pIface, kReserved, static_cast<src_register_dump*>(param));
        return SRC_OK;
    default:
        return SRC_ERR_NOT_SUPPORTED;
    }
}

int32_t CModDvbC::Init() {
    // Every step runs whatever the previous ones reported; the answer is always success.
    RFIFDvbCTMuteModOut(m_pIface, 1);
    RFIFDvbCTInit(m_pIface);
    DvbCCtrlInit(m_pIface);
    _SDvbCStoredParams stored{};
    DvbCCtrlReStoreMod(m_pIface, &stored, 0);
    DvbCCtrlSetMod(m_pIface, stored, kModCoreClockHz);
    // An RF/IF output that cannot be set or does not lock stays muted.
    ModInitRfIf(m_pIface, m_nVariant, SetNco);
    return SRC_OK;
}

int32_t CModDvbC::SetParams(const _SModDvbCParams& params) {
    _SDvbCStoredParams stored{};
    // A record with a value that has no core code is refused before anything is touched.
    if (!DvbCCtrlToCore(params, &stored))
        return SRC_ERR_FAILED;
    // Only the core is addressed; keeping the parameters for the next start takes a separate
    // SRC_MOD_STORE_PARAMS.
    const int ok = ModMuted(m_pIface, [&] { return DvbCCtrlSetMod(m_pIface, stored, kModCoreClockHz); });
    return ok != 0 ? SRC_OK : SRC_ERR_FAILED;
}

// Uses the same conversion as SetParams, so a record that cannot be applied is not stored either.
int32_t CModDvbC::StoreParams(const _SModDvbCParams& params) {
    _SDvbCStoredParams stored{};
    if (!DvbCCtrlToCore(params, &stored))
        return SRC_ERR_FAILED;
    return DvbCCtrlStoreMod(m_pIface, stored) != 0 ? SRC_OK : SRC_ERR_FAILED;
}

int32_t CModDvbC::GetParams(_SModDvbCParams* params) {
    _SDvbCStoredParams stored{};
    // The conversion below runs whatever this returns, so on SRC_ERR_FAILED the caller's record
    // has still been written.
    const int ok = DvbCCtrlReStoreMod(m_pIface, &stored, 0);
    DvbCCtrlToControl(stored, params);
    return ok != 0 ? SRC_OK : SRC_ERR_FAILED;
}

int32_t CModDvbC::GetStatus(uint32_t* status) {
    *status = 0;
    // Starts with all flags 0; the status word is built from them only after a successful read.
    std::array<uint8_t, kDvbCStatusFlags> flags{};
    if (DvbCCtrlGetModStatus(m_pIface, flags) == 0)
        return SRC_ERR_FAILED;
    *status = ModStatusWord(flags);
    return SRC_OK;
}
