#include "modulator/DvbTCtrl.h"

#include "common/QxByteOrder.h"
#include "common/QxStoredRecord.h"

#include <optional>

// These are core codes, not control values: nConstellation 2 is QAM_64 (control 3) and nBandwidth
// 1 is 8 MHz (control 0). The mark is the one for option 0, and DvbTCtrlReStoreMod writes it
// unchanged into the option 1 slot as well; that works because a restore accepts either mark.
const _SDvbTStoredParams sDefaultDvbTParams = {
    .nMark = 63394,
    .nCellId = 0,
    .bDvbH = 0,
    .bInDepthInterleaver = 0,
    .bTimeSlicingHP = 0,
    .bMpeFecHP = 0,
    .bTimeSlicingLP = 0,
    .bMpeFecLP = 0,
    .bInversion = 0,
    .nConstellation = 2,
    .nTransmitMode = 1,
    .nGuard = 0,
    .nBandwidth = 1,
    .nHierarchy = 0,
    .nCodeRateHP = 4,
    .nCodeRateLP = 4,
};

namespace {

// A control value and its core code.
struct SCodePair {
    uint32_t control;
    uint8_t core;
};

// 8 MHz and 7 MHz trade places between the two numberings; the rest map to themselves. Controls 4
// to 6 have no enumerator in src_bandwidth.
constexpr std::array<SCodePair, 7> kBandwidth = {{{0, 1}, {1, 0}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}}};
// Only the five rates listed convert; FEC_4_5, FEC_AUTO or FEC_NONE, for example, find no pair and
// fail the conversion.
constexpr std::array<SCodePair, 5> kCodeRate = {{{1, 0}, {2, 1}, {3, 2}, {5, 3}, {7, 4}}};
constexpr std::array<SCodePair, 3> kConstellation = {{{0, 0}, {1, 1}, {3, 2}}};
// 8K and 4K swap: control 2 (8K) becomes core 1, control 1 (4K) becomes core 2.
constexpr std::array<SCodePair, 3> kTransmitMode = {{{0, 0}, {1, 2}, {2, 1}}};
// Both fields use 0 to 3 unchanged, so one table serves both and acts purely as a range check.
constexpr std::array<SCodePair, 4> kGuardOrHierarchy = {{{0, 0}, {1, 1}, {2, 2}, {3, 3}}};
constexpr std::array<SCodePair, 2> kInversion = {{{0, 0}, {1, 1}}};

// Returns an optional because 0 is a valid core code in these tables and could not double as "not
// found".
template <size_t N> std::optional<uint8_t> ToCore(const std::array<SCodePair, N>& table, uint32_t control) {
    for (const SCodePair& pair : table)
        if (pair.control == control)
            return pair.core;
    return std::nullopt;
}

// Each table lists a core code once, so this exactly reverses ToCore.
template <size_t N> std::optional<uint32_t> ToControl(const std::array<SCodePair, N>& table, uint8_t core) {
    for (const SCodePair& pair : table)
        if (pair.core == core)
            return pair.control;
    return std::nullopt;
}

// An unknown code comes back as 0, which is also a real control value such as QPSK or 8 MHz. Check
// the record with DvbTCtrlCodesValid first if the difference matters.
template <size_t N> uint32_t ToControlOr0(const std::array<SCodePair, N>& table, uint8_t core) {
    return ToControl(table, core).value_or(0);
}

// Mark, cell identifier, the DVB-H flags, then one byte per core code; bytes 18-25 stay zero.
constexpr auto kFields = [](auto& io, auto& s) {
    io.Field(s.nMark);
    io.Field(s.nCellId);
    for (auto* b : {&s.bDvbH, &s.bInDepthInterleaver, &s.bTimeSlicingHP, &s.bMpeFecHP, &s.bTimeSlicingLP,
                    &s.bMpeFecLP, &s.bInversion, &s.nConstellation, &s.nTransmitMode, &s.nGuard,
                    &s.nBandwidth, &s.nHierarchy, &s.nCodeRateHP, &s.nCodeRateLP})
        io.Field(*b);
};
using Codec = SQxFieldCodec<_SDvbTStoredParams, kDvbTStoredSize, kFields>;

// The record of each slot, written under the slot's own mark; a record written for either slot is accepted
// from either.
constexpr SQxStoredRecord<_SDvbTStoredParams, kDvbTStoredSize> StoredIn(int slot) {
    return {kDvbTConfigAddress[slot],
            {kDvbTMark[slot], kDvbTMark[1 - slot]},
            &sDefaultDvbTParams,
            Codec::Encode,
            Codec::Decode,
            DvbTCtrlCodesValid,
            SRC_RECORD_MODULATION};
}
constexpr std::array<SQxStoredRecord<_SDvbTStoredParams, kDvbTStoredSize>, 2> kStored = {StoredIn(0),
                                                                                         StoredIn(1)};

// Tests before narrowing: a plain cast to uint8_t would turn 256 into 0.
uint8_t OnOff(uint32_t v) {
    return v != 0 ? 1 : 0;
}

} // namespace

// Each lookup counts as true when it finds a pair, even if the control value found is 0. The 0/1
// flags are not examined; DvbTCtrlToControl folds them to 0 or 1.
bool DvbTCtrlCodesValid(const _SDvbTStoredParams& s) {
    return ToControl(kConstellation, s.nConstellation) && ToControl(kTransmitMode, s.nTransmitMode) &&
           ToControl(kGuardOrHierarchy, s.nGuard) && ToControl(kBandwidth, s.nBandwidth) &&
           ToControl(kGuardOrHierarchy, s.nHierarchy) && ToControl(kCodeRate, s.nCodeRateHP) &&
           ToControl(kCodeRate, s.nCodeRateLP);
}

int DvbTCtrlGetCoreID(CModulatorInterface* iface, std::array<uint32_t, 2>& id) {
    return FpgaDvbTCoreGetCoreID(iface, id);
}

namespace {

int DvbTCtrlInit(CModulatorInterface* iface, int /*option*/) {
    return FpgaDvbTCoreInit(iface);
}

// Converts the control record into core codes. False when a field has no core code (nothing is set).
bool DvbTCtrlToCore(const _SModDvbTParams& c, _SDvbTStoredParams* stored) {
    const auto bandwidth = ToCore(kBandwidth, c.eBandwidth);
    const auto codeRateHP = ToCore(kCodeRate, c.eCodeRateHP);
    const auto codeRateLP = ToCore(kCodeRate, c.eCodeRateLP);
    const auto constellation = ToCore(kConstellation, c.eModulation);
    const auto transmitMode = ToCore(kTransmitMode, c.eTransmitMode);
    const auto guard = ToCore(kGuardOrHierarchy, c.eGuard);
    const auto hierarchy = ToCore(kGuardOrHierarchy, c.eHierarchy);
    const auto inversion = ToCore(kInversion, c.eInversion);
    // Tests whether a pair was found, not the code itself; a core code of 0 passes.
    if (!bandwidth || !codeRateHP || !codeRateLP || !constellation || !transmitMode || !guard || !hierarchy ||
        !inversion)
        return false;
    *stored = _SDvbTStoredParams{
        .nMark = kDvbTMark[0],
        .nCellId = c.nCellId,
        .bDvbH = OnOff(c.bDvbH),
        .bInDepthInterleaver = OnOff(c.bInDepthInterleaver),
        .bTimeSlicingHP = OnOff(c.bTimeSlicingHP),
        .bMpeFecHP = OnOff(c.bMpeFecHP),
        .bTimeSlicingLP = OnOff(c.bTimeSlicingLP),
        .bMpeFecLP = OnOff(c.bMpeFecLP),
        .bInversion = *inversion,
        .nConstellation = *constellation,
        .nTransmitMode = *transmitMode,
        .nGuard = *guard,
        .nBandwidth = *bandwidth,
        .nHierarchy = *hierarchy,
        .nCodeRateHP = *codeRateHP,
        .nCodeRateLP = *codeRateLP,
    };
    return true;
}

// Converts a valid stored record back into the control record.
void DvbTCtrlToControl(const _SDvbTStoredParams& s, _SModDvbTParams* c) {
    *c = _SModDvbTParams{
        .eBandwidth = static_cast<src_bandwidth>(ToControlOr0(kBandwidth, s.nBandwidth)),
        .eCodeRateHP = static_cast<src_code_rate>(ToControlOr0(kCodeRate, s.nCodeRateHP)),
        .eCodeRateLP = static_cast<src_code_rate>(ToControlOr0(kCodeRate, s.nCodeRateLP)),
        .eModulation = static_cast<src_modulation>(ToControlOr0(kConstellation, s.nConstellation)),
        .eTransmitMode = static_cast<src_transmit_mode>(ToControlOr0(kTransmitMode, s.nTransmitMode)),
        .eGuard = static_cast<src_guard_interval>(ToControlOr0(kGuardOrHierarchy, s.nGuard)),
        .eHierarchy = static_cast<src_hierarchy>(ToControlOr0(kGuardOrHierarchy, s.nHierarchy)),
        .eInversion = static_cast<src_spectral_inversion>(OnOff(s.bInversion)),
        .bDvbH = OnOff(s.bDvbH),
        .nCellId = s.nCellId,
        .bInDepthInterleaver = OnOff(s.bInDepthInterleaver),
        .bTimeSlicingHP = OnOff(s.bTimeSlicingHP),
        .bMpeFecHP = OnOff(s.bMpeFecHP),
        .bTimeSlicingLP = OnOff(s.bTimeSlicingLP),
        .bMpeFecLP = OnOff(s.bMpeFecLP),
    };
}

// Applies every field, in the core's order; stops at the first failure.
int DvbTCtrlSetMod(CModulatorInterface* iface, const _SDvbTStoredParams& s, int option) {
    return FpgaDvbTCoreSetQamMode(iface, s.nConstellation) &&
                   FpgaDvbTCoreSetTransmitMode(iface, s.nTransmitMode) &&
                   FpgaDvbTCoreSetGuardInt(iface, s.nGuard) &&
                   FpgaDvbTCoreSetBandWidth(iface, s.nBandwidth, option) &&
                   FpgaDvbTCoreSetHierarchAlpha(iface, s.nHierarchy) &&
                   FpgaDvbTCoreSetCodeRate(iface, s.nCodeRateHP, 1) &&
                   FpgaDvbTCoreSetCodeRate(iface, s.nCodeRateLP, 0) &&
                   FpgaDvbTCoreSetSpectralInv(iface, s.bInversion) &&
                   FpgaDvbTCoreSetDvbH(iface, s.bDvbH, s.bInDepthInterleaver, s.bTimeSlicingHP, s.bMpeFecHP,
                                       s.bTimeSlicingLP, s.bMpeFecLP, s.nCellId)
               ? 1
               : 0;
}

} // namespace

const SModControl<_SModDvbTParams, _SDvbTStoredParams, kDvbTStatusFlags> kDvbTControl = {
    DvbTCtrlInit,
    DvbTCtrlToCore,
    DvbTCtrlToControl,
    DvbTCtrlSetMod,
    ModStoreParams<kStored>,
    ModReStoreParams<kStored>,
    FpgaDvbTCoreGetTsStatus,
    FpgaDvbTCoreGetRfBitrate};
