#include "modulator/DvbCCtrl.h"

#include "common/QxByteOrder.h"
#include "common/QxStoredRecord.h"
#include "modulator/ModHal.h"

#include <optional>

const _SDvbCStoredParams sDefaultDvbCParams = {
    .nMark = kDvbCMark,
    .bAnnexB = 0,
    .nSymbolRate = 5000000,
    .bInversion = 0,
    .nConstellation = 0,
    .nRollOff = 2,
    .nInterleaver = 15,
    .nSpare = 0,
};

namespace {

// Upper bound for stored codes, while DvbCCtrlToCore tests the control values against the enum
// ends.
constexpr uint8_t kConstellationCodes = 5; // core codes 0 to 4: 16-QAM to 256-QAM
constexpr uint8_t kRollOffCodes = 4;

// Interleaver control word of each interleaver setting 0 to 12 (Annex B control words; 15 is I = 12,
// J = 17).
constexpr std::array<uint8_t, 13> kInterleaver = {0, 2, 4, 6, 8, 10, 12, 14, 3, 5, 7, 9, 15};

// Reverse search of the table: control word 3 gives setting 8. Words 1, 11 and 13 are not in the
// table and give no value, which DvbCCtrlCodesValid uses to reject a record.
std::optional<uint32_t> InterleaverSetting(uint8_t core) {
    for (uint32_t i = 0; i < kInterleaver.size(); i++)
        if (kInterleaver[i] == core)
            return i;
    return std::nullopt;
}

// Mark, Annex B, padding, symbol rate, inversion, constellation, roll-off, interleaver and the spare
// byte; bytes 13-23 stay zero.
constexpr auto kFields = [](auto& io, auto& s) {
    io.Field(s.nMark);
    io.Field(s.bAnnexB);
    io.Skip(1);
    io.Field(s.nSymbolRate);
    io.Field(s.bInversion);
    io.Field(s.nConstellation);
    io.Field(s.nRollOff);
    io.Field(s.nInterleaver);
    io.Field(s.nSpare);
};
using Codec = SQxFieldCodec<_SDvbCStoredParams, kDvbCStoredSize, kFields>;

bool StoredValid(const _SDvbCStoredParams& s) {
    return DvbCCtrlCodesValid(s) && DvbCCtrlWithinLimits(s.bAnnexB, s.nSymbolRate, s.nConstellation);
}

constexpr SQxStoredRecord<_SDvbCStoredParams, kDvbCStoredSize> kStored = {
    kDvbCConfigAddress, {kDvbCMark, kDvbCMark}, &sDefaultDvbCParams, Codec::Encode, Codec::Decode,
    StoredValid,        SRC_RECORD_MODULATION};

} // namespace

bool DvbCCtrlWithinLimits(uint8_t annexB, uint32_t symbolRate, uint8_t constellation) {
    const bool rateOk = symbolRate >= kDvbCSymbolRateMin && symbolRate <= kDvbCSymbolRateMax;
    const auto modulation = static_cast<src_modulation>(constellation + QAM_16);
    return rateOk && (annexB == 0 || ModDvbCAnnexBCarries(modulation));
}

bool DvbCCtrlCodesValid(const _SDvbCStoredParams& s) {
    return s.nConstellation < kConstellationCodes && s.nRollOff < kRollOffCodes &&
           InterleaverSetting(s.nInterleaver).has_value();
}

namespace {

int DvbCCtrlInit(CModulatorInterface* iface, int /*option*/) {
    return FpgaDvbCCoreInit(iface);
}

// Converts the control record into core codes. False when a field has no core code or the core cannot
// produce the record (DvbCCtrlWithinLimits); nothing is set.
bool DvbCCtrlToCore(const _SModDvbCParams& c, _SDvbCStoredParams* stored) {
    const bool constellationOk = c.eModulation >= QAM_16 && c.eModulation <= QAM_256;
    const bool valid = constellationOk && c.eRollOff < kRollOffCodes && c.eInversion <= INVERSION_ON &&
                       c.eInterleaver < kInterleaver.size();
    if (!valid ||
        !DvbCCtrlWithinLimits(c.bAnnexB, c.nSymbolRate, static_cast<uint8_t>(c.eModulation - QAM_16)))
        return false;
    *stored = _SDvbCStoredParams{
        .nMark = kDvbCMark,
        .bAnnexB = static_cast<uint8_t>(c.bAnnexB != 0 ? 1 : 0),
        .nSymbolRate = c.nSymbolRate,
        .bInversion = static_cast<uint8_t>(c.eInversion),
        .nConstellation = static_cast<uint8_t>(c.eModulation - QAM_16),
        .nRollOff = static_cast<uint8_t>(c.eRollOff),
        .nInterleaver = kInterleaver[c.eInterleaver],
        .nSpare = static_cast<uint8_t>(c.nSpare),
    };
    return true;
}

// Converts a valid stored record back into the control record.
void DvbCCtrlToControl(const _SDvbCStoredParams& s, _SModDvbCParams* c) {
    *c = _SModDvbCParams{
        .bAnnexB = static_cast<uint8_t>(s.bAnnexB != 0 ? 1 : 0),
        .nSymbolRate = s.nSymbolRate,
        .eInversion = s.bInversion != 0 ? INVERSION_ON : INVERSION_OFF,
        .eModulation = static_cast<src_modulation>(s.nConstellation + QAM_16),
        .eRollOff = static_cast<src_filter_rolloff>(s.nRollOff),
        .eInterleaver = static_cast<src_interleaver>(InterleaverSetting(s.nInterleaver).value_or(0)),
        .nSpare = s.nSpare,
    };
}

// Roll-off, symbol rate, inversion, Annex B, constellation, interleaver; stops at the first failure.
int DvbCCtrlSetMod(CModulatorInterface* iface, const _SDvbCStoredParams& s, int /*option*/) {
    return FpgaDvbCCoreSetFltMode(iface, s.nRollOff) &&
                   FpgaDvbCCoreSetSymbolRate(iface, kModCoreClockHz, s.nSymbolRate) &&
                   FpgaDvbCCoreSetSpectralInv(iface, s.bInversion) &&
                   FpgaDvbCCoreEnableAnnexB(iface, s.bAnnexB) &&
                   FpgaDvbCCoreSetQamMode(iface, s.nConstellation) &&
                   FpgaDvbCCoreSetIntLeavMode(iface, s.nInterleaver)
               ? 1
               : 0;
}

// The bitrate of channel 0, the one the system drives.
int DvbCCtrlGetRfBitrate(CModulatorInterface* iface, uint32_t* bitrate) {
    return FpgaDvbCCoreGetRfBitrate(iface, bitrate, 0);
}

} // namespace

const SModControl<_SModDvbCParams, _SDvbCStoredParams, kDvbCStatusFlags> kDvbCControl = {
    DvbCCtrlInit,
    DvbCCtrlToCore,
    DvbCCtrlToControl,
    DvbCCtrlSetMod,
    ModStoreParams<kStored>,
    ModReStoreParams<kStored>,
    FpgaDvbCCoreGetTsStatus,
    DvbCCtrlGetRfBitrate};
