#include "modulator/FpgaDvbS2Core.h"

#include "modulator/ModHal.h"

#include <span>

namespace {

constexpr SDvbS2RateEntry kNo{false, 0};

constexpr SDvbS2RateEntry Is(uint8_t code) {
    return {true, code};
}

} // namespace

// Rate index: 0 1/4, 1 1/3, 2 2/5, 3 1/2, 4 3/5, 5 2/3, 6 3/4, 7 4/5, 8 5/6, 9 7/8, 10 8/9, 11 9/10.
const DvbS2RateTable sModCodTable = {{
    {{Is(1), Is(2), Is(3), Is(4), Is(5), Is(6), Is(7), Is(8), Is(9), kNo, Is(10), Is(11)}}, // QPSK
    {{kNo, kNo, kNo, kNo, Is(12), Is(13), Is(14), kNo, Is(15), kNo, Is(16), Is(17)}},       // 8PSK
    {{kNo, kNo, kNo, kNo, kNo, Is(18), Is(19), Is(20), Is(21), kNo, Is(22), Is(23)}},       // 16APSK
    {{kNo, kNo, kNo, kNo, kNo, kNo, Is(24), Is(25), Is(26), kNo, Is(27), Is(28)}},          // 32APSK
    {{kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},                         // 16-QAM
}};

const DvbS2RateTable sCodRateConvertTable = {{
    {{kNo, kNo, kNo, Is(0), kNo, Is(1), Is(2), kNo, Is(3), Is(4), kNo, kNo}}, // QPSK
    {{kNo, kNo, kNo, kNo, kNo, Is(8), kNo, kNo, Is(10), kNo, Is(11), kNo}},   // 8PSK
    {{kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},           // 16APSK
    {{kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo, kNo}},           // 32APSK
    {{kNo, kNo, kNo, kNo, kNo, kNo, Is(12), kNo, kNo, Is(13), kNo, kNo}},     // 16-QAM
}};

namespace {

constexpr uint32_t kStandardMask = 0x3u << 4;
constexpr uint32_t kRollOffMask = 0x3u << 6;

std::optional<uint8_t> Lookup(const DvbS2RateTable& table, uint8_t constellation, uint8_t rateIndex) {
    if (constellation >= kDvbS2Constellations || rateIndex >= kDvbS2CodeRates)
        return std::nullopt;
    const SDvbS2RateEntry& entry = table[constellation][rateIndex];
    if (!entry.bPresent)
        return std::nullopt;
    return entry.nCode;
}

int SetFields(CModulatorInterface* iface, std::span<const SModRegField> fields) {
    return ModCoreSetFields(iface, kDvbS2RegControl, fields);
}

int SetField(CModulatorInterface* iface, uint16_t address, uint32_t mask, uint32_t value) {
    return ModCoreSetField(iface, kDvbS2RegControl, address, mask, value);
}

} // namespace

std::optional<uint8_t> DvbS2ModCod(uint8_t constellation, uint8_t rateIndex) {
    return Lookup(sModCodTable, constellation, rateIndex);
}

std::optional<uint8_t> DvbS2DvbSCode(uint8_t constellation, uint8_t rateIndex) {
    return Lookup(sCodRateConvertTable, constellation, rateIndex);
}

bool DvbS2Carries(uint8_t standard, uint8_t constellation, uint8_t rateIndex) {
    switch (standard) {
    case kDvbS2StandardDvbS:
    case kDvbS2StandardDsng:
        return DvbS2DvbSCode(constellation, rateIndex).has_value();
    case kDvbS2StandardDvbS2:
        return DvbS2ModCod(constellation, rateIndex).has_value();
    default:
        return false;
    }
}

uint32_t DvbS2SymbolRateWord(uint32_t clock, uint32_t rate) {
    return ModScaledWord(0x80000000u, clock, rate);
}

// Computes percent × 2^15 / 100 without a division: 1374389535 is 2^37 / 100 rounded up, and the
// shift removes 22 of the 37 bits. 100 gives 32768, 50 gives 16384, and 1 gives 327 because
// fractions are cut off. The product needs 64 bits from percent 4 upwards. Even 65535 gives a
// result below the 25-bit mask.
uint32_t DvbS2GainWord(uint16_t percent) {
    return static_cast<uint32_t>((uint64_t{percent} * 1374389535u) >> 22) & 0x1FFFFFF;
}

int FpgaDvbS2CoreReset(CModulatorInterface* iface, int on) {
    // The bracket's own read and write are not checked: the next field write reports a dead interface.
    ModUpdateReg(iface, kDvbS2RegControl, kModCoreResetBit, on != 0 ? kModCoreResetBit : 0);
    return 1;
}

int FpgaDvbS2CoreEnable(CModulatorInterface* iface, int on) {
    return SetField(iface, kDvbS2RegControl, kModCoreEnableBit, on != 0 ? kModCoreEnableBit : 0);
}

// Only the low two bits of standard are kept, so 4 would be written as 0.
int FpgaDvbS2CoreSetStand(CModulatorInterface* iface, uint8_t standard) {
    return SetField(iface, kDvbS2RegControl, kStandardMask, (uint32_t{standard} << 4) & kStandardMask);
}

// On a failed read *standard is left as it was; callers must test the result before using it.
int FpgaDvbS2CoreGetStand(CModulatorInterface* iface, uint8_t* standard) {
    uint32_t word = 0;
    if (ModReadReg(iface, kDvbS2RegControl, &word) == 0)
        return 0;
    *standard = static_cast<uint8_t>((word & kStandardMask) >> 4);
    return 1;
}

int FpgaDvbS2CoreSetSymbolRate(CModulatorInterface* iface, uint32_t clock, uint32_t rate) {
    // The word is rate × 2^31 / clock: from twice the clock on it no longer fits 32 bits.
    if (uint64_t{rate} >= 2 * uint64_t{clock})
        return 0;
    return SetField(iface, kDvbS2RegSymbolRate, kModWholeRegister, DvbS2SymbolRateWord(clock, rate));
}

int FpgaDvbS2SetDvbSFecCodeRate(CModulatorInterface* iface, uint8_t rateIndex, uint8_t constellation) {
    const std::optional<uint8_t> code = DvbS2DvbSCode(constellation, rateIndex);
    if (!code)
        return 0;
    return SetField(iface, kDvbS2RegDvbSCode, kModWholeRegister, *code);
}

int FpgaDvbS2CoreSetTestFeatures(CModulatorInterface* iface, uint8_t features, uint8_t a, uint8_t b,
                                 uint8_t c) {
    uint8_t standard = 0;
    if (FpgaDvbS2CoreGetStand(iface, &standard) == 0)
        return 0;
    if (standard == kDvbS2StandardDvbS2) {
        const std::array<SModRegField, 3> fields = {{
            {kDvbS2RegSpectrum, 1u << 4, ModBit(features, 4)},
            {kDvbS2RegFrame, 0x3u << 2, ModBit(a, 2) | ModBit(c, 3)},
            {kDvbS2RegS2Mode, 1u << 3, ModBit(b, 3)},
        }};
        return SetFields(iface, fields);
    }
    // Outside DVB-S2, a and c are ignored, and b moves from bit 3 of the S2 mode register to bit 4
    // of the code register.
    const std::array<SModRegField, 2> fields = {{
        {kDvbS2RegSpectrum, 1u << 4, ModBit(features, 4)},
        {kDvbS2RegDvbSCode, 1u << 4, ModBit(b, 4)},
    }};
    return SetFields(iface, fields);
}

int FpgaDvbS2CoreSetTS(CModulatorInterface* iface, uint8_t tsInput, uint8_t npd, uint8_t flag) {
    uint8_t standard = 0;
    if (FpgaDvbS2CoreGetStand(iface, &standard) == 0)
        return 0;
    if (standard == kDvbS2StandardDvbS2) {
        const std::array<SModRegField, 2> fields = {{
            {kDvbS2RegS2Mode, 0x3u << 4, ModBit(tsInput, 4) | ModBit(flag, 5)},
            {kDvbS2RegMatype1, 1u << 2, ModBit(npd, 2)},
        }};
        return SetFields(iface, fields);
    }
    // Only flag has a counterpart outside DVB-S2; tsInput and npd have no effect here.
    return SetField(iface, kDvbS2RegDvbSCode, 1u << 5, ModBit(flag, 5));
}

// Reading has a side effect: latched bits are cleared, so a second call shows only what was set
// since. The flags are filled before that write, so they are already valid if the write alone
// fails.
int FpgaDvbS2CoreGetStatus(CModulatorInterface* iface, std::array<uint8_t, kDvbS2StatusFlags>& flags) {
    flags.fill(0);
    uint8_t standard = 0;
    if (FpgaDvbS2CoreGetStand(iface, &standard) == 0)
        return 0;
    const bool s2 = standard == kDvbS2StandardDvbS2;
    const uint16_t address = s2 ? kDvbS2RegS2Status : kDvbS2RegDvbSStatus;
    uint32_t word = 0;
    if (ModReadReg(iface, address, &word) == 0)
        return 0;
    flags[0] = static_cast<uint8_t>(word & 1);
    // Flags 1 to 3 take bits 3, 2 and 1, in reverse order. A word of 0x9 gives 1, 1, 0, 0; DVB-S2
    // then writes back 0, the other standards 0x8.
    flags[1] = static_cast<uint8_t>((word >> 3) & 1);
    flags[2] = static_cast<uint8_t>((word >> 2) & 1);
    flags[3] = static_cast<uint8_t>((word >> 1) & 1);
    // The latched bits are cleared by writing the word back without them.
    const uint32_t clear = s2 ? 0x9u : 0x1u;
    return ModWriteReg(iface, address, word & ~clear);
}

// The frame register bit is inverted: 1 switches scrambling off. The value is written in both
// cases.
int FpgaDvbS2CoreSetScram(CModulatorInterface* iface, uint8_t on, uint32_t value) {
    const std::array<SModRegField, 2> fields = {{
        {kDvbS2RegFrame, 1u, ModBit(on == 0 ? 1u : 0u, 0)},
        {kDvbS2RegScramble, kModWholeRegister, value},
    }};
    return SetFields(iface, fields);
}

int FpgaDvbS2DummyFrameInsEn(CModulatorInterface* iface, uint8_t on) {
    return SetField(iface, kDvbS2RegFrame, 1u << 1, ModBit(on, 1));
}

int FpgaDvbS2CoreSetSpectralInv(CModulatorInterface* iface, uint8_t on) {
    return SetField(iface, kDvbS2RegSpectrum, 1u, ModBit(on, 0));
}

int FpgaDvbS2CoreSetRIF(CModulatorInterface* iface, int a, int b, int c, int d) {
    const uint32_t value = ModBit(static_cast<uint32_t>(a), 2) | ModBit(static_cast<uint32_t>(b), 3) |
                           ModBit(static_cast<uint32_t>(c), 5) | ModBit(static_cast<uint32_t>(d), 6);
    // The mask skips bit 4, set by FpgaDvbS2CoreSetTestFeatures, and bit 0, the spectral
    // inversion.
    return SetField(iface, kDvbS2RegSpectrum, 0x6Cu, value); // routing bits 6-5 and 3-2
}

int FpgaDvbS2CoreSetBB2IF(CModulatorInterface* iface, uint32_t clock, int32_t shift) {
    return SetField(iface, kDvbS2RegNco, kModWholeRegister, ModNcoWord(clock, shift));
}

int FpgaDvbS2CoreSetModCodType(CModulatorInterface* iface, uint8_t mode, uint8_t shortFrame, uint8_t pilots,
                               uint8_t constellation, uint8_t rateIndex) {
    const std::optional<uint8_t> modcod = DvbS2ModCod(constellation, rateIndex);
    if (!modcod)
        return 0;
    const std::array<SModRegField, 3> fields = {{
        {kDvbS2RegS2Mode, 1u, ModBit(mode, 0)},
        {kDvbS2RegPlType, kModWholeRegister, ModBit(pilots, 0) | ModBit(shortFrame, 1)},
        {kDvbS2RegModCod, kModWholeRegister, *modcod},
    }};
    return SetFields(iface, fields);
}

// The S2 mode register is shared: bit 0 belongs to FpgaDvbS2CoreSetModCodType, bits 2-1 to this
// function, bit 3 to the test features and bits 5-4 to FpgaDvbS2CoreSetTS. The narrow masks keep
// them independent.
int FpgaDvbS2CoreSetISSY(CModulatorInterface* iface, uint8_t issy, uint8_t option, uint8_t issyi) {
    const std::array<SModRegField, 2> fields = {{
        {kDvbS2RegS2Mode, 0x3u << 1, ModBit(issy, 1) | ModBit(option, 2)},
        {kDvbS2RegMatype1, 1u << 3, ModBit(issyi, 3)},
    }};
    return SetFields(iface, fields);
}

// Writes the roll-off twice, to the MATYPE field that signals it in the stream and to the control
// register, so that the two agree. Code 2 becomes 2 in the first and 0x80 in the second.
int FpgaDvbS2CoreSetFltMode(CModulatorInterface* iface, uint8_t code) {
    const std::array<SModRegField, 2> fields = {{
        {kDvbS2RegMatype1, 0x3u, code & 0x3u},
        {kDvbS2RegControl, kRollOffMask, (uint32_t{code} << 6) & kRollOffMask},
    }};
    return SetFields(iface, fields);
}

int FpgaDvbS2CoreCCMEn(CModulatorInterface* iface, uint8_t on) {
    return SetField(iface, kDvbS2RegMatype1, 1u << 4, ModBit(on, 4));
}

// Bit 5 takes sis and bits 7-6 take tsgs: sis 1 with tsgs 2 gives 0xA0. Bits 4-0 of the same
// register hold CCM, ISSYI, NPD and roll-off and are left alone.
int FpgaDvbS2SetInputMode(CModulatorInterface* iface, uint8_t sis, uint8_t isi, uint8_t tsgs) {
    const std::array<SModRegField, 2> fields = {{
        {kDvbS2RegMatype1, 0xE0u, ModBit(sis, 5) | ((uint32_t{tsgs} & 0x3u) << 6)},
        {kDvbS2RegMatype2, 0xFFu, isi},
    }};
    return SetFields(iface, fields);
}

int FpgaDvbS2SetGain(CModulatorInterface* iface, uint16_t percent) {
    return SetField(iface, kDvbS2RegGain, 0x1FFFFFFu, DvbS2GainWord(percent));
}

// Leaves the standard unset, so it must be chosen separately. Full gain is the word 0x8000.
int FpgaDvbS2CoreInit(CModulatorInterface* iface) {
    constexpr uint16_t kFullGain = 100;
    return FpgaDvbS2CoreSetRIF(iface, 0, 0, 0, 0) && FpgaDvbS2CoreEnable(iface, 1) &&
                   FpgaDvbS2SetGain(iface, kFullGain)
               ? 1
               : 0;
}

// If the standard cannot be read, *bitrate is not touched.
int FpgaDvbS2CoreGetRfBitrate(CModulatorInterface* iface, uint32_t* bitrate) {
    uint8_t standard = 0;
    if (FpgaDvbS2CoreGetStand(iface, &standard) == 0)
        return 0;
    return ModReadReg(iface, standard == kDvbS2StandardDvbS2 ? kDvbS2RegS2Bitrate : kDvbS2RegDvbSBitrate,
                      bitrate);
}
