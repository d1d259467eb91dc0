/*
 * Models a demodulator that reports lock only when it has been programmed to suit the signal in
 * env.conf.rf. OnWrite tracks the AGC table, starts or stops the acquisition line and passes tuner
 * words to the simulated PLL; LiveRead computes the status registers from that state at read time.
 * Matches holds the conditions for a lock, and Compute combines them with the acquisition line
 * into a stage. The set-up register has to be written before the AGC table, and tuning done before
 * the acquisition starts, since a set-up write clears the table and both stop the line.
 */
#include "sim/chips/SimNxt200x.h"

#include "sim/chips/SimGatedPll.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iterator>

namespace {

// Named registers of our map.
constexpr uint16_t R_ID = 0x000;
constexpr uint16_t R_SETUP = 0x001;
constexpr uint16_t R_MPEG_MODE = 0x008;
constexpr uint16_t R_MPEG_POLARITY = 0x009;
constexpr uint16_t R_MODE_HI = 0x010;
constexpr uint16_t R_MODE_LO = 0x011;
constexpr uint16_t R_ACQ_CONTROL = 0x012;
constexpr uint16_t R_ACQ_STATE = 0x013;
constexpr uint16_t R_AGC_STATE = 0x020;
constexpr uint16_t R_FAT_LOCK = 0x030;
constexpr uint16_t R_SQI_HI = 0x031;
constexpr uint16_t R_SQI_LO = 0x032;
constexpr uint16_t R_FORMAT = 0x033;
constexpr uint16_t R_RS_ERR = 0x034;
constexpr uint16_t R_RS_CORR = 0x035; // to 0x038
constexpr uint16_t R_IIC_ADDRESS = 0x041;
constexpr uint16_t R_IIC_LENGTH = 0x042;
constexpr uint16_t R_IIC_DATA = 0x043; // to 0x046
constexpr uint16_t R_IIC_CONTROL = 0x047;
constexpr uint16_t R_IIC_STATUS = 0x048;
constexpr uint16_t R_IN_SYNC = 0x0DB;
constexpr uint16_t R_TS_LOCK = 0x0EB;
constexpr uint16_t R_AGC_FIRST = 0x300;
constexpr uint16_t R_AGC_LAST = 0x3FF;

constexpr uint8_t kChipId = 0x5C;
constexpr uint8_t kVariant = 2;
constexpr uint8_t kMpegModeNeeded = 0x0F;
// Internal-master status bits.
constexpr uint8_t kIicBusy = 0x01;
constexpr uint8_t kIicNoAck = 0x02;
constexpr uint8_t kIicRefused = 0x04;

// PLL: 62.5 kHz steps, 44 MHz IF, control byte 0x85, lock 20 ms after a valid word.
constexpr uint64_t kPllStepHz = 62500;
constexpr uint64_t kPllIfHz = 44000000;
constexpr uint8_t kPllControl = 0x85;
constexpr double kPllLockMs = 20;
constexpr double kCaptureHz = 100000;

// The registers of our map (docs/sim-chips.md): 0x000-0x1FF but the reserved ranges, and the AGC table.
// The status and figure registers are computed on each read.
constexpr ESimRegAccess RO = ESimRegAccess::ReadOnly;
constexpr uint8_t kSetupValues[] = {0, kVariant};
constexpr uint8_t kAcqValues[] = {0x01, 0x80};
constexpr uint8_t kIicValues[] = {0x01, 0x03};
constexpr SSimRegister kRegisters[] = {
    {.first = R_ID, .last = R_ID, .access = RO, .name = "chip ID", .reset = kChipId},
    {.first = R_SETUP, .last = R_SETUP, .name = "set-up", .values = kSetupValues},
    {.first = 0x002, .last = 0x004, .name = "set-up"},
    {.first = R_MPEG_MODE, .last = R_MPEG_POLARITY, .name = "MPEG", .mask = 0x0F},
    {.first = 0x00A, .last = 0x00A, .name = "set-up"},
    {.first = R_MODE_HI, .last = R_MODE_LO, .name = "mode word"},
    {.first = R_ACQ_CONTROL, .last = R_ACQ_CONTROL, .name = "acquisition control", .values = kAcqValues},
    {.first = R_ACQ_STATE, .last = R_ACQ_STATE, .access = RO, .name = "acquisition state"},
    {.first = 0x014, .last = 0x017, .name = "set-up"},
    {.first = 0x01B, .last = 0x01B, .name = "set-up"},
    {.first = 0x01E, .last = 0x01E, .name = "set-up"},
    {.first = R_AGC_STATE, .last = R_AGC_STATE, .access = RO, .name = "AGC state"},
    {.first = 0x021, .last = 0x022, .name = "set-up"},
    {.first = 0x025, .last = 0x026, .name = "set-up"},
    {.first = 0x029, .last = 0x02C, .name = "set-up"},
    {.first = R_FAT_LOCK, .last = R_FAT_LOCK, .access = RO, .name = "FAT lock"},
    {.first = R_SQI_HI, .last = R_SQI_LO, .access = RO, .name = "signal quality"},
    {.first = R_FORMAT, .last = R_FORMAT, .access = RO, .name = "format"},
    {.first = R_RS_ERR, .last = R_RS_ERR, .access = RO, .name = "uncorrectable blocks"},
    {.first = R_RS_CORR, .last = R_RS_CORR + 3, .access = RO, .name = "corrected blocks"},
    {.first = 0x039, .last = 0x03E, .name = "set-up"},
    {.first = R_IIC_ADDRESS, .last = R_IIC_ADDRESS, .name = "tuner address"},
    {.first = R_IIC_LENGTH, .last = R_IIC_LENGTH, .name = "tuner length"},
    {.first = R_IIC_DATA, .last = R_IIC_DATA + 3, .name = "tuner data"},
    {.first = R_IIC_CONTROL, .last = R_IIC_CONTROL, .name = "tuner control", .values = kIicValues},
    {.first = R_IIC_STATUS, .last = R_IIC_STATUS, .access = RO, .name = "tuner status"},
    {.first = 0x049, .last = 0x05D, .name = "set-up"},
    {.first = 0x062, .last = 0x076, .name = "set-up"},
    {.first = 0x09B, .last = 0x0A1, .name = "set-up"},
    {.first = 0x0A6, .last = 0x0A9, .name = "set-up"},
    {.first = 0x0D1, .last = 0x0D9, .name = "set-up"},
    {.first = R_IN_SYNC, .last = R_IN_SYNC, .access = RO, .name = "in sync"},
    {.first = 0x0DC, .last = 0x0EA, .name = "set-up"},
    {.first = R_TS_LOCK, .last = R_TS_LOCK, .access = RO, .name = "TS lock"},
    {.first = 0x0ED, .last = 0x0F1, .name = "set-up"},
    {.first = 0x130, .last = 0x139, .name = "set-up"},
    {.first = 0x180, .last = 0x184, .name = "set-up"},
    {.first = 0x188, .last = 0x18A, .name = "set-up"},
    {.first = R_AGC_FIRST, .last = R_AGC_LAST, .name = "AGC table"},
};
constexpr SSimChipShape kShape{"NXT200x", SIM_NXT200X_ADDRESS, 2, kRegisters};
// From the acquisition start: FAT lock, in sync, TS lock.
constexpr SSimStage kStages[] = {{"no lock", 0}, {"FAT", 100}, {"sync", 150}, {"TS", 200}};

double MsBetween(SimClock::time_point from, SimClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The band byte the tuner needs for a tuned frequency.
uint8_t BandFor(uint64_t hz) {
    // The limits apply to the frequency the divider yields, which moves in 62.5 kHz steps, so
    // 162.0 MHz is the first to need 0x02.
    if (hz <= 161999999)
        return 0x01;
    if (hz <= 425999999)
        return 0x02;
    if (hz < 782000000)
        return 0x08;
    return 0x88;
}

// The start mode word a signal needs, 0 when the chip cannot receive it.
uint16_t ModeFor(const SimRfSignal& rf) {
    if (rf.std == SimRfStd::J83b && (rf.mod == SimRfMod::None || rf.mod == SimRfMod::Qam64))
        return 0x4000;
    if (rf.std == SimRfStd::J83b && rf.mod == SimRfMod::Qam256)
        return 0x2000;
    if (rf.std == SimRfStd::Atsc && (rf.mod == SimRfMod::None || rf.mod == SimRfMod::Vsb8))
        return 0x8000;
    // Matches rejects 0 outright, so an unsupported signal cannot lock even with a mode word of 0.
    return 0;
}

// The modulation format code of the signal: 0 QAM256, 1 QAM64, 2 16-VSB (no signal has it), 3 8-VSB.
uint8_t FormatFor(const SimRfSignal& rf) {
    if (rf.std == SimRfStd::Atsc)
        return 3;
    return rf.mod == SimRfMod::Qam256 ? 0 : 1;
}

// SNR in 1/32 dB the receiver derives from an indicator x: straight pieces through 12 dB at 31,744,
// 18 dB at 32,448 and 24 dB at 32,512.
int32_t SnrOf(int32_t x) {
    // Integer division truncates, but the pieces meet at their ends: 31,744 gives 384, 32,448
    // gives 576 and 32,512 gives 768. The result never falls as x grows, which the binary search
    // in SqiOfSnr needs.
    if (x <= 31744)
        return 384 * x / 31744;
    if (x <= 32448)
        return (192 * x - 6094848) / 704 + 384;
    if (x <= 32512)
        return 3 * x - 96768;
    return (192 * x - 6242304) / 255 + 768;
}

// Indexed by stage, so the order must match the stages of kStages.
constexpr const char* kStageText[] = {"none", "FAT", "FAT, in sync", "FAT, in sync, TS"};

} // namespace

bool CSimNxt200x::Defined(uint16_t reg) {
    return std::any_of(std::begin(kRegisters), std::end(kRegisters),
                       [reg](const SSimRegister& row) { return reg >= row.first && reg <= row.last; });
}

uint16_t CSimNxt200x::SqiOfSnr(double db) {
    // The smallest indicator that reads back as the SNR rounded to 1/32 dB.
    const auto wanted = static_cast<int32_t>(std::lround(std::max(db, 0.0) * 32.0));
    int32_t low = 0;
    int32_t high = 65535;
    // Narrows to the lowest x with SnrOf(x) >= wanted. For 18 dB wanted is 576: 32,447 reads back
    // as 575 and 32,448 as 576, so the result is 0x7EC0. A negative SNR was raised to 0 above and
    // gives 0; one beyond the scale ends at 65535.
    while (low < high) {
        const int32_t mid = (low + high) / 2;
        if (SnrOf(mid) >= wanted)
            high = mid;
        else
            low = mid + 1;
    }
    return static_cast<uint16_t>(low);
}

CSimNxt200x::CSimNxt200x() : CSimRegisterChip(kShape, m_regs), m_line(kStages) {
    PowerOn();
}

// The start times of the block counters need no reset: LiveRead uses them for a count only at
// stage FAT or above, which takes a running acquisition, and starting one sets both.
void CSimNxt200x::OnPowerOn() {
    m_agcWritten.reset();
    m_line.Stop();
    m_corrLatch.fill(0);
    m_iicStatus = 0;
    m_iicBusyReads = 0;
    m_pllWord = false;
    m_pll.fill(0);
    m_reached = NONE;
}

bool CSimNxt200x::OnWrite(const SSimI2cEnv& env, uint16_t reg, uint8_t value) {
    char why[96];
    if (reg >= R_AGC_FIRST) {
        // Only the position is noted, so the 256 entries may come in any order and repeats count
        // once; the table is loaded when every bit is set.
        m_agcWritten.set(reg - R_AGC_FIRST);
        return true;
    }
    switch (reg) {
    case R_SETUP:
        // A new set-up (or its release) wants the AGC table again and stops the chip.
        m_agcWritten.reset();
        m_line.Stop();
        break;
    case R_ACQ_CONTROL:
        if (value == 0x80) {
            m_line.Stop();
        } else {
            // The mode word must be in place before the start. A refused start returns before
            // touching the line, so an acquisition already running goes on.
            const uint16_t mode = ModeWord();
            if (mode != 0x2000 && mode != 0x4000 && mode != 0x8000) {
                snprintf(why, sizeof why, "start with mode word 0x%04X refused", unsigned{mode});
                return Refuse(env, why);
            }
            m_line.Start(env.now.board);
            m_errBase = env.now.board;
            m_corrBase = env.now.board;
            m_reached = NONE;
        }
        break;
    case R_IIC_CONTROL:
        RunTunerTransfer(env, value);
        break;
    default:
        break;
    }
    return true;
}

// Carries out a tuner transfer at once from the address, length and data registers written
// earlier, and leaves the result for R_IIC_STATUS. Failures show there and, for malformed
// transfers, through Refuse; OnWrite still returns true.
void CSimNxt200x::RunTunerTransfer(const SSimI2cEnv& env, uint8_t control) {
    const bool read = (control & 0x02) != 0;
    const uint8_t length = m_regs[R_IIC_LENGTH];
    const uint8_t address = m_regs[R_IIC_ADDRESS];
    // Set before the checks so that a failed transfer, too, shows busy on the first status read
    // and its result on the second.
    m_iicBusyReads = 1;
    if (length == 0 || length > 4) {
        m_iicStatus = kIicRefused;
        Refuse(env, "tuner transfer of " + std::to_string(length) + " bytes");
        return;
    }
    if ((address & 0xFE) != SIM_NXT_PLL_ADDRESS) {
        m_iicStatus = kIicNoAck;
        return;
    }
    if (read) {
        // The PLL answers its status byte however many bytes are read: bit 6 lock.
        const uint8_t status = PllLocked(env) ? 0x40 : 0x00;
        // All four bytes are cleared first, so a one-byte read of a locked PLL leaves 40 00 00 00,
        // with nothing remaining from an earlier word.
        std::fill_n(m_regs.begin() + R_IIC_DATA, 4, uint8_t{0});
        std::fill_n(m_regs.begin() + R_IIC_DATA, length, status);
        m_iicStatus = 0;
        return;
    }
    // A PLL word is four bytes: divider high (15-bit divider), divider low, control, band.
    if (length != 4 || (m_regs[R_IIC_DATA] & 0x80) != 0) {
        m_iicStatus = kIicRefused;
        Refuse(env, length != 4 ? "PLL word not of 4 bytes" : "PLL divider above 0x7FFF");
        return;
    }
    // A word with a wrong control or band byte is stored too; PllWordValid rejects it later, so
    // the PLL does not lock on it. The lock time counts again from each word, even a repeated one.
    std::copy_n(m_regs.begin() + R_IIC_DATA, 4, m_pll.begin());
    m_pllWord = true;
    m_pllAt = env.now.board;
    // A retune drops the acquisition.
    m_line.Stop();
    m_iicStatus = 0;
}

// Gives a status register's value at this moment, or nullopt where there is nothing to compute.
// Reading has effects: it can raise m_reached, use up the busy count and restart the interval of a
// block counter.
std::optional<uint8_t> CSimNxt200x::LiveRead(const SSimI2cEnv& env, uint16_t reg) {
    if (reg >= R_AGC_FIRST)
        return std::nullopt;
    // Every read outside the AGC table looks at the acquisition.
    const int stage = Evaluate(env);
    const SimRfSignal& rf = env.conf.rf;
    uint8_t value = 0;
    switch (reg) {
    case R_ACQ_STATE:
        value = m_line.Running() ? 1 : 0;
        break;
    case R_AGC_STATE:
        value = m_agcWritten.all() ? 1 : 0;
        break;
    case R_FAT_LOCK:
        value = stage >= FAT ? 1 : 0;
        break;
    case R_SQI_HI:
    case R_SQI_LO: {
        const uint16_t sqi = stage >= FAT ? SqiOfSnr(rf.snr) : 0;
        value = static_cast<uint8_t>(reg == R_SQI_HI ? sqi >> 8 : sqi & 0xFF);
        break;
    }
    case R_FORMAT:
        value = stage >= FAT ? FormatFor(rf) : 0xFF;
        break;
    case R_RS_ERR: {
        // Uncorrectable blocks since the last read: ber x 10^4 a second, at most 255.
        const double ms = MsBetween(m_errBase, env.now.board);
        // With ber 1e-3, a read 500 ms after the last one gives 5; any fraction is cut off. The
        // interval restarts below without a lock as well.
        value = stage >= FAT ? static_cast<uint8_t>(std::clamp(rf.ber * 1e4 * ms / 1000.0, 0.0, 255.0)) : 0;
        m_errBase = env.now.board;
        break;
    }
    case R_RS_CORR: {
        // Corrected blocks since the last read: ber x 10^6 a second; reading 0x035 latches all four bytes.
        const double ms = MsBetween(m_corrBase, env.now.board);
        // With ber 1e-3, 1000 ms give 1000 = 0x3E8, read as 00 00 03 E8. The clamp keeps the
        // conversion to 32 bits defined.
        const auto count =
            stage >= FAT ? static_cast<uint32_t>(std::clamp(rf.ber * 1e6 * ms / 1000.0, 0.0, 4294967295.0))
                         : 0u;
        m_corrBase = env.now.board;
        // The next three addresses return this latch, so 0x035 has to be read first for the four
        // bytes to belong to one new count.
        m_corrLatch = {static_cast<uint8_t>(count >> 24), static_cast<uint8_t>(count >> 16),
                       static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
        value = m_corrLatch[0];
        break;
    }
    case R_RS_CORR + 1:
    case R_RS_CORR + 2:
    case R_RS_CORR + 3:
        value = m_corrLatch[reg - R_RS_CORR];
        break;
    case R_IIC_STATUS:
        if (m_iicBusyReads > 0) {
            m_iicBusyReads--;
            value = kIicBusy;
        } else {
            value = m_iicStatus;
        }
        break;
    case R_IN_SYNC:
        value = stage >= SYNC ? 0x02 : 0x00;
        break;
    case R_TS_LOCK:
        value = stage >= TS ? 0x02 : 0x00;
        break;
    default:
        return std::nullopt;
    }
    return value;
}

// The 15-bit divider times 62.5 kHz, less the IF. For 57 MHz the divider bytes are 06 50: 0x0650 =
// 1616, and 1616 x 62.5 kHz = 101 MHz, less 44 MHz. Below the IF the unsigned subtraction would
// wrap, so 0 is returned.
uint64_t CSimNxt200x::TunedHz() const {
    const uint64_t n = static_cast<uint64_t>(m_pll[0] & 0x7F) << 8 | m_pll[1];
    return n * kPllStepHz >= kPllIfHz ? n * kPllStepHz - kPllIfHz : 0;
}

// The band is checked against the word's own frequency, so a valid word can still be tuned away
// from the signal; Matches checks that. At 57 MHz the whole valid word is 06 50 85 01.
bool CSimNxt200x::PllWordValid() const {
    return m_pllWord && m_pll[2] == kPllControl && m_pll[3] == BandFor(TunedHz());
}

bool CSimNxt200x::PllLocked(const SSimI2cEnv& env) const {
    return PllWordValid() && MsBetween(m_pllAt, env.now.board) >= SimLockMs(env.conf.rf, kPllLockMs);
}

// Checked anew at each evaluation, not held from the start: overwriting the mode word or the MPEG
// mode during a running acquisition takes the lock away, and writing the right value back restores
// it.
bool CSimNxt200x::Matches(const SSimI2cEnv& env) const {
    const SimRfSignal& rf = env.conf.rf;
    if (m_regs[R_SETUP] != kVariant || !m_agcWritten.all() || m_regs[R_MPEG_MODE] != kMpegModeNeeded ||
        !m_line.Running() || !rf.on)
        return false;
    const uint16_t mode = ModeFor(rf);
    if (mode == 0 || mode != ModeWord() || !PllLocked(env))
        return false;
    const double off = static_cast<double>(TunedHz()) - static_cast<double>(rf.freq);
    // For a signal on the 62.5 kHz grid, one step off still locks and two steps, 125 kHz, do not.
    return std::abs(off) <= kCaptureHz;
}

// Leaves m_reached alone, so DeliversTs and Show can ask for the stage without changing the chip;
// register reads go through Evaluate, which records it.
int CSimNxt200x::Compute(const SSimI2cEnv& env) const {
    if (!Matches(env))
        return NONE;
    return m_line.Stage(env, true);
}

int CSimNxt200x::Evaluate(const SSimI2cEnv& env) {
    const int stage = Compute(env);
    m_reached = std::max(m_reached, stage);
    return stage;
}

bool CSimNxt200x::DeliversTs(const SSimI2cEnv& env) const {
    return Compute(env) == TS;
}

// Saves and loads through the same calls: locals carry the values that need converting, and after
// a load they are checked and put back. Registers are filled directly, without OnWrite, so loading
// the set-up does not clear the AGC table.
void CSimNxt200x::State(CSimStateIo& io) {
    // One flag stands for the 256 bits; a partly written table is saved as not loaded.
    bool agc = m_agcWritten.all();
    // The acquisition does not outlive the run that started it: saved, not loaded.
    bool run = m_line.Running();
    char text[16];
    snprintf(text, sizeof text, "%d:%02X%02X%02X%02X", m_pllWord ? 1 : 0, unsigned{m_pll[0]},
             unsigned{m_pll[1]}, unsigned{m_pll[2]}, unsigned{m_pll[3]});
    std::string pll = text;
    uint32_t reached = static_cast<uint32_t>(m_reached);
    io.Number("setup", m_regs[R_SETUP]);
    io.Flag("agc", agc);
    io.Number("mpeg", m_regs[R_MPEG_MODE]);
    io.Bytes("mode", std::span<uint8_t>(&m_regs[R_MODE_HI], 2));
    io.Flag("run", run);
    io.Text("pll", pll);
    io.Number("reached", reached, TS);
    if (!io.IsLoading())
        return;
    io.Require(m_regs[R_SETUP] == 0 || m_regs[R_SETUP] == kVariant);
    io.Require(m_regs[R_MPEG_MODE] <= 0x0F);
    if (agc)
        m_agcWritten.set();
    std::array<uint8_t, 4> word{};
    // The size test comes first because the characters are indexed after it. Text that fails
    // leaves the PLL untuned.
    const bool pllGood = pll.size() == 10 && (pll[0] == '0' || pll[0] == '1') && pll[1] == ':' &&
                         SimUnhexBytes(pll.substr(2), word.data(), word.size());
    io.Require(pllGood);
    m_pllWord = pllGood && pll[0] == '1';
    m_pll = word;
    m_reached = static_cast<int>(reached);
}

void CSimNxt200x::Show(const SSimI2cEnv& env, std::vector<std::string>& lines) const {
    char line[160];
    snprintf(line, sizeof line, "%s, AGC table %s, MPEG mode 0x%02X",
             m_regs[R_SETUP] == kVariant ? "initialised" : "not initialised",
             m_agcWritten.all() ? "loaded" : "not loaded", unsigned{m_regs[R_MPEG_MODE]});
    lines.emplace_back(line);
    if (m_line.Running())
        snprintf(line, sizeof line, "acquisition: running, mode 0x%04X", unsigned{ModeWord()});
    else
        snprintf(line, sizeof line, "acquisition: stopped");
    lines.emplace_back(line);
    if (m_pllWord)
        snprintf(line, sizeof line, "tuner PLL: tuned %.3f MHz, band 0x%02X (%s word)",
                 static_cast<double>(TunedHz()) / 1e6, unsigned{m_pll[3]},
                 PllWordValid() ? "valid" : "invalid");
    else
        snprintf(line, sizeof line, "tuner PLL: not tuned");
    lines.emplace_back(line);
    // The first is the stage now, the second the best one recorded by register reads, so a lock
    // that nobody polled does not show there.
    snprintf(line, sizeof line, "lock: %s (reached %s)", kStageText[Compute(env)], kStageText[m_reached]);
    lines.emplace_back(line);
}
