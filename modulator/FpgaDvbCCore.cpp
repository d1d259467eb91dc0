/*
 * Drives the cable core through masked register updates, most of them made by SetField with the
 * control register supplied for the reset hold. NCO word, gain and bitrate exist once per channel,
 * and their functions check the channel number before working out an address. The other settings
 * apply to the whole core.
 */
#include "modulator/FpgaDvbCCore.h"

#include "modulator/ModHal.h"

namespace {

int SetField(CModulatorInterface* iface, uint16_t address, uint32_t mask, uint32_t value) {
    return ModCoreSetField(iface, kDvbCRegControl, address, mask, value);
}

bool ValidChannel(int channel) {
    return channel >= 0 && channel < kDvbCChannels;
}

// Channel registers lie four bytes apart: the gain of channel 2 is at 0x134 + 8 = 0x13C.
uint16_t ChannelRegister(uint16_t first, int channel) {
    return static_cast<uint16_t>(first + 4 * channel);
}

} // namespace

int FpgaDvbCCoreReset(CModulatorInterface* iface, int on) {
    return ModUpdateReg(iface, kDvbCRegControl, kModCoreResetBit, on != 0 ? kModCoreResetBit : 0);
}

int FpgaDvbCCoreEnable(CModulatorInterface* iface, int on) {
    return ModUpdateReg(iface, kDvbCRegControl, kModCoreEnableBit, on != 0 ? kModCoreEnableBit : 0);
}

// Expects a code from 0 to 3. The field is two bits wide, and the shifted value of 4 would reach
// bit 18, where gain compensation begins.
int FpgaDvbCCoreSetFltMode(CModulatorInterface* iface, uint8_t code) {
    return SetField(iface, kDvbCRegControl, 0x3u << 16, static_cast<uint32_t>(code) << 16); // roll-off
}

int FpgaDvbCCoreSetGainCmp(CModulatorInterface* iface, uint8_t code) {
    return SetField(iface, kDvbCRegControl, 0x3u << 18,
                    static_cast<uint32_t>(code) << 18); // gain compensation
}

int FpgaDvbCCoreSetSymbolRate(CModulatorInterface* iface, uint32_t clock, uint32_t rate) {
    // A rate equal to the clock is still accepted.
    if (rate > clock)
        return 0;
    return SetField(iface, kDvbCRegSymbolRate, kModWholeRegister, ModSymbolRateWord(clock, rate));
}

int FpgaDvbCCoreSetSpectralInv(CModulatorInterface* iface, int on) {
    return SetField(iface, kDvbCRegSpectrum, 0x1, ModBit(static_cast<uint32_t>(on), 0));
}

int FpgaDvbCCoreSetRIF(CModulatorInterface* iface, int a, int b) {
    const uint32_t value = ModBit(static_cast<uint32_t>(a), 2) | ModBit(static_cast<uint32_t>(b), 3);
    return SetField(iface, kDvbCRegSpectrum, 0x3u << 2, value); // routing bits 3-2
}

int FpgaDvbCCoreSetBB2IF(CModulatorInterface* iface, uint32_t clock, int32_t shift, int channel) {
    // Must come before the address calculation: channel 4 would yield 0x124, beyond the four NCO
    // registers.
    if (!ValidChannel(channel))
        return 0;
    return SetField(iface, ChannelRegister(kDvbCRegNco, channel), kModWholeRegister,
                    ModNcoWord(clock, shift));
}

int FpgaDvbCCoreSetGain(CModulatorInterface* iface, uint16_t value, int channel) {
    if (!ValidChannel(channel))
        return 0;
    return SetField(iface, ChannelRegister(kDvbCRegGain, channel), kModWholeRegister, value);
}

int FpgaDvbCCoreInit(CModulatorInterface* iface) {
    constexpr uint8_t kGainCompensation = 3;
    constexpr uint16_t kGainChannel0 = 80;
    // Each step runs only if the one before it succeeded. The gains of channels 1 to 3 are written
    // as 0 explicitly, so they do not depend on what the registers held before.
    return FpgaDvbCCoreEnable(iface, 1) && FpgaDvbCCoreSetRIF(iface, 0, 0) &&
                   FpgaDvbCCoreSetGainCmp(iface, kGainCompensation) &&
                   FpgaDvbCCoreSetGain(iface, kGainChannel0, 0) && FpgaDvbCCoreSetGain(iface, 0, 1) &&
                   FpgaDvbCCoreSetGain(iface, 0, 2) && FpgaDvbCCoreSetGain(iface, 0, 3)
               ? 1
               : 0;
}

int FpgaDvbCCoreEnableAnnexB(CModulatorInterface* iface, int on) {
    return SetField(iface, kDvbCRegAnnexB, kModWholeRegister, ModBit(static_cast<uint32_t>(on), 0));
}

int FpgaDvbCCoreSetQamMode(CModulatorInterface* iface, uint8_t code) {
    return SetField(iface, kDvbCRegConstellation, kModWholeRegister, code);
}

int FpgaDvbCCoreSetIntLeavMode(CModulatorInterface* iface, uint8_t code) {
    return SetField(iface, kDvbCRegInterleaver, kModWholeRegister, code);
}

int FpgaDvbCCoreGetTsStatus(CModulatorInterface* iface, std::array<uint8_t, kDvbCStatusFlags>& flags) {
    // Zeroes the flags before reading, so stale values never survive a failed read. Flag i is bit
    // i: a status of 0x81 sets flags 0 and 7.
    flags.fill(0);
    uint32_t ts = 0;
    if (ModReadReg(iface, kDvbCRegTsStatus, &ts) == 0)
        return 0;
    for (size_t i = 0; i < flags.size(); i++)
        flags[i] = static_cast<uint8_t>((ts >> i) & 1);
    return 1;
}

// With an invalid channel, *bitrate keeps the caller's value, unlike the ATSC getter, which writes
// 0 first.
int FpgaDvbCCoreGetRfBitrate(CModulatorInterface* iface, uint32_t* bitrate, int channel) {
    if (!ValidChannel(channel))
        return 0;
    return ModReadReg(iface, ChannelRegister(kDvbCRegBitrate, channel), bitrate);
}
