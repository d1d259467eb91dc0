#include "sim/chips/SimStv0900.h"

#include "sim/chips/SimIqModel.h"
#include "sim/chips/SimRegisterChip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <span>

namespace {

constexpr uint16_t kFirst = 0xF000;
constexpr uint16_t kLast = 0xF7FF;
constexpr uint16_t kId = 0xF000;
constexpr uint8_t kIdValue = 0x20;
constexpr uint16_t kStandby = 0xF001;
constexpr uint16_t kRepeater = 0xF002;
constexpr uint16_t kTsMode1 = 0xF003;
constexpr uint16_t kMclk = 0xF010;
constexpr uint16_t kSymbolRate = 0xF020; // to 0xF023
constexpr uint16_t kSearch = 0xF028;
constexpr uint16_t kStatus = 0xF030; // status fields to 0xF03B
constexpr uint16_t kStatusLast = 0xF03B;
constexpr uint16_t kIq = 0xF03C;
constexpr uint8_t kMclkRatio = 10; // 27 MHz x 10 / 2 = 135 MHz

constexpr double kTunerLockMs = 2;
constexpr double kCarrierMs = 20;
constexpr double kLockMs = 60;
constexpr double kTsMs = 80;
constexpr double kCaptureHz = 500000;

enum EStage : int { kNone = 0, kCarrier, kLocked, kTs };

double Ms(SimClock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string Format(const char* format, double a, double b = 0) {
    char text[160];
    snprintf(text, sizeof text, format, a, b);
    return text;
}

bool Satellite(SimRfStd std) {
    return std == SimRfStd::DvbS || std == SimRfStd::Dss || std == SimRfStd::DvbS2;
}

// The DVB-S/DSS puncture rate code of a code rate.
uint8_t Puncture(SimRfFec fec) {
    static constexpr std::array<std::pair<SimRfFec, uint8_t>, 6> kRates = {{{SimRfFec::R1_2, 13},
                                                                            {SimRfFec::R2_3, 18},
                                                                            {SimRfFec::R3_4, 21},
                                                                            {SimRfFec::R5_6, 24},
                                                                            {SimRfFec::R6_7, 25},
                                                                            {SimRfFec::R7_8, 26}}};
    for (const auto& [rate, code] : kRates)
        if (fec == rate)
            return code;
    return 13;
}

// The demodulator's registers (docs/sim-chips.md); those not named are plain storage.
constexpr uint8_t kSearchValues[] = {1};
constexpr SSimRegister kDemodRegisters[] = {
    {.first = kId, .access = ESimRegAccess::ReadOnly, .name = "chip ID", .reset = kIdValue, .early = true},
    {.first = kStandby, .name = "standby", .reset = 0x01, .early = true},
    {.first = kRepeater, .access = ESimRegAccess::WriteOnly, .name = "repeater"},
    {.first = kTsMode1, .name = "path-1 TS mode", .reset = 0xFF},
    {.first = 0xF004, .name = "path-2 TS mode"},
    {.first = kMclk, .name = "master-clock ratio"},
    {.first = kSymbolRate, .last = kSymbolRate + 3, .name = "symbol rate"},
    {.first = kSearch, .access = ESimRegAccess::WriteOnly, .name = "search start", .values = kSearchValues},
    {.first = kStatus, .access = ESimRegAccess::ReadOnly, .name = "status"},
    {.first = 0xF031, .last = kStatusLast, .access = ESimRegAccess::ReadOnly, .name = "signal figures"},
    {.first = kIq, .access = ESimRegAccess::ReadOnly, .name = "IQ port", .port = true},
    {.first = kFirst, .last = kLast, .name = "storage"},
};
constexpr SSimChipShape kDemodShape{"STV0900", SIM_STV0900_ADDRESS, 2, kDemodRegisters};

constexpr SSimRegister kTunerRegisters[] = {
    {.first = 0x00, .access = ESimRegAccess::ReadOnly, .name = "lock"},
    {.first = 0x01, .last = 0x03, .name = "frequency"},
    {.first = 0x04, .name = "low-pass filter"},
    {.first = 0x05, .last = 0x0B, .name = "storage"},
};
constexpr SSimChipShape kTunerShape{"STB6100", SIM_STB6100_ADDRESS, 1, kTunerRegisters};

constexpr SSimRegister kLnbRegisters[] = {{.first = 0x00, .name = "control"}};
constexpr SSimChipShape kLnbShape{"LNB", SIM_LNB_ADDRESS, 1, kLnbRegisters};

// The acquisition from the search start.
constexpr SSimStage kStages[] = {
    {"no lock", 0}, {"carrier", 20}, {"locked", 60}, {"locked, TS delivered", 80}};

// What the three chips share.
struct SSimSatShared {
    std::array<uint8_t, kLast - kFirst + 1> regs{};
    bool gateArmed = false;     // the repeater was opened; the next transaction may reach the tuner
    bool gateInUse = false;     // the tuner holds that transaction
    CSimTimeLine line{kStages}; // runs from the search start, since the last tuning change
    SSimIqPort iq;
    // Tuner.
    std::array<uint8_t, 12> tuner{};
    bool tunerWord = false;
    SimClock::time_point tunerAt{};
    // LNB controller.
    uint8_t lnb = 0;

    uint8_t Reg(uint16_t reg) const { return regs[reg - kFirst]; }
    bool Standby() const { return (Reg(kStandby) & 0x01) != 0; }
    bool Initialised() const { return !Standby() && Reg(kMclk) == kMclkRatio; }
    uint32_t SymbolRate() const {
        return static_cast<uint32_t>(Reg(kSymbolRate)) << 24 |
               static_cast<uint32_t>(Reg(kSymbolRate + 1)) << 16 |
               static_cast<uint32_t>(Reg(kSymbolRate + 2)) << 8 | Reg(kSymbolRate + 3);
    }
    uint32_t TunerKhz() const {
        return static_cast<uint32_t>(tuner[1]) << 16 | static_cast<uint32_t>(tuner[2]) << 8 | tuner[3];
    }
    uint8_t FilterMhz() const { return tuner[4]; }
    bool TunerLocked(const SSimI2cEnv& env) const {
        const uint32_t khz = TunerKhz();
        return tunerWord && khz >= 950000 && khz <= 2150000 && FilterMhz() >= 5 && FilterMhz() <= 36 &&
               Ms(env.now.board - tunerAt) >= SimLockMs(env.conf.rf, kTunerLockMs);
    }

    bool Matches(const SSimI2cEnv& env) const {
        const SimRfSignal& rf = env.conf.rf;
        if (!Initialised() || !rf.on || !Satellite(rf.std) || !TunerLocked(env))
            return false;
        if (rf.lnbRequired && (lnb & 0x04) == 0)
            return false;
        const double tunedHz = static_cast<double>(TunerKhz()) * 1000.0;
        if (std::abs(tunedHz - static_cast<double>(rf.freq)) > kCaptureHz)
            return false;
        const double sr = SymbolRate();
        if (rf.sr == 0 || std::abs(sr - rf.sr) > rf.sr * 0.01)
            return false;
        // The filter passes the signal's half bandwidth at roll-off 0.35.
        return FilterMhz() * 1e6 >= 0.675 * rf.sr;
    }
    int Stage(const SSimI2cEnv& env) const { return line.Stage(env, Matches(env)); }
};

class CSimStv0900 final : public CSimSharedChip<SSimSatShared> {
public:
    explicit CSimStv0900(std::shared_ptr<SSimSatShared> shared)
        : CSimSharedChip(kDemodShape, shared, shared->regs) {
        PowerOn();
    }

    bool DeliversTs(const SSimI2cEnv& env) const override {
        return m_s->Reg(kTsMode1) == 0 && m_s->Stage(env) == kTs;
    }

    void Show(const SSimI2cEnv& env, std::vector<std::string>& lines) const override {
        const SSimSatShared& s = *m_s;
        const char* state = s.Standby() ? "standby" : s.Initialised() ? "initialised" : "not initialised";
        lines.push_back(std::string("state: ") + state +
                        Format(", master clock %.0f MHz, symbol rate %.3f Msym/s", 27.0 * s.Reg(kMclk) / 2,
                               s.SymbolRate() / 1e6));
        const int now = s.Stage(env);
        lines.push_back(std::string("lock: ") + s.line.Name(now));
        // How far the last acquisition came, also once the chip has gone to standby.
        lines.push_back(std::string("lock reached: ") + s.line.Name(std::max(now, s.line.Reached())));
        lines.push_back(std::string("tuner gate: ") + (s.gateArmed || s.gateInUse ? "open" : "closed"));
    }

private:
    void OnBusStart(uint8_t address) override {
        // Any transaction but the tuner's closes a repeater opening nobody used.
        if (address != SIM_STB6100_ADDRESS && !m_s->gateInUse)
            m_s->gateArmed = false;
    }
    const char* NotReady() const override { return m_s->Standby() ? "in standby" : nullptr; }
    void OnPowerOn() override {
        SSimSatShared& s = *m_s;
        s.gateArmed = false;
        s.gateInUse = false;
        s.line.Stop();
        s.iq = {};
    }
    void State(CSimStateIo& io) override {
        bool standby = m_s->Standby();
        uint32_t sr = m_s->SymbolRate();
        io.Flag("standby", standby);
        io.Number("mclk", Reg(kMclk));
        io.Number("ts", Reg(kTsMode1));
        io.Number("sr", sr);
        m_s->line.State(io);
        if (io.IsLoading()) {
            Reg(kStandby) = standby ? 1 : 0;
            for (int i = 0; i < 4; i++)
                Reg(static_cast<uint16_t>(kSymbolRate + i)) = static_cast<uint8_t>(sr >> (24 - 8 * i));
        }
    }

    bool OnWrite(const SSimI2cEnv& env, uint16_t reg, uint8_t value) override {
        SSimSatShared& s = *m_s;
        if (reg == kRepeater) {
            // Bit 0 opens the tuner for the next transaction; the register keeps nothing.
            if ((value & 0x01) != 0)
                s.gateArmed = true;
        } else if (reg == kSearch) {
            s.line.Start(env.now.board);
        } else if (value != Reg(reg) && reg >= kSymbolRate && reg < kSymbolRate + 4) {
            s.line.Stop();
        } else if (value != Reg(reg) && (reg == kStandby || reg == kMclk)) {
            // Standby or a new clock drops the lock; what the acquisition reached stays on show.
            s.line.Drop();
        }
        return true;
    }

    std::optional<uint8_t> LiveRead(const SSimI2cEnv& env, uint16_t reg) override {
        if (reg < kStatus || reg > kIq)
            return std::nullopt;
        const int stage = m_s->Stage(env);
        if (reg == kStatus) {
            // Bit 0 carrier, bit 1 final lock, bit 2 TS line good.
            return static_cast<uint8_t>((stage >= kCarrier ? 0x01 : 0) | (stage >= kLocked ? 0x02 : 0) |
                                        (stage >= kTs ? 0x04 : 0));
        }
        if (stage < kCarrier)
            return 0;
        const SimRfSignal& rf = env.conf.rf;
        switch (reg) {
        case 0xF031:
            return rf.std == SimRfStd::DvbS2 ? 1 : rf.std == SimRfStd::Dss ? 2 : 3;
        case 0xF032:
            return rf.std == SimRfStd::DvbS2 ? 0 : Puncture(rf.fec);
        case 0xF033:
            return rf.std == SimRfStd::DvbS2 ? static_cast<uint8_t>(rf.modcod & 0x1F) : 0;
        case 0xF034: {
            // Bit 0 pilots, bit 1 short frames, bits 2-3 roll-off, bit 4 spectrum inverted.
            uint8_t v = rf.inv ? 0x10 : 0;
            if (rf.std == SimRfStd::DvbS2) {
                v = static_cast<uint8_t>(v | (rf.pilots ? 0x01 : 0) | (rf.shortFrame ? 0x02 : 0));
                v = static_cast<uint8_t>(v | (rf.rolloff == 25 ? 1 : rf.rolloff == 20 ? 2 : 0) << 2);
            }
            return v;
        }
        case 0xF035:
            return static_cast<uint8_t>(static_cast<int8_t>(std::clamp(std::lround(rf.level), -128L, 127L)));
        case 0xF036:
        case 0xF037: {
            const auto cn = static_cast<uint16_t>(std::clamp(std::lround(rf.snr * 10), 0L, 65535L));
            return reg == 0xF036 ? static_cast<uint8_t>(cn >> 8) : static_cast<uint8_t>(cn);
        }
        case kIq:
            return IqByte(rf);
        default: {
            // 0xF038-0xF03B: errors per 10^7 bits.
            const auto ber = static_cast<uint32_t>(std::min(4294967295.0, std::round(rf.ber * 1e7)));
            return static_cast<uint8_t>(ber >> (8 * (kStatusLast - reg)));
        }
        }
    }

    // I then Q of a point of the signal's constellation with noise from the C/N. The outermost level is
    // at the receiver's full scale of that constellation (QPSK 10240, 8PSK 14592, 16APSK 16128, 32APSK
    // 18432, in bytes of 256).
    uint8_t IqByte(const SimRfSignal& rf) {
        SSimIqShape shape = SimIqSquare(2);
        if (rf.std == SimRfStd::DvbS2 && rf.modcod != 0)
            shape = rf.modcod >= 24   ? SSimIqShape{ESimIqShape::Apsk32, 0}
                    : rf.modcod >= 18 ? SSimIqShape{ESimIqShape::Apsk16, 0}
                    : rf.modcod >= 12 ? SSimIqShape{ESimIqShape::Psk8, 0}
                                      : SimIqSquare(2);
        else
            shape = SimIqShapeOf(rf.mod, shape);
        const double outer = (shape.shape == ESimIqShape::Psk8     ? 14592
                              : shape.shape == ESimIqShape::Apsk16 ? 16128
                              : shape.shape == ESimIqShape::Apsk32 ? 18432
                                                                   : 10240) /
                             256.0;
        return m_s->iq.Next(shape, outer, rf.snr);
    }
};

class CSimStb6100 final : public CSimSharedChip<SSimSatShared> {
public:
    explicit CSimStb6100(std::shared_ptr<SSimSatShared> shared)
        : CSimSharedChip(kTunerShape, shared, shared->tuner) {
        PowerOn();
    }

    void Show(const SSimI2cEnv& env, std::vector<std::string>& lines) const override {
        const SSimSatShared& s = *m_s;
        if (!s.tunerWord) {
            lines.emplace_back("tuner: not tuned");
            return;
        }
        lines.push_back(Format("tuner: %.3f MHz, filter %.0f MHz, ", s.TunerKhz() / 1e3, s.FilterMhz()) +
                        (s.TunerLocked(env) ? "locked" : "not locked"));
    }

private:
    // Behind the repeater: only in the transaction after its opening.
    bool Reachable() const override { return m_s->gateArmed || m_s->gateInUse; }
    void OnStart(bool) override {
        m_s->gateArmed = false;
        m_s->gateInUse = true;
    }
    void OnStop(const SSimI2cEnv&) override {
        // The gate closes at the end of the transaction it opened for.
        m_s->gateInUse = false;
        m_s->gateArmed = false;
    }
    void OnPowerOn() override {
        m_s->tunerWord = false;
        m_s->tunerAt = SimClock::time_point{};
    }
    void State(CSimStateIo& io) override {
        SSimSatShared& s = *m_s;
        uint32_t khz = s.TunerKhz();
        io.Number("tuned", s.tunerWord, khz, 0xFFFFFF);
        io.Number("filter", s.tuner[4]);
        if (io.IsLoading() && s.tunerWord) {
            s.tuner[1] = static_cast<uint8_t>(khz >> 16);
            s.tuner[2] = static_cast<uint8_t>(khz >> 8);
            s.tuner[3] = static_cast<uint8_t>(khz);
            // A word from an earlier run has long settled.
            s.tunerAt = SimClock::time_point{};
        }
    }
    bool OnWrite(const SSimI2cEnv& env, uint16_t reg, uint8_t) override {
        SSimSatShared& s = *m_s;
        if (reg >= 1 && reg <= 4)
            s.line.Stop();
        // The last frequency byte starts a new lock.
        if (reg == 3) {
            s.tunerWord = true;
            s.tunerAt = env.now.board;
        }
        return true;
    }
    std::optional<uint8_t> LiveRead(const SSimI2cEnv& env, uint16_t reg) override {
        if (reg != 0)
            return std::nullopt;
        return m_s->TunerLocked(env) ? 0x01 : 0x00;
    }
};

class CSimLnb final : public CSimSharedChip<SSimSatShared> {
public:
    explicit CSimLnb(std::shared_ptr<SSimSatShared> shared)
        : CSimSharedChip(kLnbShape, shared, std::span<uint8_t>(&shared->lnb, 1)) {
        PowerOn();
    }

    void Show(const SSimI2cEnv&, std::vector<std::string>& lines) const override {
        char text[96];
        snprintf(text, sizeof text, "control: 0x%02X (%s)", unsigned{m_s->lnb}, SimLnbText(m_s->lnb).c_str());
        lines.emplace_back(text);
    }

private:
    void State(CSimStateIo& io) override { io.HexByte("control", m_s->lnb); }
};

} // namespace

std::string SimLnbText(uint8_t control) {
    // 0x04 supply on, 0x08 18 V, 0x10 +1 V, 0x60 tone.
    if ((control & 0x04) == 0)
        return (control & 0x60) == 0x60 ? "off, tone on" : "off";
    std::string text = (control & 0x08) != 0 ? "18 V" : "13 V";
    if ((control & 0x10) != 0)
        text += ", +1 V";
    if ((control & 0x60) == 0x60)
        text += ", tone on";
    return text;
}

void SimAddStv0900Chips(SimI2cDevices& devices) {
    SimAddSharedChips<SSimSatShared, CSimStv0900, CSimStb6100, CSimLnb>(devices);
}
