// The modulator cores: DVB-T/H (two bandwidth layouts), DVB-C, ATSC and DVB-S/DSNG/S2.
// Each knows its register map (reset, configuration, read-only and reserved ranges) and the set of
// codes each configuration field takes.
#include "sim/SimFiles.h"
#include "sim/SimModulator.h"

#include <algorithm>
#include <array>

namespace {

std::string Hex4(uint32_t v) {
    return SimHex(v, 4);
}

std::string Hex8(uint32_t v) {
    return SimHex(v, 8);
}

// Both ends count as inside, so the register maps below give the last address of a range, as in
// 0x28 to 0x7F, and not the first one after it.
bool Within(uint32_t address, uint32_t first, uint32_t last) {
    return address >= first && address <= last;
}

// An empty string means the value is accepted, the convention of every check in these cores; any
// other string is the reason for the refusal. With allowed 0x7, the value 0x9 leaves 0x8 after
// masking and is refused.
std::string Bits(uint32_t address, uint32_t value, uint32_t allowed) {
    if ((value & ~allowed) == 0)
        return std::string();
    return Hex8(value) + " sets bits outside the fields of " + Hex4(address) + " (allowed " + Hex8(allowed) +
           ")";
}

// The bound is inclusive. Where a caller passes the whole register value instead of a masked
// field, this one comparison also refuses stray upper bits.
std::string Code(uint32_t address, const char* field, uint32_t code, uint32_t last) {
    if (code <= last)
        return std::string();
    return std::string(field) + " code " + std::to_string(code) + " at " + Hex4(address) + " is outside 0-" +
           std::to_string(last);
}

std::string Gain(uint32_t address, uint32_t value) {
    if (value <= 0xFFFF)
        return std::string();
    return "gain " + Hex8(value) + " at " + Hex4(address) + " is wider than 16 bits";
}

// The reset register of DVB-C and ATSC: bit 0 reset, bit 1 enable at any time; the other fields only
// while the core already is in reset, and not in the write that takes it out.
std::string ResetWithFields(uint32_t address, uint32_t old, uint32_t value, uint32_t fields,
                            uint32_t& result) {
    // Bits 0 and 1 are added to the allowed mask here, so callers pass only the mask of their
    // guarded fields.
    const std::string bits = Bits(address, value, fields | 0x3);
    if (!bits.empty())
        return bits;
    // The XOR keeps only the guarded bits that differ, so writing a field again with the value it
    // already has is accepted in any state, including while the core runs.
    if (((old ^ value) & fields) != 0) {
        // The old value decides, not the new one: a single write that sets bit 0 and changes a
        // field together is refused, because the core was not yet in reset when the write arrived.
        if ((old & 1) == 0)
            return "fields " + Hex8(fields) + " of " + Hex4(address) +
                   " change only while the core is held in reset (bit 0 already set)";
        if ((value & 1) == 0)
            return "fields " + Hex8(fields) + " of " + Hex4(address) +
                   " may not change in the write that clears the reset";
    }
    result = value;
    return std::string();
}

// A register that was never written reads as 0. The lookup uses find because the state is const
// and a read must not add an entry to the map.
uint32_t Reg(const SimModState& mod, uint32_t address) {
    const auto it = mod.regs.find(address);
    return it != mod.regs.end() ? it->second : 0;
}

// ---- Output bitrates ----
// What each core reports in its bitrate registers: the net transport-stream rate of the configuration
// its registers hold, worked out from the transmission standards. 0 where the registers hold no
// defined configuration. A board's rf_bitrate, when set, is reported instead.

// a * b / c rounded to the nearest integer; every product here stays inside 64 bits.
uint32_t Scaled(uint64_t a, uint64_t b, uint64_t c) {
    // Adding half the divisor before the integer division rounds to nearest: 7 * 1 / 2 becomes (7
    // + 1) / 2 = 4. A zero divisor gives 0 instead of a division fault. The quotient is cut to 32
    // bits, so it has to stay below 2^32.
    return c == 0 ? 0 : static_cast<uint32_t>((a * b + c / 2) / c);
}

struct SFraction {
    uint32_t num;
    uint32_t den;
};

// DVB-T: the useful part of an OFDM symbol lasts fft elementary periods of 7/(8 x MHz) us; the guard
// adds 1/divisor of it.
uint32_t DvbTRate(uint32_t megahertz, uint32_t mode, uint32_t constellation, uint32_t rate, uint32_t guard) {
    struct SMode {
        // Data carriers only, without the pilot and signalling carriers, since only these carry
        // payload.
        uint32_t carriers;
        uint32_t fft;
    };
    static constexpr std::array<SMode, 3> kModes{{{1512, 2048}, {6048, 8192}, {3024, 4096}}}; // 2K, 8K, 4K
    static constexpr std::array<SFraction, 5> kRates{{{1, 2}, {2, 3}, {3, 4}, {5, 6}, {7, 8}}};
    // Indexed by the guard interval code: 0 is 1/32, 1 is 1/16, 2 is 1/8 and 3 is 1/4.
    static constexpr std::array<uint32_t, 4> kGuardDivisor{32, 16, 8, 4};
    // Refuses codes outside the tables before they are used as indexes. A megahertz of 0 is how
    // the caller passes on a bandwidth code without a channel width.
    if (megahertz == 0 || mode >= kModes.size() || constellation > 2 || rate >= kRates.size() ||
        guard >= kGuardDivisor.size())
        return 0;
    // Constellation codes 0, 1 and 2 give 2, 4 and 6 bits per carrier, that is QPSK, 16-QAM and
    // 64-QAM.
    const uint64_t bits = 2 * (constellation + 1);
    // Only the numerators of the code rate and of the 188/204 Reed-Solomon ratio go in here. Their
    // denominators wait for the single division at the end, so the result is rounded just once.
    const uint64_t payload = kModes[mode].carriers * bits * kRates[rate].num * 188; // bits per symbol
    // Symbol length with guard, in elementary periods. For 8K with guard 1/32 it is 8192 * 33 / 32
    // = 8448; with 64-QAM, rate 2/3 and 8 MHz the function then returns about 24.13 Mbit/s.
    const uint64_t periods = uint64_t{kModes[mode].fft} * (kGuardDivisor[guard] + 1) / kGuardDivisor[guard];
    // periods is exact: every FFT size divides by every guard divisor.
    return Scaled(payload, 8000000ull * megahertz, uint64_t{kRates[rate].den} * 204 * 7 * periods);
}

// A symbol rate back from its word: word x clock / scale.
uint32_t SymbolRate(uint32_t word, uint64_t clock, uint64_t scale) {
    return Scaled(word, clock, scale);
}

// The Annex B switch is tested first because in that mode the rate follows from the constellation
// alone and the symbol-rate word plays no part. Otherwise the rate is symbols times bits per
// symbol times 188/204.
uint32_t DvbCRate(const SimModState& mod) {
    const uint32_t constellation = Reg(mod, 0x18C);
    if (Reg(mod, 0x188) != 0) {
        // Annex B carries 64-QAM (code 2) and 256-QAM (code 4) at fixed rates.
        return constellation == 2 ? 26970350 : constellation == 4 ? 38810700 : 0;
    }
    // Codes 0 to 4 stand for 4 to 8 bits per symbol, 16-QAM to 256-QAM, which is why the formula
    // below can use the code plus 4.
    if (constellation > 4)
        return 0;
    // The full-scale word 0xFFFFFFFF stands for 66 MHz. A word of 449019308 gives 6900000
    // symbols/s, and with constellation code 4 the result is 6900000 * 8 * 188 / 204 = 50870588
    // bit/s.
    const uint32_t symbols = SymbolRate(Reg(mod, 0x10C), 66000000, 0xFFFFFFFFu);
    return Scaled(symbols, uint64_t{constellation + 4} * 188, 204);
}

// Takes no register state, as nothing the core lets software configure enters the calculation. A
// segment of 832 symbols at 2 bits is 208 bytes long and delivers one 188-byte packet, hence
// 188/208 in the formula; the result is 19392658 bit/s.
uint32_t AtscRate() {
    // 8-VSB: 4.5 MHz x 684/286 symbols/s, 2 bits per symbol after the 2/3 trellis, 187 of 207 bytes
    // after Reed-Solomon, 312 of 313 segments carrying data, the sync byte restored per packet.
    return Scaled(4500000ull * 684 * 2 * 188, 312, 286ull * 208 * 313);
}

uint32_t DvbSRate(uint32_t symbols, uint32_t code) {
    // DVB-S/DSNG code: QPSK 0-4, 8PSK 8, 10, 11, 16-QAM 12, 13.
    struct SCode {
        uint32_t code;
        uint32_t bits;
        SFraction rate;
    };
    // The codes have gaps, so they are searched for and not used as an index. The set equals the
    // one CheckConfig of the DVB-S2 core accepts for register 0x10; a code added there without a
    // row here would report a rate of 0.
    static constexpr std::array<SCode, 10> kCodes{{{0, 2, {1, 2}},
                                                   {1, 2, {2, 3}},
                                                   {2, 2, {3, 4}},
                                                   {3, 2, {5, 6}},
                                                   {4, 2, {7, 8}},
                                                   {8, 3, {2, 3}},
                                                   {10, 3, {5, 6}},
                                                   {11, 3, {8, 9}},
                                                   {12, 4, {3, 4}},
                                                   {13, 4, {7, 8}}}};
    // For 27500000 symbols/s and code 2, QPSK 3/4, this gives 27500000 * 2 * 3 * 188 / (4 * 204) =
    // 38014706 bit/s.
    for (const SCode& c : kCodes)
        if (c.code == code)
            return Scaled(symbols, uint64_t{c.bits} * c.rate.num * 188, uint64_t{c.rate.den} * 204);
    return 0;
}

// The rate is the data field of one frame divided by the length of that frame in symbols, times
// the symbol rate. Undefined combinations return 0.
uint32_t DvbS2Rate(uint32_t symbols, uint32_t modcod, bool shortFrame, bool pilots) {
    // Per MODCOD 1-28: bits per symbol and the BCH payload of a normal and a short FECFRAME (0: none).
    struct SModCod {
        uint32_t bits;
        uint32_t normal;
        uint32_t shortFrame;
    };
    // Row 0 belongs to MODCOD 1, so the lookup subtracts 1. Rows with the same modulation must
    // keep the same bits value, since the slot count is derived from it.
    static constexpr std::array<SModCod, 28> kModCods{{
        {2, 16008, 3072},  {2, 21408, 5232},  {2, 25728, 6312},  {2, 32208, 7032},  {2, 38688, 9552},
        {2, 43040, 10632}, {2, 48408, 11712}, {2, 51648, 12432}, {2, 53840, 13152}, {2, 57472, 14232},
        {2, 58192, 0},     {3, 38688, 9552},  {3, 43040, 10632}, {3, 48408, 11712}, {3, 53840, 13152},
        {3, 57472, 14232}, {3, 58192, 0},     {4, 43040, 10632}, {4, 48408, 11712}, {4, 51648, 12432},
        {4, 53840, 13152}, {4, 57472, 14232}, {4, 58192, 0},     {5, 48408, 11712}, {5, 51648, 12432},
        {5, 53840, 13152}, {5, 57472, 14232}, {5, 58192, 0},
    }};
    // MODCOD 0 has to be stopped here, because the index modcod - 1 would wrap around.
    if (modcod < 1 || modcod > kModCods.size())
        return 0;
    const SModCod& m = kModCods[modcod - 1];
    const uint32_t payload = shortFrame ? m.shortFrame : m.normal;
    // Rate 9/10 has no short frame. Without this exit the unsigned payload - 80 below would wrap
    // to a huge number.
    if (payload == 0)
        return 0;
    // PLFRAME: a header slot, the FECFRAME in slots of 90 symbols, a 36-symbol pilot block after every
    // 16 slots but the last. The data field is the BCH payload less the 80-bit baseband header.
    const uint32_t slots = (shortFrame ? 16200 : 64800) / (m.bits * 90);
    // The slots - 1 drops the pilot block that would follow the last slot. A normal QPSK frame has
    // 360 slots and 359 / 16 = 22 blocks, so 90 + 32400 + 792 = 33282 symbols; with 144 slots
    // there are 8 blocks, not 9.
    const uint32_t frame = 90 + 90 * slots + (pilots ? 36 * ((slots - 1) / 16) : 0);
    // MODCOD 4 with normal frames, no pilots and 27500000 symbols/s gives 27500000 * (32208 - 80)
    // / 32490 = 27193598 bit/s.
    return Scaled(symbols, payload - 80, frame);
}

// ---- DVB-T/H ----

class CDvbTCore final : public CSimModCore {
public:
    // The option only moves the bandwidth field within register 0x84 and changes its codes; the
    // rest of the register map is shared by both layouts.
    explicit CDvbTCore(bool option1) : m_option1(option1) {}
    const char* Name() const override {
        return m_option1 ? "DVB-T/H core (option 1)" : "DVB-T/H core (option 0)";
    }
    uint32_t ResetAddress() const override { return 0x80; }
    // The reset register of this core has no enable bit: bit 1, the enable in the other cores, is
    // a latched flag here.
    bool NeedsEnable() const override { return false; }
    uint32_t LastControlAddress() const override { return 0x80B; }

    // The first match decides, and an address in none of the lists counts as read-only. Gaps such
    // as 0x98 therefore read through ReadOnlyValue, which returns 0 for them.
    Kind KindOf(uint32_t a) const override {
        if (a == 0x80)
            return Kind::Reset;
        static constexpr std::array<uint32_t, 8> kConfig = {0x84, 0x88, 0x8C, 0x90, 0x94, 0x9C, 0xA0, 0xAC};
        if (std::find(kConfig.begin(), kConfig.end(), a) != kConfig.end())
            return Kind::Config;
        if (Within(a, 0x28, 0x7F) || Within(a, 0xB0, 0xB3) || Within(a, 0xE0, 0x1FF))
            return Kind::Reserved;
        return Kind::ReadOnly;
    }

    // Judges one register by itself, without looking at the others, so software may write the
    // configuration registers in any order.
    std::string CheckConfig(const SimBoardConf&, uint32_t a, uint32_t, uint32_t v) const override {
        switch (a) {
        case 0x84: {
            // Transmission mode bits 1-0, guard interval 5-4, DVB-H 7; bandwidth 9-8 (option 0) or 30-28.
            const uint32_t allowed = m_option1 ? 0x700000B3u : 0x000003B3u;
            std::string why = Bits(a, v, allowed);
            // Each further check runs only while no reason has been found, so the message names
            // the first problem.
            if (why.empty())
                why = Code(a, "transmission mode", v & 0x3, 2);
            // Option 0 needs no such check, as all four values of its 2-bit field are defined.
            // Option 1 accepts 0 to 6 here, but only 2 to 5 have a channel width in Bitrate; the
            // others report a rate of 0.
            if (why.empty() && m_option1)
                why = Code(a, "bandwidth", (v >> 28) & 0x7, 6);
            return why;
        }
        case 0x88:
            return Code(a, "constellation", v, 2);
        case 0x8C:
            return Bits(a, v, 0x7); // hierarchy bits 1-0, in-depth interleaver bit 2
        case 0x90:
        case 0x94: {
            // Code rate bits 2-0, time slicing bit 4, MPE-FEC bit 5.
            const std::string why = Bits(a, v, 0x37);
            return why.empty() ? Code(a, "code rate", v & 0x7, 4) : why;
        }
        case 0x9C:
            return Bits(a, v, 0x1F); // inversion bit 0, routing bits 4-1
        case 0xAC:
            return Bits(a, v, 0xFFFF); // cell identifier, upper half 0
        default:
            return std::string(); // 0xA0: NCO word
        }
    }

    // Traced with old 0x67 and value 0x05: the live bits 0x60 stay, bit 0 is written as 1, bit 2
    // is cleared by its 1 and bit 1 survives because a 0 was written to it, giving 0x63. A 1
    // written to bits 5 or 6 is accepted without effect.
    std::string WriteReset(uint32_t old, uint32_t value, uint32_t& result) const override {
        const std::string why = Bits(0x80, value, 0x7F);
        if (!why.empty())
            return why;
        // Bit 0 as written; a 1 in bits 1-4 clears that latched flag; bits 5-6 are live and ignore writes.
        result = ((old & ~0x1Fu) | (value & 0x1)) | (old & 0x1E & ~value);
        return std::string();
    }

    uint32_t ReadOnlyValue(const SimBoardConf& conf, const SimModState& mod, uint32_t a,
                           uint32_t status) const override {
        if (a == 0x0C)
            return status;
        // A bitrate set for the board wins even where the registers describe nothing valid; only
        // without one is the rate worked out.
        if (a == 0x18)
            return conf.rfBitrate != 0 ? conf.rfBitrate : Bitrate(mod);
        return 0;
    }

    // Decodes the stored values into one text per register. Registers not written yet show as 0,
    // and fields appear as raw codes, so the bandwidth is a code and not MHz.
    std::vector<std::pair<uint32_t, std::string>> Describe(const SimModState& mod) const override {
        const uint32_t r84 = Reg(mod, 0x84), r8c = Reg(mod, 0x8C), r9c = Reg(mod, 0x9C);
        const uint32_t bandwidth = m_option1 ? (r84 >> 28) & 0x7 : (r84 >> 8) & 0x3;
        const auto rate = [&](uint32_t a) {
            const uint32_t v = Reg(mod, a);
            return "code rate " + std::to_string(v & 7) + ", time slicing " + std::to_string((v >> 4) & 1) +
                   ", MPE-FEC " + std::to_string((v >> 5) & 1);
        };
        return {
            {0x80,
             "reset " + std::to_string(Reg(mod, 0x80) & 1) + ", flags " + Hex8((Reg(mod, 0x80) >> 1) & 0x3F)},
            {0x84, "transmission mode " + std::to_string(r84 & 3) + ", guard interval " +
                       std::to_string((r84 >> 4) & 3) + ", DVB-H " + std::to_string((r84 >> 7) & 1) +
                       ", bandwidth " + std::to_string(bandwidth)},
            {0x88, "constellation " + std::to_string(Reg(mod, 0x88))},
            {0x8C, "hierarchy " + std::to_string(r8c & 3) + ", in-depth interleaver " +
                       std::to_string((r8c >> 2) & 1)},
            {0x90, rate(0x90)},
            {0x94, rate(0x94)},
            {0x9C, "inversion " + std::to_string(r9c & 1) + ", routing " + std::to_string((r9c >> 1) & 0xF)},
            {0xA0, "NCO word " + Hex8(Reg(mod, 0xA0))},
            {0xAC, "cell identifier " + std::to_string(Reg(mod, 0xAC))},
        };
    }

private:
    // The high-priority stream of a non-hierarchical configuration; 0 for a hierarchical one.
    uint32_t Bitrate(const SimModState& mod) const {
        // With option 0, registers that are all 0 already describe a valid mode: 7 MHz, 2K, QPSK,
        // rate 1/2 and guard 1/32, about 5.28 Mbit/s. With option 1 the same state has no
        // bandwidth and gives 0.
        const uint32_t r84 = Reg(mod, 0x84);
        // Channel width in MHz of the bandwidth codes: option 0 codes 0-3, option 1's own field values.
        static constexpr std::array<uint32_t, 4> kOption0{7, 8, 6, 5};
        // Eight entries cover the whole 3-bit field, so the index needs no check. Codes 2 to 5 are
        // 5 to 8 MHz, and a 0 entry makes DvbTRate return 0.
        static constexpr std::array<uint32_t, 8> kOption1{0, 0, 5, 6, 7, 8, 0, 0};
        const uint32_t megahertz = m_option1 ? kOption1[(r84 >> 28) & 0x7] : kOption0[(r84 >> 8) & 0x3];
        if ((Reg(mod, 0x8C) & 0x3) != 0)
            return 0;
        // The constellation goes in unmasked, as DvbTRate checks its range. The rate comes from
        // 0x90 alone; 0x94 does not enter it.
        return DvbTRate(megahertz, r84 & 0x3, Reg(mod, 0x88), Reg(mod, 0x90) & 0x7, (r84 >> 4) & 0x3);
    }

    bool m_option1;
};

// ---- DVB-C ----

class CDvbCCore final : public CSimModCore {
public:
    const char* Name() const override { return "DVB-C core"; }
    uint32_t ResetAddress() const override { return 0x104; }
    bool NeedsEnable() const override { return true; }

    Kind KindOf(uint32_t a) const override {
        if (a == 0x104)
            return Kind::Reset;
        // The ranges 0x114 to 0x120 and 0x134 to 0x140 each hold four 32-bit registers, the NCO
        // words and the gains.
        if (a == 0x10C || a == 0x110 || Within(a, 0x114, 0x120) || Within(a, 0x134, 0x140) || a == 0x188 ||
            a == 0x18C || a == 0x190)
            return Kind::Config;
        if (Within(a, 0x10, 0x17) || Within(a, 0x2C, 0xFF) || Within(a, 0x124, 0x133) ||
            Within(a, 0x144, 0x183) || Within(a, 0x194, 0x1FF))
            return Kind::Reserved;
        return Kind::ReadOnly;
    }

    std::string CheckConfig(const SimBoardConf&, uint32_t a, uint32_t, uint32_t v) const override {
        // The mask 0xD leaves out bit 1, so a value of 2 is refused.
        if (a == 0x110)
            return Bits(a, v, 0xD); // inversion bit 0, routing bits 3-2
        if (Within(a, 0x134, 0x140))
            return Gain(a, v);
        if (a == 0x188)
            return Code(a, "Annex B enable", v, 1);
        // Codes 0 to 4 pass whether or not Annex B is on, so 0x188 and 0x18C can be written in
        // either order. With Annex B on, DvbCRate has a rate only for codes 2 and 4.
        if (a == 0x18C)
            return Code(a, "constellation", v, 4);
        if (a == 0x190) {
            // Interleaver control words: 1, 11, 13 and anything above 15 have no mode.
            if (v > 15 || v == 1 || v == 11 || v == 13)
                return "interleaver code " + std::to_string(v) +
                       " at 0x0190 is not one of 0, 2-10, 12, 14, 15";
        }
        return std::string(); // symbol-rate and NCO words
    }

    // Changing the roll-off takes three writes: 0x1 enters reset, 0x10001 changes the field while
    // reset stays set, and 0x10002 leaves reset with the field unchanged and the core enabled.
    // Merging two of these steps gets the write refused.
    std::string WriteReset(uint32_t old, uint32_t value, uint32_t& result) const override {
        // Roll-off bits 17-16, gain compensation bits 19-18.
        return ResetWithFields(0x104, old, value, 0xF0000, result);
    }

    uint32_t ReadOnlyValue(const SimBoardConf& conf, const SimModState& mod, uint32_t a,
                           uint32_t status) const override {
        if (a == 0x0C)
            return status;
        if (a == 0x18)
            return conf.rfBitrate != 0 ? conf.rfBitrate
                                       : DvbCRate(mod); // channel 0; the program uses no other
        return 0;
    }

    // Of the four NCO words and four gains, only the first of each, 0x114 and 0x134, is listed.
    std::vector<std::pair<uint32_t, std::string>> Describe(const SimModState& mod) const override {
        const uint32_t r104 = Reg(mod, 0x104), r110 = Reg(mod, 0x110);
        return {
            {0x104, "reset " + std::to_string(r104 & 1) + ", enable " + std::to_string((r104 >> 1) & 1) +
                        ", roll-off " + std::to_string((r104 >> 16) & 3) + ", gain compensation " +
                        std::to_string((r104 >> 18) & 3)},
            {0x10C, "symbol-rate word " + std::to_string(Reg(mod, 0x10C))},
            {0x110, "inversion " + std::to_string(r110 & 1) + ", routing " + std::to_string((r110 >> 2) & 3)},
            {0x114, "NCO word " + Hex8(Reg(mod, 0x114))},
            {0x134, "gain " + std::to_string(Reg(mod, 0x134))},
            {0x188, "Annex B " + std::to_string(Reg(mod, 0x188))},
            {0x18C, "constellation " + std::to_string(Reg(mod, 0x18C))},
            {0x190, "interleaver " + std::to_string(Reg(mod, 0x190))},
        };
    }
};

// ---- ATSC ----

class CAtscCore final : public CSimModCore {
public:
    const char* Name() const override { return "ATSC core"; }
    uint32_t ResetAddress() const override { return 0x104; }
    bool NeedsEnable() const override { return true; }

    Kind KindOf(uint32_t a) const override {
        if (a == 0x104)
            return Kind::Reset;
        // Address 0x08 is the mode register here, while in the DVB-S/S2 core the same address is
        // the reset register.
        if (a == 0x08 || a == 0x110 || a == 0x114 || a == 0x124)
            return Kind::Config;
        if (Within(a, 0x2C, 0xFF) || Within(a, 0x134, 0x1FF))
            return Kind::Reserved;
        return Kind::ReadOnly;
    }

    std::string CheckConfig(const SimBoardConf&, uint32_t a, uint32_t old, uint32_t v) const override {
        // Compares with the old value instead of a constant, because the fixed bits differ per
        // board and come from PowerOn. Software therefore has to read the register, change only
        // the configurable bits and write the whole word back.
        if (a == 0x08 && ((old ^ v) & ~SIM_ATSC_CONFIG_BITS) != 0)
            return Hex8(v) + " changes the fixed bits of the mode register 0x0008 (they hold " +
                   Hex8(old & ~SIM_ATSC_CONFIG_BITS) + ")";
        if (a == 0x110)
            return Bits(a, v, 0xD); // inversion bit 0, routing bits 3-2
        if (a == 0x124)
            return Gain(a, v);
        return std::string(); // 0x114: NCO word
    }

    // Bits 17-16, the roll-off in the DVB-C core, are not among the fields here, so setting them
    // is refused.
    std::string WriteReset(uint32_t old, uint32_t value, uint32_t& result) const override {
        return ResetWithFields(0x104, old, value, 0xC0000, result); // gain compensation bits 19-18
    }

    uint32_t ReadOnlyValue(const SimBoardConf& conf, const SimModState&, uint32_t a,
                           uint32_t status) const override {
        if (a == 0x0C)
            return status;
        if (a == 0x18)
            return conf.rfBitrate != 0 ? conf.rfBitrate : AtscRate();
        return 0;
    }

    // Seeds the fixed bits of the mode register from the board configuration, with the
    // configurable bits at 0. It has to run before the first write to 0x08: CheckConfig takes the
    // stored value as its reference, and an absent register would demand fixed bits of 0.
    void PowerOn(const SimBoardConf& conf, SimModState& mod) const override {
        mod.regs[0x08] = conf.atscPattern & ~SIM_ATSC_CONFIG_BITS;
    }

    std::vector<std::pair<uint32_t, std::string>> Describe(const SimModState& mod) const override {
        const uint32_t r08 = Reg(mod, 0x08), r104 = Reg(mod, 0x104), r110 = Reg(mod, 0x110);
        std::string mode;
        // Builds a text such as "bits 0=1 4=0 8=0"; the word "bits" goes in only on the first
        // pass, while the string is still empty.
        for (const int bit : {0, 4, 8, 10, 14, 18, 22})
            mode +=
                (mode.empty() ? "bits " : " ") + std::to_string(bit) + "=" + std::to_string((r08 >> bit) & 1);
        return {
            {0x08, mode + ", fixed " + Hex8(r08 & ~SIM_ATSC_CONFIG_BITS)},
            {0x104, "reset " + std::to_string(r104 & 1) + ", enable " + std::to_string((r104 >> 1) & 1) +
                        ", gain compensation " + std::to_string((r104 >> 18) & 3)},
            {0x110, "inversion " + std::to_string(r110 & 1) + ", routing " + std::to_string((r110 >> 2) & 3)},
            {0x114, "NCO word " + Hex8(Reg(mod, 0x114))},
            {0x124, "gain " + std::to_string(Reg(mod, 0x124))},
        };
    }
};

// ---- DVB-S/DSNG/S2 ----

class CDvbS2Core final : public CSimModCore {
public:
    const char* Name() const override { return "DVB-S/DSNG/S2 core"; }
    uint32_t ResetAddress() const override { return 0x08; }
    bool NeedsEnable() const override { return true; }
    bool HasSi4133() const override { return false; }

    // Status has a kind of its own here and two addresses, 0x14 for DVB-S/DSNG and 0x84 for
    // DVB-S2. Address 0x0C, the status register of the other cores, holds the symbol-rate word.
    Kind KindOf(uint32_t a) const override {
        if (a == 0x08)
            return Kind::Reset;
        if (a == 0x14 || a == 0x84)
            return Kind::Status;
        static constexpr std::array<uint32_t, 12> kConfig = {0x0C, 0x10, 0x18, 0x1C, 0x20, 0x24,
                                                             0x38, 0x80, 0x88, 0x8C, 0x90, 0x94};
        if (std::find(kConfig.begin(), kConfig.end(), a) != kConfig.end())
            return Kind::Config;
        // The gap between 0x67 and 0x70 is deliberate to the map: 0x6C, the DVB-S/DSNG bitrate,
        // has to fall through to read-only, as does 0x9C, the DVB-S2 bitrate.
        if (Within(a, 0x3C, 0x67) || Within(a, 0x70, 0x7F) || Within(a, 0x100, 0x1FF))
            return Kind::Reserved;
        return Kind::ReadOnly;
    }

    std::string CheckConfig(const SimBoardConf&, uint32_t a, uint32_t, uint32_t v) const override {
        switch (a) {
        case 0x10: {
            // DVB-S/DSNG code bits 3-0 (QPSK 0-4, 8PSK 8, 10, 11, 16-QAM 12, 13), test bit 4, TS bit 5.
            const std::string why = Bits(a, v, 0x3F);
            if (!why.empty())
                return why;
            const uint32_t code = v & 0xF;
            // Codes 14 and 15 fall to the first comparison, and the rest are the holes between the
            // defined codes. Only the low four bits are judged, so the test and TS bits do not
            // affect the result.
            if (code > 13 || code == 5 || code == 6 || code == 7 || code == 9)
                return "DVB-S/DSNG code " + std::to_string(code) + " at 0x0010 is not one of 0-4, 8, 10-13";
            return std::string();
        }
        case 0x18:
            return Bits(a, v, 0xF);
        case 0x20:
            // The mask 0x7D leaves out bit 1 and everything above bit 6.
            return Bits(a, v, 0x7D); // inversion bit 0, routing 3-2 and 6-5, test switch 4
        case 0x38:
            return Bits(a, v, 0x1FFFFFF);
        case 0x80:
            return Bits(a, v, 0x3F);
        // MODCOD 0 is accepted as a register value, but DvbS2Rate has no row for it and the
        // bitrate register then reads 0.
        case 0x88:
            return Code(a, "MODCOD", v, 28);
        case 0x8C:
            return Bits(a, v, 0x3);
        case 0x90: {
            const std::string why = Bits(a, v, 0xFF);
            // Only the low two bits form a code with an undefined value, 3; bits 7-2 may hold
            // anything.
            return why.empty() ? Code(a, "roll-off", v & 0x3, 2) : why;
        }
        case 0x94:
            return Bits(a, v, 0xFF);
        default:
            return std::string(); // symbol-rate, scrambling and NCO words
        }
    }

    std::string WriteReset(uint32_t old, uint32_t value, uint32_t& result) const override {
        // Standard bits 5-4, roll-off bits 7-6.
        const std::string why = ResetWithFields(0x08, old, value, 0xF0, result);
        if (!why.empty())
            return why;
        // The two fields are 2 bits wide but have three codes, so 3 must be refused separately:
        // 0x31 gives (0x31 >> 4) & 3 = 3. ResetWithFields has already filled result at this point,
        // so a caller may use result only when the returned text is empty.
        if (((value >> 4) & 0x3) > 2)
            return "standard code 3 at 0x0008 is outside 0-2";
        if (((value >> 6) & 0x3) > 2)
            return "roll-off code 3 at 0x0008 is outside 0-2";
        return std::string();
    }

    uint32_t ReadOnlyValue(const SimBoardConf& conf, const SimModState& mod, uint32_t a,
                           uint32_t status) const override {
        // The status and bitrate of the standard not selected read 0. The status bits: 0 in sync, 2
        // overflow, 3 204-byte packets.
        const bool s2 = ((Reg(mod, 0x08) >> 4) & 0x3) == 2;
        // DVB-S2 takes a transport stream only with its TS input selected: without it nothing is in sync.
        if (a == 0x84)
            return s2 ? ((Reg(mod, 0x80) & 0x10) != 0 ? status : status & ~1u) : 0;
        if (a == 0x14)
            return s2 ? 0 : status;
        // The scale is 2^31 for 100 MHz, unlike the DVB-C core with its own clock and scale. A
        // word of 590558003 gives 27500000 symbols/s.
        const uint32_t symbols = SymbolRate(Reg(mod, 0x0C), 100000000, 0x80000000u);
        if (a == 0x9C) {
            // Bit 1 selects short frames and bit 0 switches the pilots on, so 3 means short frames
            // with pilots.
            const uint32_t plType = Reg(mod, 0x8C);
            const uint32_t rate = DvbS2Rate(symbols, Reg(mod, 0x88), (plType & 2) != 0, (plType & 1) != 0);
            // The selected standard is tested before the board's bitrate, so the register of the
            // other standard reads 0 even when a board bitrate is set.
            return s2 ? (conf.rfBitrate != 0 ? conf.rfBitrate : rate) : 0;
        }
        // The mask removes the test and TS bits of 0x10; with them left in, DvbSRate would find no
        // matching code.
        if (a == 0x6C)
            return s2 ? 0 : (conf.rfBitrate != 0 ? conf.rfBitrate : DvbSRate(symbols, Reg(mod, 0x10) & 0xF));
        return 0;
    }

    std::vector<std::pair<uint32_t, std::string>> Describe(const SimModState& mod) const override {
        const uint32_t r08 = Reg(mod, 0x08), r18 = Reg(mod, 0x18), r20 = Reg(mod, 0x20), r80 = Reg(mod, 0x80);
        const uint32_t r90 = Reg(mod, 0x90);
        return {
            {0x08, "reset " + std::to_string(r08 & 1) + ", enable " + std::to_string((r08 >> 1) & 1) +
                       ", standard " + std::to_string((r08 >> 4) & 3) + ", roll-off " +
                       std::to_string((r08 >> 6) & 3)},
            {0x0C, "symbol-rate word " + std::to_string(Reg(mod, 0x0C))},
            {0x10, "DVB-S/DSNG code " + std::to_string(Reg(mod, 0x10) & 0xF) + ", bits 5-4 " +
                       std::to_string((Reg(mod, 0x10) >> 4) & 3)},
            {0x18, "scrambling off " + std::to_string(r18 & 1) + ", dummy frames " +
                       std::to_string((r18 >> 1) & 1) + ", test " + std::to_string((r18 >> 2) & 3)},
            {0x1C, "scrambling value " + Hex8(Reg(mod, 0x1C))},
            {0x20,
             "inversion " + std::to_string(r20 & 1) + ", test switch " + std::to_string((r20 >> 4) & 1)},
            {0x24, "NCO word " + Hex8(Reg(mod, 0x24))},
            {0x38, "gain " + std::to_string(Reg(mod, 0x38))},
            {0x80, "MODCOD mode " + std::to_string(r80 & 1) + ", ISSY " + std::to_string((r80 >> 1) & 1) +
                       ", TS input " + std::to_string((r80 >> 4) & 1)},
            {0x88, "MODCOD " + std::to_string(Reg(mod, 0x88))},
            {0x8C, "short frame " + std::to_string((Reg(mod, 0x8C) >> 1) & 1) + ", pilots " +
                       std::to_string(Reg(mod, 0x8C) & 1)},
            {0x90, "MATYPE-1 " + Hex8(r90) + " (roll-off " + std::to_string(r90 & 3) + ")"},
            {0x94, "MATYPE-2 " + std::to_string(Reg(mod, 0x94))},
        };
    }
};

} // namespace

// The caller owns the returned core and must handle a null pointer, the answer for None and for a
// value outside the enumeration. The cores hold no register contents, which are passed in as
// SimModState; the DVB-T core keeps only its layout option.
std::unique_ptr<CSimModCore> SimMakeModCore(SimCoreKind kind) {
    switch (kind) {
    case SimCoreKind::DvbT0:
        return std::make_unique<CDvbTCore>(false);
    case SimCoreKind::DvbT1:
        return std::make_unique<CDvbTCore>(true);
    case SimCoreKind::DvbC:
        return std::make_unique<CDvbCCore>();
    case SimCoreKind::Atsc:
        return std::make_unique<CAtscCore>();
    case SimCoreKind::DvbS2:
        return std::make_unique<CDvbS2Core>();
    case SimCoreKind::None:
        break;
    }
    return nullptr;
}
