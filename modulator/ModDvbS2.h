// DVB-S/DSNG/S2 modulator front end on the FPGA's satellite core and the satellite RF/IF up-converter. The
// parameter record of codes 20, 39 and 40 is _SModDvbS2Params; code 41 sets the core's test features.
#pragma once

#include "modulator/DvbS2Ctrl.h"
#include "modulator/ModFrontEnd.h"

#include <array>
#include <cstdint>

// Register ranges the dump skips: reserved in the core and the back end (no first-LO synthesizer).
inline constexpr std::array<SModRegRange, 7> kModDvbS2Reserved = {{
    {0x3C, 0x67},
    {0x70, 0x7F},
    {0x100, 0x1FF},
    {0x220, 0x4FF},
    {0x501, 0x703},
    {0x705, 0x7FF},
    {0x801, 0x8FF},
}};
inline constexpr std::array<SFrontEndCode, 1> kModDvbS2ExtraCodes = {{{SRC_MOD_SET_TEST}}};

// Type 1 like the DVB-C and ATSC modulators, the L band, and no frequency-offset range.
src_frontend_info ModDvbS2Info(int variant);

struct SModDvbS2Traits {
    static constexpr SModStandard<decltype(kDvbS2Control)> kRow = {
        ModDvbS2Info, 231, true, kModDvbS2Reserved, kModDvbS2ExtraCodes, &kDvbS2Control};

    // The satellite up-converter.
    static int RfIfInit(CModulatorInterface* iface);
    // The stored RF record and the NCO come first, then the stored parameters, then the calibration; the
    // output is unmuted only when the RF record, the NCO and the calibration were applied.
    template <typename ApplyParams>
    static int InitRfIf(CModulatorInterface* iface, int /*variant*/, ApplyParams applyParams) {
        const int rf = ApplyStoredRf(iface);
        const int nco = SetNco(iface);
        applyParams();
        const int cal = ApplyStoredCal(iface);
        if (rf == 0 || nco == 0 || cal == 0)
            return 0;
        return RFIFMuteModOut(iface, 0);
    }
    // The stored RF record only: the calibration is kept.
    static int ResetRfIf(CModulatorInterface* iface);
    // Code 22 runs muted and, after a re-tuning, gives the core a few chances to settle; the output stays
    // muted when the RF/IF output cannot be set or does not lock. The record answers the IF used and, with
    // RF output, the level the attenuator gives. The calibration codes take the record as it is.
    static int32_t RfIoCtl(CModulatorInterface* iface, int variant, uint32_t code, void* param);

    static int SetNco(CModulatorInterface* iface);
    static int ApplyStoredRf(CModulatorInterface* iface);
    static int ApplyStoredCal(CModulatorInterface* iface);
};

class CModDvbS2 : public CModFrontEnd<SModDvbS2Traits> {
public:
    explicit CModDvbS2(CModulatorInterface* iface) : CModFrontEnd(iface, 0, 0) {}

protected:
    // Code 41: bytes 15 to 18 of the record.
    int32_t ModSetTest(void* param) override;
};
