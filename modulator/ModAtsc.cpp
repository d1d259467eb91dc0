#include "modulator/ModAtsc.h"

#include "modulator/DvbATSCCtrl.h"
#include "modulator/ModHal.h"

namespace {

constexpr char kName[] = "QX ATSC Modulator";
constexpr uint32_t kType = SRC_TYPE_CABLE;

// Register ranges the dump skips: reserved in the core and the back end.
constexpr std::array<SModRegRange, 8> kReserved = {{
    {0x2C, 0xFF},
    {0x134, 0x1FF},
    {0x220, 0x308},
    {0x30A, 0x408},
    {0x40A, 0x4FF},
    {0x501, 0x703},
    {0x705, 0x7FF},
    {0x801, 0x8FF},
}};

// Adapts the core's setter to the callback form the RF/IF helpers take, adding the fixed core
// clock.
int SetNco(CModulatorInterface* iface, int32_t shift) {
    return FpgaDvbATSCCoreSetBB2IF(iface, kModCoreClockHz, shift);
}

} // namespace

CModAtsc::CModAtsc(CModulatorInterface* iface, int variant, uint16_t gain)
    : m_pIface(iface), m_nVariant(variant), m_nGain(gain) {}

int32_t CModAtsc::IoCtl(uint32_t code, void* param) {
    if (ModIsRfIfCode(code))
        return ModRfIfIoCtl(m_pIface, m_nVariant, SetNco, code, param);
    switch (code) {
    case SRC_INIT:
        return Init();
    case SRC_RESET_CONFIG: {
        _SDvbATSCStoredParams stored{};
        DvbATSCCtrlReStoreMod(m_pIface, &stored, 1);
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
    case SRC_GET_INFO:
        *static_cast<src_frontend_info*>(param) = ModFrontendInfo(kName, kType, m_nVariant);
        return SRC_OK;
    case SRC_TAKE_RECORD_RESETS:
        *static_cast<uint32_t*>(param) = m_pIface->TakeRecordResets();
        return SRC_OK;
    case SRC_MOD_SET_PARAMS:
        return SetParams(*static_cast<const _SModAtscParams*>(param));
    case SRC_MOD_GET_STATUS:
        return GetStatus(static_cast<uint32_t*>(param));
    case SRC_MOD_STORE_PARAMS:
        return StoreParams(*static_cast<const _SModAtscParams*>(param));
    case SRC_MOD_GET_PARAMS:
        return GetParams(static_cast<_SModAtscParams*>(param));
    case SRC_GET_RF_BITRATE:
        return DvbATSCCtrlGetRfBitrate(m_pIface, static_cast<uint32_t*>(param)) != 0 ? SRC_OK
                                                                                     : SRC_ERR_FAILED;
    case SRC_DUMP_REGISTERS:
        ModDumpRegisters(m_pIface, kReserved, static_cast<src_register_dump*>(param));
        return SRC_OK;
    default:
        return SRC_ERR_NOT_SUPPORTED;
    }
}

int32_t CModAtsc::Init() {
    // Every step runs whatever the previous ones reported; the answer is always success.
    RFIFDvbCTMuteModOut(m_pIface, 1);
    RFIFDvbCTInit(m_pIface);
    DvbATSCCtrlInit(m_pIface, m_nGain);
    _SDvbATSCStoredParams stored{};
    DvbATSCCtrlReStoreMod(m_pIface, &stored, 0);
    DvbATSCCtrlSetMod(m_pIface, stored);
    // An RF/IF output that cannot be set or does not lock stays muted.
    ModInitRfIf(m_pIface, m_nVariant, SetNco);
    return SRC_OK;
}

int32_t CModAtsc::SetParams(const _SModAtscParams& params) {
    _SDvbATSCStoredParams stored{};
    // A flag or inversion outside 0 and 1 is refused before anything is touched.
    if (!DvbATSCCtrlToStored(params, &stored))
        return SRC_ERR_FAILED;
    // The lambda borrows stored by reference, which works because ModMuted finishes before this
    // method returns.
    const int ok = ModMuted(m_pIface, [&] { return DvbATSCCtrlSetMod(m_pIface, stored); });
    return ok != 0 ? SRC_OK : SRC_ERR_FAILED;
}

int32_t CModAtsc::StoreParams(const _SModAtscParams& params) {
    _SDvbATSCStoredParams stored{};
    if (!DvbATSCCtrlToStored(params, &stored))
        return SRC_ERR_FAILED;
    return DvbATSCCtrlStoreMod(m_pIface, stored) != 0 ? SRC_OK : SRC_ERR_FAILED;
}

// Reports the stored record, not the core's registers. The caller's record is filled in even when
// the read fails.
int32_t CModAtsc::GetParams(_SModAtscParams* params) {
    _SDvbATSCStoredParams stored{};
    const int ok = DvbATSCCtrlReStoreMod(m_pIface, &stored, 0);
    DvbATSCCtrlToControl(stored, params);
    return ok != 0 ? SRC_OK : SRC_ERR_FAILED;
}

int32_t CModAtsc::GetStatus(uint32_t* status) {
    *status = 0;
    // The caller's word is already 0 at this point, so a failed read cannot leave an old status in
    // it.
    std::array<uint8_t, kAtscStatusFlags> flags{};
    if (DvbATSCCtrlGetModStatus(m_pIface, flags) == 0)
        return SRC_ERR_FAILED;
    *status = ModStatusWord(flags);
    return SRC_OK;
}
