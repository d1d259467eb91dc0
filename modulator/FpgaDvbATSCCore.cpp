/*
 * Drives the ATSC core by changing bit fields in its registers. Most setters build a mask and a
 * value and hand them to SetField, which adds the control register needed for the reset hold; the
 * reset and enable bits are updated directly. The status and bitrate getters only read and leave
 * zeros behind when the read fails.
 */
#include "modulator/FpgaDvbATSCCore.h"

#include "modulator/ModHal.h"

namespace {

int SetField(CModulatorInterface* iface, uint16_t address, uint32_t mask, uint32_t value) {
    return ModCoreSetField(iface, kAtscRegControl, address, mask, value);
}

} // namespace

// Goes straight to ModUpdateReg, without the reset hold of SetField, because it changes the reset
// bit itself.
int FpgaDvbATSCCoreReset(CModulatorInterface* iface, int on) {
    return ModUpdateReg(iface, kAtscRegControl, kModCoreResetBit, on != 0 ? kModCoreResetBit : 0);
}

int FpgaDvbATSCCoreEnable(CModulatorInterface* iface, int on) {
    return ModUpdateReg(iface, kAtscRegControl, kModCoreEnableBit, on != 0 ? kModCoreEnableBit : 0);
}

int FpgaDvbATSCCoreSet(CModulatorInterface* iface, int a, int b, int c, int d, int e, int f, int g) {
    constexpr std::array<unsigned, 7> bits = {0, 4, 8, 10, 14, 18, 22};
    const std::array<int, 7> values = {a, b, c, d, e, f, g};
    uint32_t mask = 0;
    uint32_t value = 0;
    // Collects all seven fields into one update, so they change together. The mask comes to
    // 0x444511; bits outside it are preserved.
    for (size_t i = 0; i < bits.size(); i++) {
        mask |= 1u << bits[i];
        value |= ModBit(static_cast<uint32_t>(values[i]), bits[i]);
    }
    return SetField(iface, kAtscRegMode, mask, value);
}

int FpgaDvbATSCCoreSetSpectralInv(CModulatorInterface* iface, int on) {
    return SetField(iface, kAtscRegSpectrum, 0x1, ModBit(static_cast<uint32_t>(on), 0));
}

// The mask 0xC leaves bit 0, the spectral inversion in the same register, alone.
int FpgaDvbATSCCoreSetRIF(CModulatorInterface* iface, int first, int second) {
    const uint32_t value = ModBit(static_cast<uint32_t>(first), 2) | ModBit(static_cast<uint32_t>(second), 3);
    return SetField(iface, kAtscRegSpectrum, 0x3u << 2, value);
}

int FpgaDvbATSCCoreSetBB2IF(CModulatorInterface* iface, uint32_t clock, int32_t shift) {
    return SetField(iface, kAtscRegNco, kModWholeRegister, ModNcoWord(clock, shift));
}

int FpgaDvbATSCCoreSetGain(CModulatorInterface* iface, uint16_t value) {
    return SetField(iface, kAtscRegGain, kModWholeRegister, value);
}

int FpgaDvbATSCCoreInit(CModulatorInterface* iface, uint16_t gain) {
    constexpr uint32_t kGainCompensation = 3u << 18; // bits 19-18
    // Stops at the first failing step; the steps before it remain in effect.
    return FpgaDvbATSCCoreEnable(iface, 1) && FpgaDvbATSCCoreSetRIF(iface, 0, 0) &&
                   SetField(iface, kAtscRegControl, kGainCompensation, kGainCompensation) &&
                   FpgaDvbATSCCoreSetGain(iface, gain)
               ? 1
               : 0;
}

int FpgaDvbATSCCoreGetTsStatus(CModulatorInterface* iface, std::array<uint8_t, kAtscStatusFlags>& flags) {
    // Cleared first, so a failed read reports all flags as 0. A status of 0x5 gives 1, 0, 1, 0.
    flags.fill(0);
    uint32_t ts = 0;
    if (ModReadReg(iface, kAtscRegTsStatus, &ts) == 0)
        return 0;
    for (size_t i = 0; i < flags.size(); i++)
        flags[i] = static_cast<uint8_t>((ts >> i) & 1);
    return 1;
}

int FpgaDvbATSCCoreGetRfBitrate(CModulatorInterface* iface, uint32_t* bitrate) {
    *bitrate = 0;
    uint32_t value = 0;
    if (ModReadReg(iface, kAtscRegBitrate, &value) == 0)
        return 0;
    *bitrate = value;
    return 1;
}
