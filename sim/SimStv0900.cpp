/*
 * Simulates a satellite receiver front end as three I2C devices, a demodulator, a tuner and an LNB
 * supply controller, that work on one shared state block. The tuner answers just in the
 * transaction after the demodulator's repeater was opened. Tuner and symbol rate writes drop the
 * acquisition, so the search start has to come after them. The lock stage is worked out on demand
 * from the settings, the described signal and the board time since the search start. Status reads,
 * the display and the transport stream decision all use that one calculation.
 */
#include "sim/SimStv0900.h"

#include "sim/SimIqModel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <optional>

namespace {

// The bounds of the demodulator's register space. They size the register array and give its index
// base, so 0xF020 is element 32.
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
// Allowed distance between the tuner frequency and the signal, either way.
constexpr double kCaptureHz = 500000;

// The values rise with progress, because the code compares them, takes their maximum and uses them
// as indexes into the stage texts.
enum EStage : int { kNone = 0, kCarrier, kLocked, kTs };

double Ms(SimClock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The format may use up to two floating-point conversions; a second value it does not use is
// ignored. Text beyond 159 characters is cut.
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
    // A rate outside the table reads as the code of rate 1/2.
    return 13;
}

// What the three chips share.
struct SSimSatShared {
    std::array<uint8_t, kLast - kFirst + 1> regs{};
    bool gateArmed = false; // the repeater was opened; the next transaction may reach the tuner
    bool gateInUse = false; // the tuner holds that transaction
    // Empty until a search is started, and emptied again by a retune, by standby or by a clock
    // change.
    std::optional<SimClock::time_point> search; // search started at, since the last tuning change
    // Stands in for the time line while no search has been started in this run.
    int settledStage = kNone;                   // from a saved state
    // The highest stage observed since the last retune. It is mutable because the const Stage
    // method updates it, also when called for display.
    mutable int stageSeen = kNone;
    // Set while the Q byte of the current point is still to be handed out.
    bool iqQ = false;
    std::array<int8_t, 2> iqPoint{};
    uint64_t iqPoints = 0; // points handed out since power-on
    // Tuner.
    std::array<uint8_t, 12> tuner{};
    // Set once the last frequency byte has been written or a tuned state was loaded; until then
    // tunerAt means nothing.
    bool tunerWord = false;
    SimClock::time_point tunerAt{};
    // LNB controller.
    uint8_t lnb = 0;

    SSimSatShared() { PowerOnDemod(); }

    // Resets the demodulator's part and leaves tuner and LNB as they are, which LoadState needs in
    // order not to wipe what the other two chips have restored. The chip comes up in standby with
    // its TS output off.
    void PowerOnDemod() {
        regs.fill(0);
        Reg(kId) = kIdValue;
        Reg(kStandby) = 0x01;
        Reg(kTsMode1) = 0xFF;
        gateArmed = false;
        gateInUse = false;
        Retune();
        iqQ = false;
    }
    // Replaces the whole block, so the tuner registers, the LNB control and the count of I/Q
    // points start afresh as well.
    void PowerOn() { *this = SSimSatShared{}; }
    // Does no range check; Answers has to accept a register address from the bus before it gets
    // here.
    uint8_t& Reg(uint16_t reg) { return regs[reg - kFirst]; }
    uint8_t Reg(uint16_t reg) const { return regs[reg - kFirst]; }
    bool Standby() const { return (Reg(kStandby) & 0x01) != 0; }
    bool Initialised() const { return !Standby() && Reg(kMclk) == kMclkRatio; }
    // High byte first: 01 A3 9D E0 is 27,500,000 symbols a second.
    uint32_t SymbolRate() const {
        return static_cast<uint32_t>(Reg(kSymbolRate)) << 24 |
               static_cast<uint32_t>(Reg(kSymbolRate + 1)) << 16 |
               static_cast<uint32_t>(Reg(kSymbolRate + 2)) << 8 | Reg(kSymbolRate + 3);
    }
    // Tuner registers 1 to 3, high byte first: 16 E3 60 is 1,500,000 kHz.
    uint32_t TunerKhz() const {
        return static_cast<uint32_t>(tuner[1]) << 16 | static_cast<uint32_t>(tuner[2]) << 8 | tuner[3];
    }
    uint8_t FilterMhz() const { return tuner[4]; }
    // The frequency must lie from 950 to 2150 MHz and the filter setting from 5 to 36 MHz, both
    // ends included, before the time since the last frequency byte counts.
    bool TunerLocked(const SSimI2cEnv& env) const {
        const uint32_t khz = TunerKhz();
        return tunerWord && khz >= 950000 && khz <= 2150000 && FilterMhz() >= 5 && FilterMhz() <= 36 &&
               Ms(env.now.board - tunerAt) >= SimLockMs(env.conf.rf, kTunerLockMs);
    }
    // Forgets the progress too, so after a tuning change a new search start is needed before a
    // stage is reported again.
    void Retune() {
        search.reset();
        settledStage = kNone;
        stageSeen = kNone;
    }

    // Tests the settings without regard to the search. The symbol rate may be 1 percent off, which
    // is 275,000 for a signal of 27.5 Msym/s. That signal also needs 0.675 * 27.5 = 18.5625 MHz of
    // filter, so a setting of 19 passes and 18 does not.
    bool Matches(const SSimI2cEnv& env) const {
        const SimRfSignal& rf = env.conf.rf;
        if (!Initialised() || !rf.on || !Satellite(rf.std) || !TunerLocked(env))
            return false;
        // The supply bit alone decides; voltage and tone have no influence on reception here.
        if (rf.lnbRequired && (lnb & 0x04) == 0)
            return false;
        const double tunedHz = static_cast<double>(TunerKhz()) * 1000.0;
        if (std::abs(tunedHz - static_cast<double>(rf.freq)) > kCaptureHz)
            return false;
        const double sr = SymbolRate();
        // A signal without a symbol rate is never received.
        if (rf.sr == 0 || std::abs(sr - rf.sr) > rf.sr * 0.01)
            return false;
        // The filter passes the signal's half bandwidth at roll-off 0.35.
        return FilterMhz() * 1e6 >= 0.675 * rf.sr;
    }

    // Time counts from the search start, not from the moment the settings fit. If the LNB supply
    // comes on late, the stage for the full elapsed time appears at once.
    int Stage(const SSimI2cEnv& env) const {
        if (!Matches(env))
            return kNone;
        // A restored stage also has to pass Matches, so it shows up only while tuner, LNB and
        // registers still fit the signal.
        int stage = settledStage;
        if (search) {
            const double t = Ms(env.now.board - *search);
            const SimRfSignal& rf = env.conf.rf;
            stage = t >= SimLockMs(rf, kTsMs)        ? kTs
                    : t >= SimLockMs(rf, kLockMs)    ? kLocked
                    : t >= SimLockMs(rf, kCarrierMs) ? kCarrier
                                                     : kNone;
        }
        stageSeen = std::max(stageSeen, stage);
        return stage;
    }
};

// The demodulator, which also holds the gate to the tuner. Registers are addressed by a two-byte
// pointer that advances with the data.
class CSimStv0900 final : public CSimI2cDevice {
public:
    explicit CSimStv0900(std::shared_ptr<SSimSatShared> shared) : m_s(std::move(shared)) {}
    const char* Name() const override { return "STV0900"; }

    bool Start(const SSimI2cEnv&, uint8_t addressByte, bool) override {
        SSimSatShared& s = *m_s;
        const uint8_t address = addressByte & 0xFE;
        // Any transaction but the tuner's closes a repeater opening nobody used.
        if (address != SIM_STB6100_ADDRESS && !s.gateInUse)
            s.gateArmed = false;
        if (address != SIM_STV0900_ADDRESS)
            return false;
        m_read = (addressByte & 1) != 0;
        // A read start keeps the pointer set by an earlier write transaction.
        if (!m_read)
            m_pointerBytes = 0;
        return true;
    }

    bool Write(const SSimI2cEnv& env, uint8_t byte) override {
        if (m_read) {
            env.log.Violation("STV0900: byte written in a read transaction");
            return false;
        }
        // The register pointer: high byte, then low byte.
        if (m_pointerBytes < 2) {
            m_pointer = m_pointerBytes == 0 ? static_cast<uint16_t>(byte << 8)
                                            : static_cast<uint16_t>(m_pointer | byte);
            m_pointerBytes++;
            return true;
        }
        // Answers must come first, since it guards the array index. A refused byte leaves the
        // pointer where it is.
        if (!Answers(env, m_pointer, "write"))
            return false;
        if (!WriteRegister(env, m_pointer, byte))
            return false;
        if (m_pointer != kIq)
            m_pointer++;
        return true;
    }

    bool Read(const SSimI2cEnv& env, uint8_t& byte) override {
        if (!Answers(env, m_pointer, "read"))
            return false;
        byte = ReadRegister(env, m_pointer);
        if (m_pointer != kIq)
            m_pointer++;
        return true;
    }

    void Stop(const SSimI2cEnv&) override {}
    // Resets the shared block for the three chips, not just this one.
    void PowerOn() override {
        m_s->PowerOn();
        m_pointer = 0;
        m_pointerBytes = 0;
        m_read = false;
    }

    // Full lock is not enough: the TS mode register, 0xFF after power-on, must have been set to 0.
    bool DeliversTs(const SSimI2cEnv& env) const override {
        return m_s->Reg(kTsMode1) == 0 && m_s->Stage(env) == kTs;
    }

    // Saves the highest stage reached, not the present one, so the result survives when the chip
    // was put into standby before saving.
    std::string SaveState() const override {
        const SSimSatShared& s = *m_s;
        char text[160];
        snprintf(text, sizeof text, "standby=%d mclk=%u ts=%u sr=%u stage=%d", s.Standby() ? 1 : 0,
                 unsigned{s.Reg(kMclk)}, unsigned{s.Reg(kTsMode1)}, s.SymbolRate(),
                 std::max(s.stageSeen, s.settledStage));
        return text;
    }

    bool LoadState(const std::string& text) override {
        int standby = 1;
        unsigned mclk = 0;
        unsigned ts = 0;
        unsigned sr = 0;
        int stage = 0;
        // The five fields are checked before any state changes, and the stage range keeps the
        // later index into the stage texts valid.
        if (sscanf(text.c_str(), "standby=%d mclk=%u ts=%u sr=%u stage=%d", &standby, &mclk, &ts, &sr,
                   &stage) != 5 ||
            mclk > 0xFF || ts > 0xFF || stage < kNone || stage > kTs)
            return false;
        SSimSatShared& s = *m_s;
        s.PowerOnDemod();
        s.Reg(kStandby) = standby != 0 ? 1 : 0;
        s.Reg(kMclk) = static_cast<uint8_t>(mclk);
        s.Reg(kTsMode1) = static_cast<uint8_t>(ts);
        // Splits the rate high byte first, with shifts of 24, 16, 8 and 0, to mirror SymbolRate.
        for (int i = 0; i < 4; i++)
            s.Reg(static_cast<uint16_t>(kSymbolRate + i)) = static_cast<uint8_t>(sr >> (24 - 8 * i));
        // Counts for reception until the next retune, standby change or clock change. A state
        // saved in standby thus still shows how far it came but does not lock again on waking up.
        s.settledStage = stage;
        s.stageSeen = stage;
        return true;
    }

    void Show(const SSimI2cEnv& env, std::vector<std::string>& lines) const override {
        const SSimSatShared& s = *m_s;
        static constexpr std::array<const char*, 4> kStages = {"no lock", "carrier", "locked",
                                                               "locked, TS delivered"};
        const char* state = s.Standby() ? "standby" : s.Initialised() ? "initialised" : "not initialised";
        // The ratio 10 gives 27 * 10 / 2 = 135 MHz.
        lines.push_back(std::string("state: ") + state +
                        Format(", master clock %.0f MHz, symbol rate %.3f Msym/s", 27.0 * s.Reg(kMclk) / 2,
                               s.SymbolRate() / 1e6));
        const int now = s.Stage(env);
        lines.push_back(std::string("lock: ") + kStages[static_cast<size_t>(now)]);
        // How far the last acquisition came, also once the chip has gone to standby.
        lines.push_back(std::string("lock reached: ") +
                        kStages[static_cast<size_t>(std::max({now, s.stageSeen, s.settledStage}))]);
        lines.push_back(std::string("tuner gate: ") + (s.gateArmed || s.gateInUse ? "open" : "closed"));
    }

private:
    // Decides whether a register can be accessed now. In standby the ID and the standby register
    // still answer, as the chip could not be identified or woken otherwise.
    bool Answers(const SSimI2cEnv& env, uint16_t reg, const char* what) const {
        char text[96];
        if (reg < kFirst || reg > kLast) {
            snprintf(text, sizeof text, "STV0900: %s of undefined register 0x%04X", what, unsigned{reg});
            env.log.Violation(text);
            return false;
        }
        if (m_s->Standby() && reg != kId && reg != kStandby) {
            snprintf(text, sizeof text, "STV0900: %s of register 0x%04X in standby", what, unsigned{reg});
            env.log.Violation(text);
            return false;
        }
        return true;
    }

    bool WriteRegister(const SSimI2cEnv& env, uint16_t reg, uint8_t value) {
        SSimSatShared& s = *m_s;
        char text[96];
        // Covers the ID, the status fields and the I/Q port that directly follows them.
        if (reg == kId || (reg >= kStatus && reg <= kIq)) {
            snprintf(text, sizeof text, "STV0900: write to read-only register 0x%04X", unsigned{reg});
            env.log.Violation(text);
            return false;
        }
        // A value with bit 0 clear does not close an opened gate; the next start that is not for
        // the tuner does.
        if (reg == kRepeater) {
            // Bit 0 opens the tuner for the next transaction; the register keeps nothing.
            if ((value & 0x01) != 0)
                s.gateArmed = true;
            return true;
        }
        if (reg == kSearch) {
            if (value != 1) {
                env.log.Violation("STV0900: search start with a value other than 1");
                return false;
            }
            // The order matters: Retune clears the search time, so the new one has to be set after
            // it.
            s.Retune();
            s.search = env.now.board;
            return true;
        }
        // The old value is kept because rewriting the same symbol rate, standby or clock value
        // must not cost the lock.
        const uint8_t old = s.Reg(reg);
        s.Reg(reg) = value;
        if (value != old && (reg >= kSymbolRate && reg < kSymbolRate + 4))
            s.Retune();
        // Standby or a new clock drops the lock; what the acquisition reached stays on show.
        if (value != old && (reg == kStandby || reg == kMclk)) {
            // Retune is not used here, as it would also clear stageSeen.
            s.search.reset();
            s.settledStage = kNone;
        }
        return true;
    }

    uint8_t ReadRegister(const SSimI2cEnv& env, uint16_t reg) {
        SSimSatShared& s = *m_s;
        if (reg == kRepeater || reg == kSearch)
            return 0;
        if (reg < kStatus || reg > kIq)
            return s.Reg(reg);
        const int stage = s.Stage(env);
        // The bits add up with the stage: 0x01 for carrier, 0x03 for lock and 0x07 with the
        // transport stream.
        if (reg == kStatus) {
            // Bit 0 carrier, bit 1 final lock, bit 2 TS line good.
            return static_cast<uint8_t>((stage >= kCarrier ? 0x01 : 0) | (stage >= kLocked ? 0x02 : 0) |
                                        (stage >= kTs ? 0x04 : 0));
        }
        // Without a carrier the remaining signal fields and the I/Q port read 0.
        if (stage < kCarrier)
            return 0;
        const SimRfSignal& rf = env.conf.rf;
        switch (reg) {
        case 0xF031:
            // The last value stands for DVB-S, since Matches lets no other than the three
            // satellite standards get this far.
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
                // The shift binds tighter than the OR, so the roll-off code lands in bits 2-3: a
                // roll-off of 20 with pilots on gives 0x08 | 0x01 = 0x09.
                v = static_cast<uint8_t>(v | (rf.rolloff == 25 ? 1 : rf.rolloff == 20 ? 2 : 0) << 2);
            }
            return v;
        }
        case 0xF035:
            // A signed byte in whole dBm: -40 reads as 0xD8.
            return static_cast<uint8_t>(static_cast<int8_t>(std::clamp(std::lround(rf.level), -128L, 127L)));
        case 0xF036:
        case 0xF037: {
            // Tenths of a dB in two bytes: 30 dB is 300, read as 01 and 2C.
            const auto cn = static_cast<uint16_t>(std::clamp(std::lround(rf.snr * 10), 0L, 65535L));
            return reg == 0xF036 ? static_cast<uint8_t>(cn >> 8) : static_cast<uint8_t>(cn);
        }
        case kIq:
            return IqByte(rf);
        default: {
            // 0xF038-0xF03B: errors per 10^7 bits.
            const auto ber = static_cast<uint32_t>(std::min(4294967295.0, std::round(rf.ber * 1e7)));
            // The first register carries the top byte, with a shift of 24 at 0xF038 and 0 at
            // 0xF03B. A ber of 0.001 is 10,000 and reads 00 00 27 10.
            return static_cast<uint8_t>(ber >> (8 * (kStatusLast - reg)));
        }
        }
    }

    // I then Q of a point of the signal's constellation with noise from the C/N. The outermost level is
    // at the receiver's full scale of that constellation (QPSK 10240, 8PSK 14592, 16APSK 16128, 32APSK
    // 18432, in bytes of 256).
    uint8_t IqByte(const SimRfSignal& rf) {
        SSimSatShared& s = *m_s;
        // Q comes from the stored point, so the two bytes of a pair belong together even when they
        // are read in separate transactions.
        if (s.iqQ) {
            s.iqQ = false;
            return static_cast<uint8_t>(s.iqPoint[1]);
        }
        SSimIqShape shape = SimIqSquare(2);
        // The DVB-S2 modcod chooses the constellation: 1 to 11 QPSK, 12 to 17 8PSK, 18 to 23
        // 16APSK and 24 upwards 32APSK. With a modcod of 0, or for the other standards, the
        // modulation field is used.
        if (rf.std == SimRfStd::DvbS2 && rf.modcod != 0)
            shape = rf.modcod >= 24   ? SSimIqShape{ESimIqShape::Apsk32, 0}
                    : rf.modcod >= 18 ? SSimIqShape{ESimIqShape::Apsk16, 0}
                    : rf.modcod >= 12 ? SSimIqShape{ESimIqShape::Psk8, 0}
                                      : SimIqSquare(2);
        else
            shape = SimIqShapeOf(rf.mod, shape);
        // Works out to 57 for 8PSK, 63 for 16APSK, 72 for 32APSK and 40 otherwise.
        const double outer = (shape.shape == ESimIqShape::Psk8     ? 14592
                              : shape.shape == ESimIqShape::Apsk16 ? 16128
                              : shape.shape == ESimIqShape::Apsk32 ? 18432
                                                                   : 10240) /
                             256.0;
        // The running count gives each point its own number, and the limits of -127 and 127 make
        // the conversion to signed bytes fit.
        const std::array<int, 2> p = SimIqPortPoint(shape, s.iqPoints++, outer, rf.snr, -127, 127);
        s.iqPoint = {static_cast<int8_t>(p[0]), static_cast<int8_t>(p[1])};
        s.iqQ = true;
        return static_cast<uint8_t>(s.iqPoint[0]);
    }

    std::shared_ptr<SSimSatShared> m_s;
    uint16_t m_pointer = 0;
    int m_pointerBytes = 0;
    bool m_read = false;
};

// The tuner, with a one-byte register pointer. Its registers live in the shared block, where the
// demodulator's lock calculation reads them.
class CSimStb6100 final : public CSimI2cDevice {
public:
    explicit CSimStb6100(std::shared_ptr<SSimSatShared> shared) : m_s(std::move(shared)) {}
    const char* Name() const override { return "STB6100"; }

    bool Start(const SSimI2cEnv&, uint8_t addressByte, bool) override {
        SSimSatShared& s = *m_s;
        // Behind the repeater: only in the transaction after its opening.
        if ((addressByte & 0xFE) != SIM_STB6100_ADDRESS || !(s.gateArmed || s.gateInUse))
            return false;
        // Turns the opening into a claim on this transaction. A repeated start, as used to write
        // the pointer and then read, still gets through by gateInUse until Stop.
        s.gateArmed = false;
        s.gateInUse = true;
        m_read = (addressByte & 1) != 0;
        if (!m_read)
            m_pointerSet = false;
        return true;
    }

    bool Write(const SSimI2cEnv& env, uint8_t byte) override {
        if (m_read) {
            env.log.Violation("STB6100: byte written in a read transaction");
            return false;
        }
        if (!m_pointerSet) {
            m_pointer = byte;
            m_pointerSet = true;
            return true;
        }
        if (m_pointer == 0 || m_pointer > 0x0B) {
            env.log.Violation(m_pointer == 0 ? "STB6100: write to the read-only lock register"
                                             : "STB6100: write to an undefined register");
            return false;
        }
        SSimSatShared& s = *m_s;
        s.tuner[m_pointer] = byte;
        // Frequency and filter changes drop the acquisition even when the value stays the same, so
        // the tuner has to be programmed before the search starts.
        if (m_pointer >= 1 && m_pointer <= 4)
            s.Retune();
        // The last frequency byte starts a new lock.
        if (m_pointer == 3) {
            // Register 3 should therefore be the last of the three frequency bytes. The filter in
            // register 4 can follow without restarting the lock time.
            s.tunerWord = true;
            s.tunerAt = env.now.board;
        }
        m_pointer++;
        return true;
    }

    bool Read(const SSimI2cEnv& env, uint8_t& byte) override {
        if (m_pointer > 0x0B) {
            env.log.Violation("STB6100: read of an undefined register");
            return false;
        }
        const SSimSatShared& s = *m_s;
        // Register 0 is not stored; its lock bit is worked out at the time of the read.
        byte = m_pointer == 0 ? (s.TunerLocked(env) ? 0x01 : 0x00) : s.tuner[m_pointer];
        m_pointer++;
        return true;
    }

    void Stop(const SSimI2cEnv&) override {
        // The gate closes at the end of the transaction it opened for.
        m_s->gateInUse = false;
        m_s->gateArmed = false;
    }
    // The tuner registers are not touched here, because the demodulator's PowerOn renews the
    // shared block.
    void PowerOn() override {
        m_pointer = 0;
        m_pointerSet = false;
        m_read = false;
    }

    std::string SaveState() const override {
        const SSimSatShared& s = *m_s;
        if (!s.tunerWord)
            return "tuned=- filter=" + std::to_string(s.FilterMhz());
        return "tuned=" + std::to_string(s.TunerKhz()) + " filter=" + std::to_string(s.FilterMhz());
    }

    bool LoadState(const std::string& text) override {
        SSimSatShared& s = *m_s;
        unsigned khz = 0;
        unsigned filter = 0;
        // The untuned form is tried first; a text with a frequency fails at the dash and goes on
        // to the second scan.
        if (sscanf(text.c_str(), "tuned=- filter=%u", &filter) == 1 && filter <= 0xFF) {
            s.tunerWord = false;
            s.tuner[4] = static_cast<uint8_t>(filter);
            return true;
        }
        // The frequency must fit the 24 bits of the three registers.
        if (sscanf(text.c_str(), "tuned=%u filter=%u", &khz, &filter) != 2 || khz > 0xFFFFFF || filter > 0xFF)
            return false;
        s.tuner[1] = static_cast<uint8_t>(khz >> 16);
        s.tuner[2] = static_cast<uint8_t>(khz >> 8);
        s.tuner[3] = static_cast<uint8_t>(khz);
        s.tuner[4] = static_cast<uint8_t>(filter);
        s.tunerWord = true;
        // A word from an earlier run has long settled.
        s.tunerAt = SimClock::time_point{};
        return true;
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
    std::shared_ptr<SSimSatShared> m_s;
    uint8_t m_pointer = 0;
    bool m_pointerSet = false;
    bool m_read = false;
};

// The LNB supply controller, a single control byte that the demodulator's Matches consults when
// the signal requires a supply.
class CSimLnb final : public CSimI2cDevice {
public:
    explicit CSimLnb(std::shared_ptr<SSimSatShared> shared) : m_s(std::move(shared)) {}
    const char* Name() const override { return "LNB"; }

    bool Start(const SSimI2cEnv&, uint8_t addressByte, bool) override {
        if ((addressByte & 0xFE) != SIM_LNB_ADDRESS)
            return false;
        m_read = (addressByte & 1) != 0;
        if (!m_read)
            m_pointerSet = false;
        return true;
    }

    bool Write(const SSimI2cEnv& env, uint8_t byte) override {
        if (m_read) {
            env.log.Violation("LNB: byte written in a read transaction");
            return false;
        }
        if (!m_pointerSet) {
            m_pointer = byte;
            m_pointerSet = true;
            return true;
        }
        // One control register at sub-address 0.
        if (m_pointer != 0) {
            env.log.Violation("LNB: write at a sub-address other than 0");
            return false;
        }
        // Takes effect at once and does not reset the search. The pointer then moves to 1, so a
        // second data byte is refused, and a later read has to set the sub-address to 0 again.
        m_s->lnb = byte;
        m_pointer++;
        return true;
    }

    bool Read(const SSimI2cEnv& env, uint8_t& byte) override {
        if (m_pointer != 0) {
            env.log.Violation("LNB: read at a sub-address other than 0");
            return false;
        }
        // The pointer stays at 0, so a longer read repeats the same byte.
        byte = m_s->lnb;
        return true;
    }

    void Stop(const SSimI2cEnv&) override {}
    void PowerOn() override {
        m_s->lnb = 0;
        m_pointer = 0;
        m_pointerSet = false;
        m_read = false;
    }

    std::string SaveState() const override {
        char text[16];
        snprintf(text, sizeof text, "control=%02X", unsigned{m_s->lnb});
        return text;
    }

    bool LoadState(const std::string& text) override {
        unsigned control = 0;
        // At most two hex digits are taken, so the value fits the byte.
        if (sscanf(text.c_str(), "control=%2X", &control) != 1)
            return false;
        m_s->lnb = static_cast<uint8_t>(control);
        return true;
    }

    void Show(const SSimI2cEnv&, std::vector<std::string>& lines) const override {
        char text[96];
        snprintf(text, sizeof text, "control: 0x%02X (%s)", unsigned{m_s->lnb}, SimLnbText(m_s->lnb).c_str());
        lines.emplace_back(text);
    }

private:
    std::shared_ptr<SSimSatShared> m_s;
    uint8_t m_pointer = 0;
    bool m_pointerSet = false;
    bool m_read = false;
};

} // namespace

// Both tone bits must be set for the tone to count. 0x0C gives "18 V" and 0x74 gives "13 V, +1 V,
// tone on"; with the supply off the voltage bits are not mentioned.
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
    // Each call makes a separate set of chips. The three devices own the block jointly, so it
    // lives until the last of them is gone.
    auto shared = std::make_shared<SSimSatShared>();
    devices.push_back(std::make_unique<CSimStv0900>(shared));
    devices.push_back(std::make_unique<CSimStb6100>(shared));
    devices.push_back(std::make_unique<CSimLnb>(shared));
}
