#include "sim/chips/SimStv0360.h"
#include "sim/chips/SimGatedPll.h"
#include "sim/chips/SimIqModel.h"
#include "sim/chips/SimRegisterChip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

// The demodulator's registers: plain storage outside the reserved ranges; the status, figure and IQ
// registers answer what the chip computes on each read.
constexpr SSimRegister kRegisters[] = {
    {.first = 0x01, .name = "set-up and repeater gate"},
    {.first = 0x02, .name = "soft reset"},
    {.first = 0x09, .name = "status"},
    {.first = 0x1B, .last = 0x1C, .name = "AGC"},
    {.first = 0x20, .last = 0x21, .name = "bandwidth word"},
    {.first = 0x22, .last = 0x23, .name = "derotator IF"},
    {.first = 0x31, .name = "echo metric"},
    {.first = 0x4A, .last = 0x4B, .name = "code rates"},
    {.first = 0x4F, .last = 0x50, .name = "bit errors"},
    {.first = 0x80, .name = "core enable"},
    {.first = 0x8F, .name = "bandwidth"},
    {.first = 0x91, .name = "echo setting"},
    {.first = 0x9A, .last = 0x9C, .name = "bandwidth"},
    {.first = 0xA4, .name = "SNR"},
    {.first = 0xA8, .last = 0xAA, .name = "transmission parameters"},
    {.first = 0xB7, .name = "tracking"},
    {.first = 0xCE, .name = "IQ port"},
    {.first = 0x00, .last = 0xFF, .name = "set-up"},
};
// Registers that do not exist.
constexpr SSimRange kReserved[] = {
    {11, 15},   {29, 29},   {36, 37},   {41, 48},   {50, 64},   {69, 69},   {71, 72},
    {84, 84},   {89, 92},   {94, 127},  {134, 135}, {139, 141}, {147, 148}, {151, 151},
    {166, 166}, {172, 175}, {179, 179}, {184, 202}, {208, 211}, {214, 255},
};
constexpr SSimChipShape kShape{"STV0360", SIM_STV0360_ADDRESS, 1, kRegisters, false, kReserved};

// The set-up sequence that makes the demodulator initialised after its soft reset (0x02 = 0x02).
constexpr std::array<std::array<uint8_t, 2>, 56> kSetup = {{
    {0x01, 0x27}, {0x0A, 0x1C}, {0x10, 0xFF}, {0x11, 0x00}, {0x12, 0xFF}, {0x13, 0x6B}, {0x14, 0xBC},
    {0x15, 0x50}, {0x16, 0x40}, {0x17, 0x82}, {0x18, 0x18}, {0x19, 0xFF}, {0x1A, 0x0F}, {0x1B, 0xBF},
    {0x1C, 0x08}, {0x20, 0xEC}, {0x21, 0xE4}, {0x22, 0x55}, {0x23, 0x5F}, {0x26, 0x03}, {0x27, 0x1C},
    {0x28, 0xF0}, {0x41, 0x1E}, {0x42, 0x14}, {0x43, 0x0F}, {0x44, 0x09}, {0x46, 0x05}, {0x49, 0x92},
    {0x4A, 0xAF}, {0x4B, 0x30}, {0x4C, 0xBE}, {0x4D, 0x05}, {0x4E, 0x13}, {0x51, 0x13}, {0x56, 0x13},
    {0x80, 0x20}, {0x84, 0x00}, {0x85, 0x18}, {0x88, 0x20}, {0x8E, 0x40}, {0x8F, 0xB3}, {0x91, 0x00},
    {0x9A, 0x14}, {0x9B, 0xAE}, {0x9C, 0x56}, {0x9F, 0x4F}, {0xA3, 0x51}, {0xA5, 0x00}, {0xB1, 0x2B},
    {0xB2, 0x0C}, {0xB5, 0xA8}, {0xB6, 0x86}, {0xCB, 0x03}, {0xCC, 0xD2}, {0xCD, 0x04}, {0xD5, 0x80},
}};

// What the bandwidth registers must hold for a signal of each bandwidth.
struct SBandwidthRow {
    uint32_t mhz;
    uint8_t r8f;  // 0x8F
    uint16_t w;   // 0x20 bits 0-3, 0x21
    uint8_t r9a7; // 0x9A bit 7
    uint8_t r9b;  // 0x9B
    uint8_t r9c;  // 0x9C
};
constexpr std::array<SBandwidthRow, 3> kBandwidthRows = {{
    {8, 0xB3, 0xAD6, 0, 0xB0, 0x56},
    {7, 0xA8, 0x97B, 0, 0xDA, 0x4B},
    {6, 0x99, 0x820, 0, 0x04, 0x41},
}};

// Registers whose change retunes the demodulator (and drops a running acquisition).
constexpr bool TuningRegister(uint8_t reg) {
    return reg == 0x20 || reg == 0x21 || reg == 0x22 || reg == 0x23 || reg == 0x4A || reg == 0x4B ||
           reg == 0x8F || reg == 0x9A || reg == 0x9B || reg == 0x9C;
}

constexpr uint32_t kPllStepHz = 166666;
constexpr double kPllLockMs = 10;
constexpr double kCaptureHz = 83000 + 20000;
// Stages of an acquisition, from the core enable.
enum EStage : int { kNone = 0, kSignal, kCarrier, kTrack, kViterbi, kSync };
constexpr SSimStage kStages[] = {{"no lock", 0},        {"signal", 30},
                                 {"carrier", 120},      {"carrier, on track", 200},
                                 {"Viterbi lock", 400}, {"locked, TS delivered", 450}};

// The transmission parameters of the signal in the demodulator's codes; nullopt fields do not fit DVB-T.
struct STps {
    std::optional<uint8_t> constellation; // 0 QPSK, 1 16-QAM, 2 64-QAM
    std::optional<uint8_t> hp;            // code-rate index: 1/2, 2/3, 3/4, 5/6, 7/8
    std::optional<uint8_t> lp;
    std::optional<uint8_t> mode;  // 0 2K, 1 8K
    std::optional<uint8_t> guard; // 0 1/32 ... 3 1/4
    std::optional<uint8_t> hier;  // 0 none, 1, 2, 3 (alpha 4)
};

std::optional<uint8_t> RateIndex(SimRfFec rate) {
    static constexpr std::array<SimRfFec, 5> kRates = {SimRfFec::R1_2, SimRfFec::R2_3, SimRfFec::R3_4,
                                                       SimRfFec::R5_6, SimRfFec::R7_8};
    const SimRfFec r = rate == SimRfFec::None ? SimRfFec::R2_3 : rate;
    for (size_t i = 0; i < kRates.size(); i++)
        if (r == kRates[i])
            return static_cast<uint8_t>(i);
    return std::nullopt;
}

STps SignalTps(const SimRfSignal& rf) {
    STps t;
    if (rf.mod == SimRfMod::Qpsk)
        t.constellation = 0;
    else if (rf.mod == SimRfMod::Qam16)
        t.constellation = 1;
    else if (rf.mod == SimRfMod::None || rf.mod == SimRfMod::Qam64)
        t.constellation = 2;
    t.hp = RateIndex(rf.fec);
    t.lp = RateIndex(rf.fecLp == SimRfFec::None ? rf.fec : rf.fecLp);
    if (rf.fft == SimRfFft::K2)
        t.mode = 0;
    else if (rf.fft == SimRfFft::None || rf.fft == SimRfFft::K8)
        t.mode = 1;
    if (rf.guard == SimRfGuard::None || rf.guard == SimRfGuard::G1_32)
        t.guard = 0;
    else if (rf.guard == SimRfGuard::G1_16)
        t.guard = 1;
    else if (rf.guard == SimRfGuard::G1_8)
        t.guard = 2;
    else if (rf.guard == SimRfGuard::G1_4)
        t.guard = 3;
    if (rf.hier == 0 || rf.hier == 1 || rf.hier == 2)
        t.hier = rf.hier;
    else if (rf.hier == 4)
        t.hier = 3;
    return t;
}

double Ms(SimClock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The strength get_sigstrength reports for an AGC word: four straight pieces through (0, 65535),
// (2047, 55050), (3328, 10485) and (4095, 0); 0 when there is no reading.
int32_t StrengthOfAgc(int32_t a) {
    if (a <= 0 || a >= 4095)
        return 0;
    if (a < 2047)
        return 65535 - (10485 * a) / 2047;
    if (a < 3328)
        return 55050 - (44565 * (a - 2047)) / 1281;
    return 10485 - (10485 * (a - 3328)) / 767;
}

// The AGC word for a signal level: strength rises linearly from -100 dBm (0) to -20 dBm (full scale).
uint16_t AgcOfLevel(double dbm) {
    const double wanted = std::clamp((dbm + 100.0) / 80.0, 0.0, 1.0) * 65535.0;
    int32_t best = 1;
    for (int32_t a = 1; a < 4095; a++)
        if (std::abs(StrengthOfAgc(a) - wanted) < std::abs(StrengthOfAgc(best) - wanted))
            best = a;
    return static_cast<uint16_t>(best);
}

// The state both chips share: the demodulator's registers and acquisition, and the PLL word.
struct SSimStvShared {
    // Demodulator.
    std::array<uint8_t, 256> regs{};
    bool resetSeen = false; // 0x02 = 0x02 written; the set-up sequence may follow
    size_t setupDone = 0;   // entries of the set-up sequence seen in order since
    bool initialised = false;
    CSimTimeLine line{kStages}; // runs from the core enable, since the last tuning change
    SSimIqPort iq;
    // PLL.
    bool pllWord = false;
    std::array<uint8_t, 4> pll{}; // divider high, divider low, control, band
    SimClock::time_point pllAt{};

    bool GateOpen() const { return (regs[0x01] & 0x80) != 0; }
    bool CoreOn() const { return (regs[0x80] & 0x20) != 0; }
    void Retune() { line.Stop(); }

    uint32_t Divider() const { return static_cast<uint32_t>((pll[0] & 0x7F) << 8 | pll[1]); }
    double LoHz() const { return static_cast<double>(Divider()) * kPllStepHz; }
    // The IF the derotator is set for: 0x22/0x23 as a fraction of 54 MHz on 16 bits.
    double DerotatorIfHz() const {
        const double v = regs[0x22] << 8 | regs[0x23];
        return (54000.0 - v * 3375.0 / 4096.0) * 1000.0;
    }
    double ReceivedHz() const { return LoHz() - DerotatorIfHz(); }
    bool PllValid() const {
        const uint8_t band = pll[3] & ~0x04;
        return pllWord && pll[2] == 0x85 && (band == 0x02 || band == 0x08 || band == 0x88);
    }
    bool PllLocked(const SSimI2cEnv& env) const {
        return PllValid() && Ms(env.now.board - pllAt) >= SimLockMs(env.conf.rf, kPllLockMs);
    }
    // The band byte (bit 2 masked) suits the received frequency, within one divider step.
    bool BandFits() const {
        const double rf = ReceivedHz();
        const double step = kPllStepHz;
        switch (pll[3] & ~0x04) {
        case 0x02:
            return rf >= 174e6 - step && rf <= 230e6 + step;
        case 0x08:
            return rf >= 470e6 - step && rf <= 823.5e6 + step;
        case 0x88:
            return rf > 823.5e6 - step && rf <= 862e6 + step;
        default:
            return false;
        }
    }
    // The bandwidth registers hold the row of the given bandwidth.
    bool BandwidthIs(uint32_t mhz) const {
        for (const auto& row : kBandwidthRows)
            if (row.mhz == mhz)
                return regs[0x8F] == row.r8f && ((regs[0x20] & 0x0F) << 8 | regs[0x21]) == row.w &&
                       (regs[0x9A] >> 7) == row.r9a7 && regs[0x9B] == row.r9b && regs[0x9C] == row.r9c;
        return false;
    }
    std::optional<uint32_t> ProgrammedBandwidth() const {
        for (const auto& row : kBandwidthRows)
            if (BandwidthIs(row.mhz))
                return row.mhz;
        return std::nullopt;
    }

    // Everything the signal needs of both chips.
    bool Matches(const SSimI2cEnv& env) const {
        const SimRfSignal& rf = env.conf.rf;
        const STps tps = SignalTps(rf);
        if (!initialised || !CoreOn() || !rf.on || rf.std != SimRfStd::DvbT || !PllLocked(env))
            return false;
        if (!tps.constellation || !tps.hp || !tps.lp || !tps.mode || !tps.guard || !tps.hier)
            return false;
        // Bit 2 of the band byte: the 8 MHz filter.
        const bool wide = (pll[3] & 0x04) != 0;
        if (!BandFits() || wide != (rf.bw == 8))
            return false;
        if (std::abs(ReceivedHz() - static_cast<double>(rf.freq)) > kCaptureHz)
            return false;
        if (!BandwidthIs(rf.bw))
            return false;
        // 0x4A: enabled code rates, one bit each for 1/2, 2/3, 3/4, 5/6 and 7/8.
        static constexpr std::array<uint8_t, 5> kEnable = {0x01, 0x02, 0x04, 0x08, 0x20};
        return (regs[0x4A] & kEnable[*tps.hp]) != 0;
    }

    // How far the acquisition has come now.
    int Stage(const SSimI2cEnv& env) const { return line.Stage(env, Matches(env)); }
};

class CSimStv0360 final : public CSimSharedChip<SSimStvShared> {
public:
    explicit CSimStv0360(std::shared_ptr<SSimStvShared> shared)
        : CSimSharedChip(kShape, shared, shared->regs) {
        PowerOn();
    }

    bool DeliversTs(const SSimI2cEnv& env) const override { return m_s->Stage(env) == kSync; }

    void Show(const SSimI2cEnv& env, std::vector<std::string>& lines) const override {
        const SSimStvShared& s = *m_s;
        const auto bandwidth = s.ProgrammedBandwidth();
        lines.push_back(std::string("STV0360 demodulator: ") +
                        (s.initialised ? "initialised" : "not initialised") + ", core " +
                        (s.CoreOn() ? "on" : "off"));
        lines.push_back(
            "  bandwidth: " + (bandwidth ? std::to_string(*bandwidth) + " MHz" : std::string("not set")) +
            Text(", derotator IF %.3f MHz", s.DerotatorIfHz() / 1e6));
        lines.push_back(std::string("  lock: ") + s.line.Name(s.Stage(env)));
        lines.push_back(std::string("  tuner gate: ") + (s.GateOpen() ? "open" : "closed"));
    }

private:
    static std::string Text(const char* format, double value) {
        char text[96];
        snprintf(text, sizeof text, format, value);
        return text;
    }
    void OnPowerOn() override {
        // Back to power-on but for the registers, which the base has reset.
        SSimStvShared fresh;
        fresh.regs = m_s->regs;
        *m_s = std::move(fresh);
    }

    void State(CSimStateIo& io) override {
        SSimStvShared& s = *m_s;
        io.Flag("init", s.initialised);
        s.line.State(io);
        io.Bytes("regs", s.regs);
        if (io.IsLoading()) {
            s.resetSeen = s.initialised;
            s.setupDone = s.initialised ? kSetup.size() : 0;
        }
    }

    bool OnWrite(const SSimI2cEnv& env, uint16_t reg, uint8_t value) override {
        SSimStvShared& s = *m_s;
        const uint8_t old = s.regs[reg];
        // Soft reset: the set-up sequence must follow, in order.
        if (reg == 0x02 && value == 0x02) {
            s.resetSeen = true;
            s.setupDone = 0;
            s.initialised = false;
            s.Retune();
        } else if (s.resetSeen && !s.initialised) {
            if (kSetup[s.setupDone][0] == reg && kSetup[s.setupDone][1] == value)
                s.initialised = ++s.setupDone == kSetup.size();
            else
                s.resetSeen = false;
        }
        // 0x80 bit 5: the core enable starts an acquisition.
        if (reg == 0x80) {
            if ((value & 0x20) != 0 && (old & 0x20) == 0) {
                s.line.Start(env.now.board);
            } else if ((value & 0x20) == 0) {
                s.Retune();
            }
        } else if (TuningRegister(reg) && value != old) {
            s.Retune();
        }
        if (reg == 0x91 || reg == 0xCE)
            s.iq.q = false;
        return true;
    }

    std::optional<uint8_t> LiveRead(const SSimI2cEnv& env, uint16_t reg) override {
        SSimStvShared& s = *m_s;
        const SimRfSignal& rf = env.conf.rf;
        const int stage = s.Stage(env);
        const STps tps = SignalTps(rf);
        const bool carrier = stage >= kCarrier;
        switch (reg) {
        case 0x09: {
            // Bit 5 signal, bit 6 carrier, bits 7 and 4 Viterbi, bit 3 sync; bits 0-2 the code rate.
            uint8_t v = 0;
            if (stage >= kSignal)
                v |= 0x20;
            if (stage >= kCarrier)
                v |= 0x40;
            if (stage >= kViterbi)
                v = static_cast<uint8_t>(v | 0x90 | *tps.hp);
            if (stage >= kSync)
                v |= 0x08;
            return v;
        }
        case 0x1B:
        case 0x1C: {
            // AGC word, low byte first.
            const uint16_t agc = stage >= kSignal ? AgcOfLevel(rf.level) : 0;
            return reg == 0x1B ? static_cast<uint8_t>(agc & 0xFF) : static_cast<uint8_t>(agc >> 8);
        }
        case 0x31: {
            // Echo metric: with a 1/4 guard it dips at one echo setting (0x91 bits 4-6).
            if (!carrier)
                return 0;
            if (*tps.guard != 3)
                return 0x40;
            const int setting = (s.regs[0x91] >> 4) & 7;
            return static_cast<uint8_t>(0x20 + 0x10 * std::abs(setting - (SIM_STV0360_ECHO_BEST >> 4)));
        }
        case 0x4F:
        case 0x50: {
            const double ber = stage >= kViterbi ? std::min(65535.0, std::round(rf.ber * 1e7)) : 0;
            const auto count = static_cast<uint16_t>(ber);
            return reg == 0x4F ? static_cast<uint8_t>(count >> 8) : static_cast<uint8_t>(count & 0xFF);
        }
        case 0xA4:
            // SNR in 1/8 dB.
            return carrier ? static_cast<uint8_t>(std::clamp(std::round(rf.snr * 8), 0.0, 255.0)) : 0;
        case 0xA8:
            return carrier ? static_cast<uint8_t>(*tps.constellation | *tps.hier << 4) : 0;
        case 0xA9:
            return carrier ? static_cast<uint8_t>(*tps.hp | *tps.lp << 4) : 0;
        case 0xAA:
            return carrier ? static_cast<uint8_t>(*tps.mode | *tps.guard << 4) : 0;
        case 0xB7:
            // Above 0x13 once the acquisition is on track.
            return stage >= kTrack ? 0x30 : 0x10;
        case 0xCE:
            return carrier ? IqByte(rf, *tps.constellation) : 0;
        default:
            return std::nullopt;
        }
    }

    // The IQ port: I then Q of one point of the constellation, with noise that grows as the SNR falls.
    uint8_t IqByte(const SimRfSignal& rf, uint8_t constellation) {
        // Levels per axis and the byte of the outermost level (the IQ full scale of each constellation:
        // 0x3FFF x 39/72, 51/72 and 60/72, in bytes of 256).
        static constexpr std::array<int, 3> kLevels = {2, 4, 8};
        static constexpr std::array<double, 3> kOuter = {0x3FFF * 39 / 72.0 / 256, 0x3FFF * 51 / 72.0 / 256,
                                                         0x3FFF * 60 / 72.0 / 256};
        return m_s->iq.Next(SimIqSquare(kLevels[constellation]), kOuter[constellation], rf.snr);
    }
};

class CSimTdhd1Pll final : public CSimGatedPll<SSimStvShared> {
public:
    explicit CSimTdhd1Pll(std::shared_ptr<SSimStvShared> shared)
        : CSimGatedPll("TDHD1", SIM_TDHD1_ADDRESS, std::move(shared)) {}

    void Show(const SSimI2cEnv& env, std::vector<std::string>& lines) const override {
        const SSimStvShared& s = *m_s;
        char text[160] = "TDHD1 PLL: not programmed";
        if (s.pllWord)
            snprintf(text, sizeof text,
                     "TDHD1 PLL: tuned to %.3f MHz (LO %.3f MHz, IF %.3f MHz), band 0x%02X, %s",
                     s.ReceivedHz() / 1e6, s.LoHz() / 1e6, s.DerotatorIfHz() / 1e6, s.pll[3], LockText(env));
        lines.push_back(text);
    }
};

} // namespace

void SimAddStv0360Chips(SimI2cDevices& devices) {
    SimAddSharedChips<SSimStvShared, CSimStv0360, CSimTdhd1Pll>(devices);
}
