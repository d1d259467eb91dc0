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

std::array<uint8_t, kAtscStoredSize> Serialise(const _SDvbATSCStoredParams& s) {
    std::array<uint8_t, kAtscStoredSize> bytes{};
    CQxRecordWriter w(bytes);
    w.U16(s.nMark);
    w.U8(s.bInversion);
    w.U8(s.bModeA);
    w.U8(s.bModeB);
    // Bytes 5-13 stay zero.
    return bytes;
}

_SDvbATSCStoredParams Parse(const std::array<uint8_t, kAtscStoredSize>& bytes) {
    CQxRecordReader r(bytes);
    _SDvbATSCStoredParams s{};
    s.nMark = r.U16();
    s.bInversion = r.U8();
    s.bModeA = r.U8();
    s.bModeB = r.U8();
    return s;
}

// Every marked record is used as it is.
bool AnyMarked(const _SDvbATSCStoredParams& /*s*/) {
    return true;
}

constexpr SQxStoredRecord<_SDvbATSCStoredParams, kAtscStoredSize> kStored = {
    kAtscConfigAddress, {kAtscMark, kAtscMark}, &sDefaultDvbATSCParams, Serialise, Parse, AnyMarked, 0};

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
