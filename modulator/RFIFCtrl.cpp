#include "modulator/RFIFCtrl.h"

#include "common/QxByteOrder.h"
#include "common/QxStoredRecord.h"
#include "modulator/AD9778.h"
#include "modulator/ADF4154.h"
#include "modulator/CommCtrl.h"
#include "modulator/HMC472LP4.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The IF currently set in the DAC (0 when none; negative for the mirrored ranges), and the shift the
// modulator core's NCO must still apply.
int32_t snIFFreq = 0;
int32_t snBBtoIFFreq = 0;

// The second LO: a 13 MHz comparison frequency and modulus 13 give 1 MHz steps.
constexpr uint64_t kAdfComparisonHz = 13000000;
constexpr uint64_t kAdfStepHz = 1000000;
constexpr uint32_t kAdfModulus = 13;
// R1's R-divider field (bits 15-12): the comparison frequency comes from the R counter alone.
constexpr uint32_t kAdfRDiv = 1;
constexpr uint32_t kAdfMaxInt = 0x1FF; // R0's INT field is 9 bits
constexpr uint32_t kAdfPrescalerMinInt = 32;
constexpr uint32_t kAdfRecoveryMs = 100;
constexpr uint32_t kAdfLockPolls = 10;
constexpr uint32_t kAdfLockPollMs = 100;

// ADF4154Init arguments: R counter 1, charge pump running, control bits 7-5 = 7, noise mode 31.
constexpr uint32_t kAdfInitR = 1;
constexpr uint32_t kAdfInitA = 1;
constexpr uint32_t kAdfInitB = 7;
constexpr uint32_t kAdfInitC = 0;
constexpr uint32_t kAdfInitNoise = 31;

bool InSomeRange(uint32_t ifFreq, const SIfRangeTables& ranges) {
    return RFIFFindIfRange(ranges.ranges9778, ifFreq) != nullptr ||
           RFIFFindIfRange(ranges.ranges9778A, ifFreq) != nullptr;
}

// What a stored record is checked against: the plan's IF ranges and its RF limits.
struct SRecordContext {
    const SIfRangeTables& ranges;
    const SRFIFLimits& limits;
};

// The stored RF record's fields (lock byte 0); the RF-on byte is kept apart by RecordValid.
_SModIFRFParam DecodeRecord(const std::array<uint8_t, kRFIFRecordSize>& bytes) {
    CQxRecordReader r(bytes);
    _SModIFRFParam stored{};
    r.Skip(4); // the mark and padding
    stored.nRfFrequency = r.U32();
    stored.nIfFrequency = r.U32();
    stored.nRfLevel = static_cast<int32_t>(r.U32());
    stored.bRfOutput = r.U8() != 0 ? 1 : 0;
    return stored;
}

// A stored record the board can apply: an RF-on byte of 0 or 1, a level the board sets, and in RF output
// a frequency the plan tunes, in IF output an IF in one of the plan's ranges.
bool RecordValid(const _SModIFRFParam& param, const std::array<uint8_t, kRFIFRecordSize>& bytes,
                 const SRecordContext& context) {
    if (bytes[16] > 1 || !RFIFLevelFits(context.limits, param.nRfLevel))
        return false;
    if (param.bRfOutput != 0)
        return RFIFFrequencyFits(context.limits, param.nRfFrequency);
    return InSomeRange(param.nIfFrequency, context.ranges);
}

// An aux-DAC offset: magnitude and sign bit; values without a 10-bit magnitude are refused.
int SetOffset(CModulatorInterface* iface, int q, int32_t offset) {
    // Widened before negating, since the lowest int32_t has no positive counterpart in 32 bits.
    const int64_t magnitude = offset < 0 ? -int64_t{offset} : int64_t{offset};
    if (magnitude > kAD9778MaxOffset)
        return 0;
    return AD9778DacOffset(iface, q, static_cast<uint32_t>(magnitude), 0, offset < 0 ? 1 : 0, 0);
}

} // namespace

// Both ends of a range are inclusive, and where ranges overlap the earlier table entry wins. The
// returned pointer refers into the caller's table.
const SIfRange* RFIFFindIfRange(std::span<const SIfRange> table, int64_t ifFreq) {
    for (const SIfRange& range : table)
        if (range.nIfMin <= ifFreq && ifFreq <= range.nIfMax)
            return &range;
    return nullptr;
}

// bRfLocked is not stored, being a live status. The offsets must match those read in RFIFReStore.
std::array<uint8_t, kRFIFRecordSize> RFIFPackRecord(const _SModIFRFParam& param) {
    // Mark, padding, RF Hz, IF Hz, level, RF-on byte, padding, then reserved zero fields.
    std::array<uint8_t, kRFIFRecordSize> bytes{};
    QxPutLE16(&bytes[0], kRFIFRecordMark);
    QxPutLE32(&bytes[4], param.nRfFrequency);
    QxPutLE32(&bytes[8], param.nIfFrequency);
    QxPutLE32(&bytes[12], static_cast<uint32_t>(param.nRfLevel));
    bytes[16] = param.bRfOutput;
    return bytes;
}

// Bytes 10 and 11 stay zero. RFIFReStoreCal reads the same offsets, so both change together.
std::array<uint8_t, kRFIFCalSize> RFIFPackCal(const _SModCalParam& cal) {
    // Mark, I gain, Q gain, I offset, Q offset, padding, SAW offset, second I and Q offsets.
    std::array<uint8_t, kRFIFCalSize> bytes{};
    QxPutLE16(&bytes[0], kRFIFCalMark);
    QxPutLE16(&bytes[2], cal.nIGain);
    QxPutLE16(&bytes[4], cal.nQGain);
    QxPutLE16(&bytes[6], static_cast<uint16_t>(cal.nIOffset));
    QxPutLE16(&bytes[8], static_cast<uint16_t>(cal.nQOffset));
    QxPutLE32(&bytes[12], static_cast<uint32_t>(cal.nSawOffsetFrequency));
    QxPutLE16(&bytes[16], static_cast<uint16_t>(cal.nIOffset2));
    QxPutLE16(&bytes[18], static_cast<uint16_t>(cal.nQOffset2));
    return bytes;
}

bool RFIFCalInRange(const _SModCalParam& cal) {
    const auto offsetOk = [](int16_t v) {
        // Widening to 32 bits lets -32768 be negated and then refused.
        return std::abs(static_cast<int32_t>(v)) <= int32_t{kAD9778MaxOffset};
    };
    return cal.nIGain <= kAD9778MaxGain && cal.nQGain <= kAD9778MaxGain && offsetOk(cal.nIOffset) &&
           offsetOk(cal.nQOffset) && offsetOk(cal.nIOffset2) && offsetOk(cal.nQOffset2);
}

int RFIFInit(CModulatorInterface* iface) {
    // Cleared before the hardware is touched, so even a failed initialisation reports no IF.
    snIFFreq = 0;
    snBBtoIFFreq = 0;
    if (AD9778Init(iface) == 0 || AD9778Reset(iface) == 0)
        return 0;
    if (ADF4154Init(iface, kAdfInitR, kAdfInitA, kAdfInitB, kAdfInitC, kAdfInitNoise) == 0)
        return 0;
    return HMC472LP4SetAttn(iface, 0, 0);
}

int RFIFMuteModOut(CModulatorInterface* iface, int on) {
    return CommCtrlMuteOutput(iface, on);
}

int RFIFStore(CModulatorInterface* iface, const _SModIFRFParam* param) {
    std::array<uint8_t, kRFIFRecordSize> bytes = RFIFPackRecord(*param);
    return iface->SetEEConfig(kRFIFRecordAddress, bytes.data(), kRFIFRecordSize);
}

int RFIFReStore(CModulatorInterface* iface, _SModIFRFParam* param, int force, const _SModIFRFParam& defaults,
                const SIfRangeTables& ranges, const SRFIFLimits& limits) {
    const SQxStoredRecord<_SModIFRFParam, kRFIFRecordSize, SRecordContext> kind = {
        kRFIFRecordAddress, {kRFIFRecordMark, kRFIFRecordMark},
        &defaults,          RFIFPackRecord,
        DecodeRecord,       RecordValid,
        SRC_RECORD_RF_IF};
    return QxRestoreRecord(iface, kind, param, force, SRecordContext{ranges, limits});
}

uint32_t RFIFOutputIf(CModulatorInterface* iface, uint32_t ifFreq, uint32_t defaultIf,
                      const SIfRangeTables& ranges) {
    if (ifFreq != 0)
        return ifFreq;
    // Only read: whatever the stored record holds, choosing an IF writes nothing.
    std::array<uint8_t, kRFIFRecordSize> bytes{};
    if (iface->GetEEConfig(kRFIFRecordAddress, bytes.data(), kRFIFRecordSize) == 0 ||
        QxGetLE16(bytes.data()) != kRFIFRecordMark)
        return defaultIf;
    const _SModIFRFParam stored = DecodeRecord(bytes);
    return InSomeRange(stored.nIfFrequency, ranges) ? stored.nIfFrequency : defaultIf;
}

int RFIFStoreCal(CModulatorInterface* iface, const _SModCalParam* cal) {
    // Checked before packing, so values that RFIFReStoreCal would reject never reach storage.
    if (!RFIFCalInRange(*cal))
        return 0;
    std::array<uint8_t, kRFIFCalSize> bytes = RFIFPackCal(*cal);
    return iface->SetEEConfig(kRFIFCalAddress, bytes.data(), kRFIFCalSize);
}

namespace {

_SModCalParam ParseCal(const std::array<uint8_t, kRFIFCalSize>& bytes) {
    CQxRecordReader r(bytes);
    _SModCalParam cal{};
    r.Skip(2); // the mark
    cal.nIGain = r.U16();
    cal.nQGain = r.U16();
    cal.nIOffset = static_cast<int16_t>(r.U16());
    cal.nQOffset = static_cast<int16_t>(r.U16());
    r.Skip(2);
    cal.nSawOffsetFrequency = static_cast<int32_t>(r.U32());
    cal.nIOffset2 = static_cast<int16_t>(r.U16());
    cal.nQOffset2 = static_cast<int16_t>(r.U16());
    return cal;
}

bool CalValid(const _SModCalParam& cal) {
    return RFIFCalInRange(cal);
}

} // namespace

int RFIFReStoreCal(CModulatorInterface* iface, _SModCalParam* cal, int force, const _SModCalParam& defaults) {
    const SQxStoredRecord<_SModCalParam, kRFIFCalSize> kind = {
        kRFIFCalAddress, {kRFIFCalMark, kRFIFCalMark}, &defaults, RFIFPackCal, ParseCal,
        CalValid,        SRC_RECORD_CALIBRATION};
    return QxRestoreRecord(iface, kind, cal, force);
}

int RFIFGetBBtoIFFreq(CModulatorInterface*, int32_t* shift) {
    *shift = snBBtoIFFreq;
    return 1;
}

int RFIFGetIFFreq(CModulatorInterface*, int32_t* ifFreq) {
    *ifFreq = snIFFreq;
    return 1;
}

int RFIFSetIFFreq(CModulatorInterface* iface, int64_t ifFreq, const SIfRangeTables& ranges) {
    // Cleared first and set again only after the last step, so a non-zero value means the whole
    // sequence succeeded.
    snIFFreq = 0;
    uint32_t version = 0;
    if (AD9778GetHwVersion(iface, &version) == 0)
        return 0;
    const SIfRange* range =
        RFIFFindIfRange(version == kAD9778VersionPlain ? ranges.ranges9778 : ranges.ranges9778A, ifFreq);
    if (range == nullptr)
        return 0;
    if (AD9778SetDigFlt(iface, range->nInterpolation, range->nFilterMode) == 0 ||
        AD9778SetPll(iface, 1, range->nLoopDiv, range->nVcoDiv, range->nVcoRange, range->nPllBandwidth,
                     range->nPllControl2, range->nPllBias) == 0)
        return 0;
    // Inside a range the IF fits 32 bits.
    snBBtoIFFreq = static_cast<int32_t>(ifFreq - range->nDacShift);
    if (CommCtrlSetLowIfRange(iface, range->bLowIf) == 0)
        return 0;
    snIFFreq = static_cast<int32_t>(ifFreq);
    return 1;
}

SRFLevelSetting RFIFLevelSetting(int32_t level, int32_t max, int32_t range, int32_t pad, int32_t step,
                                 int flag) {
    // More than range below the maximum the 6 dB section is switched to take pad of the attenuation.
    SRFLevelSetting setting{};
    if (step <= 0)
        return setting;
    const bool padded = int64_t{level} < int64_t{max} - range;
    const int64_t top = padded ? int64_t{max} - pad : int64_t{max};
    const int64_t steps = (top - level) / step; // truncates toward zero
    setting.nSteps = static_cast<uint32_t>(std::clamp<int64_t>(steps, 0, kHMC472LP4MaxSteps));
    setting.bSixDb = padded ? (flag != 0 ? 1 : 0) : (flag != 0 ? 0 : 1);
    setting.nApplied = static_cast<int32_t>(top - int64_t{setting.nSteps} * step);
    return setting;
}

int RFIFSetRFLevel(CModulatorInterface* iface, int32_t level, int32_t max, int32_t range, int32_t pad,
                   int32_t step, int flag) {
    if (step <= 0)
        return 0;
    const SRFLevelSetting setting = RFIFLevelSetting(level, max, range, pad, step, flag);
    return HMC472LP4SetAttn(iface, setting.nSteps, setting.bSixDb);
}

int RFIFGetADF4154PllLock(CModulatorInterface* iface, int* locked) {
    return ADF4154GetLock(iface, locked);
}

int RFIFSetADF4154Pll(CModulatorInterface* iface, uint64_t lo) {
    const uint64_t integer = lo / kAdfComparisonHz;
    const auto frac = static_cast<uint32_t>((lo % kAdfComparisonHz) / kAdfStepHz);
    if (integer > kAdfMaxInt)
        return 0;
    const auto intWord = static_cast<uint32_t>(integer);
    const int prescaler = intWord >= kAdfPrescalerMinInt ? 1 : 0;

    int locked = 0;
    if (ADF4154GetLock(iface, &locked) == 0)
        return 0;
    if (locked == 0) {
        // Out of lock: hold the charge pump while the dividers change.
        if (ADF4154ChPumpRecover(iface, kAdfRecoveryMs) == 0 ||
            ADF4154SetDiv(iface, kAdfRDiv, kAdfModulus, intWord, frac, prescaler) == 0 ||
            ADF4154ChPumpRecover(iface, kAdfRecoveryMs) == 0)
            return 0;
    }
    if (ADF4154SetDiv(iface, kAdfRDiv, kAdfModulus, intWord, frac, prescaler) == 0)
        return 0;
    if (CommCtrlPollLock(iface, kAdfLockPolls, kAdfLockPollMs, ADF4154GetLock, &locked) == 0)
        return 0;
    return locked;
}

int RFIFSetIFGainI(CModulatorInterface* iface, uint32_t gain) {
    return AD9778DacGain(iface, 0, gain);
}

int RFIFSetIFGainQ(CModulatorInterface* iface, uint32_t gain) {
    return AD9778DacGain(iface, 1, gain);
}

int RFIFSetIFOffsetI(CModulatorInterface* iface, int32_t offset) {
    // The signed offset is split by SetOffset: -12 is sent as magnitude 12 with the sign bit set.
    return SetOffset(iface, 0, offset);
}

int RFIFSetIFOffsetQ(CModulatorInterface* iface, int32_t offset) {
    return SetOffset(iface, 1, offset);
}
