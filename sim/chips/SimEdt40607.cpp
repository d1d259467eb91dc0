// The simulated EDT40607, from our own map (docs/sim-chips.md, "EDT40607").
#include "sim/chips/SimEdt40607.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The register numbers double as indexes for Reg(), and the three frequency bytes, the bandwidth
// and the TS output sit next to each other, which the range fill in OnWrite relies on.
constexpr uint8_t R_CONTROL = 0x01;
constexpr uint8_t R_FREQUENCY = 0x10; // 0x10-0x12, kHz, most significant byte first
constexpr uint8_t R_BANDWIDTH = 0x13;
constexpr uint8_t R_TS = 0x14;
constexpr uint8_t R_STATUS = 0x20;
constexpr uint8_t R_POWER = 0x21;
constexpr uint8_t R_QUALITY = 0x22;
constexpr uint8_t CONTROL_RUN = 0x01;
constexpr uint8_t CONTROL_POWER_DOWN = 0x80;
// The limit is inclusive: a tune exactly 100000 Hz off the signal still matches in Locked.
constexpr int64_t CAPTURE_RANGE_HZ = 100000;

constexpr ESimRegAccess RO = ESimRegAccess::ReadOnly;
constexpr uint8_t kControlValues[] = {CONTROL_RUN, CONTROL_POWER_DOWN};
constexpr uint8_t kBandwidths[] = {5, 6, 7, 8};
constexpr SSimRegister kRegisters[] = {
    {.first = 0x00, .last = 0x00, .access = RO, .name = "module ID", .reset = 0x47, .early = true},
    {.first = R_CONTROL, .last = R_CONTROL, .name = "control", .values = kControlValues, .early = true},
    {.first = R_FREQUENCY, .last = R_FREQUENCY + 2, .name = "frequency"},
    {.first = R_BANDWIDTH, .last = R_BANDWIDTH, .name = "bandwidth", .values = kBandwidths},
    {.first = R_TS, .last = R_TS, .name = "TS output", .mask = 0x01},
    {.first = R_STATUS, .last = R_STATUS, .access = RO, .name = "status"},
    {.first = R_POWER, .last = R_POWER, .access = RO, .name = "signal level"},
    {.first = R_QUALITY, .last = R_QUALITY, .access = RO, .name = "quality"},
};
constexpr SSimChipShape kShape{"EDT40607", 0x20, 1, kRegisters};
constexpr SSimStage kStages[] = {{"no lock", 0}, {"locked", 200}};

} // namespace

CSimEdt40607::CSimEdt40607() : CSimRegisterChip(kShape, m_regs), m_line(kStages) {
    PowerOn();
}

void CSimEdt40607::OnPowerOn() {
    m_init = false;
    m_wasInit = false;
    m_powerDown = false;
    m_line.Stop();
    m_lastLock = false;
}

// The three bytes form one 24-bit number: 0x07, 0x38, 0x37 give 0x073837, which is 473143 kHz.
uint32_t CSimEdt40607::KHz() const {
    return (static_cast<uint32_t>(Reg(R_FREQUENCY)) << 16) |
           (static_cast<uint32_t>(Reg(R_FREQUENCY + 1)) << 8) | Reg(R_FREQUENCY + 2);
}

bool CSimEdt40607::Admit(const SSimI2cEnv& env, bool read, bool repeated) {
    // A read follows its register pointer with a repeated start, the pointer written without a stop.
    if (read && !(repeated && PointerOnly()))
        return Refuse(
            env, "a read not preceded by its register pointer (written without stop, then a repeated start)");
    return true;
}

// Tuning has an order. Each frequency byte stops the time line and the bandwidth write starts it,
// so the bandwidth has to come last, and has to be written again after a frequency change even
// when its value stays the same.
bool CSimEdt40607::OnWrite(const SSimI2cEnv& env, uint16_t reg, uint8_t value) {
    if (reg == R_CONTROL && value == CONTROL_RUN) { // initialise: everything else back to its start
        m_init = true;
        m_wasInit = true;
        m_powerDown = false;
        // The end pointer lies one past R_TS, so the fill clears 0x10 to 0x14. Initialising a
        // second time therefore drops the tune and the output enable.
        std::fill(&Reg(R_FREQUENCY), &Reg(R_TS) + 1, uint8_t{0});
        m_line.Stop();
    } else if (reg == R_CONTROL) {
        // Power down clears the output enable but leaves the frequency and bandwidth bytes.
        // m_wasInit stays set, so Show can tell a chip that had been initialised from one that had
        // not.
        m_init = false;
        m_powerDown = true;
        m_line.Stop();
        Reg(R_TS) = 0;
    } else if (reg >= R_FREQUENCY && reg <= R_FREQUENCY + 2) {
        m_line.Stop();
    } else if (reg == R_BANDWIDTH) {
        m_line.Start(env.now.board);
    }
    return true;
}

std::optional<uint8_t> CSimEdt40607::LiveRead(const SSimI2cEnv& env, uint16_t reg) {
    const SimRfSignal& rf = env.conf.rf;
    switch (reg) {
    case R_CONTROL:
        return m_init ? CONTROL_RUN : m_powerDown ? CONTROL_POWER_DOWN : 0;
    case R_STATUS:
        // Bit 0: locked.
        return Locked(env) ? 1 : 0;
    case R_POWER:
        // The level is shifted by 100 and rounded before the clamp: -62.4 reads as 38, and -10
        // reads as 80.
        return Locked(env) ? static_cast<uint8_t>(std::clamp(std::lround(rf.level + 100), 0L, 80L)) : 0;
    case R_QUALITY:
        return Locked(env) ? static_cast<uint8_t>(std::clamp(std::lround(rf.snr * 3), 0L, 100L)) : 0;
    default:
        return std::nullopt;
    }
}

bool CSimEdt40607::Locked(const SSimI2cEnv& env) const {
    const SimRfSignal& rf = env.conf.rf;
    // Both terms are signed 64-bit before the arithmetic: a 24-bit kHz value times 1000 can exceed
    // 32 bits, and an unsigned difference would wrap for a tune below the signal. 473143 kHz
    // against 473142857 Hz leaves an error of 143 Hz.
    const int64_t error = static_cast<int64_t>(KHz()) * 1000 - static_cast<int64_t>(rf.freq);
    const bool matches = m_init && m_line.Running() && rf.on && rf.std == SimRfStd::IsdbT &&
                         Reg(R_BANDWIDTH) == rf.bw && std::llabs(error) <= CAPTURE_RANGE_HZ;
    return m_line.Stage(env, matches) == m_line.Last();
}

bool CSimEdt40607::DeliversTs(const SSimI2cEnv& env) const {
    // 0x14 bit 0: TS output enable.
    return (Reg(R_TS) & 0x01) != 0 && Locked(env);
}

void CSimEdt40607::State(CSimStateIo& io) {
    // The same calls save and load, working on local copies that go back into the registers only
    // when loading. The time line is not part of the text, so the lock travels as m_lastLock.
    uint32_t khz = KHz();
    uint32_t bw = Reg(R_BANDWIDTH);
    uint32_t ts = Reg(R_TS);
    io.Flag("init", m_init);
    io.Flag("was", m_wasInit);
    io.Flag("down", m_powerDown);
    io.Number("khz", khz, 0xFFFFFF);
    io.Number("bw", bw, 8);
    io.Number("ts", ts, 1);
    io.Flag("lock", m_lastLock);
    if (io.IsLoading()) {
        for (int i = 0; i < 3; i++)
            Reg(static_cast<uint16_t>(R_FREQUENCY + i)) = static_cast<uint8_t>(khz >> (8 * (2 - i)));
        Reg(R_BANDWIDTH) = static_cast<uint8_t>(bw);
        Reg(R_TS) = static_cast<uint8_t>(ts);
    }
}

void CSimEdt40607::Show(const SSimI2cEnv& env, std::vector<std::string>& lines) const {
    char line[128];
    snprintf(line, sizeof line, "state: %s%s",
             m_init        ? "initialised"
             : m_powerDown ? "powered down"
                           : "not initialised",
             m_powerDown && m_wasInit ? " after initialisation" : "");
    lines.emplace_back(line);
    if (Reg(R_BANDWIDTH) != 0)
        snprintf(line, sizeof line, "tuned: %.3f MHz, %u MHz", KHz() / 1e3, unsigned{Reg(R_BANDWIDTH)});
    else
        snprintf(line, sizeof line, "tuned: no");
    lines.emplace_back(line);
    // A chip rebuilt from saved text has no running time line to compute a lock from, so the
    // stored lock stands in for it.
    const bool locked = m_line.Running() ? Locked(env) : m_lastLock;
    snprintf(line, sizeof line, "lock: %s, TS output %s", locked ? "yes" : "no",
             (Reg(R_TS) & 1) != 0 ? "on" : "off");
    lines.emplace_back(line);
}
