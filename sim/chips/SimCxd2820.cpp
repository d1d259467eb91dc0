// The simulated CXD2820 + MOPLL, from our own map (docs/sim-chips.md, "CXD2820 + MOPLL").
#include "sim/chips/SimCxd2820.h"

#include "sim/chips/SimIqModel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace {

// Addresses.
constexpr uint8_t ADDR_T = 0xD8;
constexpr uint8_t ADDR_C = 0xDC;
constexpr uint8_t TUNER_WRITE = 0xC2;
constexpr uint8_t TUNER_READ = 0xC3;
// Chip registers.
constexpr uint8_t R_ID = 0x00;
constexpr uint8_t R_CONTROL = 0x01;
constexpr uint8_t R_SETUP = 0x02;
constexpr uint8_t R_GATEWAY = 0x09;
constexpr uint8_t ID_VALUE = 0x82;
constexpr uint8_t SETUP_VALUE = 0x5A;
// Configuration.
constexpr uint8_t R_SYSTEM = 0x10;
constexpr uint8_t R_BANDWIDTH = 0x11;
constexpr uint8_t R_IF = 0x12; // 0x12-0x14
constexpr uint8_t R_TS = 0x15;
constexpr uint8_t R_AUTO_SPECTRUM = 0x16;
constexpr uint8_t R_PROFILE = 0x17;
constexpr uint8_t R_PLP = 0x18;
constexpr uint8_t R_TAP = 0x19;
constexpr uint8_t R_ACQUIRE = 0x1A;
// Status.
constexpr uint8_t R_SYNC = 0x20;
constexpr uint8_t R_FLAGS = 0x21;
constexpr uint8_t R_OFFSET = 0x22;
constexpr uint8_t R_SNR = 0x24;
constexpr uint8_t R_ERRORS = 0x28;
constexpr uint8_t R_SPECTRUM = 0x2C;
constexpr uint8_t R_QAM = 0x2D;
constexpr uint8_t R_SR = 0x2E;
constexpr uint8_t R_TPS = 0x30; // 0x30-0x35
// DVB-T2 blocks.
constexpr uint8_t R_L1PRE = 0x40;
constexpr uint8_t L1PRE_SIZE = 37;
constexpr uint8_t R_L1POST = 0x68;
constexpr uint8_t L1POST_SIZE = 15;
constexpr uint8_t R_PRESET = 0x78;
constexpr uint8_t PRESET_SIZE = 9;
constexpr uint8_t R_PLP_COUNT = 0x84;
constexpr uint8_t R_PLP_INDEX = 0x85;
constexpr uint8_t R_PLP_ID = 0x86;
constexpr uint8_t R_PLP_SELECT = 0x87;
constexpr uint8_t R_PLP_BLOCK = 0x88;
constexpr uint8_t PLP_BLOCK_SIZE = 20;
// IQ.
constexpr uint8_t R_IQ_FIRST = 0xA0;
constexpr uint8_t R_IQ_INDEX = 0xA4;
constexpr uint8_t R_IQ_POINT = 0xA6; // 0xA6-0xA9
constexpr uint8_t R_IQ_PAIRS = 0xB0;
// Lock flags.
constexpr uint8_t F_TS = 0x01;
constexpr uint8_t F_AR = 0x02;
constexpr uint8_t F_L1POST = 0x04;
// MOPLL.
constexpr uint64_t MOPLL_STEP_HZ = 62500;
constexpr uint64_t MOPLL_IF_HZ = 36000000;
constexpr uint8_t MOPLL_CONTROL = 0x86;
constexpr double MOPLL_LOCK_MS = 5;
constexpr int64_t CAPTURE_RANGE_HZ = 200000;
constexpr uint32_t IF_WORD_TERR = 14731214;
constexpr uint32_t IF_WORD_CABLE = 1998;
constexpr uint8_t C_PAIRS = 20;
// The outermost constellation level on the IQ ports: the receiver scales bytes by 256 and 10-bit
// points by 64 to its full scale of 0x3FFF.
constexpr double kByteOuter = 0x3FFF / 256.0;
constexpr double kTenBitOuter = 0x3FFF / 64.0;

double MsSince(SimClock::time_point from, SimClock::time_point now) {
    return std::chrono::duration<double, std::milli>(now - from).count();
}

uint8_t ByteOf(uint64_t value, int index, int size) {
    return static_cast<uint8_t>(value >> (8 * (size - 1 - index)));
}

// Codes of the rf.* words in the map's numbering.
uint8_t QamCode(SimRfMod mod) {
    if (mod == SimRfMod::Qam16)
        return 0;
    if (mod == SimRfMod::Qam32)
        return 1;
    if (mod == SimRfMod::Qam128)
        return 3;
    if (mod == SimRfMod::Qam256)
        return 4;
    return 2;
}
uint8_t TpsConstellation(SimRfMod mod) {
    return mod == SimRfMod::Qpsk ? 0 : mod == SimRfMod::Qam16 ? 1 : 2;
}
uint8_t GuardCode(SimRfGuard guard) {
    return guard == SimRfGuard::G1_16 ? 1 : guard == SimRfGuard::G1_8 ? 2 : guard == SimRfGuard::G1_4 ? 3 : 0;
}
uint8_t RateCode(SimRfFec rate) {
    using F = SimRfFec;
    return rate == F::R2_3 ? 1 : rate == F::R3_4 ? 2 : rate == F::R5_6 ? 3 : rate == F::R7_8 ? 4 : 0;
}
uint8_t HierarchyCode(uint8_t alpha) {
    return alpha == 1 ? 1 : alpha == 2 ? 2 : alpha == 4 ? 3 : 0;
}

int LevelsOfTps(uint8_t constellation) {
    return constellation == 0 ? 2 : constellation == 1 ? 4 : 8;
}

} // namespace

void CSimCxd2820::PowerOn() {
    m_reset = false;
    m_init = false;
    m_sleep = false;
    m_banks = {};
    m_active = BANK_T;
    m_acquiring = false;
    m_iqPairIndex = 0;
    m_iqPoints = 0;
    m_iqCapture = 0;
    m_word.clear();
    m_wordAt.reset();
    m_open = false;
    m_reading = false;
    m_pointerSet = false;
    m_pointer = 0;
    m_gateway = Gateway::None;
    m_tunerBytes.clear();
    m_gatewayReadArmed.reset();
    m_gatewayReading = false;
    m_last = {};
}

bool CSimCxd2820::Refuse(const SSimI2cEnv& env, const std::string& why) {
    env.log.Violation(std::string("CXD2820: ") + why);
    return false;
}

bool CSimCxd2820::Start(const SSimI2cEnv& env, uint8_t addressByte, bool repeated) {
    const uint8_t address = addressByte & 0xFE;
    if (address != ADDR_T && address != ADDR_C)
        return false;
    const Bank bank = address == ADDR_C ? BANK_C : BANK_T;
    const bool read = (addressByte & 1) != 0;
    // A repeated START ends a gateway write in progress.
    if (m_open && m_gateway == Gateway::TunerWrite)
        ApplyTunerWord(env);
    const bool gatewayRead = read && repeated && m_gatewayReadArmed && *m_gatewayReadArmed == bank;
    m_gatewayReadArmed.reset();
    m_open = true;
    m_bank = bank;
    m_reading = read;
    m_pointerSet = false;
    m_gateway = Gateway::None;
    m_tunerBytes.clear();
    m_gatewayReading = gatewayRead;
    return true;
}

bool CSimCxd2820::Write(const SSimI2cEnv& env, uint8_t byte) {
    if (!m_open || m_reading)
        return Refuse(env, "a byte written in a read transaction");
    switch (m_gateway) {
    case Gateway::AwaitAddress:
        if (byte == TUNER_WRITE) {
            m_gateway = Gateway::TunerWrite;
            return true;
        }
        if (byte == TUNER_READ) {
            m_gateway = Gateway::Refused;
            m_gatewayReadArmed = m_bank;
            return true;
        }
        m_gateway = Gateway::Refused;
        return false; // no device behind the gateway at that address
    case Gateway::TunerWrite:
        if (m_tunerBytes.size() >= 5)
            return Refuse(env, "MOPLL word longer than 5 bytes");
        m_tunerBytes.push_back(byte);
        return true;
    case Gateway::Refused:
        return Refuse(env, "bytes after a gateway read request");
    case Gateway::None:
        break;
    }
    if (!m_pointerSet) {
        m_pointerSet = true;
        m_pointer = byte;
        if (byte == R_GATEWAY) {
            if (!m_init)
                return Refuse(env, "gateway used before initialisation");
            m_gateway = Gateway::AwaitAddress;
        }
        return true;
    }
    const uint8_t reg = m_pointer;
    m_pointer = static_cast<uint8_t>(m_pointer + 1);
    return WriteRegister(env, reg, byte);
}

bool CSimCxd2820::Read(const SSimI2cEnv& env, uint8_t& byte) {
    if (!m_open || !m_reading)
        return Refuse(env, "a read in a write transaction (address byte without the read bit)");
    if (m_gatewayReading) {
        // MOPLL status byte: bit 6 locked.
        const bool locked =
            TunerWordValid() && m_wordAt && MsSince(*m_wordAt, env.now.board) >= MOPLL_LOCK_MS;
        byte = locked ? 0x40 : 0x00;
        return true;
    }
    const uint8_t reg = m_pointer;
    if (!ReadRegister(env, reg, byte))
        return false;
    // The ports keep the pointer where it is.
    if (reg != R_PLP_ID && reg != R_IQ_PAIRS)
        m_pointer = static_cast<uint8_t>(m_pointer + 1);
    return true;
}

void CSimCxd2820::Stop(const SSimI2cEnv& env) {
    if (m_open && m_gateway == Gateway::TunerWrite)
        ApplyTunerWord(env);
    m_open = false;
    m_gateway = Gateway::None;
    m_tunerBytes.clear();
    m_gatewayReading = false;
}

void CSimCxd2820::ApplyTunerWord(const SSimI2cEnv& env) {
    if (m_tunerBytes.size() < 4) {
        Refuse(env, "MOPLL word shorter than 4 bytes");
    } else {
        m_word = m_tunerBytes;
        m_wordAt = env.now.board;
        Drop();
    }
    m_tunerBytes.clear();
    m_gateway = Gateway::None;
}

uint32_t CSimCxd2820::TunedRfHz() const {
    if (m_word.size() < 4)
        return 0;
    const uint64_t n = (static_cast<uint64_t>(m_word[0] & 0x7F) << 8) | m_word[1];
    const uint64_t lo = n * MOPLL_STEP_HZ;
    return lo > MOPLL_IF_HZ ? static_cast<uint32_t>(lo - MOPLL_IF_HZ) : 0;
}

bool CSimCxd2820::TunerWordValid() const {
    if (m_word.size() < 4 || (m_word[0] & 0x80) != 0 || m_word[2] != MOPLL_CONTROL)
        return false;
    const uint32_t rf = TunedRfHz();
    if (rf == 0)
        return false;
    // Band byte by the RF it selects.
    const uint8_t band = rf < 160000000u ? 0x01 : rf < 445000000u ? 0x02 : 0x04;
    return m_word[3] == band;
}

bool CSimCxd2820::WriteRegister(const SSimI2cEnv& env, uint8_t reg, uint8_t value) {
    char why[96];
    if (reg == R_CONTROL) {
        if (value == 0x01) { // soft reset: everything written before it is gone
            m_reset = true;
            m_init = false;
            m_sleep = false;
            m_banks = {};
            Drop();
            m_last = {};
            return true;
        }
        if (value == 0x02) { // sleep
            m_reset = false;
            m_init = false;
            m_sleep = true;
            Drop();
            m_last = {};
            return true;
        }
        if (value == 0x00)
            return true;
        snprintf(why, sizeof why, "control value 0x%02X refused", value);
        return Refuse(env, why);
    }
    if (reg == R_SETUP) {
        if (!m_reset || value != SETUP_VALUE) {
            snprintf(why, sizeof why, "set-up 0x%02X refused%s", value,
                     m_reset ? "" : " before a soft reset");
            return Refuse(env, why);
        }
        m_init = true;
        return true;
    }
    if (!m_init) {
        snprintf(why, sizeof why, "register 0x%02X written before initialisation", reg);
        return Refuse(env, why);
    }
    SBankRegs& b = m_banks[m_bank];
    const bool cable = m_bank == BANK_C;
    bool ok = true;
    switch (reg) {
    case R_SYSTEM:
        ok = cable ? value == 1 : (value == 2 || value == 3);
        if (ok)
            b.system = value;
        break;
    case R_BANDWIDTH:
        ok = cable ? value == 8 : b.system == 3 ? (value >= 5 && value <= 8) : (value >= 6 && value <= 8);
        if (ok)
            b.bandwidth = value;
        break;
    case R_IF:
    case R_IF + 1:
    case R_IF + 2: {
        const int shift = 8 * (R_IF + 2 - reg);
        b.ifWord = (b.ifWord & ~(0xFFu << shift)) | (static_cast<uint32_t>(value) << shift);
        break;
    }
    case R_TS:
        ok = value <= 7;
        if (ok)
            b.ts = value;
        break;
    case R_AUTO_SPECTRUM:
    case R_PROFILE:
        ok = !cable && value <= 1;
        if (ok)
            (reg == R_AUTO_SPECTRUM ? b.autoSpectrum : b.profile) = value;
        break;
    case R_PLP:
        ok = !cable;
        b.plp = value;
        break;
    case R_TAP:
        ok = !cable && value <= 7;
        if (ok)
            b.tap = value;
        break;
    case R_ACQUIRE:
        ok = value == 0x01;
        if (ok) {
            m_active = m_bank;
            m_acquiring = true;
            m_acqStart = env.now.board;
            m_iqPairIndex = 0;
            return true;
        }
        break;
    case R_PLP_INDEX:
        ok = !cable;
        b.plpIndex = value;
        return ok ? true : Refuse(env, "PLP index on the C bank");
    case R_PLP_SELECT:
        ok = !cable && value <= 1;
        b.plpSelect = value;
        return ok ? true : Refuse(env, "PLP selector refused");
    case R_IQ_INDEX:
    case R_IQ_INDEX + 1:
        ok = !cable;
        if (ok) {
            const int shift = reg == R_IQ_INDEX ? 8 : 0;
            b.iqIndex = static_cast<uint16_t>((b.iqIndex & ~(0xFF << shift)) | (value << shift));
            // Going back to the first point starts a new capture.
            if (reg == R_IQ_INDEX + 1 && b.iqIndex == 0)
                m_iqCapture++;
        }
        return ok ? true : Refuse(env, "IQ index on the C bank");
    default:
        snprintf(why, sizeof why, "write to register 0x%02X of the %s bank, not writable", reg,
                 cable ? "C" : "T/T2");
        return Refuse(env, why);
    }
    if (!ok) {
        snprintf(why, sizeof why, "value 0x%02X refused at register 0x%02X of the %s bank", value, reg,
                 cable ? "C" : "T/T2");
        return Refuse(env, why);
    }
    // A change of configuration stops the acquisition.
    Drop();
    return true;
}

bool CSimCxd2820::Matches(const SSimI2cEnv& env) const {
    const SimRfSignal& rf = env.conf.rf;
    const SBankRegs& b = m_banks[m_active];
    if (!m_init || !m_acquiring || !rf.on || !TunerWordValid())
        return false;
    if (m_active == BANK_C) {
        if (rf.std != SimRfStd::DvbC || b.system != 1 || b.ifWord != IF_WORD_CABLE)
            return false;
    } else {
        const SimRfStd wanted = b.system == 3 ? SimRfStd::DvbT2 : SimRfStd::DvbT;
        if (rf.std != wanted || b.ifWord != IF_WORD_TERR || b.bandwidth != rf.bw)
            return false;
    }
    const int64_t error = static_cast<int64_t>(TunedRfHz()) - static_cast<int64_t>(rf.freq);
    return std::llabs(error) <= CAPTURE_RANGE_HZ;
}

CSimCxd2820::SLock CSimCxd2820::Compute(const SSimI2cEnv& env) const {
    SLock lock;
    if (!Matches(env))
        return lock;
    const SimRfSignal& rf = env.conf.rf;
    // The time line starts once both the acquisition runs and the tuner has locked.
    SimClock::time_point start = m_acqStart;
    const auto tunerLock = *m_wordAt + std::chrono::microseconds(static_cast<int64_t>(MOPLL_LOCK_MS * 1000));
    if (tunerLock > start)
        start = tunerLock;
    const double t = env.now.board >= start ? MsSince(start, env.now.board) : -1.0;
    auto at = [&](double ms) { return t >= SimLockMs(rf, ms); };
    if (t < 0)
        return lock;
    if (m_active == BANK_C) {
        if (at(30))
            lock.flags |= F_AR;
        if (at(60))
            lock.flags |= F_TS;
        lock.demod = (lock.flags & F_AR) != 0;
    } else if (m_banks[BANK_T].system == 2) {
        lock.sync = at(250) ? 6 : at(200) ? 5 : at(150) ? 4 : at(100) ? 3 : at(50) ? 2 : 1;
        if (lock.sync == 6)
            lock.flags |= F_TS;
        lock.demod = lock.sync >= 3;
    } else {
        bool plpPresent = false;
        for (const SimRfPlp& plp : rf.plps)
            plpPresent = plpPresent || plp.id == m_banks[BANK_T].plp;
        lock.sync = at(250) ? 5 : at(150) ? 4 : at(100) ? 3 : at(50) ? 2 : 1;
        if (lock.sync == 5)
            lock.flags |= F_L1POST;
        if (at(350) && plpPresent) {
            lock.sync = 6;
            lock.flags |= F_TS;
        }
        lock.demod = lock.sync >= 3;
    }
    return lock;
}

CSimCxd2820::SLock CSimCxd2820::Evaluate(const SSimI2cEnv& env) {
    m_last = Compute(env);
    return m_last;
}

bool CSimCxd2820::ReadRegister(const SSimI2cEnv& env, uint8_t reg, uint8_t& value) {
    char why[96];
    const bool cable = m_bank == BANK_C;
    if (reg == R_ID) {
        value = ID_VALUE;
        return true;
    }
    if (!m_init) {
        snprintf(why, sizeof why, "register 0x%02X read before initialisation", reg);
        return Refuse(env, why);
    }
    const SBankRegs& b = m_banks[m_bank];
    switch (reg) {
    case R_SYSTEM:
        value = b.system;
        return true;
    case R_BANDWIDTH:
        value = b.bandwidth;
        return true;
    case R_IF:
    case R_IF + 1:
    case R_IF + 2:
        value = ByteOf(b.ifWord, reg - R_IF, 3);
        return true;
    case R_TS:
        value = b.ts;
        return true;
    default:
        break;
    }
    if (!cable) {
        switch (reg) {
        case R_AUTO_SPECTRUM:
            value = b.autoSpectrum;
            return true;
        case R_PROFILE:
            value = b.profile;
            return true;
        case R_PLP:
            value = b.plp;
            return true;
        case R_TAP:
            value = b.tap;
            return true;
        default:
            break;
        }
    }
    if (reg >= R_SYNC && reg <= R_TPS + 5)
        return StatusByte(env, reg, value);
    if (!cable && reg >= R_L1PRE && reg < R_PLP_BLOCK + PLP_BLOCK_SIZE)
        return T2Byte(env, reg, value);
    if ((!cable && reg >= R_IQ_FIRST && reg <= R_IQ_POINT + 3) || (cable && reg == R_IQ_PAIRS))
        return IqByte(env, reg, value);
    snprintf(why, sizeof why, "read of register 0x%02X, undefined on the %s bank", reg, cable ? "C" : "T/T2");
    return Refuse(env, why);
}

bool CSimCxd2820::StatusByte(const SSimI2cEnv& env, uint8_t reg, uint8_t& value) {
    const bool cable = m_bank == BANK_C;
    const bool onActive = m_acquiring && m_active == m_bank;
    const SLock lock = onActive ? Evaluate(env) : SLock{};
    const SimRfSignal& rf = env.conf.rf;
    value = 0;
    const bool cOnly = reg >= R_QAM && reg <= R_SR + 1;
    const bool tOnly = reg == R_SYNC || reg >= R_TPS;
    if ((cable && tOnly) || (!cable && cOnly)) {
        char why[96];
        snprintf(why, sizeof why, "read of register 0x%02X, undefined on the %s bank", reg,
                 cable ? "C" : "T/T2");
        return Refuse(env, why);
    }
    if (reg == R_SYNC) {
        value = lock.sync;
        return true;
    }
    if (reg == R_FLAGS) {
        value = lock.flags;
        return true;
    }
    if (!lock.demod)
        return true;
    if (reg == R_OFFSET || reg == R_OFFSET + 1) {
        const int64_t offset = rf.offset + (static_cast<int64_t>(rf.freq) - TunedRfHz()) / 1000;
        value = ByteOf(static_cast<uint16_t>(static_cast<int16_t>(offset)), reg - R_OFFSET, 2);
    } else if (reg >= R_SNR && reg < R_SNR + 4) {
        value = ByteOf(static_cast<uint32_t>(std::lround(rf.snr * 1000)), reg - R_SNR, 4);
    } else if (reg >= R_ERRORS && reg < R_ERRORS + 4) {
        const bool t2 = !cable && m_banks[BANK_T].system == 3;
        const double scaled = rf.ber * (t2 ? 1e6 : 1e7);
        value = (lock.flags & F_TS) != 0
                    ? ByteOf(static_cast<uint32_t>(std::llround(scaled)), reg - R_ERRORS, 4)
                    : 0;
    } else if (reg == R_SPECTRUM) {
        value = rf.inv ? 1 : 0;
    } else if (reg == R_QAM) {
        value = QamCode(rf.mod);
    } else if (reg == R_SR || reg == R_SR + 1) {
        value = ByteOf(static_cast<uint16_t>(rf.sr / 1000), reg - R_SR, 2);
    } else if (reg >= R_TPS && lock.sync >= 4) {
        const std::array<uint8_t, 6> tps{
            TpsConstellation(rf.mod), GuardCode(rf.guard),
            HierarchyCode(rf.hier),   static_cast<uint8_t>(rf.fft == SimRfFft::K2 ? 0 : 1),
            RateCode(rf.fec),         RateCode(rf.fecLp)};
        value = tps[reg - R_TPS];
    }
    return true;
}

bool CSimCxd2820::T2Byte(const SSimI2cEnv& env, uint8_t reg, uint8_t& value) {
    const SimRfSignal& rf = env.conf.rf;
    const SLock lock = m_acquiring && m_active == BANK_T ? Evaluate(env) : SLock{};
    SBankRegs& b = m_banks[BANK_T];
    value = 0;
    const SimRfL1& l1 = rf.l1;
    const auto fft = static_cast<uint8_t>(l1.fft);
    constexpr uint16_t kDataSymbols = 59;
    if (reg >= R_L1PRE && reg < R_L1PRE + L1PRE_SIZE) {
        if (lock.sync < 4)
            return true;
        std::array<uint8_t, L1PRE_SIZE> pre{};
        pre[0] = 0; // TS
        pre[3] = static_cast<uint8_t>((fft << 1) & 0x0F);
        pre[5] = static_cast<uint8_t>(l1.gi);
        pre[6] = static_cast<uint8_t>(l1.papr);
        pre[7] = static_cast<uint8_t>(l1.mod);
        pre[8] = static_cast<uint8_t>(l1.cod);
        pre[9] = static_cast<uint8_t>(l1.fec);
        pre[16] = static_cast<uint8_t>(l1.pp);
        for (int k = 0; k < 2; k++) {
            pre[18 + k] = ByteOf(l1.cell, k, 2);
            pre[20 + k] = ByteOf(l1.net, k, 2);
            pre[22 + k] = ByteOf(l1.sys, k, 2);
            pre[25 + k] = ByteOf(kDataSymbols, k, 2);
        }
        pre[24] = 2; // T2 frames per super-frame
        pre[29] = 1; // one RF channel
        value = pre[reg - R_L1PRE];
        return true;
    }
    if (reg >= R_L1POST && reg < R_L1POST + L1POST_SIZE) {
        if ((lock.flags & F_L1POST) == 0)
            return true;
        std::array<uint8_t, L1POST_SIZE> post{};
        post[1] = 1; // one sub-slice
        post[2] = static_cast<uint8_t>(rf.plps.size());
        for (int k = 0; k < 4; k++)
            post[6 + k] = ByteOf(static_cast<uint32_t>(rf.freq), k, 4);
        value = post[reg - R_L1POST];
        return true;
    }
    if (reg >= R_PRESET && reg < R_PRESET + PRESET_SIZE) {
        if (lock.sync < 4)
            return true;
        const std::array<uint8_t, PRESET_SIZE> preset{0,
                                                      0,
                                                      fft,
                                                      static_cast<uint8_t>(l1.gi),
                                                      static_cast<uint8_t>(l1.pp),
                                                      0,
                                                      static_cast<uint8_t>(l1.papr),
                                                      ByteOf(kDataSymbols, 0, 2),
                                                      ByteOf(kDataSymbols, 1, 2)};
        value = preset[reg - R_PRESET];
        return true;
    }
    if (reg == R_PLP_INDEX) {
        value = b.plpIndex;
        return true;
    }
    if (reg == R_PLP_SELECT) {
        value = b.plpSelect;
        return true;
    }
    if (lock.sync < 5)
        return true;
    // The data PLPs of the signal (type 1 or 2), and the common one (type 0).
    std::vector<const SimRfPlp*> data;
    const SimRfPlp* common = nullptr;
    for (const SimRfPlp& plp : rf.plps) {
        if (plp.type == 0)
            common = &plp;
        else
            data.push_back(&plp);
    }
    if (reg == R_PLP_COUNT) {
        value = static_cast<uint8_t>(std::min<size_t>(data.size(), 255));
        return true;
    }
    if (reg == R_PLP_ID) {
        value = b.plpIndex < data.size() ? data[b.plpIndex]->id : 0;
        return true;
    }
    // Active PLP block.
    const SimRfPlp* selected = nullptr;
    if (b.plpSelect == 0)
        selected = common;
    else
        for (const SimRfPlp* plp : data)
            if (plp->id == b.plp)
                selected = plp;
    if (selected == nullptr)
        return true;
    const std::array<uint8_t, PLP_BLOCK_SIZE> block{1,
                                                    selected->id,
                                                    selected->type,
                                                    selected->payload,
                                                    0,
                                                    0,
                                                    0,
                                                    0,
                                                    selected->mod,
                                                    selected->cod,
                                                    0,
                                                    selected->fec,
                                                    0,
                                                    100, // blocks per interleaving frame
                                                    1,
                                                    0,
                                                    0,
                                                    0,
                                                    0,
                                                    0};
    value = block[reg - R_PLP_BLOCK];
    return true;
}

bool CSimCxd2820::IqByte(const SSimI2cEnv& env, uint8_t reg, uint8_t& value) {
    const SimRfSignal& rf = env.conf.rf;
    const SLock lock = m_acquiring && m_active == m_bank ? Evaluate(env) : SLock{};
    value = 0;
    if (m_bank == BANK_C) {
        if (!lock.demod)
            return true;
        // Signed-byte pairs of the detected QAM, outer level at the receiver's full scale (0x3FFF / 256);
        // each pair is the next point of the chip's running count.
        static constexpr std::array<int, 5> kLevels{4, 6, 8, 12, 16};
        const SSimIqShape shape = SimIqSquare(kLevels[QamCode(rf.mod)]);
        const std::array<int, 2> p = SimIqPortPoint(shape, m_iqPoints, kByteOuter, rf.snr, -128, 127);
        value = static_cast<uint8_t>(static_cast<int8_t>(p[m_iqPairIndex % 2]));
        if (m_iqPairIndex % 2 == 1)
            m_iqPoints++;
        m_iqPairIndex = static_cast<uint8_t>((m_iqPairIndex + 1) % (2 * C_PAIRS));
        return true;
    }
    const SBankRegs& b = m_banks[BANK_T];
    const uint16_t last = lock.demod ? CAPTURE_POINTS : 0;
    if (reg < R_IQ_INDEX) {
        value = ByteOf(reg < R_IQ_FIRST + 2 ? 0u : last, (reg - R_IQ_FIRST) % 2, 2);
        return true;
    }
    if (reg < R_IQ_POINT) {
        value = ByteOf(b.iqIndex, reg - R_IQ_INDEX, 2);
        return true;
    }
    if (b.iqIndex >= last) {
        char why[96];
        snprintf(why, sizeof why, "IQ point %u outside the capture [0, %u)", b.iqIndex, last);
        return Refuse(env, why);
    }
    // 10-bit points, outer level at the receiver's full scale (0x3FFF / 64); the capture's points follow
    // the earlier captures' in the chip's running count.
    int levels = LevelsOfTps(TpsConstellation(rf.mod));
    if (b.system == 3) {
        levels = 4;
        for (const SimRfPlp& plp : rf.plps)
            if (plp.id == b.plp)
                levels = 2 << std::min<int>(plp.mod, 3);
    }
    const std::array<int, 2> p = SimIqPortPoint(SimIqSquare(levels), m_iqCapture * CAPTURE_POINTS + b.iqIndex,
                                                kTenBitOuter, rf.snr, -512, 511);
    const auto axis = static_cast<int16_t>(p[(reg - R_IQ_POINT) / 2]);
    value = ByteOf(static_cast<uint16_t>(axis), (reg - R_IQ_POINT) % 2, 2);
    return true;
}

bool CSimCxd2820::DeliversTs(const SSimI2cEnv& env) const {
    if (!m_acquiring)
        return false;
    const SLock lock = Compute(env);
    // 0x15 bit 0: TS output enable.
    return (lock.flags & F_TS) != 0 && (m_banks[m_active].ts & 0x01) != 0;
}

std::string CSimCxd2820::SaveState() const {
    char text[160];
    const SBankRegs& b = m_banks[m_active];
    snprintf(text, sizeof text, "init=%d sleep=%d system=%u bw=%u rf=%u tuner=%d sync=%u flags=%u",
             m_init ? 1 : 0, m_sleep ? 1 : 0, b.system, b.bandwidth, TunedRfHz(), TunerWordValid() ? 1 : 0,
             m_last.sync, m_last.flags);
    return text;
}

bool CSimCxd2820::LoadState(const std::string& text) {
    int init = 0;
    int sleep = 0;
    unsigned system = 0;
    unsigned bw = 0;
    unsigned rf = 0;
    int tuner = 0;
    unsigned sync = 0;
    unsigned flags = 0;
    if (sscanf(text.c_str(), "init=%d sleep=%d system=%u bw=%u rf=%u tuner=%d sync=%u flags=%u", &init,
               &sleep, &system, &bw, &rf, &tuner, &sync, &flags) != 8 ||
        system > 3 || sync > 6 || flags > 7)
        return false;
    PowerOn();
    m_init = init != 0;
    m_reset = m_init;
    m_sleep = sleep != 0;
    m_active = system == 1 ? BANK_C : BANK_T;
    m_banks[m_active].system = static_cast<uint8_t>(system);
    m_banks[m_active].bandwidth = static_cast<uint8_t>(bw);
    if (rf != 0) {
        // The word that selects this RF, as the tuner last held it.
        const uint64_t n = (static_cast<uint64_t>(rf) + MOPLL_IF_HZ) / MOPLL_STEP_HZ;
        const uint8_t band = rf < 160000000u ? 0x01 : rf < 445000000u ? 0x02 : 0x04;
        m_word = {static_cast<uint8_t>((n >> 8) & 0x7F), static_cast<uint8_t>(n & 0xFF), MOPLL_CONTROL,
                  static_cast<uint8_t>(tuner != 0 ? band : 0)};
    }
    m_last.sync = static_cast<uint8_t>(sync);
    m_last.flags = static_cast<uint8_t>(flags);
    return true;
}

void CSimCxd2820::Show(const SSimI2cEnv& env, std::vector<std::string>& lines) const {
    const SLock lock = m_acquiring ? Compute(env) : m_last;
    const SBankRegs& b = m_banks[m_active];
    static constexpr std::array<const char*, 4> kSystems{"none", "DVB-C", "DVB-T", "DVB-T2"};
    char line[160];
    snprintf(line, sizeof line, "%s, system %s, bandwidth %u MHz",
             m_init    ? "initialised"
             : m_sleep ? "asleep"
                       : "not initialised",
             kSystems[b.system <= 3 ? b.system : 0], b.bandwidth);
    lines.emplace_back(line);
    if (m_word.size() >= 4)
        snprintf(line, sizeof line, "tuner MOPLL: tuned %.3f MHz (%s word)", TunedRfHz() / 1e6,
                 TunerWordValid() ? "valid" : "invalid");
    else
        snprintf(line, sizeof line, "tuner MOPLL: not tuned");
    lines.emplace_back(line);
    if (m_active == BANK_C)
        snprintf(line, sizeof line, "lock: AR %s, TS %s", (lock.flags & F_AR) != 0 ? "yes" : "no",
                 (lock.flags & F_TS) != 0 ? "yes" : "no");
    else
        snprintf(line, sizeof line, "lock: sync state %u, TS %s", lock.sync,
                 (lock.flags & F_TS) != 0 ? "yes" : "no");
    lines.emplace_back(line);
}
