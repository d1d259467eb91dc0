// RF/IF up-converter shared by the modulators: the RF/IF record of codes 22, 23, 37 and 38, the
// calibration record of codes 24, 25 and 26, and the functions both frequency plans rest on. The IF
// state (current IF and the shift left to the modulator core) is process-wide: one board is driven at
// a time.
#pragma once

#include "bus/ModulatorTerrestrial.h"
#include "frontend/DvbSource.h"
#include "modulator/RFIFLimits.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// RF/IF output settings (in memory, 16 bytes).
struct _SModIFRFParam {
    uint8_t bRfLocked;     // code 23: 1 when the synthesizers and the DAC PLL are locked; ignored on input
    uint8_t bRfOutput;     // 1: RF output at nRfFrequency; 0: IF output at nIfFrequency
    uint32_t nRfFrequency; // Hz
    uint32_t nIfFrequency; // Hz
    int32_t nRfLevel;      // 0.1 dB
};
static_assert(sizeof(_SModIFRFParam) == 16);
static_assert(offsetof(_SModIFRFParam, nRfFrequency) == 4);

// I/Q calibration of the DAC (in memory, 16 bytes).
struct _SModCalParam {
    uint16_t nIGain;             // I-DAC gain, 10 bits
    uint16_t nQGain;             // Q-DAC gain, 10 bits
    int16_t nIOffset;            // aux-DAC offset of I
    int16_t nQOffset;            // aux-DAC offset of Q
    int32_t nSawOffsetFrequency; // Hz; cable/terrestrial frequency plan only
    int16_t nIOffset2;           // satellite plan: I offset above 1549999999 Hz
    int16_t nQOffset2;           // satellite plan: Q offset above 1549999999 Hz
};
static_assert(sizeof(_SModCalParam) == 16);
static_assert(offsetof(_SModCalParam, nSawOffsetFrequency) == 8);

// ---- Shared by the frequency plans ----------------------------------------------------------------

// One IF range of the DAC: interpolation and PLL settings, the IF span it serves and the shift the DAC
// applies itself.
struct SIfRange {
    uint32_t nLoopDiv;       // DAC PLL loop divider
    uint32_t nInterpolation; // digital filter interpolation code
    uint32_t nVcoDiv;        // DAC PLL VCO divider
    uint16_t nVcoRange;      // DAC PLL VCO range (AD9778; the AD9778A searches its own)
    uint8_t nFilterMode;     // digital filter modulation mode
    int32_t nIfMin;          // Hz, inclusive; negative for the mirrored ranges
    int32_t nIfCentre;       // Hz, not used
    int32_t nIfMax;          // Hz, inclusive
    int32_t nDacShift;       // Hz
    uint8_t bLowIf;          // common control low-IF range bit
    uint32_t nPllBandwidth;
    uint32_t nPllControl2;
    uint32_t nPllBias;
};

// A plan's IF ranges for the two DAC versions.
struct SIfRangeTables {
    std::span<const SIfRange> ranges9778;  // version register 2
    std::span<const SIfRange> ranges9778A; // any other version
};

constexpr int32_t RFIFMHz(int32_t n) {
    return n * 1000000;
}

// An IF of a plan: its centre and the shift the DAC applies itself, Hz.
struct SIfCentre {
    int32_t nCentre;
    int32_t nDacShift;
};
// The settings of a plan's IF ranges that depend on the DAC version.
struct SIfDacSettings {
    uint32_t nVcoDivHigh; // VCO divider of the high IF
    uint32_t nVcoDivLow;  // VCO divider of the low IF
    uint16_t nVcoRange;
    uint32_t nPllBandwidth;
    uint32_t nPllControl2;
    uint32_t nPllBias;
};

// A plan's four IF ranges for one DAC version, each 1 MHz either side of its centre: the high IF (loop
// divider 2), the low IF (loop divider 1, low-IF bit), then both mirrored (negative IF and shift, the
// filter's mirrored mode).
constexpr std::array<SIfRange, 4> RFIFDacRanges(SIfCentre high, SIfCentre low, const SIfDacSettings& dac) {
    constexpr int32_t kHalfSpan = 1000000;
    constexpr uint32_t kInterpolation = 3;
    constexpr uint8_t kFilterPlain = 2;
    constexpr uint8_t kFilterMirrored = 14;
    const auto range = [&dac](SIfCentre c, bool lowIf, bool mirrored) {
        const int32_t sign = mirrored ? -1 : 1;
        const int32_t centre = sign * c.nCentre;
        return SIfRange{lowIf ? 1u : 2u,
                        kInterpolation,
                        lowIf ? dac.nVcoDivLow : dac.nVcoDivHigh,
                        dac.nVcoRange,
                        mirrored ? kFilterMirrored : kFilterPlain,
                        centre - kHalfSpan,
                        centre,
                        centre + kHalfSpan,
                        sign * c.nDacShift,
                        static_cast<uint8_t>(lowIf ? 1 : 0),
                        dac.nPllBandwidth,
                        dac.nPllControl2,
                        dac.nPllBias};
    };
    return {range(high, false, false), range(low, true, false), range(high, false, true),
            range(low, true, true)};
}

// A plan's IF ranges for both DAC versions.
struct SIfPlanRanges {
    std::array<SIfRange, 4> ranges9778;
    std::array<SIfRange, 4> ranges9778A;
};
constexpr SIfPlanRanges RFIFPlanRanges(SIfCentre high, SIfCentre low, const SIfDacSettings& dac9778,
                                       const SIfDacSettings& dac9778A) {
    return {RFIFDacRanges(high, low, dac9778), RFIFDacRanges(high, low, dac9778A)};
}

// The output attenuator of both plans: 31.5 dB plain, a 6 dB pad and 0.5 dB steps, in 0.1 dB.
inline constexpr int32_t kRFIFAttnRange = 315;
inline constexpr int32_t kRFIFAttnPad = 60;
inline constexpr int32_t kRFIFAttnStep = 5;

// The first range of table holding ifFreq, or nullptr.
const SIfRange* RFIFFindIfRange(std::span<const SIfRange> table, int64_t ifFreq);

// Stored records in the configuration area: address, size and validity mark.
inline constexpr uint16_t kRFIFRecordAddress = 20;
inline constexpr uint32_t kRFIFRecordSize = 32;
inline constexpr uint16_t kRFIFRecordMark = 62394;
inline constexpr uint16_t kRFIFCalAddress = 0;
inline constexpr uint32_t kRFIFCalSize = 20;
inline constexpr uint16_t kRFIFCalMark = 61394;

// The stored forms, field by field little-endian.
std::array<uint8_t, kRFIFRecordSize> RFIFPackRecord(const _SModIFRFParam& param);
std::array<uint8_t, kRFIFCalSize> RFIFPackCal(const _SModCalParam& cal);

// Gains fit 10 bits and every offset (both pairs) lies in -1023...1023.
bool RFIFCalInRange(const _SModCalParam& cal);

// Resets the DAC, initialises the second LO powered down, sets the attenuator to 0 and clears the IF.
int RFIFInit(CModulatorInterface* iface);
int RFIFMuteModOut(CModulatorInterface* iface, int on);
int RFIFStore(CModulatorInterface* iface, const _SModIFRFParam* param);
// Reads the stored RF record into param (lock byte 0). A record with a wrong mark, an RF-on byte other
// than 0 or 1, a level outside limits, an RF-output record whose frequency lies outside limits or an
// IF-output record whose IF lies in none of ranges is replaced by defaults, which are written; so is any
// record when force is set. A record invalid under a valid mark is noted on the interface as a reset of
// SRC_RECORD_RF_IF. A failed read gives defaults, writes nothing and fails. Fails when the defaults
// cannot be written.
int RFIFReStore(CModulatorInterface* iface, _SModIFRFParam* param, int force, const _SModIFRFParam& defaults,
                const SIfRangeTables& ranges, const SRFIFLimits& limits);
// The IF for IF output: ifFreq when one is chosen (not 0); otherwise the stored RF record's IF when its
// mark is valid and its IF lies in one of ranges, else defaultIf. Reads the stored record only.
uint32_t RFIFOutputIf(CModulatorInterface* iface, uint32_t ifFreq, uint32_t defaultIf,
                      const SIfRangeTables& ranges);
// Refuses (writes nothing) a record out of range.
int RFIFStoreCal(CModulatorInterface* iface, const _SModCalParam* cal);
// As RFIFReStore, for the calibration record; out-of-range values make a stored record invalid (noted as a
// reset of SRC_RECORD_CALIBRATION under a valid mark).
int RFIFReStoreCal(CModulatorInterface* iface, _SModCalParam* cal, int force, const _SModCalParam& defaults);
int RFIFGetBBtoIFFreq(CModulatorInterface* iface, int32_t* shift);
int RFIFGetIFFreq(CModulatorInterface* iface, int32_t* ifFreq);
// Sets the DAC to ifFreq with the first range holding it, from the table of the DAC version fitted. No
// range: the current IF becomes 0 and the call fails.
int RFIFSetIFFreq(CModulatorInterface* iface, int64_t ifFreq, const SIfRangeTables& ranges);
// Output level in 0.1 dB against the board's maximum max, in attenuator steps of step (> 0). Down to
// range below the maximum the 6 dB section's switch is !flag; further down the section takes pad of
// the attenuation and its switch is flag. The steps are clamped to 0...63, so a level the board cannot
// give sets the nearest one it can (RFIFLevelSetting tells which); nothing is printed.
int RFIFSetRFLevel(CModulatorInterface* iface, int32_t level, int32_t max, int32_t range, int32_t pad,
                   int32_t step, int flag);
int RFIFGetADF4154PllLock(CModulatorInterface* iface, int* locked);
// Tunes the second LO to lo Hz in 1 MHz steps; 1 when it locked.
int RFIFSetADF4154Pll(CModulatorInterface* iface, uint64_t lo);
int RFIFSetIFGainI(CModulatorInterface* iface, uint32_t gain);
int RFIFSetIFGainQ(CModulatorInterface* iface, uint32_t gain);
int RFIFSetIFOffsetI(CModulatorInterface* iface, int32_t offset);
int RFIFSetIFOffsetQ(CModulatorInterface* iface, int32_t offset);

// The attenuator setting for a level: what RFIFSetRFLevel writes, and the level it gives.
struct SRFLevelSetting {
    uint32_t nSteps;  // 0...63
    int bSixDb;       // 6 dB section switch
    int32_t nApplied; // 0.1 dB
};
SRFLevelSetting RFIFLevelSetting(int32_t level, int32_t max, int32_t range, int32_t pad, int32_t step,
                                 int flag);
