// The simulated QPSK demodulator and L-band synthesiser of the DVB-S receiver.
#include "sim/chips/SimStv0299.h"

#include "sim/chips/SimRegisterChip.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// The demodulator and the synthesiser work on one shared SState. Register writes and synthesiser
// words change it and restart the time line, while status reads, Show and DeliversTs work out the
// lock afresh from it and the simulated signal. The set-up table must run first, from 0x02 = 0x34
// to a closing write of 0x34, or no signal is seen. A divider then has to arrive through the open
// repeater gate. Signal, Timing and Matches build on one another, each adding conditions to the
// one before.
constexpr uint8_t LAST_REGISTER = 0x34;
// The registers the set-up table writes after 0x02 = 0x34.
constexpr std::array<uint8_t, 23> kTableRegisters{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x08, 0x09,
                                                  0x0C, 0x0D, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x14,
                                                  0x15, 0x22, 0x23, 0x28, 0x32, 0x33, 0x34};
// DerotKHz has the same clock written out as 88000 kHz, so the two must change together.
constexpr double MASTER_CLOCK_HZ = 88e6;
constexpr double DEROTATOR_REACH_KHZ = 500;
// A fraction of the programmed rate: at 27,500,000 symbols/s the signal may be 550,000 off either
// way.
constexpr double SR_TOLERANCE = 0.02;
constexpr double DISEQC_BYTE_MS = 13.5;
constexpr size_t DISEQC_FIFO_BYTES = 8;
constexpr double TUNER_LOCK_MS = 1;

double MsSince(SimClock::time_point from, SimClock::time_point now) {
    return std::chrono::duration<double, std::milli>(now - from).count();
}

// Enable bit of 0x31 and punctured-rate index of 0x1B for a code rate.
uint8_t FecMask(SimRfFec fec) {
    using F = SimRfFec;
    return fec == F::R1_2   ? 0x01
           : fec == F::R2_3 ? 0x02
           : fec == F::R3_4 ? 0x04
           : fec == F::R5_6 ? 0x08
                            : 0x10;
}
uint8_t FecIndex(SimRfFec fec) {
    using F = SimRfFec;
    // 1/2 falls through to 4, so the index does not follow the bit order of FecMask: 1/2 is bit
    // 0x01 there but index 4 here.
    return fec == F::R2_3 ? 0 : fec == F::R3_4 ? 1 : fec == F::R5_6 ? 2 : fec == F::R7_8 ? 3 : 4;
}

// The demodulator's registers (docs/sim-chips.md): plain storage but for the read-only status and
// figure registers, which the chip computes on each read.
constexpr SSimRegister kRegisters[] = {
    {.first = 0x02, .name = "set-up start / sleep"},
    {.first = 0x05, .name = "repeater"},
    {.first = 0x08, .name = "DiSEqC mode"},
    {.first = 0x09, .name = "DiSEqC data"},
    {.first = 0x0A, .access = ESimRegAccess::ReadOnly, .name = "DiSEqC status"},
    {.first = 0x0C, .name = "LNB and inversion"},
    {.first = 0x16, .last = 0x1B, .access = ESimRegAccess::ReadOnly, .name = "status and figures"},
    {.first = 0x1D, .last = 0x1E, .access = ESimRegAccess::ReadOnly, .name = "bit errors"},
    {.first = 0x1F, .last = 0x21, .name = "symbol-rate ratio"},
    {.first = 0x22, .last = 0x23, .name = "derotator"},
    {.first = 0x24, .last = 0x25, .access = ESimRegAccess::ReadOnly, .name = "noise"},
    {.first = 0x31, .name = "code rates"},
    {.first = 0x00, .last = LAST_REGISTER, .name = "set-up"},
};
// A pointer beyond 0x34 is refused as it is written.
constexpr SSimChipShape kShape{"STV0299", SIM_STV0299_ADDRESS, 1, kRegisters, true};

// The time line from the last tuning change: timing lock, carrier, Viterbi and sync.
enum EStage : int { kNone = 0, kTiming, kCarrier, kLocked };
// The entries stand in the order of EStage, because the stage the time line returns is compared
// with those values.
constexpr SSimStage kStages[] = {{"no lock", 0}, {"timing", 1}, {"carrier", 10}, {"locked", 30}};

struct SState {
    std::array<uint8_t, LAST_REGISTER + 1> regs{};
    bool armed = false; // 0x02 = 0x34 seen; the table follows
    std::bitset<LAST_REGISTER + 1> tableSeen;
    bool init = false;
    bool asleep = false;
    CSimTimeLine line{kStages}; // runs from the last tuning change
    // Synthesiser.
    uint32_t divider = 0;
    // Board time of the last accepted word; while it is empty the synthesiser counts as unlocked,
    // whatever the divider.
    std::optional<SimClock::time_point> dividerAt;
    // DiSEqC: when each queued byte has left.
    std::deque<SimClock::time_point> fifo;
    // Kept for Show after the FIFO has drained, until the first byte of the next message clears
    // it.
    std::vector<uint8_t> lastMessage;
    std::string lastBurst;

    SState() { line.Start(SimClock::time_point{}); }
    bool GateOpen() const { return (regs[0x05] & 0x80) != 0; }
    // The divider counts whole MHz, both limits included.
    bool DividerValid() const { return divider >= 950 && divider <= 2150; }
    // No timer empties the FIFO, so this must run before its size or emptiness is tested, or bytes
    // already sent would still count.
    void Drain(SimClock::time_point now) {
        while (!fifo.empty() && fifo.front() <= now)
            fifo.pop_front();
    }
    // The ratio has 20 bits: 0x1F on top, then 0x20, then the upper half of 0x21, as a fraction of
    // the master clock. 0x50, 0x00, 0x00 give 0x50000 = 327680, and 327680 / 1048576 x 88 MHz =
    // 27,500,000 symbols/s.
    uint32_t RatioSr() const {
        const uint32_t ratio = (static_cast<uint32_t>(regs[0x1F]) << 12) |
                               (static_cast<uint32_t>(regs[0x20]) << 4) | (regs[0x21] >> 4);
        return static_cast<uint32_t>(std::lround(ratio * MASTER_CLOCK_HZ / 1048576.0));
    }
    double DerotKHz() const {
        // The cast makes the offset signed: 0x0100 is +343.75 kHz and 0xFF00 is -343.75 kHz.
        const auto d = static_cast<int16_t>((regs[0x22] << 8) | regs[0x23]);
        return d * 88000.0 / 65536.0;
    }
    // The signal reaches the demodulator: on, DVB-S, synthesiser locked near it.
    bool Signal(const SSimI2cEnv& env) const {
        const SimRfSignal& rf = env.conf.rf;
        // dividerAt is tested before the lock time dereferences it, so this order must stay.
        if (!init || !rf.on || rf.std != SimRfStd::DvbS || !DividerValid() || !dividerAt ||
            MsSince(*dividerAt, env.now.board) < SimLockMs(rf, TUNER_LOCK_MS))
            return false;
        // In kHz, with the signal's frequency in Hz. Divider 1200 with a derotator of +343.75
        // against 1,200,300,000 Hz leaves 43.75, well within reach.
        const double error = static_cast<double>(divider) * 1000.0 + DerotKHz() - rf.freq / 1000.0;
        return std::fabs(error) <= DEROTATOR_REACH_KHZ;
    }
    double SrError(const SSimI2cEnv& env) const {
        const double programmed = RatioSr();
        // Positive when the signal is faster than programmed. A ratio of zero returns 1.0, which
        // avoids the division and lies far outside the tolerance.
        return programmed > 0 ? (env.conf.rf.sr - programmed) / programmed : 1.0;
    }
    bool Timing(const SSimI2cEnv& env) const {
        return Signal(env) && std::fabs(SrError(env)) <= SR_TOLERANCE;
    }
    bool Matches(const SSimI2cEnv& env) const {
        const SimRfSignal& rf = env.conf.rf;
        // The code rate and inversion are tested here and not in Timing, so 0x17 can report timing
        // lock while either of them is still wrong.
        return Timing(env) && (regs[0x31] & FecMask(rf.fec)) != 0 && ((regs[0x0C] & 1) != 0) == rf.inv;
    }
    // The rate index joins only at full lock: a locked 3/4 signal reads 0x80 | 0x18 | 1 = 0x99.
    // Callers mask with 0x98 to test all three lock bits without the index.
    uint8_t Lock(const SSimI2cEnv& env) const {
        // 0x1B: bit 7 carrier, bit 4 Viterbi, bit 3 sync, bits 0-2 punctured-rate index.
        const int stage = line.Stage(env, Matches(env));
        uint8_t v = 0;
        if (stage >= kCarrier)
            v |= 0x80;
        if (stage >= kLocked)
            v |= 0x18 | FecIndex(env.conf.rf.fec);
        return v;
    }
};

class CSimStv0299 final : public CSimSharedChip<SState> {
public:
    explicit CSimStv0299(std::shared_ptr<SState> s) : CSimSharedChip(kShape, s, s->regs) { PowerOn(); }
    bool DeliversTs(const SSimI2cEnv& env) const override { return (m_s->Lock(env) & 0x98) == 0x98; }
    void Show(const SSimI2cEnv& env, std::vector<std::string>& lines) const override {
        const uint8_t lock = m_s->Lock(env);
        lines.push_back(std::string("state: ") + (m_s->init     ? "initialised"
                                                  : m_s->asleep ? "asleep"
                                                                : "not initialised"));
        char line[160];
        if (m_s->divider != 0)
            snprintf(line, sizeof line, "tuner TSA5059: %u MHz (%s)", m_s->divider,
                     m_s->DividerValid() ? "valid" : "invalid");
        else
            snprintf(line, sizeof line, "tuner TSA5059: not tuned");
        lines.emplace_back(line);
        snprintf(line, sizeof line, "lock: carrier %s, Viterbi %s, sync %s",
                 (lock & 0x80) != 0 ? "yes" : "no", (lock & 0x10) != 0 ? "yes" : "no",
                 (lock & 0x08) != 0 ? "yes" : "no");
        lines.emplace_back(line);
        // Bit 4 decides whether there is a supply and bit 6 only raises it: 0x50 shows 18 V, 0x10
        // shows 13 V, and 0x40 alone shows off.
        const uint8_t lnb = m_s->regs[0x0C];
        // 0x0C bits 6 and 4: supply outputs; 0x08 bits 0-1 tone, bit 6 raised.
        snprintf(line, sizeof line, "lnb: %s%s%s",
                 (lnb & 0x50) == 0x50 ? "18 V"
                 : (lnb & 0x10) != 0  ? "13 V"
                                      : "off",
                 (m_s->regs[0x08] & 0x40) != 0 ? ", +1 V" : "",
                 (m_s->regs[0x08] & 0x07) == 3 ? ", tone" : "");
        lines.emplace_back(line);
        std::string message = "diseqc:";
        for (const uint8_t b : m_s->lastMessage) {
            snprintf(line, sizeof line, " %02x", b);
            message += line;
        }
        if (m_s->lastMessage.empty())
            message += " none";
        if (!m_s->lastBurst.empty())
            message += ", burst " + m_s->lastBurst;
        lines.push_back(message);
    }

private:
    // Resets the synthesiser's divider too, but keeps the registers, which are the base class's to
    // reset. Assigning into the existing object keeps the other chip's pointer to it valid.
    void OnPowerOn() override {
        SState fresh;
        fresh.regs = m_s->regs;
        *m_s = std::move(fresh);
    }
    void State(CSimStateIo& io) override {
        io.Flag("init", m_s->init);
        io.Flag("sleep", m_s->asleep);
        // 0x1FFFF is the largest divider the 17 bits gathered in the synthesiser's Stop can form.
        io.Number("divider", m_s->divider, 0x1FFFF);
        io.Number("lnb", m_s->regs[0x0C]);
        io.ByteList("diseqc", m_s->lastMessage, 15);
    }
    // The register still holds its old value here, and the change test below relies on that. A
    // refused byte returns early, so it does not count towards the set-up table.
    bool OnWrite(const SSimI2cEnv& env, uint16_t reg, uint8_t value) override {
        SState& s = *m_s;
        char why[96];
        switch (reg) {
        case 0x02:
            if (value == 0x34) {
                // Arming forgets registers written earlier and drops the initialised state, so the
                // lock is gone until the whole table has been written again.
                s.armed = true;
                s.tableSeen.reset();
                s.init = false;
                s.asleep = false;
            } else if (value == 0x80) {
                s.init = false;
                s.armed = false;
                s.asleep = true;
            }
            break;
        case 0x09: {
            const uint8_t mode = s.regs[0x08] & 0x07;
            s.Drain(env.now.board);
            if (mode == 6) {
                if (s.fifo.size() >= DISEQC_FIFO_BYTES)
                    return Refuse(env, "DiSEqC byte written to a full FIFO");
                // An empty FIFO marks the start of a new message, so a pause long enough to drain
                // it splits one message in two.
                if (s.fifo.empty())
                    s.lastMessage.clear();
                // Each byte waits for the one before it: three bytes written together at t leave
                // at t + 13.5, t + 27 and t + 40.5 ms.
                const SimClock::time_point from = s.fifo.empty() ? env.now.board : s.fifo.back();
                s.fifo.push_back(from +
                                 std::chrono::microseconds(static_cast<int64_t>(DISEQC_BYTE_MS * 1000)));
                s.lastMessage.push_back(value);
                s.lastBurst.clear();
            } else if (mode == 2) {
                if (value != 0x00 && value != 0xFF) {
                    snprintf(why, sizeof why, "burst value 0x%02X refused", value);
                    return Refuse(env, why);
                }
                s.lastBurst = value == 0xFF ? "B" : "A";
                s.fifo.push_back(env.now.board +
                                 std::chrono::microseconds(static_cast<int64_t>(DISEQC_BYTE_MS * 1000)));
            }
            break;
        }
        default:
            break;
        }
        // A change of the tuning (inversion, ratio, derotator, code rates) restarts the acquisition.
        const bool tuning = reg == 0x0C || reg == 0x1F || reg == 0x20 || reg == 0x21 || reg == 0x22 ||
                            reg == 0x23 || reg == 0x31;
        // Writing the same value again restarts nothing. In 0x0C only the inversion bit counts, so
        // going from 0x50 to 0x10 changes the voltage and keeps the lock, while 0x50 to 0x51
        // restarts.
        if (tuning && ((reg == 0x0C ? (s.regs[reg] ^ value) & 1 : s.regs[reg] ^ value) != 0))
            s.line.Start(env.now.board);
        if (s.armed && reg != 0x02) {
            if (std::find(kTableRegisters.begin(), kTableRegisters.end(), reg) != kTableRegisters.end())
                s.tableSeen.set(reg);
            // 0x34 closes the table, having just been marked itself; the order of the others is
            // free. If one is missing, the chip stays uninitialised and disarmed until 0x02 = 0x34
            // comes again.
            if (reg == 0x34) {
                size_t seen = 0;
                // 0x02 is counted without a mark, because the arming write is kept out of
                // tableSeen.
                for (const uint8_t r : kTableRegisters)
                    seen += s.tableSeen.test(r) || r == 0x02 ? 1 : 0;
                s.init = seen == kTableRegisters.size();
                s.armed = false;
            }
        }
        return true;
    }
    std::optional<uint8_t> LiveRead(const SSimI2cEnv& env, uint16_t reg) override {
        SState& s = *m_s;
        const SimRfSignal& rf = env.conf.rf;
        const bool signal = s.Signal(env);
        const bool locked = (s.Lock(env) & 0x98) == 0x98;
        switch (reg) {
        case 0x0A:
            // Bit 0 FIFO full; bits 0-1 equal to 2 when idle.
            s.Drain(env.now.board);
            // With one to seven bytes queued the answer is 0.
            return s.fifo.empty() ? 0x02 : s.fifo.size() >= DISEQC_FIFO_BYTES ? 0x01 : 0x00;
        case 0x16:
            return signal ? 0x10 : 0x7F;
        case 0x17:
            // Timing lock 1 ms after the last change.
            return s.line.Stage(env, s.Timing(env)) >= kTiming ? 0x40 : 0x10;
        case 0x18:
            // AGC: a stronger signal gives a lower value; no signal 255.
            return signal ? static_cast<uint8_t>(std::clamp(std::lround(-rf.level * 2), 0L, 244L)) : 0xFF;
        case 0x19:
            return signal ? 0x00 : 0xFF;
        case 0x1A: {
            // Timing offset in units of the correction the tune applies (2^-19 of the rate).
            if (!s.Timing(env))
                return 0;
            // The result is a signed byte that saturates: an error of 1 % is 5243 units but reads
            // 127, so a large offset shows its direction and not its size.
            const long t = std::lround(s.SrError(env) * 524288.0);
            return static_cast<uint8_t>(static_cast<int8_t>(std::clamp(t, -128L, 127L)));
        }
        case 0x1B:
            return s.Lock(env);
        case 0x1D:
        case 0x1E: {
            // The error rate in units of 1e-7, zero without lock: 2e-4 gives 2000 = 0x07D0, read
            // as 0x07 and 0xD0.
            const auto ber = static_cast<uint16_t>(locked ? std::min(65535.0, std::round(rf.ber * 1e7)) : 0);
            return reg == 0x1D ? static_cast<uint8_t>(ber >> 8) : static_cast<uint8_t>(ber);
        }
        case 0x24:
        case 0x25: {
            // Noise indicator: the inverse of 608 - 32000 N / 588235 (0.1 dB), kept below 0x8000.
            const double n = signal ? (608.0 - rf.snr * 10.0) * 588235.0 / 32000.0 : 0x7FFF;
            // An SNR of 10 dB gives 508 x 588235 / 32000 = 9338 = 0x247A; from 60.8 dB upwards the
            // result is 0.
            const auto noise = static_cast<uint16_t>(std::clamp(std::lround(n), 0L, 0x7FFFL));
            return reg == 0x24 ? static_cast<uint8_t>(noise >> 8) : static_cast<uint8_t>(noise);
        }
        default:
            return std::nullopt;
        }
    }
};

// Start opens a transaction, Write collects its bytes, and Stop applies them to the shared state,
// so a word has no effect before its stop condition.
class CSimTsa5059 : public CSimI2cDevice {
public:
    explicit CSimTsa5059(std::shared_ptr<SState> s) : m_s(std::move(s)) {}
    const char* Name() const override { return "TSA5059"; }
    bool Start(const SSimI2cEnv&, uint8_t addressByte, bool) override {
        // Behind the demodulator's repeater: no answer while the gate is closed.
        if ((addressByte & 0xFE) != SIM_TSA5059_ADDRESS || !m_s->GateOpen())
            return false;
        m_open = true;
        m_reading = (addressByte & 1) != 0;
        m_bytes.clear();
        return true;
    }
    bool Write(const SSimI2cEnv& env, uint8_t byte) override {
        if (!m_open || m_reading)
            return Refuse(env, "a byte written in a read transaction");
        // The byte is stored before the length test, so an overlong word holds six bytes and Stop
        // does not accept it.
        m_bytes.push_back(byte);
        if (m_bytes.size() > 5)
            return Refuse(env, "synthesiser word longer than 4 bytes");
        return true;
    }
    bool Read(const SSimI2cEnv& env, uint8_t& byte) override {
        if (!m_open || !m_reading)
            return Refuse(env, "a read in a write transaction");
        // Status: bit 6 phase lock, 1 ms after a valid divider; the sub-address does not matter.
        const bool locked = m_s->DividerValid() && m_s->dividerAt &&
                            MsSince(*m_s->dividerAt, env.now.board) >= SimLockMs(env.conf.rf, TUNER_LOCK_MS);
        byte = locked ? 0x40 : 0x00;
        return true;
    }
    void Stop(const SSimI2cEnv& env) override {
        // Five bytes are the sub-address and a whole word. Bytes 0x04 and 0xD5 give 0x4D5 = 1237
        // MHz. A set bit 15 or 16 puts the divider above 2150 and so makes it invalid.
        if (m_open && !m_reading && m_bytes.size() == 5 && m_bytes[0] == 0x00) {
            // Divider bits 0-14 from bytes 1-2, bits 15-16 from bits 5-6 of the control byte.
            m_s->divider = (static_cast<uint32_t>(m_bytes[1] & 0x7F) << 8) | m_bytes[2] |
                           (static_cast<uint32_t>((m_bytes[3] >> 5) & 3) << 15);
            m_s->dividerAt = env.now.board;
            // Unlike a register write, a word restarts the acquisition even when the divider is
            // unchanged.
            m_s->line.Start(env.now.board);
        } else if (m_open && !m_reading && m_bytes.size() > 1) {
            // A write of no bytes or a lone sub-address ends without a violation.
            Refuse(env, "synthesiser word not at sub-address 0 with 4 bytes");
        }
        m_open = false;
        m_bytes.clear();
    }
    // Clears just the transaction; the divider lives in the shared state, which the demodulator
    // resets.
    void PowerOn() override {
        m_open = false;
        m_bytes.clear();
    }
    // The demodulator saves the divider with its own state, so this chip writes a bare dash and
    // LoadState rejects any other text.
    std::string SaveState() const override { return "-"; }
    bool LoadState(const std::string& text) override { return text == "-"; }
    void Show(const SSimI2cEnv&, std::vector<std::string>&) const override {}

private:
    // Returns false in every case, so a caller can log and reject in one statement.
    bool Refuse(const SSimI2cEnv& env, const std::string& why) {
        env.log.Violation("TSA5059: " + why);
        return false;
    }
    std::shared_ptr<SState> m_s;
    bool m_open = false;
    bool m_reading = false;
    std::vector<uint8_t> m_bytes;
};

} // namespace

void SimAddStv0299Chips(SimI2cDevices& devices) {
    SimAddSharedChips<SState, CSimStv0299, CSimTsa5059>(devices);
}
