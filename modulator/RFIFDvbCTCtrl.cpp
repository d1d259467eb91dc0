// The cable/terrestrial frequency plan. The first LO (SI4133 RF1) sits near 1290 MHz, offset by the
// board's SAW filter, and takes the signal from the DAC's IF near 70 MHz up to the first IF; the second
// LO (ADF4154) mixes it down to the RF frequency in 1 MHz steps; the DAC's IF absorbs the rest, and the
// modulator core's NCO the part of the IF the DAC does not shift itself.
#include "modulator/RFIFDvbCTCtrl.h"

#include "modulator/AD9778.h"
#include "modulator/ADF4154.h"
#include "modulator/CommCtrl.h"
#include "modulator/SI4133.h"

#include <array>

namespace {

// IF ranges of the plan: 70 MHz (the DAC shifts 66) and 36 MHz (33); VCO dividers, VCO range and PLL
// settings of the AD9778, then of the AD9778A.
constexpr SIfPlanRanges kPlanRanges = RFIFPlanRanges({RFIFMHz(70), RFIFMHz(66)}, {RFIFMHz(36), RFIFMHz(33)},
                                                     {2, 3, 62, 7, 31, 0}, {1, 2, 8, 3, 15, 3});
constexpr SIfRangeTables kRanges = {kPlanRanges.ranges9778, kPlanRanges.ranges9778A};

// The first IF without SAW offset. The second LO sits the nominal 70 MHz DAC IF below RF + first IF,
// rounded to the nearest 1 MHz step (hence the extra half MHz).
constexpr int64_t kFirstIfHz = 1290000000;
constexpr int64_t kLo2OffsetHz = 1220500000;
constexpr int64_t kLoStepHz = 1000000;
// The first LO: 13 MHz reference divided by 13, so N counts MHz; a divider word is at most 22 bits.
constexpr uint32_t kLo1R = 13;
constexpr int64_t kLo1MaxN = 0x3FFFFF;
constexpr int kLo1LockPolls = 10;
constexpr uint32_t kLo1LockPollMs = 100;
constexpr uint32_t kSI4133InitConfig = 0x3004;

// Output level: maximum in 0.1 dB and the 6 dB section's switch for the two board variants; 31.5 dB of
// plain attenuation, 6 dB from the pad, 0.5 dB steps.
constexpr int32_t kLevelMaxVariant1 = kRFIFDvbCTLimits.nLevelMax;
constexpr int32_t kLevelMaxVariant0 = kRFIFDvbCTLimitsLowLevel.nLevelMax;

// The RF frequency last tuned (0 in IF mode) and the first IF's offset from 1290 MHz.
uint32_t snRFFreq = 0;
int32_t snSawOffsetFrequency = 0;

// Waits for the first LO's lock, sleeping only after a read that showed none.
int WaitLo1Lock(CModulatorInterface* iface) {
    int locked = 0;
    for (int poll = 0; poll < kLo1LockPolls; poll++) {
        if (SI4133GetLock(iface, &locked) == 0)
            return 0;
        if (locked != 0)
            return 1;
        if (iface->SleepMs(kLo1LockPollMs) == 0)
            return 0;
    }
    return 0;
}

int PowerDownSynthesizers(CModulatorInterface* iface) {
    return SI4133Pwdn(iface, SI4133_RF1, 1) != 0 && ADF4154Pwdn(iface, 1) != 0 ? 1 : 0;
}

// RF mode at f Hz; setIf also moves the DAC's IF (and the NCO shift) to where the LOs leave it.
int TuneRf(CModulatorInterface* iface, uint32_t f, bool setIf) {
    if (SI4133Pwdn(iface, SI4133_RF1, 0) == 0 || ADF4154Pwdn(iface, 0) == 0)
        return 0;

    const int64_t saw = snSawOffsetFrequency;
    const int64_t firstIf = saw + kFirstIfHz;
    const int64_t n = firstIf / kLoStepHz;
    const bool lo1Ok = n > 0 && n <= kLo1MaxN &&
                       SI4133SetDiv(iface, SI4133_RF1, 0, static_cast<uint32_t>(n), kLo1R) != 0 &&
                       WaitLo1Lock(iface) != 0;

    const int64_t lo2 = (int64_t{f} + saw + kLo2OffsetHz) / kLoStepHz * kLoStepHz;
    const int lo2Ok = lo2 > 0 ? RFIFSetADF4154Pll(iface, static_cast<uint64_t>(lo2)) : 0;
    if (!lo1Ok) {
        // The second LO is programmed all the same; without the first nothing is sent.
        PowerDownSynthesizers(iface);
        snRFFreq = 0;
        return 0;
    }

    int ifOk = 1;
    if (setIf)
        ifOk = RFIFSetIFFreq(iface, int64_t{f} - lo2 + firstIf, kRanges);
    snRFFreq = f;
    return lo2Ok != 0 && ifOk != 0 ? 1 : 0;
}

int TuneIf(CModulatorInterface* iface, uint32_t ifFreq) {
    const int ifOk = RFIFSetIFFreq(iface, ifFreq, kRanges);
    const int downOk = PowerDownSynthesizers(iface);
    snRFFreq = 0;
    return ifOk != 0 && downOk != 0 ? 1 : 0;
}

} // namespace

int RFIFDvbCTInit(CModulatorInterface* iface) {
    snRFFreq = 0;
    snSawOffsetFrequency = 0;
    if (RFIFInit(iface) == 0)
        return 0;
    return SI4133Init(iface, kSI4133InitConfig, 0, 0);
}

int RFIFDvbCTMuteModOut(CModulatorInterface* iface, int on) {
    return RFIFMuteModOut(iface, on);
}

int RFIFDvbCTSet(CModulatorInterface* iface, uint8_t bRfOutput, uint32_t nRfFrequency, uint32_t nIfFrequency,
                 int32_t nRfLevel, int variant) {
    const int tuned = bRfOutput != 0 ? TuneRf(iface, nRfFrequency, true) : TuneIf(iface, nIfFrequency);
    const int levelled = RFIFDvbCTSetRfLevel(iface, nRfLevel, variant);
    return tuned != 0 && levelled != 0 ? 1 : 0;
}

int RFIFDvbCTSetRfLevel(CModulatorInterface* iface, int32_t nRfLevel, int variant) {
    if (variant != 0 && variant != 1)
        return 0;
    // Variant 1 reaches +2.0 dB with the 6 dB section switched in for deep attenuation; variant 0 tops
    // out at -15.0 dB with the switch the other way round.
    nRfLevel = RFIFLevelWithin(RFIFDvbCTLimits(variant), nRfLevel);
    return variant == 1 ? RFIFSetRFLevel(iface, nRfLevel, kLevelMaxVariant1, kRFIFAttnRange, kRFIFAttnPad,
                                         kRFIFAttnStep, 1)
                        : RFIFSetRFLevel(iface, nRfLevel, kLevelMaxVariant0, kRFIFAttnRange, kRFIFAttnPad,
                                         kRFIFAttnStep, 0);
}

int32_t RFIFDvbCTLevelFor(int32_t nRfLevel, int variant) {
    if (variant != 0 && variant != 1)
        return nRfLevel;
    nRfLevel = RFIFLevelWithin(RFIFDvbCTLimits(variant), nRfLevel);
    return (variant == 1 ? RFIFLevelSetting(nRfLevel, kLevelMaxVariant1, kRFIFAttnRange, kRFIFAttnPad,
                                            kRFIFAttnStep, 1)
                         : RFIFLevelSetting(nRfLevel, kLevelMaxVariant0, kRFIFAttnRange, kRFIFAttnPad,
                                            kRFIFAttnStep, 0))
        .nApplied;
}

uint32_t RFIFDvbCTOutputIf(CModulatorInterface* iface, uint32_t nIfFrequency) {
    return RFIFOutputIf(iface, nIfFrequency, sDefaultModIFRFParamDvbCT.nIfFrequency, kRanges);
}

int RFIFDvbCTSetRfFreq(CModulatorInterface* iface, uint32_t nRfFrequency) {
    return TuneRf(iface, nRfFrequency, false);
}

int RFIFDvbCTGet(CModulatorInterface* iface, _SModIFRFParam* param) {
    int32_t ifFreq = 0;
    RFIFGetIFFreq(iface, &ifFreq);
    param->nRfFrequency = snRFFreq;
    param->nIfFrequency = static_cast<uint32_t>(ifFreq < 0 ? -int64_t{ifFreq} : int64_t{ifFreq});
    return 1;
}

int RFIFDvbCTGetRfLock(CModulatorInterface* iface, int* locked) {
    *locked = 0;
    if (snRFFreq == 0)
        return 1;
    int lo1 = 0;
    int lo2 = 0;
    int dac = 0;
    if (SI4133GetLock(iface, &lo1) == 0 || RFIFGetADF4154PllLock(iface, &lo2) == 0 ||
        AD9778LockStat(iface, &dac) == 0)
        return 0;
    *locked = lo1 != 0 && lo2 != 0 && dac != 0 ? 1 : 0;
    return 1;
}

int RFIFDvbCTStore(CModulatorInterface* iface, const _SModIFRFParam* param) {
    return RFIFStore(iface, param);
}

int RFIFDvbCTReStore(CModulatorInterface* iface, _SModIFRFParam* param, int force, int variant) {
    return RFIFReStore(iface, param, force, sDefaultModIFRFParamDvbCT, kRanges, RFIFDvbCTLimits(variant));
}

int RFIFDvbCTSetCal(CModulatorInterface* iface, const _SModCalParam* cal) {
    if (!RFIFCalInRange(*cal))
        return 0;
    if (RFIFSetIFGainI(iface, cal->nIGain) == 0 || RFIFSetIFGainQ(iface, cal->nQGain) == 0 ||
        RFIFSetIFOffsetI(iface, cal->nIOffset) == 0 || RFIFSetIFOffsetQ(iface, cal->nQOffset) == 0)
        return 0;
    // Takes effect at the next RF tuning.
    snSawOffsetFrequency = cal->nSawOffsetFrequency;
    return 1;
}

int RFIFDvbCTStoreCal(CModulatorInterface* iface, const _SModCalParam* cal) {
    return RFIFStoreCal(iface, cal);
}

int RFIFDvbCTReStoreCal(CModulatorInterface* iface, _SModCalParam* cal, int force) {
    return RFIFReStoreCal(iface, cal, force, sDefaultModCalParamDvbCT);
}

int RFIFDvbCTGetBBtoIFFreq(CModulatorInterface* iface, int32_t* shift) {
    return RFIFGetBBtoIFFreq(iface, shift);
}
