// The modulator cores: DVB-T/H (two bandwidth layouts), DVB-C, ATSC and DVB-S/DSNG/S2. Each is a
// register table (reset, configuration, read-only, status and reserved ranges, the bits and codes each
// configuration field takes, how show decodes it) and the hooks the table cannot say: the output
// bitrates each core works out, DVB-T's write-1-to-clear flags, ATSC's fixed mode bits from the board
// and the satellite core's registers that answer only for the selected standard.
#include "sim/farm/SimFiles.h"
#include "sim/modulator/SimModulator.h"

#include <array>
#include <initializer_list>

namespace {

using enum SimCoreAccess;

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
        uint32_t carriers;
        uint32_t fft;
    };
    static constexpr std::array<SMode, 3> kModes{{{1512, 2048}, {6048, 8192}, {3024, 4096}}}; // 2K, 8K, 4K
    static constexpr std::array<SFraction, 5> kRates{{{1, 2}, {2, 3}, {3, 4}, {5, 6}, {7, 8}}};
    static constexpr std::array<uint32_t, 4> kGuardDivisor{32, 16, 8, 4};
    if (megahertz == 0 || mode >= kModes.size() || constellation > 2 || rate >= kRates.size() ||
        guard >= kGuardDivisor.size())
        return 0;
    const uint64_t bits = 2 * (constellation + 1);
    const uint64_t payload = kModes[mode].carriers * bits * kRates[rate].num * 188; // bits per symbol
    const uint64_t periods = uint64_t{kModes[mode].fft} * (kGuardDivisor[guard] + 1) / kGuardDivisor[guard];
    // periods is exact: every FFT size divides by every guard divisor.
    return Scaled(payload, 8000000ull * megahertz, uint64_t{kRates[rate].den} * 204 * 7 * periods);
}

// A symbol rate back from its word: word x clock / scale.
uint32_t SymbolRate(uint32_t word, uint64_t clock, uint64_t scale) {
    return Scaled(word, clock, scale);
}

uint32_t DvbCRate(const SimModState& mod) {
    const uint32_t constellation = Reg(mod, 0x18C);
    if (Reg(mod, 0x188) != 0) {
        // Annex B carries 64-QAM (code 2) and 256-QAM (code 4) at fixed rates.
        return constellation == 2 ? 26970350 : constellation == 4 ? 38810700 : 0;
    }
    if (constellation > 4)
        return 0;
    const uint32_t symbols = SymbolRate(Reg(mod, 0x10C), 66000000, 0xFFFFFFFFu);
    return Scaled(symbols, uint64_t{constellation + 4} * 188, 204);
}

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
    for (const SCode& c : kCodes)
        if (c.code == code)
            return Scaled(symbols, uint64_t{c.bits} * c.rate.num * 188, uint64_t{c.rate.den} * 204);
    return 0;
}

uint32_t DvbS2Rate(uint32_t symbols, uint32_t modcod, bool shortFrame, bool pilots) {
    // Per MODCOD 1-28: bits per symbol and the BCH payload of a normal and a short FECFRAME (0: none).
    struct SModCod {
        uint32_t bits;
        uint32_t normal;
        uint32_t shortFrame;
    };
    static constexpr std::array<SModCod, 28> kModCods{{
        {2, 16008, 3072},  {2, 21408, 5232},  {2, 25728, 6312},  {2, 32208, 7032},  {2, 38688, 9552},
        {2, 43040, 10632}, {2, 48408, 11712}, {2, 51648, 12432}, {2, 53840, 13152}, {2, 57472, 14232},
        {2, 58192, 0},     {3, 38688, 9552},  {3, 43040, 10632}, {3, 48408, 11712}, {3, 53840, 13152},
        {3, 57472, 14232}, {3, 58192, 0},     {4, 43040, 10632}, {4, 48408, 11712}, {4, 51648, 12432},
        {4, 53840, 13152}, {4, 57472, 14232}, {4, 58192, 0},     {5, 48408, 11712}, {5, 51648, 12432},
        {5, 53840, 13152}, {5, 57472, 14232}, {5, 58192, 0},
    }};
    if (modcod < 1 || modcod > kModCods.size())
        return 0;
    const SModCod& m = kModCods[modcod - 1];
    const uint32_t payload = shortFrame ? m.shortFrame : m.normal;
    if (payload == 0)
        return 0;
    // PLFRAME: a header slot, the FECFRAME in slots of 90 symbols, a 36-symbol pilot block after every
    // 16 slots but the last. The data field is the BCH payload less the 80-bit baseband header.
    const uint32_t slots = (shortFrame ? 16200 : 64800) / (m.bits * 90);
    const uint32_t frame = 90 + 90 * slots + (pilots ? 36 * ((slots - 1) / 16) : 0);
    return Scaled(symbols, payload - 80, frame);
}

// ---- Register tables ----

constexpr uint32_t kAll = 0xFFFFFFFFu;

constexpr SSimCoreCode Codes(const char* name, uint32_t last, uint8_t shift = 0, uint32_t mask = kAll) {
    return {.name = name, .shift = shift, .mask = mask, .last = last};
}

// A field taking codes 0..last less the refused ones, which refusals name as oneOf.
constexpr SSimCoreCode OneOf(const char* name, uint32_t mask, uint32_t last,
                             std::initializer_list<int> refused, const char* oneOf) {
    SSimCoreCode c{.name = name, .mask = mask, .last = last, .oneOf = oneOf};
    for (const int code : refused)
        c.refused |= 1u << code;
    return c;
}

constexpr SSimCoreShow Dec(const char* label, uint8_t shift = 0, uint8_t width = 32) {
    return {.label = label, .shift = shift, .width = width};
}

constexpr SSimCoreShow Hex(const char* label, uint8_t shift = 0, uint8_t width = 32) {
    return {.label = label, .shift = shift, .width = width, .hex = true};
}

// One row, built up column by column.
struct SRow {
    SSimCoreReg reg;
    constexpr SRow Allow(uint32_t mask, SimCoreBits bits = SimCoreBits::Zero) const {
        SRow r = *this;
        r.reg.allowed = mask;
        r.reg.bits = bits;
        return r;
    }
    constexpr SRow Take(SSimCoreCode first, SSimCoreCode second = {}) const {
        SRow r = *this;
        r.reg.codes = {first, second};
        return r;
    }
    constexpr SRow InReset(uint32_t fields) const {
        SRow r = *this;
        r.reg.inReset = fields;
        return r;
    }
    constexpr SRow Show(SSimCoreShow a, SSimCoreShow b = {}, SSimCoreShow c = {}, SSimCoreShow d = {}) const {
        SRow r = *this;
        r.reg.show = {a, b, c, d};
        return r;
    }
    constexpr SRow Text(std::string (*text)(uint32_t)) const {
        SRow r = *this;
        r.reg.text = text;
        return r;
    }
    constexpr operator SSimCoreReg() const { return reg; } // NOLINT(google-explicit-constructor)
};

constexpr SRow Row(uint32_t first, uint32_t last, SimCoreAccess access, const char* name,
                   SimCoreLive live = SimCoreLive::Zero) {
    return {{.first = first, .last = last, .access = access, .name = name, .live = live}};
}

constexpr SRow Cfg(uint32_t a, const char* name) {
    return Row(a, a, Config, name);
}

// Rows more than one core has.
constexpr SRow TsStatus(uint32_t a, SimCoreAccess access = ReadOnly, const char* name = "status") {
    return Row(a, a, access, name, SimCoreLive::TsStatus).Allow(0xF);
}
constexpr SRow Bitrate(uint32_t a, const char* name = "output bitrate") {
    return Row(a, a, ReadOnly, name, SimCoreLive::Bitrate);
}
constexpr SRow Nco(uint32_t first, uint32_t last) {
    return Row(first, last, Config, "NCO word").Show(Hex("NCO word"));
}
constexpr SRow Gain(uint32_t first, uint32_t last) {
    return Row(first, last, Config, "gain").Allow(0xFFFF, SimCoreBits::Width).Show(Dec("gain"));
}
constexpr SRow Routing(uint32_t a) { // inversion bit 0, routing bits 3-2
    return Cfg(a, "inversion and routing").Allow(0xD).Show(Dec("inversion", 0, 1), Dec("routing", 2, 2));
}
constexpr SRow CodeRate(uint32_t a, const char* name) { // code rate bits 2-0, time slicing 4, MPE-FEC 5
    return Cfg(a, name)
        .Allow(0x37)
        .Take(Codes("code rate", 4, 0, 0x7))
        .Show(Dec("code rate", 0, 3), Dec("time slicing", 4, 1), Dec("MPE-FEC", 5, 1));
}
constexpr SRow CoreReset(uint32_t a, const char* name, uint32_t fields) { // bit 0 reset, bit 1 enable
    return Row(a, a, Reset, name).Allow(fields | 0x3).InReset(fields);
}

// ---- DVB-T/H ----
// Transmission mode bits 1-0, guard interval 5-4, DVB-H 7; bandwidth bits 9-8 in option 0, 30-28 in 1.
constexpr std::array<SSimCoreReg, 11> kDvbT0{{
    TsStatus(0x0C),
    Bitrate(0x18),
    // Bit 0 reset; bits 1-4 latched flags, cleared by writing 1 (bit 1 underflow); bits 5-6 live.
    Row(0x80, 0x80, Reset, "reset and flags").Allow(0x7F).Show(Dec("reset", 0, 1), Hex("flags", 1, 6)),
    Cfg(0x84, "transmission parameters")
        .Allow(0x3B3)
        .Take(Codes("transmission mode", 2, 0, 0x3))
        .Show(Dec("transmission mode", 0, 2), Dec("guard interval", 4, 2), Dec("DVB-H", 7, 1),
              Dec("bandwidth", 8, 2)),
    Cfg(0x88, "constellation").Take(Codes("constellation", 2)).Show(Dec("constellation")),
    Cfg(0x8C, "hierarchy").Allow(0x7).Show(Dec("hierarchy", 0, 2), Dec("in-depth interleaver", 2, 1)),
    CodeRate(0x90, "high-priority code rate"),
    CodeRate(0x94, "low-priority code rate"),
    Cfg(0x9C, "inversion and routing").Allow(0x1F).Show(Dec("inversion", 0, 1), Dec("routing", 1, 4)),
    Nco(0xA0, 0xA0),
    Cfg(0xAC, "cell identifier").Allow(0xFFFF).Show(Dec("cell identifier")),
}};

// Option 1 differs in where the bandwidth sits and which codes it takes.
constexpr std::array<SSimCoreReg, 11> kDvbT1 = [] {
    std::array<SSimCoreReg, 11> t = kDvbT0;
    for (SSimCoreReg& row : t) {
        if (row.first == 0x84) {
            row.allowed = 0x700000B3u;
            row.codes[1] = Codes("bandwidth", 6, 28, 0x7);
            row.show[3] = Dec("bandwidth", 28, 3);
        }
    }
    return t;
}();

constexpr SSimCoreRange kDvbTReadable[] = {{0x00, 0x27}, {0x80, 0xAF}, {0xB4, 0xDF}};
constexpr SSimCoreRange kDvbTReserved[] = {{0x28, 0x7F}, {0xB0, 0xB3}, {0xE0, 0x1FF}};

// ---- DVB-C ----
constexpr std::array<SSimCoreReg, 10> kDvbC{{
    TsStatus(0x0C),
    Bitrate(0x18, "output bitrate of channel 0"), // the program reads no other channel's
    // Roll-off bits 17-16, gain compensation bits 19-18.
    CoreReset(0x104, "reset", 0xF0000)
        .Show(Dec("reset", 0, 1), Dec("enable", 1, 1), Dec("roll-off", 16, 2),
              Dec("gain compensation", 18, 2)),
    Cfg(0x10C, "symbol-rate word").Show(Dec("symbol-rate word")),
    Routing(0x110),
    Nco(0x114, 0x120),
    Gain(0x134, 0x140),
    Cfg(0x188, "Annex B").Take(Codes("Annex B enable", 1)).Show(Dec("Annex B")),
    Cfg(0x18C, "constellation").Take(Codes("constellation", 4)).Show(Dec("constellation")),
    // Interleaver control words: 1, 11, 13 and anything above 15 have no mode.
    Cfg(0x190, "interleaver")
        .Take(OneOf("interleaver", kAll, 15, {1, 11, 13}, "0, 2-10, 12, 14, 15"))
        .Show(Dec("interleaver")),
}};

constexpr SSimCoreRange kDvbCReadable[] = {
    {0x00, 0x0F}, {0x18, 0x2B}, {0x100, 0x123}, {0x134, 0x143}, {0x184, 0x193}};
constexpr SSimCoreRange kDvbCReserved[] = {
    {0x10, 0x17}, {0x2C, 0xFF}, {0x124, 0x133}, {0x144, 0x183}, {0x194, 0x1FF}};

// ---- ATSC ----
std::string AtscMode(uint32_t v) {
    std::string mode;
    for (const int bit : {0, 4, 8, 10, 14, 18, 22})
        mode += (mode.empty() ? "bits " : " ") + std::to_string(bit) + "=" + std::to_string((v >> bit) & 1);
    return mode + ", fixed " + SimHex(v & ~SIM_ATSC_CONFIG_BITS, 8);
}

constexpr std::array<SSimCoreReg, 7> kAtsc{{
    // Bits 0, 4, 8, 10, 14, 18 and 22 configure; the others hold the board's power-on pattern.
    Cfg(0x08, "mode register").Allow(SIM_ATSC_CONFIG_BITS, SimCoreBits::Keep).Text(AtscMode),
    TsStatus(0x0C),
    Bitrate(0x18),
    // Gain compensation bits 19-18.
    CoreReset(0x104, "reset", 0xC0000)
        .Show(Dec("reset", 0, 1), Dec("enable", 1, 1), Dec("gain compensation", 18, 2)),
    Routing(0x110),
    Nco(0x114, 0x114),
    Gain(0x124, 0x124),
}};

constexpr SSimCoreRange kAtscReadable[] = {{0x00, 0x2B}, {0x100, 0x133}};
constexpr SSimCoreRange kAtscReserved[] = {{0x2C, 0xFF}, {0x134, 0x1FF}};

// ---- DVB-S/DSNG/S2 ----
std::string Matype1(uint32_t v) {
    return "MATYPE-1 " + SimHex(v, 8) + " (roll-off " + std::to_string(v & 3) + ")";
}

constexpr std::array<SSimCoreReg, 17> kDvbS2{{
    // Standard bits 5-4, roll-off bits 7-6.
    CoreReset(0x08, "reset and standard", 0xF0)
        .Take(Codes("standard", 2, 4, 0x3), Codes("roll-off", 2, 6, 0x3))
        .Show(Dec("reset", 0, 1), Dec("enable", 1, 1), Dec("standard", 4, 2), Dec("roll-off", 6, 2)),
    Cfg(0x0C, "symbol-rate word").Show(Dec("symbol-rate word")),
    // Code bits 3-0 (QPSK 0-4, 8PSK 8, 10, 11, 16-QAM 12, 13), test bit 4, transport stream bit 5.
    Cfg(0x10, "DVB-S/DSNG code")
        .Allow(0x3F)
        .Take(OneOf("DVB-S/DSNG", 0xF, 13, {5, 6, 7, 9}, "0-4, 8, 10-13"))
        .Show(Dec("DVB-S/DSNG code", 0, 4), Dec("bits 5-4", 4, 2)),
    TsStatus(0x14, Status, "DVB-S/DSNG status"),
    Cfg(0x18, "scrambling control")
        .Allow(0xF)
        .Show(Dec("scrambling off", 0, 1), Dec("dummy frames", 1, 1), Dec("test", 2, 2)),
    Cfg(0x1C, "scrambling value").Show(Hex("scrambling value")),
    // Inversion bit 0, routing bits 3-2 and 6-5, test switch bit 4.
    Cfg(0x20, "inversion and routing").Allow(0x7D).Show(Dec("inversion", 0, 1), Dec("test switch", 4, 1)),
    Nco(0x24, 0x24),
    Cfg(0x38, "gain").Allow(0x1FFFFFF).Show(Dec("gain")),
    Bitrate(0x6C, "DVB-S/DSNG bitrate"),
    Cfg(0x80, "DVB-S2 mode")
        .Allow(0x3F)
        .Show(Dec("MODCOD mode", 0, 1), Dec("ISSY", 1, 1), Dec("TS input", 4, 1)),
    TsStatus(0x84, Status, "DVB-S2 status"),
    Cfg(0x88, "MODCOD").Take(Codes("MODCOD", 28)).Show(Dec("MODCOD")),
    Cfg(0x8C, "PL frame type").Allow(0x3).Show(Dec("short frame", 1, 1), Dec("pilots", 0, 1)),
    Cfg(0x90, "MATYPE-1").Allow(0xFF).Take(Codes("roll-off", 2, 0, 0x3)).Text(Matype1),
    Cfg(0x94, "MATYPE-2").Allow(0xFF).Show(Dec("MATYPE-2")),
    Bitrate(0x9C, "DVB-S2 bitrate"),
}};

constexpr SSimCoreRange kDvbS2Readable[] = {{0x00, 0x3B}, {0x68, 0x6F}, {0x80, 0xFF}};
constexpr SSimCoreRange kDvbS2Reserved[] = {{0x3C, 0x67}, {0x70, 0x7F}, {0x100, 0x1FF}};

// Name, reset register, sync needs enable, first LO present, last readable back-end control address,
// and the tables.
constexpr SSimCoreTraits kDvbT0Traits{
    "DVB-T/H core (option 0)", 0x80, false, true, 0x80B, kDvbT0, kDvbTReadable, kDvbTReserved};
constexpr SSimCoreTraits kDvbT1Traits{
    "DVB-T/H core (option 1)", 0x80, false, true, 0x80B, kDvbT1, kDvbTReadable, kDvbTReserved};
constexpr SSimCoreTraits kDvbCTraits{"DVB-C core", 0x104, true,          true,
                                     0x800,        kDvbC, kDvbCReadable, kDvbCReserved};
constexpr SSimCoreTraits kAtscTraits{"ATSC core", 0x104, true,          true,
                                     0x800,       kAtsc, kAtscReadable, kAtscReserved};
constexpr SSimCoreTraits kDvbS2Traits{"DVB-S/DSNG/S2 core", 0x08,          true, false, 0x800, kDvbS2,
                                      kDvbS2Readable,       kDvbS2Reserved};

// ---- Hooks ----

class CDvbTCore final : public CSimModCore {
public:
    explicit CDvbTCore(bool option1)
        : CSimModCore(option1 ? kDvbT1Traits : kDvbT0Traits), m_option1(option1) {}

    uint32_t UnderflowFlag() const override { return 0x2; }

protected:
    uint32_t ResetValue(uint32_t old, uint32_t value) const override {
        // Bit 0 as written; a 1 in bits 1-4 clears that latched flag; bits 5-6 are live and ignore writes.
        return ((old & ~0x1Fu) | (value & 0x1)) | (old & 0x1E & ~value);
    }

    // The high-priority stream of a non-hierarchical configuration; 0 for a hierarchical one.
    uint32_t Bitrate(const SimModState& mod, uint32_t) const override {
        const uint32_t r84 = Reg(mod, 0x84);
        // Channel width in MHz of the bandwidth codes: option 0 codes 0-3, option 1's own field values.
        static constexpr std::array<uint32_t, 4> kOption0{7, 8, 6, 5};
        static constexpr std::array<uint32_t, 8> kOption1{0, 0, 5, 6, 7, 8, 0, 0};
        const uint32_t megahertz = m_option1 ? kOption1[(r84 >> 28) & 0x7] : kOption0[(r84 >> 8) & 0x3];
        if ((Reg(mod, 0x8C) & 0x3) != 0)
            return 0;
        return DvbTRate(megahertz, r84 & 0x3, Reg(mod, 0x88), Reg(mod, 0x90) & 0x7, (r84 >> 4) & 0x3);
    }

private:
    bool m_option1;
};

class CDvbCCore final : public CSimModCore {
public:
    CDvbCCore() : CSimModCore(kDvbCTraits) {}

protected:
    uint32_t Bitrate(const SimModState& mod, uint32_t) const override { return DvbCRate(mod); }
};

class CAtscCore final : public CSimModCore {
public:
    CAtscCore() : CSimModCore(kAtscTraits) {}

protected:
    uint32_t Bitrate(const SimModState&, uint32_t) const override { return AtscRate(); }
    void PowerOnFromBoard(const SimBoardConf& conf, SimModState& mod) const override {
        mod.regs[0x08] = conf.atscPattern & ~SIM_ATSC_CONFIG_BITS;
    }
};

class CDvbS2Core final : public CSimModCore {
public:
    CDvbS2Core() : CSimModCore(kDvbS2Traits) {}

protected:
    static bool S2(const SimModState& mod) { return ((Reg(mod, 0x08) >> 4) & 0x3) == 2; }

    // The status and bitrate of the standard not selected read 0.
    bool Selected(const SimModState& mod, uint32_t a) const override {
        if (a == 0x84 || a == 0x9C)
            return S2(mod);
        return !(a == 0x14 || a == 0x6C) || !S2(mod);
    }

    // DVB-S2 takes a transport stream only with its TS input selected: without it nothing is in sync.
    uint32_t StatusValue(const SimModState& mod, uint32_t a, uint32_t status) const override {
        return a == 0x84 && (Reg(mod, 0x80) & 0x10) == 0 ? status & ~1u : status;
    }

    uint32_t Bitrate(const SimModState& mod, uint32_t a) const override {
        const uint32_t symbols = SymbolRate(Reg(mod, 0x0C), 100000000, 0x80000000u);
        if (a == 0x6C)
            return DvbSRate(symbols, Reg(mod, 0x10) & 0xF);
        const uint32_t plType = Reg(mod, 0x8C);
        return DvbS2Rate(symbols, Reg(mod, 0x88), (plType & 2) != 0, (plType & 1) != 0);
    }
};

} // namespace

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
