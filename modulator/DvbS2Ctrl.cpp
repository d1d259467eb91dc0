#include "modulator/DvbS2Ctrl.h"

#include "common/QxByteOrder.h"
#include "common/QxStoredRecord.h"

#include <optional>

const _SDvbS2StoredParams sDefaultDvbS2Params = {
    .nMark = kDvbS2Mark,
    .nSymbolRate = 22500000,
    .nScramblingValue = 0x20000,
    .nConstellation = 0,
    .nRateIndex = 3,
    .nRollOff = 0,
    .nInputFormat = 3,
    .nStreamId = 0,
    .nStandard = kDvbS2StandardDvbS,
    .bInversion = 0,
    .bTsInput = 1,
    .bNpd = 0,
    .bIssyi = 0,
    .bIssy = 0,
    .bDummyFrames = 0,
    .bShortFrame = 0,
    .bPilots = 0,
    .bScrambling = 1,
    .bCcm = 1,
    .bSingleStream = 1,
};

namespace {

// Control-code value of each core code.
constexpr std::array<src_modulation, kDvbS2Constellations> kConstellations = {QPSK, PSK_8, APSK_16, APSK_32,
                                                                              QAM_16};
constexpr std::array<src_code_rate, kDvbS2CodeRates> kRates = {FEC_1_4, FEC_1_3, FEC_2_5, FEC_1_2,
                                                               FEC_3_5, FEC_2_3, FEC_3_4, FEC_4_5,
                                                               FEC_5_6, FEC_7_8, FEC_8_9, FEC_9_10};
constexpr std::array<src_filter_rolloff, 3> kRollOffs = {ROLLOFF_35, ROLLOFF_25, ROLLOFF_20};
constexpr uint8_t kStandards = 3;
// The TS/GS field of the baseband header is two bits wide.
constexpr uint8_t kInputFormats = 4;

// Returns the index of the first equal entry, or no value when the table lacks it. FEC_3_4 in
// kRates gives 6. The result is 8 bits wide, so a table must stay within 256 entries.
template <typename T, size_t N> std::optional<uint8_t> CodeOf(const std::array<T, N>& table, uint32_t value) {
    for (size_t i = 0; i < N; i++)
        if (static_cast<uint32_t>(table[i]) == value)
            return static_cast<uint8_t>(i);
    return std::nullopt;
}

uint8_t Flag(uint32_t value) {
    return value != 0 ? 1 : 0;
}

} // namespace

namespace {

// Mark, padding, symbol rate, scrambling value, then one byte per code and flag; bytes 29-39 stay zero.
constexpr auto kFields = [](auto& io, auto& s) {
    io.Field(s.nMark);
    io.Skip(2);
    io.Field(s.nSymbolRate);
    io.Field(s.nScramblingValue);
    for (auto* b : {&s.nConstellation, &s.nRateIndex, &s.nRollOff, &s.nInputFormat, &s.nStreamId,
                    &s.nStandard, &s.bInversion, &s.bTsInput, &s.bNpd, &s.bIssyi, &s.bIssy, &s.bDummyFrames,
                    &s.bShortFrame, &s.bPilots, &s.bScrambling, &s.bCcm, &s.bSingleStream})
        io.Field(*b);
};
using Codec = SQxFieldCodec<_SDvbS2StoredParams, kDvbS2StoredSize, kFields>;

} // namespace

std::array<uint8_t, kDvbS2StoredSize> DvbS2CtrlSerialise(const _SDvbS2StoredParams& stored) {
    return Codec::Encode(stored);
}

_SDvbS2StoredParams DvbS2CtrlParse(const std::array<uint8_t, kDvbS2StoredSize>& bytes) {
    return Codec::Decode(bytes);
}

bool DvbS2CtrlCodesValid(const _SDvbS2StoredParams& s) {
    return s.nConstellation < kDvbS2Constellations && s.nRateIndex < kDvbS2CodeRates &&
           s.nRollOff < kRollOffs.size() && s.nInputFormat < kInputFormats && s.nStandard < kStandards &&
           DvbS2Carries(s.nStandard, s.nConstellation, s.nRateIndex);
}

bool DvbS2CtrlCarries(src_dvbs_mode standard, src_modulation constellation, src_code_rate rate) {
    const auto core = CodeOf(kConstellations, constellation);
    const auto index = CodeOf(kRates, rate);
    return core && index && standard < kStandards &&
           DvbS2Carries(static_cast<uint8_t>(standard), *core, *index);
}

std::vector<src_code_rate> DvbS2CtrlRatesWith(src_dvbs_mode standard, src_modulation constellation) {
    std::vector<src_code_rate> rates;
    for (const src_code_rate rate : kRates)
        if (DvbS2CtrlCarries(standard, constellation, rate))
            rates.push_back(rate);
    return rates;
}

std::vector<src_modulation> DvbS2CtrlConstellations(src_dvbs_mode standard) {
    std::vector<src_modulation> constellations;
    for (const src_modulation constellation : kConstellations)
        if (!DvbS2CtrlRatesWith(standard, constellation).empty())
            constellations.push_back(constellation);
    return constellations;
}

bool DvbS2CtrlWithinLimits(uint32_t symbolRate) {
    return symbolRate >= kDvbS2SymbolRateMin && symbolRate <= kDvbS2SymbolRateMax;
}

namespace {

bool StoredValid(const _SDvbS2StoredParams& s) {
    return DvbS2CtrlCodesValid(s) && DvbS2CtrlWithinLimits(s.nSymbolRate);
}

constexpr SQxStoredRecord<_SDvbS2StoredParams, kDvbS2StoredSize> kStored = {
    kDvbS2ConfigAddress, {kDvbS2Mark, kDvbS2Mark}, &sDefaultDvbS2Params, DvbS2CtrlSerialise, DvbS2CtrlParse,
    StoredValid,         SRC_RECORD_MODULATION};

} // namespace

int DvbS2CtrlSetCal(CModulatorInterface* iface, uint32_t /*word0*/, uint32_t /*word1*/, uint32_t word2) {
    // A third word of 0x00640000 passes a gain of 100. The lower 16 bits and the first two words
    // have no effect.
    return FpgaDvbS2SetGain(iface, static_cast<uint16_t>(word2 >> 16));
}

int DvbS2CtrlSetTestFeatures(CModulatorInterface* iface, uint8_t features, uint8_t a, uint8_t b, uint8_t c) {
    return FpgaDvbS2CoreSetTestFeatures(iface, features, a, b, c);
}

namespace {

int DvbS2CtrlInit(CModulatorInterface* iface, int /*option*/) {
    return FpgaDvbS2CoreInit(iface);
}

// Converts the control record into core codes. False when a value has no core code, the core does not
// carry the constellation and code rate in the standard, or it cannot produce the symbol rate
// (DvbS2CtrlWithinLimits); nothing is set.
bool DvbS2CtrlToCore(const _SModDvbS2Params& c, _SDvbS2StoredParams* stored) {
    if (!DvbS2CtrlWithinLimits(c.nSymbolRate))
        return false;

    const auto constellation = CodeOf(kConstellations, c.eConstellation);
    const auto rate = CodeOf(kRates, c.eCodeRate);
    const auto rollOff = CodeOf(kRollOffs, c.eRollOff);
    if (!constellation || !rate || !rollOff || c.eStandard >= kStandards || c.eInversion > INVERSION_ON)
        return false;
    // A pair the core lacks in the standard would send another one, or dummy frames only.
    if (!DvbS2Carries(static_cast<uint8_t>(c.eStandard), *constellation, *rate))
        return false;
    *stored = _SDvbS2StoredParams{
        .nMark = kDvbS2Mark,
        .nSymbolRate = c.nSymbolRate,
        .nScramblingValue = c.nScramblingValue,
        .nConstellation = *constellation,
        .nRateIndex = *rate,
        .nRollOff = *rollOff,
        .nInputFormat = 3,
        .nStreamId = 0,
        .nStandard = static_cast<uint8_t>(c.eStandard),
        .bInversion = Flag(c.eInversion),
        .bTsInput = 1,
        .bNpd = Flag(c.bNpd),
        .bIssyi = Flag(c.bIssyi),
        .bIssy = Flag(c.bIssy),
        .bDummyFrames = Flag(c.bDummyFrames),
        .bShortFrame = Flag(c.bShortFrame),
        .bPilots = Flag(c.bPilots),
        .bScrambling = Flag(c.bScrambling),
        .bCcm = Flag(c.bCcm),
        .bSingleStream = 1,
    };
    return true;
}

// A code beyond its table falls back to QPSK, rate 1/2 or roll-off 0.35, so the lookups stay
// inside the arrays. The standard is cast without such a check, and the input format and single
// stream answers are constants.
void DvbS2CtrlToControl(const _SDvbS2StoredParams& s, _SModDvbS2Params* c) {
    *c = _SModDvbS2Params{
        .eConstellation =
            s.nConstellation < kConstellations.size() ? kConstellations[s.nConstellation] : QPSK,
        .eCodeRate = s.nRateIndex < kRates.size() ? kRates[s.nRateIndex] : FEC_1_2,
        .eRollOff = s.nRollOff < kRollOffs.size() ? kRollOffs[s.nRollOff] : ROLLOFF_35,
        .eInversion = s.bInversion != 0 ? INVERSION_ON : INVERSION_OFF,
        .nInputFormat = 3,
        .nSymbolRate = s.nSymbolRate,
        .nScramblingValue = s.nScramblingValue,
        .nSpare = 0,
        .eStandard = static_cast<src_dvbs_mode>(s.nStandard),
        .bScrambling = s.bScrambling,
        .bIssyi = s.bIssyi,
        .bIssy = s.bIssy,
        .bNpd = s.bNpd,
        .bCcm = s.bCcm,
        .bSingleStream = 1,
        .bShortFrame = s.bShortFrame,
        .bPilots = s.bPilots,
        .bDummyFrames = s.bDummyFrames,
    };
}

// Symbol rate, scrambling, roll-off, input mode, inversion, TS (for the standard already in the core),
// ISSY, CCM, dummy frames, standard, then MODCOD or DVB-S/DSNG code; stops at the first failure.
int DvbS2CtrlSetMod(CModulatorInterface* iface, const _SDvbS2StoredParams& s, int /*option*/) {
    if (!(FpgaDvbS2CoreSetSymbolRate(iface, kDvbS2CoreClockHz, s.nSymbolRate) &&
          FpgaDvbS2CoreSetScram(iface, s.bScrambling, s.nScramblingValue) &&
          FpgaDvbS2CoreSetFltMode(iface, s.nRollOff) &&
          FpgaDvbS2SetInputMode(iface, s.bSingleStream, s.nStreamId, s.nInputFormat) &&
          FpgaDvbS2CoreSetSpectralInv(iface, s.bInversion) &&
          // The TS setting follows the standard still in the core: a new standard takes it next time.
          FpgaDvbS2CoreSetTS(iface, s.bTsInput, s.bNpd, 0) &&
          FpgaDvbS2CoreSetISSY(iface, s.bIssy, 0, s.bIssyi) && FpgaDvbS2CoreCCMEn(iface, s.bCcm) &&
          FpgaDvbS2DummyFrameInsEn(iface, s.bDummyFrames) && FpgaDvbS2CoreSetStand(iface, s.nStandard)))
        return 0;
    if (s.nStandard == kDvbS2StandardDvbS2)
        return FpgaDvbS2CoreSetModCodType(iface, 1, s.bShortFrame, s.bPilots, s.nConstellation, s.nRateIndex);
    return FpgaDvbS2SetDvbSFecCodeRate(iface, s.nRateIndex, s.nConstellation);
}

} // namespace

const SModControl<_SModDvbS2Params, _SDvbS2StoredParams, kDvbS2StatusFlags> kDvbS2Control = {
    DvbS2CtrlInit,           DvbS2CtrlToCore,           DvbS2CtrlToControl,     DvbS2CtrlSetMod,
    ModStoreParams<kStored>, ModReStoreParams<kStored>, FpgaDvbS2CoreGetStatus, FpgaDvbS2CoreGetRfBitrate};
