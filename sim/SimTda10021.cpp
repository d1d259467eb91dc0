/*
 * Simulates a cable demodulator on an I2C bus together with the tuner PLL that sits behind its
 * switch. Both devices hold the same STdaShared, so register writes on one side and the tuning
 * word on the other meet in a single lock calculation. No timer runs: Stage compares the board
 * clock with stored start times whenever a status read, an IQ read, the stream gate or Show asks.
 * A program must soft-reset, write the set-up value, tune, set the signal parameters and then
 * write 0x02 to the control register before lock can build up.
 */
#include "sim/SimTda10021.h"

#include "sim/SimGatedPll.h"
#include "sim/SimIqModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>
#include <sstream>

namespace {

// Demodulator registers that do not exist: (first, last); 180 and above neither.
constexpr std::array<std::array<uint8_t, 2>, 5> kReserved = {{
    {30, 31},
    {62, 63},
    {66, 113},
    {116, 127},
    {130, 177},
}};
constexpr uint8_t kLastRegister = 179;

// Both ends of a range are excluded, so between the large gaps only 114, 115, 128, 129, 178 and
// 179 exist.
constexpr bool Defined(uint8_t reg) {
    if (reg > kLastRegister)
        return false;
    for (const auto& range : kReserved)
        if (reg >= range[0] && reg <= range[1])
            return false;
    return true;
}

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

// The range test relies on the AGC register directly following the three error-count bytes: 0x14
// to 0x17 are all refused.
constexpr bool ReadOnly(uint8_t reg) {
    return reg == REG_ID || reg == REG_SYNC || (reg >= REG_CBER && reg <= REG_AGC) || reg == REG_IQ;
}
// What answers before initialisation.
constexpr bool AnswersUninitialised(uint8_t reg) {
    // Control and set-up must answer here, or the chip could never be brought out of this state.
    return reg == REG_CONTROL || reg == REG_SETUP || reg == REG_ID;
}

constexpr double kStepHz = 62500;
constexpr double kIfHz = 36125000;
constexpr uint8_t kPllControl = 0x86;
// Two distances from the signal matter: within kChannelHz the AGC reacts, but lock needs the
// tuning to be within kCaptureHz.
constexpr double kCaptureHz = 200000;
constexpr double kChannelHz = 4000000;
constexpr double kPllLockMs = 5;
// Carrier and sync times both count from the same acquisition start, so they do not add up. They
// pass through SimLockMs before use.
constexpr double kCarrierMs = 20;
constexpr double kSyncMs = 60;

// The order matters: stages are compared with >= and std::max, and their numbers are written into
// the saved state.
enum EStage : int { kNone = 0, kCarrier, kSync };

// The signal's constellation as the chip's QAM code.
std::optional<uint8_t> QamOf(SimRfMod mod) {
    // The position in this array is the code, so Qam64 gives 2 and Qpsk gives 5; reordering it
    // would break the comparison with REG_QAM.
    static constexpr std::array<SimRfMod, 6> kNames = {SimRfMod::Qam16,  SimRfMod::Qam32,  SimRfMod::Qam64,
                                                       SimRfMod::Qam128, SimRfMod::Qam256, SimRfMod::Qpsk};
    // An unspecified modulation counts as 64-QAM. One that is not in the table yields nullopt,
    // which Matches treats as no match.
    const SimRfMod m = mod == SimRfMod::None ? SimRfMod::Qam64 : mod;
    for (size_t i = 0; i < kNames.size(); i++)
        if (m == kNames[i])
            return static_cast<uint8_t>(i);
    return std::nullopt;
}

double Ms(SimClock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

std::string Hex2(unsigned value) {
    char text[8];
    snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

// State common to both devices. Lock is derived from it on demand rather than stored, so a change
// of signal or tuning shows at the next query.
struct STdaShared {
    // Demodulator.
    std::array<uint8_t, 256> regs{};
    // The set-up value only counts after a soft reset; power-on clears this flag too.
    bool resetSeen = false;
    bool initialised = false;
    std::optional<SimClock::time_point> acquisition; // started at, since the last tuning change
    int settledStage = kNone;                        // from a saved state
    // Highest stage observed since the last Retune. It is mutable because the const Stage updates
    // it, and SaveState needs it because it gets no environment to compute a stage from.
    mutable int stageSeen = kNone;
    uint64_t iqPoints = 0; // points handed out since power-on
    // PLL.
    bool pllWord = false;
    std::array<uint8_t, 4> pll{}; // divider high, divider low, control, band
    SimClock::time_point pllAt{};

    // Replaces everything, the PLL word included, so either device calling it resets both.
    void PowerOn() { *this = STdaShared{}; }
    bool SwitchOpen() const { return (regs[REG_SWITCH] & 0x80) != 0; }
    bool GateOpen() const { return SwitchOpen(); } // the PLL sits behind the switch
    // Leaves no start time behind: lock stays away until a new 0x02 goes to the control register.
    void Retune() {
        acquisition.reset();
        settledStage = kNone;
        stageSeen = kNone;
    }
    // The top bit of the first byte is masked off. For example 0x1F, 0xE2 is 8162 steps, 510.125
    // MHz, less the 36.125 MHz IF: 474 MHz.
    double ReceivedHz() const {
        const double n = static_cast<double>((pll[0] & 0x7F) << 8 | pll[1]);
        return n * kStepHz - kIfHz;
    }
    // The band byte must be exactly one of three values and suit the frequency: 474 MHz needs
    // 0x04. Edges belong to one band only, so 153 MHz is 0x01; the outer limits allow one extra
    // step.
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
    // Uses board time, which also advances by waits that were skipped in real time.
    bool PllLocked(const SSimI2cEnv& env) const {
        return PllValid() && Ms(env.now.board - pllAt) >= SimLockMs(env.conf.rf, kPllLockMs);
    }
    // High byte first: 0x69, 0x49, 0x20 is 6,900,000 symbols per second.
    uint32_t SymbolRate() const {
        return static_cast<uint32_t>(regs[REG_SR] << 16 | regs[REG_SR + 1] << 8 | regs[REG_SR + 2]);
    }
    // A DVB-C signal reaches the demodulator through the tuned channel.
    bool SignalPresent(const SSimI2cEnv& env) const {
        const SimRfSignal& rf = env.conf.rf;
        return initialised && rf.on && rf.std == SimRfStd::DvbC && PllLocked(env) &&
               std::abs(ReceivedHz() - static_cast<double>(rf.freq)) <= kChannelHz;
    }
    // Everything the program set must agree with the signal. The symbol rate may be off by 1
    // percent, so 6,900,000 accepts 69,000 either way; a signal with rate zero never matches.
    bool Matches(const SSimI2cEnv& env) const {
        const SimRfSignal& rf = env.conf.rf;
        if (!SignalPresent(env) || std::abs(ReceivedHz() - static_cast<double>(rf.freq)) > kCaptureHz)
            return false;
        const double sr = SymbolRate();
        const auto qam = QamOf(rf.mod);
        return rf.sr > 0 && std::abs(sr - rf.sr) <= rf.sr / 100.0 && qam && regs[REG_QAM] == *qam &&
               (regs[REG_INV] & 1) == (rf.inv ? 1 : 0);
    }
    // A mismatch gives kNone but keeps the acquisition start. If the signal returns, time is still
    // counted from that start, so lock can be back at once.
    int Stage(const SSimI2cEnv& env) const {
        if (!Matches(env))
            return kNone;
        // Without a start time, the stage restored by LoadState holds for as long as the signal
        // matches.
        int stage = settledStage;
        if (acquisition) {
            const double t = Ms(env.now.board - *acquisition);
            stage = t >= SimLockMs(env.conf.rf, kSyncMs)      ? kSync
                    : t >= SimLockMs(env.conf.rf, kCarrierMs) ? kCarrier
                                                              : kNone;
        }
        stageSeen = std::max(stageSeen, stage);
        return stage;
    }
};

// The demodulator's bus side: register pointer and transaction flags live here, while the
// registers and lock state are in the shared object.
class CSimTda10021 final : public CSimI2cDevice {
public:
    explicit CSimTda10021(std::shared_ptr<STdaShared> shared) : m_s(std::move(shared)) {}

    const char* Name() const override { return "TDA10021"; }

    bool Start(const SSimI2cEnv&, uint8_t addressByte, bool) override {
        // The lowest bit of the address byte is the direction, not part of the address.
        if ((addressByte & 0xFE) != SIM_TDA10021_ADDRESS)
            return false;
        m_read = (addressByte & 1) != 0;
        // Only a write transaction expects a new pointer byte. A read goes on from the pointer
        // left by the previous transaction, which is how a program selects what to read.
        if (!m_read)
            m_pointerSet = false;
        m_readCount = 0;
        m_onPort = false;
        m_iqQ = false;
        return true;
    }

    // The first byte sets the pointer, each later one goes to a register. A refused byte leaves
    // the pointer where it was.
    bool Write(const SSimI2cEnv& env, uint8_t byte) override {
        if (m_read) {
            env.log.Violation("TDA10021: byte written in a read transaction");
            return false;
        }
        if (!m_pointerSet) {
            m_pointer = byte;
            m_pointerSet = true;
            return true;
        }
        if (!Accessible(env, m_pointer, "write to"))
            return false;
        if (ReadOnly(m_pointer)) {
            env.log.Violation("TDA10021: write to read-only register " + Hex2(m_pointer));
            return false;
        }
        if (!WriteRegister(env, m_pointer, byte))
            return false;
        // Auto-increment lets one transaction fill neighbours: the bytes 0x00, 0x01, 0x6A
        // soft-reset the chip through register 0 and then initialise it through register 1.
        m_pointer++;
        return true;
    }

    bool Read(const SSimI2cEnv& env, uint8_t& byte) override {
        if (!Accessible(env, m_pointer, "read of"))
            return false;
        if (m_pointer == REG_IQ && (m_readCount == 0 || m_onPort)) {
            // A read that starts at the IQ port stays there: I, Q, I, Q...
            m_onPort = true;
            byte = IqByte(env);
        } else {
            // A read that reaches the port by increment takes one byte and moves on: starting at
            // 0x38 it returns 0x38, 0x39, 0x3A.
            byte = m_pointer == REG_IQ ? IqByte(env) : ReadRegister(env, m_pointer);
            m_pointer++;
        }
        m_readCount++;
        return true;
    }

    void Stop(const SSimI2cEnv&) override {}

    void PowerOn() override {
        m_s->PowerOn();
        m_pointer = 0;
        m_pointerSet = false;
        m_read = false;
    }

    bool DeliversTs(const SSimI2cEnv& env) const override { return m_s->Stage(env) == kSync; }

    std::string SaveState() const override {
        const STdaShared& s = *m_s;
        std::ostringstream text;
        // The set-up of the PLL is not part of this text; the stage is the best one seen, since
        // the current one cannot be computed here.
        text << "init=" << (s.initialised ? 1 : 0) << " stage=" << std::max(s.stageSeen, s.settledStage)
             << " regs=" << SimHexBytes(s.regs.data(), s.regs.size());
        return text.str();
    }

    bool LoadState(const std::string& text) override {
        int init = 0;
        int stage = 0;
        // Room for 512 hex digits and the terminator; the width in the sscanf format must stay in
        // step with it.
        char regs[2 * 256 + 1] = {};
        if (sscanf(text.c_str(), "init=%d stage=%d regs=%512s", &init, &stage, regs) != 3 || stage < kNone ||
            stage > kSync)
            return false;
        // Decoded into a temporary first, so a malformed text leaves the chip unchanged.
        std::array<uint8_t, 256> loaded{};
        if (!SimUnhexBytes(regs, loaded.data(), loaded.size()))
            return false;
        STdaShared& s = *m_s;
        s.regs = loaded;
        s.initialised = init != 0;
        // A reset without set-up is not remembered: after loading init=0 the program has to reset
        // again.
        s.resetSeen = s.initialised;
        // Start times are not saved, so the restored stage is frozen: a carrier-only lock does not
        // grow to sync until acquisition is started anew.
        s.acquisition.reset();
        s.settledStage = stage;
        s.stageSeen = stage;
        return true;
    }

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
        // Asking for the stage also raises stageSeen, so showing the chip can affect what is saved
        // later.
        const int stage = s.Stage(env);
        snprintf(line, sizeof line, "lock: carrier %s, sync %s", stage >= kCarrier ? "yes" : "no",
                 stage >= kSync ? "yes" : "no");
        lines.emplace_back(line);
    }

private:
    // Checked for every data byte, as the pointer may run into a gap or a not yet available
    // register mid-transfer. The text in what completes the violation message.
    bool Accessible(const SSimI2cEnv& env, uint8_t reg, const char* what) const {
        if (!Defined(reg)) {
            env.log.Violation(std::string("TDA10021: ") + what + " missing register " + Hex2(reg));
            return false;
        }
        if (!m_s->initialised && !AnswersUninitialised(reg)) {
            env.log.Violation(std::string("TDA10021: ") + what + " register " + Hex2(reg) +
                              " before initialisation");
            return false;
        }
        return true;
    }

    bool WriteRegister(const SSimI2cEnv& env, uint8_t reg, uint8_t value) {
        STdaShared& s = *m_s;
        switch (reg) {
        case REG_CONTROL:
            if (value == 0x01) {
                // Soft reset: set-up needed again, switch closed, no lock.
                s.resetSeen = true;
                s.initialised = false;
                // Clearing the register closes the way to the PLL, but the PLL's own word is kept.
                s.regs[REG_SWITCH] = 0;
                s.Retune();
                return true;
            }
            if (value == 0x02 && s.initialised) {
                s.Retune();
                // Restarts the timing even when nothing was changed, so a repeated 0x02 loses an
                // existing lock.
                s.acquisition = env.now.board;
                return true;
            }
            env.log.Violation("TDA10021: control value " + Hex2(value) +
                              (value == 0x02 ? " before initialisation" : " unknown"));
            return false;
        case REG_SETUP:
            s.regs[reg] = value;
            // Other values are stored without effect; only a soft reset or power-on takes
            // initialisation away again on the bus side.
            if (value == SETUP_DONE && s.resetSeen)
                s.initialised = true;
            return true;
        case REG_QAM:
            if (value > 5) {
                env.log.Violation("TDA10021: QAM code " + Hex2(value) + " unknown");
                return false;
            }
            break;
        case REG_INV:
            if ((value & ~1u) != 0) {
                env.log.Violation("TDA10021: inversion value " + Hex2(value) + " has reserved bits");
                return false;
            }
            break;
        default:
            break;
        }
        // The old value is kept for comparison so that rewriting the same parameters does not cost
        // the lock.
        const uint8_t old = s.regs[reg];
        s.regs[reg] = value;
        // A new constellation, inversion or symbol rate drops the acquisition.
        if (reg >= REG_QAM && reg <= REG_SR + 2 && value != old)
            s.Retune();
        return true;
    }

    uint8_t ReadRegister(const SSimI2cEnv& env, uint8_t reg) const {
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
            // Error rate in units of 1e-7, capped at 24 bits: 1e-4 gives 1000, read as 0x00, 0x03,
            // 0xE8. Without sync it reads zero, so zero alone does not mean good reception.
            const double count = s.Stage(env) == kSync ? std::min(16777215.0, std::round(rf.ber * 1e7)) : 0;
            const auto c = static_cast<uint32_t>(count);
            return static_cast<uint8_t>(c >> (8 * (REG_CBER + 2 - reg)));
        }
        case REG_AGC:
            // Low for a strong signal; 255 without one.
            if (!s.SignalPresent(env))
                return 0xFF;
            // A level of -40 gives 100 and -60 gives 140. The cap at 254 keeps 255 free for "no
            // signal".
            return static_cast<uint8_t>(std::clamp(std::round(100.0 - 2.0 * (rf.level + 40.0)), 0.0, 254.0));
        default:
            return s.regs[reg];
        }
    }

    // One byte of the IQ port: I then Q of a constellation point with noise; 0 without sync.
    uint8_t IqByte(const SSimI2cEnv& env) {
        STdaShared& s = *m_s;
        const SimRfSignal& rf = env.conf.rf;
        if (s.Stage(env) != kSync)
            return 0;
        // Q comes from the point already drawn for I, so that a pair belongs together; Start
        // clears the flag, so a new transaction begins with I.
        if (m_iqQ) {
            m_iqQ = false;
            return static_cast<uint8_t>(m_point[1]);
        }
        // Levels per axis by QAM code (the cross constellations approximated by their square hull), and
        // the byte of the outermost level, which the receiver scales to its full scale of that QAM.
        static constexpr std::array<int, 6> kLevels = {4, 6, 8, 12, 16, 2};
        static constexpr std::array<double, 6> kOuter = {64, 76.8, 64, 76.8, 64 * 16 / 15.0, 64};
        const size_t qam = std::min<size_t>(s.regs[REG_QAM], kLevels.size() - 1);
        // The running index advances once per I/Q pair, not per byte. The limits of -127 and 127
        // suit the int8_t casts below.
        const std::array<int, 2> p = SimIqPortPoint(SimIqSquare(kLevels[qam]), s.iqPoints++,
                                                    kOuter[qam] * 0x3FFF / 0x4000, rf.snr, -127, 127);
        m_point = {static_cast<int8_t>(p[0]), static_cast<int8_t>(p[1])};
        m_iqQ = true;
        return static_cast<uint8_t>(m_point[0]);
    }

    std::shared_ptr<STdaShared> m_s;
    uint8_t m_pointer = 0;
    bool m_pointerSet = false;
    bool m_read = false;
    uint32_t m_readCount = 0;
    bool m_onPort = false;
    bool m_iqQ = false;
    std::array<int8_t, 2> m_point{};
};

// The tuner PLL as a bus device; the word it shows is the one the demodulator's lock calculation
// uses.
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
        // "locking" means a valid word whose lock time has not yet passed; a wrong control byte or
        // band shows as "invalid word".
        snprintf(text, sizeof text, "tuned %.3f MHz, band 0x%02X, %s", s.ReceivedHz() / 1e6, s.pll[3],
                 s.PllLocked(env) ? "locked" : (s.PllValid() ? "locking" : "invalid word"));
        lines.emplace_back(text);
    }
};

} // namespace

// Each call makes a fresh shared state owned jointly by the two devices, so separate device lists
// do not influence each other.
void SimAddTda10021Chips(SimI2cDevices& devices) {
    auto shared = std::make_shared<STdaShared>();
    devices.push_back(std::make_unique<CSimTda10021>(shared));
    devices.push_back(std::make_unique<CSimTdaPll>(shared));
}
