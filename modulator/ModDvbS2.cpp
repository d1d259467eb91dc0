#include "modulator/ModDvbS2.h"

#include "modulator/DvbS2Ctrl.h"
#include "modulator/ModHal.h"
#include "modulator/RFIFDvbS2Ctrl.h"

#include <array>

namespace {

constexpr char kName[] = "QX DVB-S/S2 Modulator";

// Register ranges the dump skips: reserved in the core and the back end (no first-LO synthesizer).
constexpr std::array<SModRegRange, 7> kReserved = {{
    {0x3C, 0x67},
    {0x70, 0x7F},
    {0x100, 0x1FF},
    {0x220, 0x4FF},
    {0x501, 0x703},
    {0x705, 0x7FF},
    {0x801, 0x8FF},
}};

// Attempts of code 22 to see the core settle after a re-tuning.
constexpr int kSettleAttempts = 3;

int SetNco(CModulatorInterface* iface) {
    int32_t shift = 0;
    const int got = RFIFDvbS2GetBBtoIFFreq(iface, &shift);
    const int set = FpgaDvbS2CoreSetBB2IF(iface, kDvbS2CoreClockHz, shift);
    return got != 0 && set != 0 ? 1 : 0;
}

// RF output: the LO reports lock. IF output has nothing to lock.
int OutputLocked(CModulatorInterface* iface, uint8_t bRfOutput) {
    if (bRfOutput == 0)
        return 1;
    int locked = 0;
    return RFIFDvbS2GetRfLock(iface, &locked) != 0 && locked != 0 ? 1 : 0;
}

int ApplyStoredParams(CModulatorInterface* iface) {
    _SDvbS2StoredParams stored{};
    const int restored = DvbS2CtrlReStoreMod(iface, &stored, 0);
    const int set = DvbS2CtrlSetMod(iface, stored, kDvbS2CoreClockHz);
    return restored != 0 && set != 0 ? 1 : 0;
}

int ApplyStoredRf(CModulatorInterface* iface) {
    _SModIFRFParam rf{};
    const int restored = RFIFDvbS2ReStore(iface, &rf, 0);
    const int set = RFIFDvbS2Set(iface, rf.bRfOutput, rf.nRfFrequency, rf.nIfFrequency, rf.nRfLevel);
    return restored != 0 && set != 0 && OutputLocked(iface, rf.bRfOutput) != 0 ? 1 : 0;
}

int ApplyStoredCal(CModulatorInterface* iface) {
    _SModCalParam cal{};
    const int restored = RFIFDvbS2ReStoreCal(iface, &cal, 0);
    const int set = RFIFDvbS2SetCal(iface, &cal);
    return restored != 0 && set != 0 ? 1 : 0;
}

src_frontend_info Info() {
    static constexpr std::array<int32_t, 2> kIfFrequencies = {50000000, 100000000};
    // Type 1 like the DVB-C and ATSC modulators, and no frequency-offset range.
    src_frontend_info info = ModFrontendInfo(kName, SRC_TYPE_CABLE, 1);
    info.frequency_min = kRFIFDvbS2Limits.nFrequencyMin;
    info.frequency_max = kRFIFDvbS2Limits.nFrequencyMax;
    info.symbol_rate_min = kDvbS2SymbolRateMin;
    info.symbol_rate_max = kDvbS2SymbolRateMax;
    info.rf_level_min = kRFIFDvbS2Limits.nLevelMin;
    info.rf_level_max = kRFIFDvbS2Limits.nLevelMax;
    info.if_frequency_count = kIfFrequencies.size();
    info.if_frequencies = kIfFrequencies.data();
    info.frequency_offset_min = 0;
    info.frequency_offset_max = 0;
    return info;
}

// An RF output frequency outside the L band is refused before anything is touched; IF output does not
// use it.
bool RfFits(const _SModIFRFParam& rf) {
    return rf.bRfOutput == 0 || RFIFFrequencyFits(kRFIFDvbS2Limits, rf.nRfFrequency);
}

} // namespace

CModDvbS2::CModDvbS2(CModulatorInterface* iface) : m_pIface(iface) {}

int32_t CModDvbS2::IoCtl(uint32_t code, void* param) {
    switch (code) {
    case SRC_INIT:
        return Init();
    case SRC_RESET_CONFIG: {
        _SDvbS2StoredParams stored{};
        DvbS2CtrlReStoreMod(m_pIface, &stored, 1);
        _SModIFRFParam rf{};
        RFIFDvbS2ReStore(m_pIface, &rf, 1);
        return SRC_OK;
    }
    case SRC_GET_INFO:
    case SRC_TAKE_RECORD_RESETS:
    case SRC_MOD_SET_PARAMS:
    case SRC_MOD_GET_STATUS:
    case SRC_MOD_STORE_PARAMS:
    case SRC_MOD_GET_PARAMS:
    case SRC_MOD_SET_TEST:
    case SRC_GET_RF_BITRATE:
    case SRC_DUMP_REGISTERS:
        break;
    default:
        if (!ModIsRfIfCode(code))
            return SRC_ERR_NOT_SUPPORTED;
        break;
    }

    if (param == nullptr)
        return SRC_ERR_INVALID;
    switch (code) {
    case SRC_GET_INFO:
        *static_cast<src_frontend_info*>(param) = Info();
        return SRC_OK;
    case SRC_TAKE_RECORD_RESETS:
        *static_cast<uint32_t*>(param) = m_pIface->TakeRecordResets();
        return SRC_OK;
    case SRC_MOD_SET_PARAMS:
        return SetParams(*static_cast<const _SModDvbS2Params*>(param));
    case SRC_MOD_GET_STATUS:
        return GetStatus(static_cast<uint32_t*>(param));
    case SRC_MOD_STORE_PARAMS:
        return StoreParams(*static_cast<const _SModDvbS2Params*>(param));
    case SRC_MOD_GET_PARAMS:
        return GetParams(static_cast<_SModDvbS2Params*>(param));
    case SRC_MOD_SET_TEST:
        return SetTestFeatures(static_cast<const uint8_t*>(param));
    case SRC_GET_RF_BITRATE: {
        auto* bitrate = static_cast<uint32_t*>(param);
        *bitrate = 0;
        return DvbS2CtrlGetRfBitrate(m_pIface, bitrate) != 0 ? SRC_OK : SRC_ERR_FAILED;
    }
    case SRC_DUMP_REGISTERS:
        ModDumpRegisters(m_pIface, kReserved, static_cast<src_register_dump*>(param));
        return SRC_OK;
    case SRC_RF_SET:
        return SetRf(param);
    default:
        return RfIoCtl(code, param);
    }
}

int32_t CModDvbS2::Init() {
    // Every step runs whatever the previous ones reported; the answer is always success.
    RFIFDvbS2MuteModOut(m_pIface, 1);
    RFIFDvbS2Init(m_pIface);
    DvbS2CtrlInit(m_pIface);
    const int rf = ApplyStoredRf(m_pIface);
    const int nco = SetNco(m_pIface);
    ApplyStoredParams(m_pIface);
    const int cal = ApplyStoredCal(m_pIface);
    // An RF/IF output that cannot be set or does not lock stays muted.
    if (rf != 0 && nco != 0 && cal != 0)
        RFIFDvbS2MuteModOut(m_pIface, 0);
    return SRC_OK;
}

int32_t CModDvbS2::SetParams(const _SModDvbS2Params& params) {
    _SDvbS2StoredParams stored{};
    if (!DvbS2CtrlToCore(params, &stored))
        return SRC_ERR_FAILED;
    const int ok = ModMuted(m_pIface, [&] { return DvbS2CtrlSetMod(m_pIface, stored, kDvbS2CoreClockHz); });
    return ok != 0 ? SRC_OK : SRC_ERR_FAILED;
}

int32_t CModDvbS2::StoreParams(const _SModDvbS2Params& params) {
    _SDvbS2StoredParams stored{};
    if (!DvbS2CtrlToCore(params, &stored))
        return SRC_ERR_FAILED;
    return DvbS2CtrlStoreMod(m_pIface, stored) != 0 ? SRC_OK : SRC_ERR_FAILED;
}

int32_t CModDvbS2::GetParams(_SModDvbS2Params* params) {
    _SDvbS2StoredParams stored{};
    const int ok = DvbS2CtrlReStoreMod(m_pIface, &stored, 0);
    DvbS2CtrlToControl(stored, params);
    return ok != 0 ? SRC_OK : SRC_ERR_FAILED;
}

int32_t CModDvbS2::GetStatus(uint32_t* status) {
    *status = 0;
    std::array<uint8_t, kDvbS2StatusFlags> flags{};
    if (DvbS2CtrlGetModStatus(m_pIface, flags) == 0)
        return SRC_ERR_FAILED;
    *status = ModStatusWord(flags);
    return SRC_OK;
}

int32_t CModDvbS2::SetRf(void* param) {
    // The record answers what was applied: the IF used, and in RF output the level the attenuator
    // gives (IF output has a fixed level of its own). A frequency outside the band is refused before any
    // setting is written, and the output is left muted as after any RF/IF set-up that failed.
    auto* rf = static_cast<_SModIFRFParam*>(param);
    if (!RfFits(*rf)) {
        RFIFDvbS2MuteModOut(m_pIface, 1);
        return SRC_ERR_FAILED;
    }
    if (rf->bRfOutput == 0)
        rf->nIfFrequency = RFIFDvbS2OutputIf(m_pIface, rf->nIfFrequency);
    const int ok = ModMutedUnlessFailed(m_pIface, [&] {
        const int set =
            RFIFDvbS2Set(m_pIface, rf->bRfOutput, rf->nRfFrequency, rf->nIfFrequency, rf->nRfLevel);
        const int nco = SetNco(m_pIface);
        // The core may need the stored record again (a standard change takes its TS setting late).
        for (int attempt = 0; attempt < kSettleAttempts; attempt++) {
            std::array<uint8_t, kDvbS2StatusFlags> flags{};
            DvbS2CtrlGetModStatus(m_pIface, flags);
            if (flags[0] != 0 && flags[2] == 0 && flags[3] == 0)
                break;
            ApplyStoredParams(m_pIface);
        }
        return set != 0 && nco != 0 && OutputLocked(m_pIface, rf->bRfOutput) != 0 ? 1 : 0;
    });
    if (rf->bRfOutput != 0)
        rf->nRfLevel = RFIFDvbS2LevelFor(rf->nRfLevel);
    return ok != 0 ? SRC_OK : SRC_ERR_FAILED;
}

int32_t CModDvbS2::RfIoCtl(uint32_t code, void* param) {
    int ok = 0;
    switch (code) {
    case SRC_RF_GET_STATUS: {
        auto* rf = static_cast<_SModIFRFParam*>(param);
        int locked = 0;
        const int lockRead = RFIFDvbS2GetRfLock(m_pIface, &locked);
        const int got = RFIFDvbS2Get(m_pIface, rf);
        rf->bRfLocked = locked != 0 ? 1 : 0;
        ok = lockRead != 0 && got != 0 ? 1 : 0;
        break;
    }
    case SRC_RF_SET_CAL:
        ok = RFIFDvbS2SetCal(m_pIface, static_cast<const _SModCalParam*>(param));
        break;
    case SRC_RF_STORE_CAL:
        ok = RFIFDvbS2StoreCal(m_pIface, static_cast<const _SModCalParam*>(param));
        break;
    case SRC_RF_GET_CAL:
        ok = RFIFDvbS2ReStoreCal(m_pIface, static_cast<_SModCalParam*>(param), 0);
        break;
    case SRC_RF_STORE: {
        const auto* rf = static_cast<const _SModIFRFParam*>(param);
        ok = RfFits(*rf) ? RFIFDvbS2Store(m_pIface, rf) : 0;
        break;
    }
    case SRC_RF_GET: {
        auto* rf = static_cast<_SModIFRFParam*>(param);
        ok = RFIFDvbS2ReStore(m_pIface, rf, 0);
        rf->bRfLocked = 0;
        break;
    }
    case SRC_RF_SET_LEVEL:
        ok = RFIFDvbS2SetRfLevel(m_pIface, *static_cast<const int32_t*>(param));
        break;
    case SRC_RF_SET_FREQUENCY: {
        const uint32_t frequency = *static_cast<const uint32_t*>(param);
        ok = RFIFFrequencyFits(kRFIFDvbS2Limits, frequency) ? RFIFDvbS2SetRfFreq(m_pIface, frequency) : 0;
        break;
    }
    default:
        return SRC_ERR_NOT_SUPPORTED;
    }
    return ok != 0 ? SRC_OK : SRC_ERR_FAILED;
}

int32_t CModDvbS2::SetTestFeatures(const uint8_t* record) {
    constexpr uint32_t kFullGainWord = 100u << 16;
    const int ok = ModMuted(m_pIface, [&] {
        const int gain = DvbS2CtrlSetCal(m_pIface, 0, 0, kFullGainWord);
        const int features =
            DvbS2CtrlSetTestFeatures(m_pIface, record[17], record[15], record[16], record[18]);
        return gain != 0 && features != 0 ? 1 : 0;
    });
    return ok != 0 ? SRC_OK : SRC_ERR_FAILED;
}
