// The simulated EDT40607, from our own map (docs/sim-chips.md, "EDT40607").
#include "sim/SimEdt40607.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// The address byte in its write form. Start masks off bit 0 before comparing, so 0x20 opens a
// write to the module and 0x21 a read.
constexpr uint8_t ADDRESS = 0x20;
constexpr uint8_t R_ID = 0x00;
constexpr uint8_t R_CONTROL = 0x01;
constexpr uint8_t R_FREQUENCY = 0x10; // 0x10-0x12, kHz
constexpr uint8_t R_BANDWIDTH = 0x13;
constexpr uint8_t R_TS = 0x14;
constexpr uint8_t R_STATUS = 0x20;
constexpr uint8_t R_POWER = 0x21;
constexpr uint8_t R_QUALITY = 0x22;
constexpr uint8_t ID_VALUE = 0x47;
constexpr uint8_t CONTROL_RUN = 0x01;
constexpr uint8_t CONTROL_POWER_DOWN = 0x80;
// The widest miss in either direction that still locks, limit included: a tune exactly 100 kHz off
// is accepted, 101 kHz off is not.
constexpr int64_t CAPTURE_RANGE_HZ = 100000;
// The nominal time from tune to lock. Locked passes it to SimLockMs with the signal and compares
// the elapsed time with the result.
constexpr double LOCK_MS = 200;

double MsSince(SimClock::time_point from, SimClock::time_point now) {
    return std::chrono::duration<double, std::milli>(now - from).count();
}

} // namespace

// Used by the constructor and by LoadState as well as for a power cycle. m_acqStart keeps its old
// value: Locked looks at it only while m_acquiring is set, and the bandwidth write that sets the
// flag stamps the time too.
void CSimEdt40607::PowerOn() {
    m_init = false;
    m_wasInit = false;
    m_powerDown = false;
    m_kHz = 0;
    m_bandwidth = 0;
    m_ts = 0;
    m_acquiring = false;
    m_lastLock = false;
    m_open = false;
    m_reading = false;
    m_pointerSet = false;
    m_pointerOnly = false;
    m_pointer = 0;
}

// Logs the breach and returns false, so that a caller can refuse and explain in a single return
// statement.
bool CSimEdt40607::Refuse(const SSimI2cEnv& env, const std::string& why) {
    env.log.Violation(std::string("EDT40607: ") + why);
    return false;
}

// An address byte for another device returns false without a log entry and leaves the transaction
// state as it was.
bool CSimEdt40607::Start(const SSimI2cEnv& env, uint8_t addressByte, bool repeated) {
    if ((addressByte & 0xFE) != ADDRESS)
        return false;
    // A read follows its register pointer with a repeated start, the pointer written without a stop.
    const bool pointed = m_open && !m_reading && m_pointerSet && m_pointerOnly && repeated;
    // To read the quality register the master sends 0x20, 0x22, a repeated start and 0x21. One
    // data byte after the pointer clears m_pointerOnly, and a read that follows is then refused.
    if ((addressByte & 1) != 0 && !pointed) {
        m_open = false;
        return Refuse(
            env, "a read not preceded by its register pointer (written without stop, then a repeated start)");
    }
    m_open = true;
    m_reading = (addressByte & 1) != 0;
    // A write names the register first; a read goes on from the pointer.
    m_pointerSet = false;
    return true;
}

bool CSimEdt40607::Write(const SSimI2cEnv& env, uint8_t byte) {
    if (!m_open || m_reading)
        return Refuse(env, "a byte written in a read transaction");
    // The first byte after a write start is the register pointer; each later one is data for the
    // register the pointer has reached.
    if (!m_pointerSet) {
        m_pointerSet = true;
        m_pointerOnly = true;
        m_pointer = byte;
        return true;
    }
    m_pointerOnly = false;
    const uint8_t reg = m_pointer;
    // The pointer moves on before the write is judged, so it advances even when WriteRegister
    // refuses. It is one byte wide and wraps from 0xFF to 0x00.
    m_pointer = static_cast<uint8_t>(m_pointer + 1);
    return WriteRegister(env, reg, byte);
}

bool CSimEdt40607::Read(const SSimI2cEnv& env, uint8_t& byte) {
    if (!m_open || !m_reading)
        return Refuse(env, "a read in a write transaction (address byte without the read bit)");
    const uint8_t reg = m_pointer;
    // Unlike a write, a refused read leaves the pointer where it was.
    if (!ReadRegister(env, reg, byte))
        return false;
    m_pointer = static_cast<uint8_t>(m_pointer + 1);
    return true;
}

// Clearing m_open is enough to end the transaction, since Start accepts a read only within an open
// one. The lock is sampled here because SaveState gets no environment to work it out from.
void CSimEdt40607::Stop(const SSimI2cEnv& env) {
    m_open = false;
    m_lastLock = Locked(env);
}

bool CSimEdt40607::WriteRegister(const SSimI2cEnv& env, uint8_t reg, uint8_t value) {
    char why[96];
    // Control is handled ahead of the initialisation check, because writing it is the way to
    // become initialised.
    if (reg == R_CONTROL) {
        if (value == CONTROL_RUN) { // initialise: everything else back to its start
            m_init = true;
            m_wasInit = true;
            m_powerDown = false;
            m_kHz = 0;
            m_bandwidth = 0;
            m_ts = 0;
            m_acquiring = false;
            return true;
        }
        // Frequency and bandwidth survive a power down, as does m_wasInit, so Show can still
        // report the last tune and "after initialisation".
        if (value == CONTROL_POWER_DOWN) {
            m_init = false;
            m_powerDown = true;
            m_acquiring = false;
            m_ts = 0;
            return true;
        }
        snprintf(why, sizeof why, "control value 0x%02X refused", value);
        return Refuse(env, why);
    }
    if (!m_init) {
        snprintf(why, sizeof why, "register 0x%02X written before initialisation", reg);
        return Refuse(env, why);
    }
    switch (reg) {
    case R_FREQUENCY:
    case R_FREQUENCY + 1:
    case R_FREQUENCY + 2: {
        // Big-endian 24-bit field: byte 0x10 is the most significant.
        const int shift = 8 * (R_FREQUENCY + 2 - reg);
        // Replaces one byte of the field and keeps the other two. 474000 kHz is 0x073B90, written
        // as 0x07, 0x3B and 0x90 with shifts of 16, 8 and 0.
        m_kHz = (m_kHz & ~(0xFFu << shift)) | (static_cast<uint32_t>(value) << shift);
        // A new frequency ends the acquisition. The bandwidth write starts one, so it has to come
        // last in a tune.
        m_acquiring = false;
        return true;
    }
    case R_BANDWIDTH:
        if (value < 5 || value > 8) {
            snprintf(why, sizeof why, "bandwidth %u MHz refused", value);
            return Refuse(env, why);
        }
        m_bandwidth = value;
        m_acquiring = true;
        m_acqStart = env.now.board;
        return true;
    case R_TS:
        if ((value & 0xFE) != 0) {
            snprintf(why, sizeof why, "TS output value 0x%02X refused", value);
            return Refuse(env, why);
        }
        m_ts = value;
        return true;
    default:
        snprintf(why, sizeof why, "register 0x%02X is not writable", reg);
        return Refuse(env, why);
    }
}

bool CSimEdt40607::ReadRegister(const SSimI2cEnv& env, uint8_t reg, uint8_t& value) {
    char why[96];
    if (reg == R_ID) {
        value = ID_VALUE;
        return true;
    }
    if (reg == R_CONTROL) {
        // Reads back the value that led to the present state, or 0 when neither has been written
        // since power-on.
        value = m_init ? CONTROL_RUN : m_powerDown ? CONTROL_POWER_DOWN : 0;
        return true;
    }
    if (!m_init) {
        snprintf(why, sizeof why, "register 0x%02X read before initialisation", reg);
        return Refuse(env, why);
    }
    const SimRfSignal& rf = env.conf.rf;
    const bool locked = Locked(env);
    switch (reg) {
    case R_FREQUENCY:
    case R_FREQUENCY + 1:
    case R_FREQUENCY + 2:
        value = static_cast<uint8_t>(m_kHz >> (8 * (R_FREQUENCY + 2 - reg)));
        return true;
    case R_BANDWIDTH:
        value = m_bandwidth;
        return true;
    case R_TS:
        value = m_ts;
        return true;
    case R_STATUS:
        // Bit 0: locked.
        value = locked ? 1 : 0;
        return true;
    case R_POWER:
        // Level in dBm plus 100, held within 0 to 80: -40 dBm reads 60, and anything from -20 dBm
        // up reads 80.
        value = locked ? static_cast<uint8_t>(std::clamp(std::lround(rf.level + 100), 0L, 80L)) : 0;
        return true;
    case R_QUALITY:
        // Three counts per dB, held within 0 to 100: 30 dB reads 90 and 40 dB reads 100.
        value = locked ? static_cast<uint8_t>(std::clamp(std::lround(rf.snr * 3), 0L, 100L)) : 0;
        return true;
    default:
        snprintf(why, sizeof why, "register 0x%02X is not defined", reg);
        return Refuse(env, why);
    }
}

// Worked out afresh at each call from the present signal description, so a changed or switched-off
// signal drops the lock without any register write.
bool CSimEdt40607::Locked(const SSimI2cEnv& env) const {
    const SimRfSignal& rf = env.conf.rf;
    if (!m_init || !m_acquiring || !rf.on || rf.std != SimRfStd::IsdbT || m_bandwidth != rf.bw)
        return false;
    // Widened to signed 64 bits first: a 24-bit kHz value times 1000 can exceed 32 bits, and a
    // tune below the signal must give a negative difference.
    const int64_t error = static_cast<int64_t>(m_kHz) * 1000 - static_cast<int64_t>(rf.freq);
    if (std::llabs(error) > CAPTURE_RANGE_HZ)
        return false;
    return MsSince(m_acqStart, env.now.board) >= SimLockMs(rf, LOCK_MS);
}

bool CSimEdt40607::DeliversTs(const SSimI2cEnv& env) const {
    // 0x14 bit 0: TS output enable.
    return (m_ts & 0x01) != 0 && Locked(env);
}

// The acquisition itself is not saved. LoadState must read exactly this format, so the two change
// together.
std::string CSimEdt40607::SaveState() const {
    char text[128];
    snprintf(text, sizeof text, "init=%d was=%d down=%d khz=%u bw=%u ts=%u lock=%d", m_init ? 1 : 0,
             m_wasInit ? 1 : 0, m_powerDown ? 1 : 0, m_kHz, m_bandwidth, m_ts, m_lastLock ? 1 : 0);
    return text;
}

bool CSimEdt40607::LoadState(const std::string& text) {
    int init = 0;
    int was = 0;
    int down = 0;
    unsigned khz = 0;
    unsigned bw = 0;
    unsigned ts = 0;
    int lock = 0;
    // Everything is checked before PowerOn clears the module, so a refused text changes nothing. A
    // bandwidth of 0 is valid and means not tuned.
    if (sscanf(text.c_str(), "init=%d was=%d down=%d khz=%u bw=%u ts=%u lock=%d", &init, &was, &down, &khz,
               &bw, &ts, &lock) != 7 ||
        khz > 0xFFFFFF || bw > 8 || ts > 1)
        return false;
    PowerOn();
    m_init = init != 0;
    m_wasInit = was != 0;
    m_powerDown = down != 0;
    m_kHz = khz;
    m_bandwidth = static_cast<uint8_t>(bw);
    m_ts = static_cast<uint8_t>(ts);
    m_lastLock = lock != 0;
    return true;
}

void CSimEdt40607::Show(const SSimI2cEnv& env, std::vector<std::string>& lines) const {
    char line[128];
    snprintf(line, sizeof line, "state: %s%s",
             m_init        ? "initialised"
             : m_powerDown ? "powered down"
                           : "not initialised",
             m_powerDown && m_wasInit ? " after initialisation" : "");
    lines.emplace_back(line);
    if (m_bandwidth != 0)
        snprintf(line, sizeof line, "tuned: %.3f MHz, %u MHz", m_kHz / 1e3, m_bandwidth);
    else
        snprintf(line, sizeof line, "tuned: no");
    lines.emplace_back(line);
    // After LoadState no acquisition is running, so the lock seen at the last stop is shown
    // instead.
    const bool locked = m_acquiring ? Locked(env) : m_lastLock;
    snprintf(line, sizeof line, "lock: %s, TS output %s", locked ? "yes" : "no",
             (m_ts & 1) != 0 ? "on" : "off");
    lines.emplace_back(line);
}
