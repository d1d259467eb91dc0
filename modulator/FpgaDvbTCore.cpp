/*
 * Turns DVB-T/H settings into register fields of the modulator core and reads status, bitrate and
 * identity back. Nothing is kept here between calls: the state is in the registers behind iface. A
 * single-field setter shifts its core code into place and hands it with a mask to SetField, while
 * FpgaDvbTCoreSetDvbH sends a batch of fields at once. Several registers are shared between
 * setters, so each mask has to stay within the bits its own setter controls.
 */
#include "modulator/FpgaDvbTCore.h"

#include "modulator/ModHal.h"

#include <utility>

namespace {

// Binds the core's reset register to the shared helper, so a setter gives only the address, the
// mask and the value already shifted into place.
int SetField(CModulatorInterface* iface, uint16_t address, uint32_t mask, uint32_t value) {
    return ModCoreSetField(iface, kDvbTRegReset, address, mask, value);
}

// Option 1's encoding of the bandwidth core codes 0 to 6 in bits 30-28 of 0x84.
constexpr std::array<uint32_t, 7> kBandwidthOption1 = {4, 5, 3, 2, 6, 1, 0};
// Stands in for codes of 7 and above, which have no table entry; it equals the entry of code 1.
constexpr uint32_t kBandwidthOption1Other = 5;

} // namespace

// Bypasses SetField because the bit changed here is the very one SetField works with.
int FpgaDvbTCoreReset(CModulatorInterface* iface, int on) {
    return ModUpdateReg(iface, kDvbTRegReset, kModCoreResetBit, on != 0 ? kModCoreResetBit : 0);
}

int FpgaDvbTCoreSetQamMode(CModulatorInterface* iface, uint8_t code) {
    return SetField(iface, kDvbTRegConstellation, kModWholeRegister, code);
}

int FpgaDvbTCoreSetTransmitMode(CModulatorInterface* iface, uint8_t code) {
    return SetField(iface, kDvbTRegMode, 0x3, code); // bits 1-0
}

int FpgaDvbTCoreSetGuardInt(CModulatorInterface* iface, uint8_t code) {
    return SetField(iface, kDvbTRegMode, 0x3u << 4, static_cast<uint32_t>(code) << 4); // bits 5-4
}

int FpgaDvbTCoreSetBandWidth(CModulatorInterface* iface, uint8_t code, int option) {
    // Both encodings' bits are cleared: bits 9-8 (option 0) and 31-28 (option 1).
    constexpr uint32_t mask = 0x3u << 8 | 0xFu << 28;
    // Code 2 gives 3 << 28 = 0x30000000 with option 1 and 2 << 8 = 0x200 with any other option.
    // The second form keeps two bits of the code, so code 6 also gives 0x200.
    uint32_t value = 0;
    if (option == 1)
        value = (code < kBandwidthOption1.size() ? kBandwidthOption1[code] : kBandwidthOption1Other) << 28;
    else
        value = (code & 0x3u) << 8;
    return SetField(iface, kDvbTRegMode, mask, value);
}

int FpgaDvbTCoreSetHierarchAlpha(CModulatorInterface* iface, uint8_t code) {
    return SetField(iface, kDvbTRegHierarchy, 0x3, code); // bits 1-0
}

int FpgaDvbTCoreSetCodeRate(CModulatorInterface* iface, uint8_t code, int hp) {
    return SetField(iface, hp != 0 ? kDvbTRegCodeRateHP : kDvbTRegCodeRateLP, 0x7, code); // bits 2-0
}

int FpgaDvbTCoreSetSpectralInv(CModulatorInterface* iface, int on) {
    return SetField(iface, kDvbTRegSpectrum, 0x1, ModBit(static_cast<uint32_t>(on), 0));
}

int FpgaDvbTCoreSetRIF(CModulatorInterface* iface, int a, int b, int c, int d) {
    const uint32_t value = ModBit(static_cast<uint32_t>(a), 1) | ModBit(static_cast<uint32_t>(b), 2) |
                           ModBit(static_cast<uint32_t>(c), 3) | ModBit(static_cast<uint32_t>(d), 4);
    // The mask 0x1E leaves out bit 0, the spectral inversion held in the same register.
    return SetField(iface, kDvbTRegSpectrum, 0xFu << 1, value);
}

int FpgaDvbTCoreSetDvbH(CModulatorInterface* iface, int ext, int inDepth, int tsHp, int mpeHp, int tsLp,
                        int mpeLp, uint16_t cellId) {
    const auto bit = [](int v, unsigned n) { return ModBit(static_cast<uint32_t>(v), n); };
    // The masks protect the neighbours: bits 2-0 of both code-rate registers and the hierarchy
    // bits keep their values.
    const std::array<SModRegField, 5> fields = {{
        {kDvbTRegMode, 1u << 7, bit(ext, 7)},                          // DVB-H signalling
        {kDvbTRegHierarchy, 1u << 2, bit(inDepth, 2)},                 // in-depth interleaver
        {kDvbTRegCodeRateHP, 0x3u << 4, bit(tsHp, 4) | bit(mpeHp, 5)}, // time slicing, MPE-FEC
        {kDvbTRegCodeRateLP, 0x3u << 4, bit(tsLp, 4) | bit(mpeLp, 5)}, // time slicing, MPE-FEC
        {kDvbTRegCellId, kModWholeRegister, cellId},                   // cell identifier
    }};
    return ModCoreSetFields(iface, kDvbTRegReset, fields);
}

int FpgaDvbTCoreSetBB2IF(CModulatorInterface* iface, uint32_t clock, int32_t shift) {
    return SetField(iface, kDvbTRegNco, kModWholeRegister, ModNcoWord(clock, shift));
}

int FpgaDvbTCoreInit(CModulatorInterface* iface) {
    return FpgaDvbTCoreSetRIF(iface, 0, 0, 0, 0);
}

int FpgaDvbTCoreGetTsStatus(CModulatorInterface* iface, std::array<uint8_t, kDvbTStatusFlags>& flags) {
    flags.fill(0);
    uint32_t ts = 0;
    uint32_t core = 0;
    // A failed first read skips the second. Either failure returns with all flags 0 and without
    // the clearing write below.
    if (ModReadReg(iface, kDvbTRegTsStatus, &ts) == 0 || ModReadReg(iface, kDvbTRegReset, &core) == 0)
        return 0;
    for (size_t i = 0; i < 8; i++)
        flags[i] = static_cast<uint8_t>((ts >> i) & 1);
    // Flag number and its bit in the reset register (bit 1 is the underflow).
    constexpr std::array<std::pair<size_t, unsigned>, 6> coreFlags = {
        {{8, 1}, {9, 4}, {10, 2}, {11, 5}, {13, 3}, {14, 6}}};
    // With core = 0x12, bits 1 and 4 set flags 8 and 9, and 0x1E is written back. Bit 0 goes back
    // as it was read, so the clearing does not change the reset state.
    for (const auto& [flag, bit] : coreFlags)
        flags[flag] = static_cast<uint8_t>((core >> bit) & 1);
    // Writing 1 to bits 1-4 clears the latched flags, so each event is reported once.
    return ModWriteReg(iface, kDvbTRegReset, core | 0x1Eu);
}

int FpgaDvbTCoreGetRfBitrate(CModulatorInterface* iface, uint32_t* bitrate) {
    return ModReadReg(iface, kDvbTRegBitrate, bitrate);
}

// If the first word cannot be read, the second is not tried and id[1] keeps the caller's value.
int FpgaDvbTCoreGetCoreID(CModulatorInterface* iface, std::array<uint32_t, 2>& id) {
    // One 4-byte read per word: the mailbox would advance by 4 within a longer read.
    return ModReadReg(iface, kModRegCoreId0, &id[0]) != 0 && ModReadReg(iface, kModRegCoreId1, &id[1]) != 0
               ? 1
               : 0;
}
