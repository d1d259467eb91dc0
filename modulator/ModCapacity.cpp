#include "modulator/ModCapacity.h"

#include <array>

namespace {

struct Ratio {
    uint64_t num;
    uint64_t den;
};

// Rounds num/den to the nearest integer; every product below stays far inside 64 bits.
uint64_t RoundDiv(uint64_t num, uint64_t den) {
    return (2 * num + den) / (2 * den);
}

// A code and the number it stands for.
template <typename Code> struct CodeValue {
    Code code;
    uint64_t value;
};

template <typename Code, size_t N>
std::optional<uint64_t> Lookup(const std::array<CodeValue<Code>, N>& table, Code code) {
    for (const CodeValue<Code>& entry : table)
        if (entry.code == code)
            return entry.value;
    return std::nullopt;
}

// Bits per symbol of the QAM constellations.
constexpr std::array<CodeValue<src_modulation>, 5> kQamBits = {
    {{QAM_16, 4}, {QAM_32, 5}, {QAM_64, 6}, {QAM_128, 7}, {QAM_256, 8}}};
// Bits per carrier of the terrestrial constellations.
constexpr std::array<CodeValue<src_modulation>, 3> kTerrestrialBits = {{{QPSK, 2}, {QAM_16, 4}, {QAM_64, 6}}};
// Channel width in MHz.
constexpr std::array<CodeValue<src_bandwidth>, 4> kMegahertz = {
    {{BANDWIDTH_8_MHZ, 8}, {BANDWIDTH_7_MHZ, 7}, {BANDWIDTH_6_MHZ, 6}, {BANDWIDTH_5_MHZ, 5}}};
// Guard interval as 1/divisor of the useful symbol.
constexpr std::array<CodeValue<src_guard_interval>, 4> kGuardDivisors = {
    {{GUARD_INTERVAL_1_32, 32}, {GUARD_INTERVAL_1_16, 16}, {GUARD_INTERVAL_1_8, 8}, {GUARD_INTERVAL_1_4, 4}}};

std::optional<Ratio> ConvolutionalRate(src_code_rate codeRate) {
    switch (codeRate) {
    case FEC_1_2:
        return Ratio{1, 2};
    case FEC_2_3:
        return Ratio{2, 3};
    case FEC_3_4:
        return Ratio{3, 4};
    case FEC_5_6:
        return Ratio{5, 6};
    case FEC_7_8:
        return Ratio{7, 8};
    default:
        return std::nullopt;
    }
}

// DVB-S2 BCH information bits K_bch per code rate, normal and short FECFRAME (0: not defined).
struct S2Code {
    src_code_rate rate;
    uint32_t kNormal;
    uint32_t kShort;
};
constexpr std::array<S2Code, 11> kS2Codes{{
    {FEC_1_4, 16008, 3072},
    {FEC_1_3, 21408, 5232},
    {FEC_2_5, 25728, 6312},
    {FEC_1_2, 32208, 7032},
    {FEC_3_5, 38688, 9552},
    {FEC_2_3, 43040, 10632},
    {FEC_3_4, 48408, 11712},
    {FEC_4_5, 51648, 12432},
    {FEC_5_6, 53840, 13152},
    {FEC_8_9, 57472, 14232},
    {FEC_9_10, 58192, 0},
}};

// Whether the DVB-S2 MODCOD table holds this constellation with this code rate.
bool S2ModcodDefined(src_modulation modulation, src_code_rate rate) {
    switch (modulation) {
    case QPSK:
        return true;
    case PSK_8:
        return rate == FEC_3_5 || rate == FEC_2_3 || rate == FEC_3_4 || rate == FEC_5_6 || rate == FEC_8_9 ||
               rate == FEC_9_10;
    case APSK_16:
        return rate == FEC_2_3 || rate == FEC_3_4 || rate == FEC_4_5 || rate == FEC_5_6 || rate == FEC_8_9 ||
               rate == FEC_9_10;
    case APSK_32:
        return rate == FEC_3_4 || rate == FEC_4_5 || rate == FEC_5_6 || rate == FEC_8_9 || rate == FEC_9_10;
    default:
        return false;
    }
}

std::optional<uint64_t> DvbS2Capacity(uint32_t symbolRate, src_modulation modulation, src_code_rate rate,
                                      bool shortFrames, bool pilots) {
    if (!S2ModcodDefined(modulation, rate)) {
        return std::nullopt;
    }
    uint64_t kBch = 0;
    for (const S2Code& code : kS2Codes) {
        if (code.rate == rate) {
            kBch = shortFrames ? code.kShort : code.kNormal;
        }
    }
    if (kBch == 0) {
        return std::nullopt;
    }
    const uint64_t bitsPerSymbol = modulation == QPSK      ? 2
                                   : modulation == PSK_8   ? 3
                                   : modulation == APSK_16 ? 4
                                                           : 5;
    const uint64_t frameBits = shortFrames ? 16200 : 64800;
    // The XFECFRAME in slots of 90 symbols, behind a PLHEADER of one slot; a pilot block of 36 symbols
    // follows every 16 slots except at the frame's end.
    const uint64_t slots = frameBits / bitsPerSymbol / 90;
    const uint64_t symbols = 90 * (slots + 1) + (pilots ? 36 * ((slots - 1) / 16) : 0);
    // The data field is K_bch less the 80-bit BB header. In normal mode each packet's sync byte is
    // replaced by the CRC-8 of the packet before it, so a 188-byte packet takes 188 bytes of the data
    // field and the field's bits count one for one as transport-stream bits.
    return RoundDiv(static_cast<uint64_t>(symbolRate) * (kBch - 80), symbols);
}

} // namespace

std::optional<uint64_t> DvbTCapacity(src_bandwidth bandwidth, src_transmit_mode mode,
                                     src_modulation modulation, src_code_rate codeRate,
                                     src_guard_interval guard) {
    // The elementary period is 7/(8 x width) us.
    const std::optional<uint64_t> megahertz = Lookup(kMegahertz, bandwidth);
    const std::optional<uint64_t> bits = Lookup(kTerrestrialBits, modulation);
    const std::optional<uint64_t> divisor = Lookup(kGuardDivisors, guard);
    if (!megahertz || !bits || !divisor ||
        (mode != TRANSMISSION_MODE_2K && mode != TRANSMISSION_MODE_4K && mode != TRANSMISSION_MODE_8K)) {
        return std::nullopt;
    }
    const std::optional<Ratio> rate = ConvolutionalRate(codeRate);
    if (!rate) {
        return std::nullopt;
    }
    // Per 2K-equivalent symbol: 1512 data carriers over a useful part of 2048 elementary periods plus the
    // guard; 4K and 8K scale carriers and duration alike. Then the code rate and the 188/204 of RS.
    // rate = 1512 x bits x CR x 188/204 x (8e6 x MHz / 7) / (2048 x (1 + 1/divisor))
    const uint64_t num =
        static_cast<uint64_t>(1512) * *bits * rate->num * 188 * 8000000 * *megahertz * *divisor;
    const uint64_t den = static_cast<uint64_t>(rate->den) * 204 * 7 * 2048 * (*divisor + 1);
    return RoundDiv(num, den);
}

std::optional<uint64_t> DvbCCapacity(uint32_t symbolRate, src_modulation modulation) {
    const std::optional<uint64_t> bits = Lookup(kQamBits, modulation);
    if (!bits || symbolRate == 0) {
        return std::nullopt;
    }
    return RoundDiv(static_cast<uint64_t>(symbolRate) * *bits * 188, 204);
}

std::optional<uint64_t> AnnexBCapacity(src_modulation modulation) {
    static constexpr std::array<CodeValue<src_modulation>, 2> kAnnexB = {
        {{QAM_64, 26970350}, {QAM_256, 38810700}}};
    return Lookup(kAnnexB, modulation);
}

std::optional<uint64_t> DvbSCapacity(uint32_t symbolRate, src_dvbs_mode mode, src_modulation modulation,
                                     src_code_rate codeRate, bool shortFrames, bool pilots) {
    if (symbolRate == 0) {
        return std::nullopt;
    }
    if (mode == DVBS_MODE_DVB_S2) {
        return DvbS2Capacity(symbolRate, modulation, codeRate, shortFrames, pilots);
    }
    uint64_t bits = 0;
    bool defined = false;
    if (mode == DVBS_MODE_DVB_S || mode == DVBS_MODE_DVB_DSNG) {
        if (modulation == QPSK) {
            bits = 2;
            defined = ConvolutionalRate(codeRate).has_value();
        } else if (mode == DVBS_MODE_DVB_DSNG && modulation == PSK_8) {
            bits = 3;
            defined = codeRate == FEC_2_3 || codeRate == FEC_5_6 || codeRate == FEC_8_9;
        } else if (mode == DVBS_MODE_DVB_DSNG && modulation == QAM_16) {
            bits = 4;
            defined = codeRate == FEC_3_4 || codeRate == FEC_7_8;
        }
    }
    if (!defined) {
        return std::nullopt;
    }
    Ratio rate{8, 9};
    if (codeRate != FEC_8_9) {
        rate = *ConvolutionalRate(codeRate);
    }
    return RoundDiv(static_cast<uint64_t>(symbolRate) * bits * rate.num * 188, rate.den * 204);
}

uint64_t AtscCapacity() {
    return 19392658;
}
