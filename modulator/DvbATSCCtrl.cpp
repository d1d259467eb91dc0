#include "modulator/DvbATSCCtrl.h"

#include "common/QxByteOrder.h"
#include "common/QxStoredRecord.h"

const _SDvbATSCStoredParams sDefaultDvbATSCParams = {
    .nMark = kAtscMark,
    .bInversion = 0,
    .bModeA = 0,
    .bModeB = 0,
};

namespace {

// Mark, inversion and the two mode flags; bytes 5-13 stay zero.
constexpr auto kFields = [](auto& io, auto& s) {
    io.Field(s.nMark);
    io.Field(s.bInversion);
    io.Field(s.bModeA);
    io.Field(s.bModeB);
};
using Codec = SQxFieldCodec<_SDvbATSCStoredParams, kAtscStoredSize, kFields>;

// Every marked record is used as it is.
bool AnyMarked(const _SDvbATSCStoredParams& /*s*/) {
    return true;
}

using SStored = SQxStoredRecord<_SDvbATSCStoredParams, kAtscStoredSize>;
constexpr SStored kStored = {kAtscConfigAddress,
                             {kAtscMark, kAtscMark},
                             &sDefaultDvbATSCParams,
                             Codec::Encode,
                             Codec::Decode,
                             AnyMarked,
                             0};

uint8_t OnOff(uint32_t v) {
    return v != 0 ? 1 : 0;
}

} // namespace

namespace {

// option: the core's digital output gain for the board model.
int DvbATSCCtrlInit(CModulatorInterface* iface, int option) {
    return FpgaDvbATSCCoreInit(iface, static_cast<uint16_t>(option));
}

// Converts the control record. False when a field is outside 0 and 1 (nothing is set).
bool DvbATSCCtrlToCore(const _SModAtscParams& c, _SDvbATSCStoredParams* stored) {
    if (c.eInversion > INVERSION_ON || c.bModeA > 1 || c.bModeB > 1)
        return false;
    *stored = _SDvbATSCStoredParams{
        .nMark = kAtscMark,
        .bInversion = static_cast<uint8_t>(c.eInversion),
        .bModeA = c.bModeA,
        .bModeB = c.bModeB,
    };
    return true;
}

void DvbATSCCtrlToControl(const _SDvbATSCStoredParams& s, _SModAtscParams* c) {
    *c = _SModAtscParams{
        .eInversion = s.bInversion != 0 ? INVERSION_ON : INVERSION_OFF,
        .bModeA = OnOff(s.bModeA),
        .bModeB = OnOff(s.bModeB),
    };
}

// Inversion, then (only when that succeeded) the mode register with the two flags.
int DvbATSCCtrlSetMod(CModulatorInterface* iface, const _SDvbATSCStoredParams& s, int /*option*/) {
    if (FpgaDvbATSCCoreSetSpectralInv(iface, s.bInversion) == 0)
        return 0;
    return FpgaDvbATSCCoreSet(iface, 0, 1, 1, s.bModeA, s.bModeB, 0, 0);
}

} // namespace

const SModControl<_SModAtscParams, _SDvbATSCStoredParams, kAtscStatusFlags> kDvbATSCControl = {
    DvbATSCCtrlInit,
    DvbATSCCtrlToCore,
    DvbATSCCtrlToControl,
    DvbATSCCtrlSetMod,
    ModStoreParams<kStored>,
    ModReStoreParams<kStored>,
    FpgaDvbATSCCoreGetTsStatus,
    FpgaDvbATSCCoreGetRfBitrate};
