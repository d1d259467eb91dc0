#include "sim/chips/SimTda10021.h"

#include "sim/chips/SimGatedPll.h"
#include "sim/chips/SimIqModel.h"
#include "sim/chips/SimRegisterChip.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

constexpr uint8_t REG_CONTROL = 0x00;
constexpr uint8_t REG_SETUP = 0x01;
constexpr uint8_t REG_QAM = 0x02;
constexpr uint8_t REG_INV = 0x03;
constexpr uint8_t REG_SR = 0x04; // 0x04-0x06
constexpr uint8_t REG_ID = 0x07;
constexpr uint8_t REG_SWITCH = 0x0F;
constexpr uint8_t REG_SYNC = 0x11;
constexpr uint8_t REG_CBER = 0x14; // 0x14-0x16
constexpr uint8_t REG_AGC = 0x17;
constexpr uint8_t REG_IQ = 0x39;
constexpr uint8_t CHIP_ID = 0x7C;
constexpr uint8_t SETUP_DONE = 0x6A;

// The demodulator's registers (docs/sim-chips.md): 0..179 but the reserved ranges 30-31, 62-63,
// 66-113, 116-127 and 130-177. All read 0 after power-on; the identity and the figures are computed on
// each read.
constexpr uint8_t kQamCodes[] = {0, 1, 2, 3, 4, 5};
constexpr SSimRegister kRegisters[] = {
    {.first = REG_CONTROL,
     .last = REG_CONTROL,
     .access = ESimRegAccess::WriteOnly,
     .name = "control",
     .early = true},
    {.first = REG_SETUP, .last = REG_SETUP, .name = "set-up", .early = true},
    {.first = REG_QAM, .last = REG_QAM, .name = "QAM", .values = kQamCodes},
    {.first = REG_INV, .last = REG_INV, .name = "inversion", .mask = 0x01},
    {.first = REG_SR, .last = REG_SR + 2, .name = "symbol rate"},
    {.first = REG_ID, .last = REG_ID, .access = ESimRegAccess::ReadOnly, .name = "chip ID", .early = true},
    {.first = 0x08, .last = 0x0E, .name = "set-up"},
    {.first = REG_SWITCH, .last = REG_SWITCH, .name = "tuner switch"},
    {.first = 0x10, .last = 0x10, .name = "set-up"},
    {.first = REG_SYNC, .last = REG_SYNC, .access = ESimRegAccess::ReadOnly, .name = "sync"},
    {.first = 0x12, .last = 0x13, .name = "set-up"},
    {.first = REG_CBER, .last = REG_CBER + 2, .access = ESimRegAccess::ReadOnly, .name = "corrected bits"},
    {.first = REG_AGC, .last = REG_AGC, .access = ESimRegAccess::ReadOnly, .name = "tuner AGC"},
    {.first = 0x18, .last = 0x1D, .name = "set-up"},
    {.first = 0x20, .last = 0x38, .name = "set-up"},
    {.first = REG_IQ,
     .last = REG_IQ,
     .access = ESimRegAccess::ReadOnly,
     .name = "IQ port",
     .port = true,
     .startPort = true},
    {.first = 0x3A, .last = 0x3D, .name = "set-up"},
    {.first = 0x40, .last = 0x41, .name = "set-up"},
    {.first = 0x72, .last = 0x73, .name = "set-up"},
    {.first = 0x80, .last = 0x81, .name = "set-up"},
    {.first = 0xB2, .last = 0xB3, .name = "set-up"},
};
constexpr SSimChipShape kShape{"TDA10021", SIM_TDA10021_ADDRESS, 1, kRegisters};

constexpr double kStepHz = 62500;
constexpr double kIfHz = 36125000;
constexpr uint8_t kPllControl = 0x86;
constexpr double kCaptureHz = 200000;
constexpr double kChannelHz = 4000000;
constexpr double kPllLockMs = 5;

// The time line from the acquisition start: carrier, then sync.
enum EStage : int { kNone = 0, kCarrier, kSync };
constexpr SSimStage kStages[] = {{"no lock", 0}, {"carrier", 20}, {"sync", 60}};

// The signal's constellation as the chip's QAM code.
std::optional<uint8_t> QamOf(SimRfMod mod) {
    static constexpr std::array<SimRfMod, 6> kNames = {SimRfMod::Qam16,  SimRfMod::Qam32,  SimRfMod::Qam64,
                                                       SimRfMod::Qam128, SimRfMod::Qam256, SimRfMod::Qpsk};
    const SimRfMod m = mod == SimRfMod::None ? SimRfMod::Qam64 : mod;
    for (size_t i = 0; i < kNames.size(); i++)
        if (m == kNames[i])
            return static_cast<uint8_t>(i);
    return std::nullopt;
}

double Ms(SimClock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

struct STdaShared {
    // Demodulator.
    std::array<uint8_t, 256> regs{};
    bool resetSeen = false;
    bool initialised = false;
    CSimTimeLine line{kStages}; // runs from the acquisition start, since the last tuning change
    uint64_t iqPoints = 0;      // points handed out since power-on
    // PLL.
    bool pllWord = false;
    std::array<uint8_t, 4> pll{}; // divider high, divider low, control, band
    SimClock::time_point pllAt{};

    bool SwitchOpen() const { return (regs[REG_SWITCH] & 0x80) != 0; }
    bool GateOpen() const { return SwitchOpen(); } // the PLL sits behind the switch
    void Retune() { line.Stop(); }
    double ReceivedHz() const {
        const double n = static_cast<double>((pll[0] & 0x7F) << 8 | pll[1]);
        return n * kStepHz - kIfHz;
    }
    bool BandFits() const {
        const double rf = ReceivedHz();
        switch (pll[3]) {
        case 0x01:
            return rf >= 47e6 - kStepHz && rf <= 153e6;
        case 0x02:
            return rf > 153e6 && rf <= 430e6;
        case 0x04:
            return rf > 430e6 && rf <= 862e6 + kStepHz;
        default:
            return false;
        }
    }
    bool PllValid() const { return pllWord && pll[2] == kPllControl && BandFits(); }
    bool PllLocked(const SSimI2cEnv& env) const {
        return PllValid() && Ms(env.now.board - pllAt) >= SimLockMs(env.conf.rf, kPllLockMs);
    }
    uint32_t SymbolRate() const {
        return static_cast<uint32_t>(regs[REG_SR] << 16 | regs[REG_SR + 1] << 8 | regs[REG_SR + 2]);
    }
    // A DVB-C signal reaches the demodulator through the tuned channel.
    bool SignalPresent(const SSimI2cEnv& env) const {
        const SimRfSignal& rf = env.conf.rf;
        return initialised && rf.on && rf.std == SimRfStd::DvbC && PllLocked(env) &&
               std::abs(ReceivedHz() - static_cast<double>(rf.freq)) <= kChannelHz;
    }
    bool Matches(const SSimI2cEnv& env) const {
        const SimRfSignal& rf = env.conf.rf;
        if (!SignalPresent(env) || std::abs(ReceivedHz() - static_cast<double>(rf.freq)) > kCaptureHz)
            return false;
        const double sr = SymbolRate();
        const auto qam = QamOf(rf.mod);
        return rf.sr > 0 && std::abs(sr - rf.sr) <= rf.sr / 100.0 && qam && regs[REG_QAM] == *qam &&
               (regs[REG_INV] & 1) == (rf.inv ? 1 : 0);
    }
    int Stage(const SSimI2cEnv& env) const { return line.Stage(env, Matches(env)); }
};

class CSimTda10021 final : public CSimRegisterChip {
public:
    explicit CSimTda10021(std::shared_ptr<STdaShared> shared)
        : CSimRegisterChip(kShape, shared->regs), m_s(std::move(shared)) {
        PowerOn();
    }

    bool DeliversTs(const SSimI2cEnv& env) const override { return m_s->Stage(env) == kSync; }

    void Show(const SSimI2cEnv& env, std::vector<std::string>& lines) const override {
        const STdaShared& s = *m_s;
        static constexpr std::array<const char*, 6> kQam = {"16-QAM",  "32-QAM",  "64-QAM",
                                                            "128-QAM", "256-QAM", "QPSK"};
        char line[160];
        snprintf(line, sizeof line, "%s, %s, symbol rate %u sym/s, inversion %s",
                 s.initialised ? "initialised" : "not initialised",
                 s.regs[REG_QAM] < kQam.size() ? kQam[s.regs[REG_QAM]] : "no QAM", s.SymbolRate(),
                 (s.regs[REG_INV] & 1) != 0 ? "on" : "off");
        lines.emplace_back(line);
        lines.push_back(std::string("tuner switch: ") + (s.SwitchOpen() ? "open" : "closed"));
        const int stage = s.Stage(env);
        snprintf(line, sizeof line, "lock: carrier %s, sync %s", stage >= kCarrier ? "yes" : "no",
                 stage >= kSync ? "yes" : "no");
        lines.emplace_back(line);
    }

private:
    const char* NotReady() const override { return m_s->initialised ? nullptr : "before initialisation"; }
    void OnStart(bool) override { m_iqQ = false; }
    void OnPowerOn() override { *m_s = STdaShared{}; }

    void State(CSimStateIo& io) override {
        STdaShared& s = *m_s;
        io.Flag("init", s.initialised);
        s.line.State(io);
        io.Bytes("regs", s.regs);
        if (io.IsLoading())
            s.resetSeen = s.initialised;
    }

    bool OnWrite(const SSimI2cEnv& env, uint16_t reg, uint8_t value) override {
        STdaShared& s = *m_s;
        char why[64];
        switch (reg) {
        case REG_CONTROL:
            if (value == 0x01) {
                // Soft reset: set-up needed again, switch closed, no lock.
                s.resetSeen = true;
                s.initialised = false;
                s.regs[REG_SWITCH] = 0;
                s.Retune();
                return true;
            }
            if (value == 0x02 && s.initialised) {
                s.line.Start(env.now.board);
                return true;
            }
            snprintf(why, sizeof why, "control value 0x%02X %s", unsigned{value},
                     value == 0x02 ? "before initialisation" : "unknown");
            return Refuse(env, why);
        case REG_SETUP:
            if (value == SETUP_DONE && s.resetSeen)
                s.initialised = true;
            return true;
        default:
            // A new constellation, inversion or symbol rate drops the acquisition.
            if (reg >= REG_QAM && reg <= REG_SR + 2 && value != s.regs[reg])
                s.Retune();
            return true;
        }
    }

    std::optional<uint8_t> LiveRead(const SSimI2cEnv& env, uint16_t reg) override {
        const STdaShared& s = *m_s;
        const SimRfSignal& rf = env.conf.rf;
        switch (reg) {
        case REG_CONTROL:
            return 0;
        case REG_ID:
            return CHIP_ID;
        case REG_SYNC: {
            const int stage = s.Stage(env);
            // Bit 1 carrier, bit 2 sync.
            return static_cast<uint8_t>((stage >= kCarrier ? 0x02 : 0) | (stage >= kSync ? 0x04 : 0));
        }
        case REG_CBER:
        case REG_CBER + 1:
        case REG_CBER + 2: {
            const double count = s.Stage(env) == kSync ? std::min(16777215.0, std::round(rf.ber * 1e7)) : 0;
            const auto c = static_cast<uint32_t>(count);
            return static_cast<uint8_t>(c >> (8 * (REG_CBER + 2 - reg)));
        }
        case REG_AGC:
            // Low for a strong signal; 255 without one.
            if (!s.SignalPresent(env))
                return 0xFF;
            return static_cast<uint8_t>(std::clamp(std::round(100.0 - 2.0 * (rf.level + 40.0)), 0.0, 254.0));
        case REG_IQ:
            return IqByte(env);
        default:
            return std::nullopt;
        }
    }

    // One byte of the IQ port: I then Q of a constellation point with noise; 0 without sync.
    uint8_t IqByte(const SSimI2cEnv& env) {
        STdaShared& s = *m_s;
        const SimRfSignal& rf = env.conf.rf;
        if (s.Stage(env) != kSync)
            return 0;
        if (m_iqQ) {
            m_iqQ = false;
            return static_cast<uint8_t>(m_point[1]);
        }
        // Levels per axis by QAM code (the cross constellations approximated by their square hull), and
        // the byte of the outermost level, which the receiver scales to its full scale of that QAM.
        static constexpr std::array<int, 6> kLevels = {4, 6, 8, 12, 16, 2};
        static constexpr std::array<double, 6> kOuter = {64, 76.8, 64, 76.8, 64 * 16 / 15.0, 64};
        const size_t qam = std::min<size_t>(s.regs[REG_QAM], kLevels.size() - 1);
        const std::array<int, 2> p = SimIqPortPoint(SimIqSquare(kLevels[qam]), s.iqPoints++,
                                                    kOuter[qam] * 0x3FFF / 0x4000, rf.snr, -127, 127);
        m_point = {static_cast<int8_t>(p[0]), static_cast<int8_t>(p[1])};
        m_iqQ = true;
        return static_cast<uint8_t>(m_point[0]);
    }

    std::shared_ptr<STdaShared> m_s;
    bool m_iqQ = false;
    std::array<int8_t, 2> m_point{};
};

class CSimTdaPll final : public CSimGatedPll<STdaShared> {
public:
    explicit CSimTdaPll(std::shared_ptr<STdaShared> shared)
        : CSimGatedPll("PLL", SIM_TDA_PLL_ADDRESS, std::move(shared)) {}

    void Show(const SSimI2cEnv& env, std::vector<std::string>& lines) const override {
        const STdaShared& s = *m_s;
        if (!s.pllWord) {
            lines.emplace_back("not tuned");
            return;
        }
        char text[160];
        snprintf(text, sizeof text, "tuned %.3f MHz, band 0x%02X, %s", s.ReceivedHz() / 1e6, s.pll[3],
                 s.PllLocked(env) ? "locked" : (s.PllValid() ? "locking" : "invalid word"));
        lines.emplace_back(text);
    }
};

} // namespace

void SimAddTda10021Chips(SimI2cDevices& devices) {
    auto shared = std::make_shared<STdaShared>();
    devices.push_back(std::make_unique<CSimTda10021>(shared));
    devices.push_back(std::make_unique<CSimTdaPll>(shared));
}
