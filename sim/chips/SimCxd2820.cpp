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
// OnRead and LiveRead leave this one alone: it is the reset value of a read-only row, and the row
// is marked early, as are control and set-up.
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
// Also the upper bound of the configuration range in OnWrite: a register added between R_SYSTEM
// and this one stops the acquisition when it is written.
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

// The register table: what both banks have, then each bank's own; the C bank's rows follow at BANK_C.
constexpr ESimRegAccess RO = ESimRegAccess::ReadOnly;
constexpr ESimRegAccess WO = ESimRegAccess::WriteOnly;
constexpr uint8_t kControlValues[] = {0x00, 0x01, 0x02};
constexpr uint8_t kAcquireValues[] = {0x01};
constexpr uint8_t kTSystems[] = {2, 3};
constexpr uint8_t kTBandwidths[] = {5, 6, 7, 8}; // 5 only for DVB-T2 (OnWrite)
constexpr uint8_t kCSystems[] = {1};
constexpr uint8_t kCBandwidths[] = {8};
// The rows here hold plain register numbers without a bank; Banked enters each of them twice, once
// per bank.
constexpr SSimRegister kBothBanks[] = {
    {.first = R_ID, .access = RO, .name = "chip ID", .reset = ID_VALUE, .early = true},
    {.first = R_CONTROL, .access = WO, .name = "control", .values = kControlValues, .early = true},
    {.first = R_SETUP, .access = WO, .name = "set-up", .early = true},
    {.first = R_GATEWAY, .access = WO, .name = "gateway", .port = true},
    {.first = R_IF, .last = R_IF + 2, .name = "IF word"},
    {.first = R_TS, .name = "TS configuration", .mask = 0x07},
    {.first = R_ACQUIRE, .access = WO, .name = "acquisition start", .values = kAcquireValues},
    {.first = R_FLAGS, .access = RO, .name = "lock flags"},
    {.first = R_OFFSET, .last = R_OFFSET + 1, .access = RO, .name = "carrier offset"},
    {.first = R_SNR, .last = R_SNR + 3, .access = RO, .name = "SNR"},
    {.first = R_ERRORS, .last = R_ERRORS + 3, .access = RO, .name = "error rate"},
    {.first = R_SPECTRUM, .access = RO, .name = "spectrum sense"},
};
constexpr SSimRegister kTBank[] = {
    {.first = R_SYSTEM, .name = "system", .values = kTSystems},
    {.first = R_BANDWIDTH, .name = "bandwidth", .values = kTBandwidths},
    {.first = R_AUTO_SPECTRUM, .name = "automatic spectrum", .mask = 0x01},
    {.first = R_PROFILE, .name = "stream profile", .mask = 0x01},
    {.first = R_PLP, .name = "data PLP"},
    {.first = R_TAP, .name = "IQ tap", .mask = 0x07},
    {.first = R_SYNC, .access = RO, .name = "sync state"},
    {.first = R_TPS, .last = R_TPS + 5, .access = RO, .name = "TPS"},
    {.first = R_L1PRE, .last = R_L1PRE + L1PRE_SIZE - 1, .access = RO, .name = "L1-pre"},
    {.first = R_L1POST, .last = R_L1POST + L1POST_SIZE - 1, .access = RO, .name = "L1-post"},
    {.first = R_PRESET, .last = R_PRESET + PRESET_SIZE - 1, .access = RO, .name = "preset"},
    {.first = R_PLP_COUNT, .access = RO, .name = "PLP count"},
    {.first = R_PLP_INDEX, .name = "PLP index"},
    {.first = R_PLP_ID, .access = RO, .name = "PLP id", .port = true},
    {.first = R_PLP_SELECT, .name = "PLP selector", .mask = 0x01},
    {.first = R_PLP_BLOCK, .last = R_PLP_BLOCK + PLP_BLOCK_SIZE - 1, .access = RO, .name = "active PLP"},
    {.first = R_IQ_FIRST, .last = R_IQ_FIRST + 3, .access = RO, .name = "IQ capture"},
    {.first = R_IQ_INDEX, .last = R_IQ_INDEX + 1, .name = "IQ point index"},
    {.first = R_IQ_POINT, .last = R_IQ_POINT + 3, .access = RO, .name = "IQ point"},
};
constexpr SSimRegister kCBank[] = {
    {.first = R_SYSTEM, .name = "system", .values = kCSystems},
    {.first = R_BANDWIDTH, .name = "bandwidth", .values = kCBandwidths},
    {.first = R_QAM, .access = RO, .name = "QAM"},
    {.first = R_SR, .last = R_SR + 1, .access = RO, .name = "symbol rate"},
    {.first = R_IQ_PAIRS, .access = RO, .name = "IQ pairs", .port = true},
};

// Builds the table at compile time. The array must have exactly the size of the four parts added
// below: 12 shared rows twice, 19 of the T bank and 5 of the C bank make 48.
template <size_t Both, size_t T, size_t C>
constexpr auto Banked(const SSimRegister (&both)[Both], const SSimRegister (&t)[T],
                      const SSimRegister (&c)[C]) {
    std::array<SSimRegister, 2 * Both + T + C> rows{};
    size_t i = 0;
    const auto add = [&](std::span<const SSimRegister> part, uint16_t bank) {
        for (SSimRegister row : part) {
            // The last address is taken while the row still has its unshifted first address;
            // moving first before this would hand SimLast a half-shifted row.
            row.last = static_cast<uint16_t>(SimLast(row) + bank);
            row.first = static_cast<uint16_t>(row.first + bank);
            rows[i++] = row;
        }
    };
    add(both, CSimCxd2820::BANK_T);
    add(t, CSimCxd2820::BANK_T);
    add(both, CSimCxd2820::BANK_C);
    add(c, CSimCxd2820::BANK_C);
    return rows;
}
constexpr auto kRegisters = Banked(kBothBanks, kTBank, kCBank);
constexpr SSimChipShape kShape{.name = "CXD2820",
                               .address = ADDR_T,
                               .pointerBytes = 1,
                               .registers = kRegisters,
                               .bankAddress = ADDR_C,
                               .bankBase = CSimCxd2820::BANK_C};

// The time lines from the acquisition start: C by AR and TS lock, T/T2 by sync state.
constexpr SSimStage kCStages[] = {{"no lock", 0}, {"AR lock", 30}, {"TS lock", 60}};
// The index of a row is the stage number, and Compute reports it directly as the sync state, so
// the rows must stay in order with "no lock" at 0 and full lock at 6.
constexpr SSimStage kTStages[] = {{"no lock", 0},   {"state 1", 0},   {"state 2", 50}, {"state 3", 100},
                                  {"state 4", 150}, {"state 5", 200}, {"state 6", 250}};
constexpr SSimStage kT2Stages[] = {{"no lock", 0},   {"state 1", 0},   {"state 2", 50}, {"state 3", 100},
                                   {"state 4", 150}, {"state 5", 250}, {"state 6", 350}};
// Lock flags.
constexpr uint8_t F_TS = 0x01;
constexpr uint8_t F_AR = 0x02;
constexpr uint8_t F_L1POST = 0x04;
// MOPLL.
constexpr uint64_t MOPLL_STEP_HZ = 62500;
constexpr uint64_t MOPLL_IF_HZ = 36000000;
constexpr uint8_t MOPLL_CONTROL = 0x86;
constexpr double MOPLL_LOCK_MS = 5;
// The limit is inclusive. Rounding to the nearest 62.5 kHz tuner step costs at most 31.25 kHz, so
// a correctly computed MOPLL word stays well inside it.
constexpr int64_t CAPTURE_RANGE_HZ = 200000;
constexpr uint32_t IF_WORD_TERR = 14731214;
constexpr uint32_t IF_WORD_CABLE = 1998;
constexpr uint8_t C_PAIRS = 20;
// The outermost constellation level on the IQ ports: the receiver scales bytes by 256 and 10-bit
// points by 64 to its full scale of 0x3FFF.
constexpr double kByteOuter = 0x3FFF / 256.0;
// About 256, as kByteOuter is about 64: half of the signed ranges that IqByte passes along
// (-512..511 and -128..127), which leaves space for noise beyond the outer level.
constexpr double kTenBitOuter = 0x3FFF / 64.0;

double MsSince(SimClock::time_point from, SimClock::time_point now) {
    return std::chrono::duration<double, std::milli>(now - from).count();
}

// Big-endian byte of a field of size bytes, index 0 being the most significant: ByteOf(0x1234, 0,
// 2) shifts by 8 and gives 0x12, index 1 gives 0x34.
uint8_t ByteOf(uint64_t value, int index, int size) {
    return static_cast<uint8_t>(value >> (8 * (size - 1 - index)));
}

// Codes of the rf.* words in the map's numbering.
uint8_t QamCode(SimRfMod mod) {
    // The codes run 0 to 4 for 16, 32, 64, 128 and 256-QAM. IqByte uses the result as an index
    // into kLevels, so both must change together. Whatever is not tested here, 64-QAM included,
    // answers 2.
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
// Whatever is neither QPSK nor 16-QAM counts as code 2, which LevelsOfTps turns into 8 levels per
// axis.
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
// The code is not alpha itself: alpha 4 becomes 3, and a value other than 1, 2 or 4 reads as no
// hierarchy.
uint8_t HierarchyCode(uint8_t alpha) {
    return alpha == 1 ? 1 : alpha == 2 ? 2 : alpha == 4 ? 3 : 0;
}

int LevelsOfTps(uint8_t constellation) {
    return constellation == 0 ? 2 : constellation == 1 ? 4 : 8;
}

// The system value matters only in the T bank, where 2 selects the DVB-T times and anything else
// those of DVB-T2. The spans point at constants of static lifetime, so they stay valid for a time
// line built from them.
std::span<const SSimStage> StagesOf(uint16_t bank, uint8_t system) {
    if (bank == CSimCxd2820::BANK_C)
        return kCStages;
    return system == 2 ? std::span<const SSimStage>(kTStages) : kT2Stages;
}

} // namespace

// The base class is constructed before m_c and m_line, so the power-on state is set from the
// constructor body, when the members that OnPowerOn touches exist.
CSimCxd2820::CSimCxd2820() : CSimRegisterChip(kShape, m_regs) {
    PowerOn();
}

// Clears the tuner word and the IQ counters as well. The soft reset in Command is narrower: it
// keeps the tuner word and the time it was written.
void CSimCxd2820::OnPowerOn() {
    m_c = {};
    m_line.Stop();
}

// Decides whether the coming read may fetch the MOPLL status. That takes an armed gateway: 0xC3
// written to register 0x09, then a repeated START with a read on the same bank.
bool CSimCxd2820::Admit(const SSimI2cEnv& env, bool read, bool repeated) {
    // A repeated START ends a gateway write in progress.
    if (m_c.gateway == Gateway::TunerWrite)
        ApplyTunerWord(env);
    m_c.gatewayRead = read && repeated && m_c.armed == m_busBank;
    // Arming is good for one transfer only. Whatever comes next uses it up, so a read request
    // followed by a STOP or by some other transfer does not open the gateway later.
    m_c.armed.reset();
    return true;
}

// Drops the collected tuner bytes without applying them, so a pending word has to go through
// ApplyTunerWord first, as Admit and OnStop do.
void CSimCxd2820::OnStart(bool read) {
    (void)read;
    m_c.gateway = Gateway::None;
    m_c.tunerBytes.clear();
}

void CSimCxd2820::OnStop(const SSimI2cEnv& env) {
    if (m_c.gateway == Gateway::TunerWrite)
        ApplyTunerWord(env);
    OnStart(false);
    m_c.gatewayRead = false;
}

// Only the low byte is compared, so the gateway is recognised in both banks. Selecting it makes
// the next written byte the address of the device behind it.
bool CSimCxd2820::OnPointer(const SSimI2cEnv& env, uint16_t reg) {
    if ((reg & 0xFF) != R_GATEWAY)
        return true;
    if (!m_c.init)
        return Refuse(env, "gateway used before initialisation");
    m_c.gateway = Gateway::AwaitAddress;
    return true;
}

// Takes the bytes written to the gateway one by one. For a tuning, 0xC2 moves AwaitAddress to
// TunerWrite and the following 4 or 5 bytes are collected; they take effect only at the STOP or
// repeated START.
bool CSimCxd2820::GatewayByte(const SSimI2cEnv& env, uint16_t bank, uint8_t byte) {
    switch (m_c.gateway) {
    case Gateway::AwaitAddress:
        if (byte == TUNER_WRITE) {
            m_c.gateway = Gateway::TunerWrite;
            return true;
        }
        // Set before the address is judged, so that after a read request as well as after an
        // unknown address any further byte ends in the default branch and is refused.
        m_c.gateway = Gateway::Refused;
        if (byte != TUNER_READ)
            return false; // no device behind the gateway at that address
        m_c.armed = bank;
        return true;
    case Gateway::TunerWrite:
        if (m_c.tunerBytes.size() >= 5)
            return Refuse(env, "MOPLL word longer than 5 bytes");
        m_c.tunerBytes.push_back(byte);
        return true;
    default:
        return Refuse(env, "bytes after a gateway read request");
    }
}

// Ends a gateway write. A word of fewer than 4 bytes is reported and the previous word stays in
// force. The state returns to None in either case, so the same word cannot be applied a second
// time at the STOP.
void CSimCxd2820::ApplyTunerWord(const SSimI2cEnv& env) {
    if (m_c.tunerBytes.size() < 4) {
        Refuse(env, "MOPLL word shorter than 4 bytes");
    } else {
        m_c.word = m_c.tunerBytes;
        // Board time starts the 5 ms lock time of the MOPLL. Since the time line is stopped next,
        // a new tuning needs a new acquisition start before the chip can lock again.
        m_c.wordAt = env.now.board;
        m_line.Stop();
    }
    m_c.tunerBytes.clear();
    m_c.gateway = Gateway::None;
}

// RF selected by the divider in the first two bytes: 0x1F 0xE0 gives n = 8160, an oscillator of
// 510 MHz and, less the 36 MHz IF, 474 MHz. Returns 0 when there is no word or the oscillator is
// not above the IF. The largest 15-bit divider gives about 2012 MHz, which fits 32 bits.
uint32_t CSimCxd2820::TunedRfHz() const {
    const std::vector<uint8_t>& word = m_c.word;
    if (word.size() < 4)
        return 0;
    const uint64_t n = (static_cast<uint64_t>(word[0] & 0x7F) << 8) | word[1];
    const uint64_t lo = n * MOPLL_STEP_HZ;
    return lo > MOPLL_IF_HZ ? static_cast<uint32_t>(lo - MOPLL_IF_HZ) : 0;
}

// Checks the first four bytes only; a fifth byte is accepted by GatewayByte but has no influence
// here. Without a valid word Matches fails and the MOPLL status reads unlocked.
bool CSimCxd2820::TunerWordValid() const {
    const std::vector<uint8_t>& word = m_c.word;
    if (word.size() < 4 || (word[0] & 0x80) != 0 || word[2] != MOPLL_CONTROL)
        return false;
    const uint32_t rf = TunedRfHz();
    if (rf == 0)
        return false;
    // Band byte by the RF it selects.
    const uint8_t band = rf < 160000000u ? 0x01 : rf < 445000000u ? 0x02 : 0x04;
    // The limits belong to the upper band: 160 MHz already needs 0x02 and 445 MHz needs 0x04, so a
    // word for 474 MHz with band byte 0x02 is invalid.
    return word[3] == band;
}

uint16_t CSimCxd2820::IqIndex() const {
    return static_cast<uint16_t>(Reg(R_IQ_INDEX) << 8 | Reg(R_IQ_INDEX + 1));
}

// Handles control and set-up for both banks, as initialisation is a state of the whole chip. The
// order required is soft reset 0x01, then set-up 0x5A; only then is init true and the gateway
// usable.
bool CSimCxd2820::Command(const SSimI2cEnv& env, uint8_t reg, uint8_t value) {
    if (reg == R_CONTROL) {
        // 0x01 soft reset: everything written before it is gone; 0x02 sleep; 0x00 run.
        if (value == 0x01)
            ResetRegisters();
        // Writing 0x00 changes nothing here, so it does not wake a sleeping chip by itself. Sleep
        // clears reset too, which means that a new soft reset must come before the next set-up.
        if (value != 0x00) {
            m_c.reset = value == 0x01;
            m_c.init = false;
            m_c.sleep = value == 0x02;
            m_line.Stop();
            m_c.last = {};
        }
        return true;
    }
    if (!m_c.reset || value != SETUP_VALUE) {
        char why[64];
        snprintf(why, sizeof why, "set-up 0x%02X refused%s", value, m_c.reset ? "" : " before a soft reset");
        return Refuse(env, why);
    }
    m_c.init = true;
    return true;
}

// Applies the side effects of a write and the checks that depend on other registers. Returning
// true accepts the value; false comes from a refusal.
bool CSimCxd2820::OnWrite(const SSimI2cEnv& env, uint16_t reg, uint8_t value) {
    // Splits the table address back into the bank offset and the register number, the reverse of
    // what Banked added.
    const auto bank = static_cast<uint16_t>(reg & BANK_C);
    const auto r = static_cast<uint8_t>(reg);
    switch (r) {
    case R_GATEWAY:
        return GatewayByte(env, bank, value);
    case R_CONTROL:
    case R_SETUP:
        return Command(env, r, value);
    case R_BANDWIDTH:
        // Depends on the system register, so a program that wants 5 MHz must write system 3 before
        // the bandwidth.
        if (value == 5 && Reg(bank + R_SYSTEM) != 3)
            return Refuse(env, "bandwidth 5 MHz refused outside DVB-T2");
        break;
    case R_ACQUIRE: {
        // The time line starts once both the acquisition runs and the tuner has locked.
        SimClock::time_point start = env.now.board;
        // With a word written at 0 ms and the acquisition started at 2 ms, the time line begins at
        // 5 ms; started at 20 ms, it begins at 20 ms, as the tuner has long been locked.
        if (m_c.wordAt)
            start = std::max(
                start, *m_c.wordAt + std::chrono::microseconds(static_cast<int64_t>(MOPLL_LOCK_MS * 1000)));
        // One demodulator is active at a time: starting an acquisition in one bank makes ReadLock
        // report no lock for the other.
        m_c.active = bank;
        // The stages are picked from the system value of this moment. That stays correct because a
        // later write to the system register stops the line.
        m_line = CSimTimeLine(StagesOf(bank, Reg(bank + R_SYSTEM)));
        m_line.Start(start);
        // The next read of the C bank's IQ port must begin with the first byte of a pair.
        m_c.iqPairIndex = 0;
        return true;
    }
    case R_IQ_INDEX + 1:
        // Going back to the first point starts a new capture.
        if (Reg(R_IQ_INDEX) == 0 && value == 0)
            m_c.iqCapture++;
        return true;
    default:
        break;
    }
    // A change of configuration stops the acquisition.
    if (r >= R_SYSTEM && r < R_ACQUIRE)
        m_line.Stop();
    return true;
}

// Refuses reads before a value is produced. The gateway is tested first because its row is
// write-only and the general check would refuse the armed read of the tuner status.
bool CSimCxd2820::OnRead(const SSimI2cEnv& env, uint16_t reg) {
    const auto r = static_cast<uint8_t>(reg);
    char why[64];
    if (r == R_GATEWAY && m_c.gatewayRead)
        return true;
    if (Row(reg)->access == ESimRegAccess::WriteOnly) {
        snprintf(why, sizeof why, "read of write-only register 0x%02X", r);
        return Refuse(env, why);
    }
    if (r >= R_IQ_POINT && r < R_IQ_POINT + 4) {
        // Without demodulator lock the capture is empty, so even index 0 is refused.
        const uint16_t last = ReadLock(env, BANK_T).demod ? CAPTURE_POINTS : 0;
        if (IqIndex() >= last) {
            snprintf(why, sizeof why, "IQ point %u outside the capture [0, %u)", IqIndex(), last);
            return Refuse(env, why);
        }
    }
    return true;
}

// Computes the registers whose content follows from signal, time and lock. An empty result marks
// those that have no live value: everything below R_SYNC except the gateway, and the writable
// index and selector registers above it.
std::optional<uint8_t> CSimCxd2820::LiveRead(const SSimI2cEnv& env, uint16_t reg) {
    const auto bank = static_cast<uint16_t>(reg & BANK_C);
    const auto r = static_cast<uint8_t>(reg);
    if (r == R_GATEWAY) {
        // MOPLL status byte: bit 6 locked.
        const bool locked =
            TunerWordValid() && m_c.wordAt && MsSince(*m_c.wordAt, env.now.board) >= MOPLL_LOCK_MS;
        return locked ? 0x40 : 0x00;
    }
    if (r < R_SYNC)
        return std::nullopt;
    const SLock lock = ReadLock(env, bank);
    if (r <= R_TPS + 5)
        return StatusByte(env, lock, bank, r);
    if (r == R_PLP_INDEX || r == R_PLP_SELECT || r == R_IQ_INDEX || r == R_IQ_INDEX + 1)
        return std::nullopt;
    return r < R_IQ_FIRST ? T2Byte(env, lock, r) : IqByte(env, lock, bank, r);
}

// True when the programmed configuration would receive the simulated signal: chip initialised,
// acquisition running, signal on, tuner word valid, and standard, IF word and frequency all
// fitting. Bandwidth is compared in the T bank only.
bool CSimCxd2820::Matches(const SSimI2cEnv& env) const {
    const SimRfSignal& rf = env.conf.rf;
    const uint16_t bank = m_c.active;
    if (!m_c.init || !m_line.Running() || !rf.on || !TunerWordValid())
        return false;
    // The three IF registers form one 24-bit number, high byte first; the terrestrial word is
    // written as 0xE0, 0xC7, 0xCE.
    const uint32_t ifWord =
        static_cast<uint32_t>(Reg(bank + R_IF) << 16 | Reg(bank + R_IF + 1) << 8 | Reg(bank + R_IF + 2));
    const uint8_t system = Reg(bank + R_SYSTEM);
    if (bank == BANK_C) {
        if (rf.std != SimRfStd::DvbC || system != 1 || ifWord != IF_WORD_CABLE)
            return false;
    } else {
        const SimRfStd wanted = system == 3 ? SimRfStd::DvbT2 : SimRfStd::DvbT;
        if (rf.std != wanted || ifWord != IF_WORD_TERR || Reg(bank + R_BANDWIDTH) != rf.bw)
            return false;
    }
    const int64_t error = static_cast<int64_t>(TunedRfHz()) - static_cast<int64_t>(rf.freq);
    return std::llabs(error) <= CAPTURE_RANGE_HZ;
}

// Derives the lock from the time line without storing it, so that const callers such as DeliversTs
// and Show can use it. Evaluate is the variant that also remembers the result in m_c.last.
CSimCxd2820::SLock CSimCxd2820::Compute(const SSimI2cEnv& env) const {
    SLock lock;
    int stage = m_line.Stage(env, Matches(env));
    if (m_c.active == BANK_C) {
        lock.flags = static_cast<uint8_t>((stage >= 1 ? F_AR : 0) | (stage >= 2 ? F_TS : 0));
        lock.demod = stage >= 1;
        return lock;
    }
    // Same split as in StagesOf: anything but system 2 runs as DVB-T2.
    const bool t2 = Reg(R_SYSTEM) != 2;
    if (t2) {
        // A data PLP absent from the signal stops at state 5.
        bool plpPresent = false;
        for (const SimRfPlp& plp : env.conf.rf.plps)
            plpPresent = plpPresent || plp.id == Reg(R_PLP);
        if (!plpPresent)
            stage = std::min(stage, 5);
    }
    lock.sync = static_cast<uint8_t>(stage);
    // At state 5 a DVB-T2 signal already shows its L1-post flag but no TS lock. A program with a
    // wrong PLP id can therefore still read the PLP list and pick another.
    lock.flags = static_cast<uint8_t>((stage == 6 ? F_TS : 0) | (t2 && stage >= 5 ? F_L1POST : 0));
    // Lock grows in steps: signal measurements and IQ points from state 3, TPS and L1-pre from
    // state 4, the PLP registers from state 5, the transport stream at state 6.
    lock.demod = stage >= 3;
    return lock;
}

CSimCxd2820::SLock CSimCxd2820::Evaluate(const SSimI2cEnv& env) {
    m_c.last = Compute(env);
    return m_c.last;
}

// A bank that is not being acquired gets an empty lock, and m_c.last keeps the result of the
// active one.
CSimCxd2820::SLock CSimCxd2820::ReadLock(const SSimI2cEnv& env, uint16_t bank) {
    return m_line.Running() && m_c.active == bank ? Evaluate(env) : SLock{};
}

// Sync state and flags are answered before the demodulator test because they describe the unlocked
// chip too; the measurements after it read zero until there is lock.
uint8_t CSimCxd2820::StatusByte(const SSimI2cEnv& env, const SLock& lock, uint16_t bank, uint8_t reg) const {
    const SimRfSignal& rf = env.conf.rf;
    if (reg == R_SYNC)
        return lock.sync;
    if (reg == R_FLAGS)
        return lock.flags;
    if (!lock.demod)
        return 0;
    if (reg == R_OFFSET || reg == R_OFFSET + 1) {
        // Configured offset plus tuning error, in kHz, as a signed 16-bit number. With a signal at
        // 474 MHz, tuned to 474.0625 MHz and offset 0, -62500 / 1000 truncates to -62 and the
        // registers read 0xFF 0xC2.
        const int64_t offset = rf.offset + (static_cast<int64_t>(rf.freq) - TunedRfHz()) / 1000;
        return ByteOf(static_cast<uint16_t>(static_cast<int16_t>(offset)), reg - R_OFFSET, 2);
    }
    // Thousandths, in four bytes: an SNR of 30.5 becomes 30500 and reads 0x00 0x00 0x77 0x24.
    if (reg >= R_SNR && reg < R_SNR + 4)
        return ByteOf(static_cast<uint32_t>(std::lround(rf.snr * 1000)), reg - R_SNR, 4);
    if (reg >= R_ERRORS && reg < R_ERRORS + 4) {
        const bool t2 = bank == BANK_T && Reg(R_SYSTEM) == 3;
        // The unit of the error rate depends on the system: a rate of 0.0002 reads 200 in DVB-T2
        // and 2000 in DVB-T and DVB-C. Until TS lock it reads zero.
        const double scaled = rf.ber * (t2 ? 1e6 : 1e7);
        return (lock.flags & F_TS) != 0
                   ? ByteOf(static_cast<uint32_t>(std::llround(scaled)), reg - R_ERRORS, 4)
                   : 0;
    }
    if (reg == R_SPECTRUM)
        return rf.inv ? 1 : 0;
    if (reg == R_QAM)
        return QamCode(rf.mod);
    // Symbol rate in thousands: 6900000 becomes 6900 and reads 0x1A 0xF4.
    if (reg == R_SR || reg == R_SR + 1)
        return ByteOf(static_cast<uint16_t>(rf.sr / 1000), reg - R_SR, 2);
    // Catches the unused addresses below the TPS block. In the C bank the sync state stays 0, so
    // nothing gets past this line there.
    if (reg < R_TPS || lock.sync < 4)
        return 0;
    const std::array<uint8_t, 6> tps{
        TpsConstellation(rf.mod), GuardCode(rf.guard),
        HierarchyCode(rf.hier),   static_cast<uint8_t>(rf.fft == SimRfFft::K2 ? 0 : 1),
        RateCode(rf.fec),         RateCode(rf.fecLp)};
    return tps[reg - R_TPS];
}
// Each call builds the whole block that holds the register and returns one byte of it, so array
// indexes equal offsets from the block's first register. Bytes not set below read zero.
uint8_t CSimCxd2820::T2Byte(const SSimI2cEnv& env, const SLock& lock, uint8_t reg) const {
    const SimRfSignal& rf = env.conf.rf;
    const SimRfL1& l1 = rf.l1;
    const auto fft = static_cast<uint8_t>(l1.fft);
    constexpr uint16_t kDataSymbols = 59;
    if (reg >= R_L1PRE && reg < R_L1PRE + L1PRE_SIZE) {
        if (lock.sync < 4)
            return 0;
        std::array<uint8_t, L1PRE_SIZE> pre{};
        pre[0] = 0; // TS
        pre[3] = static_cast<uint8_t>((fft << 1) & 0x0F);
        pre[5] = static_cast<uint8_t>(l1.gi);
        pre[6] = static_cast<uint8_t>(l1.papr);
        pre[7] = static_cast<uint8_t>(l1.mod);
        pre[8] = static_cast<uint8_t>(l1.cod);
        pre[9] = static_cast<uint8_t>(l1.fec);
        pre[16] = static_cast<uint8_t>(l1.pp);
        // Two-byte fields, high byte first. The last one starts at 25, not 24, because byte 24
        // holds the frame count.
        for (int k = 0; k < 2; k++) {
            pre[18 + k] = ByteOf(l1.cell, k, 2);
            pre[20 + k] = ByteOf(l1.net, k, 2);
            pre[22 + k] = ByteOf(l1.sys, k, 2);
            pre[25 + k] = ByteOf(kDataSymbols, k, 2);
        }
        pre[24] = 2; // T2 frames per super-frame
        pre[29] = 1; // one RF channel
        return pre[reg - R_L1PRE];
    }
    if (reg >= R_L1POST && reg < R_L1POST + L1POST_SIZE) {
        if ((lock.flags & F_L1POST) == 0)
            return 0;
        std::array<uint8_t, L1POST_SIZE> post{};
        post[1] = 1; // one sub-slice
        // Counts all PLPs including a common one, whereas the PLP count register below covers the
        // data PLPs only.
        post[2] = static_cast<uint8_t>(rf.plps.size());
        for (int k = 0; k < 4; k++)
            post[6 + k] = ByteOf(static_cast<uint32_t>(rf.freq), k, 4);
        return post[reg - R_L1POST];
    }
    if (reg >= R_PRESET && reg < R_PRESET + PRESET_SIZE) {
        if (lock.sync < 4)
            return 0;
        const std::array<uint8_t, PRESET_SIZE> preset{0,
                                                      0,
                                                      fft,
                                                      static_cast<uint8_t>(l1.gi),
                                                      static_cast<uint8_t>(l1.pp),
                                                      0,
                                                      static_cast<uint8_t>(l1.papr),
                                                      ByteOf(kDataSymbols, 0, 2),
                                                      ByteOf(kDataSymbols, 1, 2)};
        return preset[reg - R_PRESET];
    }
    if (lock.sync < 5)
        return 0;
    // The data PLPs of the signal (type 1 or 2), and the common one (type 0).
    std::vector<const SimRfPlp*> data;
    // Stays null when the signal has no PLP of type 0; with several of them the last one is used.
    const SimRfPlp* common = nullptr;
    for (const SimRfPlp& plp : rf.plps) {
        if (plp.type == 0)
            common = &plp;
        else
            data.push_back(&plp);
    }
    if (reg == R_PLP_COUNT)
        return static_cast<uint8_t>(std::min<size_t>(data.size(), 255));
    // The index selects within the data PLPs in signal order; an index past the end answers 0,
    // which can also be a real id, so the count has to be read first.
    if (reg == R_PLP_ID)
        return Reg(R_PLP_INDEX) < data.size() ? data[Reg(R_PLP_INDEX)]->id : 0;
    // Active PLP block.
    const SimRfPlp* selected = nullptr;
    // Selector 0 shows the common PLP, 1 the data PLP whose id is in the data PLP register.
    if (Reg(R_PLP_SELECT) == 0)
        selected = common;
    else
        for (const SimRfPlp* plp : data)
            if (plp->id == Reg(R_PLP))
                selected = plp;
    // An absent PLP gives a block of zeros, while the block of a present one starts with 1.
    if (selected == nullptr)
        return 0;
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
    return block[reg - R_PLP_BLOCK];
}

// Not const, because reading the C bank's port moves on to the next byte. The T bank instead
// addresses its points by index, and reading them changes nothing.
uint8_t CSimCxd2820::IqByte(const SSimI2cEnv& env, const SLock& lock, uint16_t bank, uint8_t reg) {
    const SimRfSignal& rf = env.conf.rf;
    if (bank == BANK_C) {
        if (!lock.demod)
            return 0;
        // Signed-byte pairs of the detected QAM, outer level at the receiver's full scale (0x3FFF / 256);
        // each pair is the next point of the chip's running count.
        static constexpr std::array<int, 5> kLevels{4, 6, 8, 12, 16};
        const SSimIqShape shape = SimIqSquare(kLevels[QamCode(rf.mod)]);
        const std::array<int, 2> p = SimIqPortPoint(shape, m_c.iqPoints, kByteOuter, rf.snr, -128, 127);
        // Even reads give the first axis, odd reads the second. The running count moves only after
        // the second, so both bytes are computed from the same point number.
        const auto value = static_cast<uint8_t>(static_cast<int8_t>(p[m_c.iqPairIndex % 2]));
        if (m_c.iqPairIndex % 2 == 1)
            m_c.iqPoints++;
        // Wraps after 40 bytes, the 20 pairs of one port read.
        m_c.iqPairIndex = static_cast<uint8_t>((m_c.iqPairIndex + 1) % (2 * C_PAIRS));
        return value;
    }
    const uint16_t last = lock.demod ? CAPTURE_POINTS : 0;
    // 0xA0-0xA1 hold the first point index, 0, and 0xA2-0xA3 the end of the range, which is
    // exclusive as OnRead checks it; without lock the two are equal.
    if (reg < R_IQ_INDEX)
        return ByteOf(reg < R_IQ_FIRST + 2 ? 0u : last, (reg - R_IQ_FIRST) % 2, 2);
    // 10-bit points, outer level at the receiver's full scale (0x3FFF / 64); the capture's points follow
    // the earlier captures' in the chip's running count.
    int levels = LevelsOfTps(TpsConstellation(rf.mod));
    // In DVB-T2 the constellation is that of the selected data PLP: mod 0, 1, 2 and 3 give 2, 4, 8
    // and 16 levels per axis. With no such PLP it stays at 4.
    if (Reg(R_SYSTEM) == 3) {
        levels = 4;
        for (const SimRfPlp& plp : rf.plps)
            if (plp.id == Reg(R_PLP))
                levels = 2 << std::min<int>(plp.mod, 3);
    }
    // The point number depends only on capture and index, so the four byte reads of one point
    // agree with each other.
    const std::array<int, 2> p = SimIqPortPoint(
        SimIqSquare(levels), m_c.iqCapture * CAPTURE_POINTS + IqIndex(), kTenBitOuter, rf.snr, -512, 511);
    // Registers 0xA6-0xA7 are the first axis and 0xA8-0xA9 the second, each sign-extended to 16
    // bits: -3 reads 0xFF 0xFD.
    const auto axis = static_cast<int16_t>(p[(reg - R_IQ_POINT) / 2]);
    return ByteOf(static_cast<uint16_t>(axis), (reg - R_IQ_POINT) % 2, 2);
}

bool CSimCxd2820::DeliversTs(const SSimI2cEnv& env) const {
    if (!m_line.Running())
        return false;
    // 0x15 bit 0: TS output enable.
    return (Compute(env).flags & F_TS) != 0 && (Reg(m_c.active + R_TS) & 0x01) != 0;
}

// Serves saving and loading alike: the locals are filled from the chip, passed through io, and on
// loading used to rebuild registers and tuner word. Only the derived RF and its validity are kept,
// not the raw word.
void CSimCxd2820::State(CSimStateIo& io) {
    uint32_t system = Reg(m_c.active + R_SYSTEM);
    uint8_t bw = Reg(m_c.active + R_BANDWIDTH);
    uint32_t rf = TunedRfHz();
    bool tuner = TunerWordValid();
    uint32_t sync = m_c.last.sync;
    uint32_t flags = m_c.last.flags;
    io.Flag("init", m_c.init);
    io.Flag("sleep", m_c.sleep);
    io.Number("system", system, 3);
    io.Number("bw", bw);
    io.Number("rf", rf);
    io.Flag("tuner", tuner);
    io.Number("sync", sync, 6);
    io.Number("flags", flags, 7);
    if (!io.IsLoading())
        return;
    // An initialised chip must have seen a soft reset, so this keeps Command's precondition for a
    // repeated set-up.
    m_c.reset = m_c.init;
    m_c.active = system == 1 ? BANK_C : BANK_T;
    Reg(m_c.active + R_SYSTEM) = static_cast<uint8_t>(system);
    Reg(m_c.active + R_BANDWIDTH) = bw;
    if (rf != 0) {
        // The word that selects this RF, as the tuner last held it.
        const uint64_t n = (static_cast<uint64_t>(rf) + MOPLL_IF_HZ) / MOPLL_STEP_HZ;
        const uint8_t band = rf < 160000000u ? 0x01 : rf < 445000000u ? 0x02 : 0x04;
        // The inverse of TunedRfHz: 474 MHz gives n = 8160 and the bytes 0x1F 0xE0. Band byte 0
        // fits no RF, so a word that was invalid when saved stays invalid.
        m_c.word = {static_cast<uint8_t>((n >> 8) & 0x7F), static_cast<uint8_t>(n & 0xFF), MOPLL_CONTROL,
                    static_cast<uint8_t>(tuner ? band : 0)};
    }
    // Show reports this lock as long as no acquisition is running.
    m_c.last = {.sync = static_cast<uint8_t>(sync), .flags = static_cast<uint8_t>(flags)};
}

void CSimCxd2820::Show(const SSimI2cEnv& env, std::vector<std::string>& lines) const {
    const SLock lock = m_line.Running() ? Compute(env) : m_c.last;
    const uint8_t system = Reg(m_c.active + R_SYSTEM);
    // Indexed by the system register's value; a value above 3 is shown as "none" instead of
    // reading past the array.
    static constexpr std::array<const char*, 4> kSystems{"none", "DVB-C", "DVB-T", "DVB-T2"};
    char line[160];
    snprintf(line, sizeof line, "%s, system %s, bandwidth %u MHz",
             m_c.init    ? "initialised"
             : m_c.sleep ? "asleep"
                         : "not initialised",
             kSystems[system <= 3 ? system : 0], Reg(m_c.active + R_BANDWIDTH));
    lines.emplace_back(line);
    if (m_c.word.size() >= 4)
        snprintf(line, sizeof line, "tuner MOPLL: tuned %.3f MHz (%s word)", TunedRfHz() / 1e6,
                 TunerWordValid() ? "valid" : "invalid");
    else
        snprintf(line, sizeof line, "tuner MOPLL: not tuned");
    lines.emplace_back(line);
    // The C bank reports lock through flags alone; its sync state is always 0 and would tell
    // nothing.
    if (m_c.active == BANK_C)
        snprintf(line, sizeof line, "lock: AR %s, TS %s", (lock.flags & F_AR) != 0 ? "yes" : "no",
                 (lock.flags & F_TS) != 0 ? "yes" : "no");
    else
        snprintf(line, sizeof line, "lock: sync state %u, TS %s", lock.sync,
                 (lock.flags & F_TS) != 0 ? "yes" : "no");
    lines.emplace_back(line);
}
