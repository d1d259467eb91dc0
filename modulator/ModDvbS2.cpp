#include "modulator/ModDvbS2.h"

#include "modulator/ModHal.h"
#include "modulator/RFIFDvbS2Ctrl.h"

#include <array>

namespace {

// Attempts of code 22 to see the core settle after a re-tuning.
constexpr int kSettleAttempts = 3;

// RF output: the LO reports lock. IF output has nothing to lock.
int OutputLocked(CModulatorInterface* iface, uint8_t bRfOutput) {
    if (bRfOutput == 0)
        return 1;
    int locked = 0;
    return RFIFDvbS2GetRfLock(iface, &locked) != 0 && locked != 0 ? 1 : 0;
}

int ApplyStoredParams(CModulatorInterface* iface) {
    _SDvbS2StoredParams stored{};
    const int restored = kDvbS2Control.reStore(iface, &stored, 0, 0);
    const int set = kDvbS2Control.setMod(iface, stored, 0);
    return restored != 0 && set != 0 ? 1 : 0;
}

// An RF output frequency outside the L band is refused before anything is touched; IF output does not
// use it.
bool RfFits(const _SModIFRFParam& rf) {
    return rf.bRfOutput == 0 || RFIFFrequencyFits(kRFIFDvbS2Limits, rf.nRfFrequency);
}

int32_t SetRf(CModulatorInterface* iface, _SModIFRFParam* rf) {
    // The record answers what was applied: the IF used, and in RF output the level the attenuator
    // gives (IF output has a fixed level of its own). A frequency outside the band is refused before any
    // setting is written, and the output is left muted as after any RF/IF set-up that failed.
    if (!RfFits(*rf)) {
        RFIFDvbS2MuteModOut(iface, 1);
        return SRC_ERR_FAILED;
    }
    if (rf->bRfOutput == 0)
        rf->nIfFrequency = RFIFDvbS2OutputIf(iface, rf->nIfFrequency);
    const int ok = ModMutedUnlessFailed(iface, [&] {
        const int set = RFIFDvbS2Set(iface, rf->bRfOutput, rf->nRfFrequency, rf->nIfFrequency, rf->nRfLevel);
        const int nco = SModDvbS2Traits::SetNco(iface);
        // The core may need the stored record again (a standard change takes its TS setting late).
        for (int attempt = 0; attempt < kSettleAttempts; attempt++) {
            std::array<uint8_t, kDvbS2StatusFlags> flags{};
            kDvbS2Control.getModStatus(iface, flags);
            if (flags[0] != 0 && flags[2] == 0 && flags[3] == 0)
                break;
            ApplyStoredParams(iface);
        }
        return set != 0 && nco != 0 && OutputLocked(iface, rf->bRfOutput) != 0 ? 1 : 0;
    });
    if (rf->bRfOutput != 0)
        rf->nRfLevel = RFIFDvbS2LevelFor(rf->nRfLevel);
    return ok != 0 ? SRC_OK : SRC_ERR_FAILED;
}

} // namespace

src_frontend_info ModDvbS2Info(int /*variant*/) {
    static constexpr std::array<int32_t, 2> kIfFrequencies = {50000000, 100000000};
    src_frontend_info info = ModFrontendInfo("QX DVB-S/S2 Modulator", SRC_TYPE_CABLE, 1);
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

int SModDvbS2Traits::RfIfInit(CModulatorInterface* iface) {
    return RFIFDvbS2Init(iface);
}

int SModDvbS2Traits::ResetRfIf(CModulatorInterface* iface) {
    _SModIFRFParam rf{};
    return RFIFDvbS2ReStore(iface, &rf, 1);
}

int SModDvbS2Traits::SetNco(CModulatorInterface* iface) {
    int32_t shift = 0;
    const int got = RFIFDvbS2GetBBtoIFFreq(iface, &shift);
    const int set = FpgaDvbS2CoreSetBB2IF(iface, kDvbS2CoreClockHz, shift);
    return got != 0 && set != 0 ? 1 : 0;
}

int SModDvbS2Traits::ApplyStoredRf(CModulatorInterface* iface) {
    _SModIFRFParam rf{};
    const int restored = RFIFDvbS2ReStore(iface, &rf, 0);
    const int set = RFIFDvbS2Set(iface, rf.bRfOutput, rf.nRfFrequency, rf.nIfFrequency, rf.nRfLevel);
    return restored != 0 && set != 0 && OutputLocked(iface, rf.bRfOutput) != 0 ? 1 : 0;
}

int SModDvbS2Traits::ApplyStoredCal(CModulatorInterface* iface) {
    _SModCalParam cal{};
    const int restored = RFIFDvbS2ReStoreCal(iface, &cal, 0);
    const int set = RFIFDvbS2SetCal(iface, &cal);
    return restored != 0 && set != 0 ? 1 : 0;
}

int32_t SModDvbS2Traits::RfIoCtl(CModulatorInterface* iface, int /*variant*/, uint32_t code, void* param) {
    int ok = 0;
    switch (code) {
    case SRC_RF_SET:
        return SetRf(iface, static_cast<_SModIFRFParam*>(param));
    case SRC_RF_GET_STATUS: {
        auto* rf = static_cast<_SModIFRFParam*>(param);
        int locked = 0;
        const int lockRead = RFIFDvbS2GetRfLock(iface, &locked);
        const int got = RFIFDvbS2Get(iface, rf);
        rf->bRfLocked = locked != 0 ? 1 : 0;
        ok = lockRead != 0 && got != 0 ? 1 : 0;
        break;
    }
    case SRC_RF_SET_CAL:
        ok = RFIFDvbS2SetCal(iface, static_cast<const _SModCalParam*>(param));
        break;
    case SRC_RF_STORE_CAL:
        ok = RFIFDvbS2StoreCal(iface, static_cast<const _SModCalParam*>(param));
        break;
    case SRC_RF_GET_CAL:
        ok = RFIFDvbS2ReStoreCal(iface, static_cast<_SModCalParam*>(param), 0);
        break;
    case SRC_RF_STORE: {
        const auto* rf = static_cast<const _SModIFRFParam*>(param);
        ok = RfFits(*rf) ? RFIFDvbS2Store(iface, rf) : 0;
        break;
    }
    case SRC_RF_GET: {
        auto* rf = static_cast<_SModIFRFParam*>(param);
        ok = RFIFDvbS2ReStore(iface, rf, 0);
        rf->bRfLocked = 0;
        break;
    }
    case SRC_RF_SET_LEVEL:
        ok = RFIFDvbS2SetRfLevel(iface, *static_cast<const int32_t*>(param));
        break;
    case SRC_RF_SET_FREQUENCY: {
        const uint32_t frequency = *static_cast<const uint32_t*>(param);
        ok = RFIFFrequencyFits(kRFIFDvbS2Limits, frequency) ? RFIFDvbS2SetRfFreq(iface, frequency) : 0;
        break;
    }
    default:
        return SRC_ERR_NOT_SUPPORTED;
    }
    return ok != 0 ? SRC_OK : SRC_ERR_FAILED;
}

int32_t CModDvbS2::ModSetTest(void* param) {
    const auto* record = static_cast<const uint8_t*>(param);
    constexpr uint32_t kFullGainWord = 100u << 16;
    const int ok = ModMuted(Iface(), [&] {
        const int gain = DvbS2CtrlSetCal(Iface(), 0, 0, kFullGainWord);
        const int features =
            DvbS2CtrlSetTestFeatures(Iface(), record[17], record[15], record[16], record[18]);
        return gain != 0 && features != 0 ? 1 : 0;
    });
    return ok != 0 ? SRC_OK : SRC_ERR_FAILED;
}
