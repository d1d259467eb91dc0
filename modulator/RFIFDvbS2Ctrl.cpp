// The satellite frequency plan: the ADF4154 LO sits 100.5 MHz above the output frequency, rounded down
// to its 1 MHz steps, so the DAC works in the mirrored range between -100.5 and -99.5 MHz and the
// modulator core's NCO takes what the DAC does not shift itself.
#include "modulator/RFIFDvbS2Ctrl.h"

#include "modulator/ADF4154.h"
#include "modulator/CommCtrl.h"

#include <array>

namespace {

// IF ranges of the plan: 100 MHz and 50 MHz, each shifted whole by the DAC; VCO dividers, VCO range and
// PLL settings of the AD9778, then of the AD9778A.
constexpr SIfPlanRanges kPlanRanges = RFIFPlanRanges({RFIFMHz(100), RFIFMHz(100)}, {RFIFMHz(50), RFIFMHz(50)},
                                                     {1, 2, 37, 7, 31, 0}, {1, 2, 39, 3, 15, 3});
constexpr SIfRangeTables kRanges = {kPlanRanges.ranges9778, kPlanRanges.ranges9778A};

constexpr uint64_t kLoOffsetHz = 100500000;
constexpr uint64_t kLoStepHz = 1000000;
constexpr uint32_t kLoFilterAboveHz = 1550000000;
constexpr int32_t kIfModeLevel = -450;

// The attenuator's 6 dB switch is on for the upper 31.5 dB.
constexpr int kLevelFlag = 0;

// The RF frequency last tuned (0 in IF mode).
uint32_t snRFFreq = 0;

int TuneRf(CModulatorInterface* iface, uint32_t f, bool setIf) {
    if (ADF4154Pwdn(iface, 0) == 0)
        return 0;
    const int filterOk = CommCtrlSelLoFlt(iface, f > kLoFilterAboveHz ? 1 : 0);
    const uint64_t lo = RFIFDvbS2LoFrequency(f);
    if (RFIFSetADF4154Pll(iface, lo) == 0) {
        ADF4154Pwdn(iface, 1);
        snRFFreq = 0;
        return 0;
    }
    int ifOk = 1;
    if (setIf)
        ifOk = RFIFSetIFFreq(iface, int64_t{f} - static_cast<int64_t>(lo), kRanges);
    snRFFreq = f;
    return filterOk != 0 && ifOk != 0 ? 1 : 0;
}

int TuneIf(CModulatorInterface* iface, uint32_t ifFreq) {
    const int ifOk = RFIFSetIFFreq(iface, ifFreq, kRanges);
    const int downOk = ADF4154Pwdn(iface, 1);
    snRFFreq = 0;
    return ifOk != 0 && downOk != 0 ? 1 : 0;
}

// The calibration's offsets depend on the band: the stored record is applied again after a tuning.
int ApplyStoredCal(CModulatorInterface* iface) {
    _SModCalParam cal{};
    const int read = RFIFDvbS2ReStoreCal(iface, &cal, 0);
    const int set = RFIFDvbS2SetCal(iface, &cal);
    return read != 0 && set != 0 ? 1 : 0;
}

} // namespace

uint64_t RFIFDvbS2LoFrequency(uint32_t f) {
    return (uint64_t{f} + kLoOffsetHz) / kLoStepHz * kLoStepHz;
}

int RFIFDvbS2Init(CModulatorInterface* iface) {
    snRFFreq = 0;
    return RFIFInit(iface);
}

int RFIFDvbS2MuteModOut(CModulatorInterface* iface, int on) {
    return RFIFMuteModOut(iface, on);
}

int RFIFDvbS2Set(CModulatorInterface* iface, uint8_t bRfOutput, uint32_t nRfFrequency, uint32_t nIfFrequency,
                 int32_t nRfLevel) {
    const int tuned = bRfOutput != 0 ? TuneRf(iface, nRfFrequency, true) : TuneIf(iface, nIfFrequency);
    const int levelled = RFIFDvbS2SetRfLevel(iface, bRfOutput != 0 ? nRfLevel : kIfModeLevel);
    const int calibrated = ApplyStoredCal(iface);
    return tuned != 0 && levelled != 0 && calibrated != 0 ? 1 : 0;
}

int RFIFDvbS2SetRfLevel(CModulatorInterface* iface, int32_t nRfLevel) {
    return RFIFSetRFLevel(iface, RFIFLevelWithin(kRFIFDvbS2Limits, nRfLevel), kRFIFDvbS2LevelMax,
                          kRFIFAttnRange, kRFIFAttnPad, kRFIFAttnStep, kLevelFlag);
}

int32_t RFIFDvbS2LevelFor(int32_t nRfLevel) {
    return RFIFLevelSetting(RFIFLevelWithin(kRFIFDvbS2Limits, nRfLevel), kRFIFDvbS2LevelMax, kRFIFAttnRange,
                            kRFIFAttnPad, kRFIFAttnStep, kLevelFlag)
        .nApplied;
}

uint32_t RFIFDvbS2OutputIf(CModulatorInterface* iface, uint32_t nIfFrequency) {
    return RFIFOutputIf(iface, nIfFrequency, sDefaultModIFRFParamDvbS2.nIfFrequency, kRanges);
}

int RFIFDvbS2SetRfFreq(CModulatorInterface* iface, uint32_t nRfFrequency) {
    const int tuned = TuneRf(iface, nRfFrequency, false);
    const int calibrated = ApplyStoredCal(iface);
    return tuned != 0 && calibrated != 0 ? 1 : 0;
}

int RFIFDvbS2Get(CModulatorInterface* iface, _SModIFRFParam* param) {
    int32_t ifFreq = 0;
    RFIFGetIFFreq(iface, &ifFreq);
    param->nRfFrequency = snRFFreq;
    param->nIfFrequency = static_cast<uint32_t>(ifFreq < 0 ? -int64_t{ifFreq} : int64_t{ifFreq});
    return 1;
}

int RFIFDvbS2GetRfLock(CModulatorInterface* iface, int* locked) {
    *locked = 0;
    if (snRFFreq == 0)
        return 1;
    int lo = 0;
    if (RFIFGetADF4154PllLock(iface, &lo) == 0)
        return 0;
    *locked = lo != 0 ? 1 : 0;
    return 1;
}

int RFIFDvbS2Store(CModulatorInterface* iface, const _SModIFRFParam* param) {
    return RFIFStore(iface, param);
}

int RFIFDvbS2ReStore(CModulatorInterface* iface, _SModIFRFParam* param, int force) {
    return RFIFReStore(iface, param, force, sDefaultModIFRFParamDvbS2, kRanges, kRFIFDvbS2Limits);
}

int RFIFDvbS2SetCal(CModulatorInterface* iface, const _SModCalParam* cal) {
    if (!RFIFCalInRange(*cal))
        return 0;
    const bool upper = snRFFreq > kRFIFDvbS2UpperBandHz;
    const int32_t iOffset = upper ? cal->nIOffset2 : cal->nIOffset;
    const int32_t qOffset = upper ? cal->nQOffset2 : cal->nQOffset;
    return RFIFSetIFGainI(iface, cal->nIGain) != 0 && RFIFSetIFGainQ(iface, cal->nQGain) != 0 &&
                   RFIFSetIFOffsetI(iface, iOffset) != 0 && RFIFSetIFOffsetQ(iface, qOffset) != 0
               ? 1
               : 0;
}

int RFIFDvbS2StoreCal(CModulatorInterface* iface, const _SModCalParam* cal) {
    return RFIFStoreCal(iface, cal);
}

int RFIFDvbS2ReStoreCal(CModulatorInterface* iface, _SModCalParam* cal, int force) {
    return RFIFReStoreCal(iface, cal, force, sDefaultModCalParamDvbS2);
}

int RFIFDvbS2GetBBtoIFFreq(CModulatorInterface* iface, int32_t* shift) {
    return RFIFGetBBtoIFFreq(iface, shift);
}
