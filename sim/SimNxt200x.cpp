/*
 * Simulates a digital cable and terrestrial receiver chip on an I2C bus, together with the tuner
 * PLL behind the chip's own bus master. Register writes set up the chip, load the AGC table, send
 * the PLL word and start an acquisition. Lock is not stored as a flag: Compute works out the
 * present stage from the registers, the described radio signal and the board time since the start.
 * A driver has to keep the order set-up, AGC table, PLL word, start, because a new set-up clears
 * the table marks, and both a set-up and a PLL word stop a running acquisition. Accesses the model
 * does not accept are logged as violations and fail.
 */
#include "sim/SimNxt200x.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

// Reserved register ranges of 0x000..0x1FF: (first, last).
constexpr std::array<std::array<uint16_t, 2>, 20> kReserved = {{
    {0x05, 0x07}, {0x0B, 0x0F}, {0x18, 0x1A},   {0x1C, 0x1D},   {0x1F, 0x1F},   {0x23, 0x24},   {0x27, 0x28},
    {0x2D, 0x2F}, {0x3F, 0x40}, {0x5E, 0x61},   {0x77, 0x9A},   {0xA2, 0xA5},   {0xAA, 0xD0},   {0xDA, 0xDA},
    {0xEC, 0xEC}, {0xF2, 0xFF}, {0x100, 0x12F}, {0x13A, 0x17F}, {0x185, 0x187}, {0x18B, 0x1FF},
}};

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
// Matches wants exactly this value in the MPEG mode register, although the register accepts 0x00
// to 0x0F.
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
// Largest distance between the tuned and the signal frequency, either way. The nearest PLL step is
// at most 31.25 kHz off, so a correctly rounded divider fits.
constexpr double kCaptureHz = 100000;
// Time line from the acquisition start.
constexpr double kFatMs = 100;
constexpr double kSyncMs = 150;
// The three times count from the start command, not from one another, and are scaled by the
// signal's lockScale.
constexpr double kTsMs = 200;

// The range from the FAT lock to 0x038 takes in the signal quality, format and block counter
// registers.
bool ReadOnly(uint16_t reg) {
    return reg == R_ID || reg == R_ACQ_STATE || reg == R_AGC_STATE || (reg >= R_FAT_LOCK && reg <= 0x038) ||
           reg == R_IIC_STATUS || reg == R_IN_SYNC || reg == R_TS_LOCK;
}

double MsBetween(SimClock::time_point from, SimClock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The band byte the tuner needs for a tuned frequency.
uint8_t BandFor(uint64_t hz) {
    // The limits apply to the frequency worked out from the divider: 161,999,999 Hz still gives
    // 0x01 and 162 MHz gives 0x02, while 782 MHz itself already gives 0x88.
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
    // A J.83B signal without a stated modulation counts as QAM64, and an ATSC one below as 8-VSB.
    // Other combinations end at 0, which Matches treats as no reception.
    if (rf.std == SimRfStd::J83b && (rf.mod == SimRfMod::None || rf.mod == SimRfMod::Qam64))
        return 0x4000;
    if (rf.std == SimRfStd::J83b && rf.mod == SimRfMod::Qam256)
        return 0x2000;
    if (rf.std == SimRfStd::Atsc && (rf.mod == SimRfMod::None || rf.mod == SimRfMod::Vsb8))
        return 0x8000;
    return 0;
}

// The modulation format code of the signal: 0 QAM256, 1 QAM64, 2 16-VSB (no signal has it), 3 8-VSB.
uint8_t FormatFor(const SimRfSignal& rf) {
    // ReadRegister asks for this from stage FAT on, where ModeFor has already limited the signal
    // to ATSC or J.83B, so the second return deals with J.83B alone.
    if (rf.std == SimRfStd::Atsc)
        return 3;
    return rf.mod == SimRfMod::Qam256 ? 0 : 1;
}

// SNR in 1/32 dB the receiver derives from an indicator x: straight pieces through 12 dB at 31,744,
// 18 dB at 32,448 and 24 dB at 32,512.
int32_t SnrOf(int32_t x) {
    // The pieces meet at their ends, so the curve never falls as x grows, which the binary search
    // in SqiOfSnr depends on. At x = 31,744 this piece gives 384, that is 12 dB, and the next one
    // starts from the same 384.
    if (x <= 31744)
        return 384 * x / 31744;
    if (x <= 32448)
        return (192 * x - 6094848) / 704 + 384;
    if (x <= 32512)
        return 3 * x - 96768;
    return (192 * x - 6242304) / 255 + 768;
}

// Show indexes this directly with a stage, so the order must follow the stage values.
constexpr const char* kStageText[] = {"none", "FAT", "FAT, in sync", "FAT, in sync, TS"};

} // namespace

// The AGC table is tested first because the next test turns down everything above 0x1FF, including
// 0x200 to 0x2FF and whatever lies beyond the table.
bool CSimNxt200x::Defined(uint16_t reg) {
    if (reg >= R_AGC_FIRST && reg <= R_AGC_LAST)
        return true;
    if (reg > 0x1FF)
        return false;
    return std::none_of(kReserved.begin(), kReserved.end(),
                        [reg](const auto& range) { return reg >= range[0] && reg <= range[1]; });
}

// Inverts SnrOf by binary search. For 30 dB the wanted value is 960 and the result 32,767, since
// (192 * 32,767 - 6,242,304) / 255 + 768 is 960. A negative SNR counts as 0 dB and gives 0; one
// beyond the curve's end gives 65,535.
uint16_t CSimNxt200x::SqiOfSnr(double db) {
    // The smallest indicator that reads back as the SNR rounded to 1/32 dB.
    const auto wanted = static_cast<int32_t>(std::lround(std::max(db, 0.0) * 32.0));
    int32_t low = 0;
    int32_t high = 65535;
    while (low < high) {
        const int32_t mid = (low + high) / 2;
        if (SnrOf(mid) >= wanted)
            high = mid;
        else
            low = mid + 1;
    }
    return static_cast<uint16_t>(low);
}

// The time points are left alone: the acquisition times are set again by the next start, and until
// then the stage is NONE and the block counters read 0.
void CSimNxt200x::PowerOn() {
    m_regs.fill(0);
    m_agc.fill(0);
    m_agcWritten.reset();
    m_running = false;
    m_corrLatch.fill(0);
    m_iicStatus = 0;
    m_iicBusyReads = 0;
    m_pllWord = false;
    m_pll.fill(0);
    m_reading = false;
    m_pointerBytes = 0;
    m_pointer = 0;
    m_reached = NONE;
}

// Returns false so that a caller can log and fail in one statement.
bool CSimNxt200x::Refuse(const SSimI2cEnv& env, const std::string& why) {
    env.log.Violation("NXT200x: " + why);
    return false;
}

bool CSimNxt200x::Start(const SSimI2cEnv&, uint8_t addressByte, bool) {
    // The PLL sits on the chip's own bus: 0xC2 on the board's master is nobody's address here.
    if ((addressByte & 0xFE) != SIM_NXT200X_ADDRESS)
        return false;
    m_reading = (addressByte & 1) != 0;
    // A read start keeps the pointer, so a driver writes the two address bytes first and then
    // reads from there in a read transaction.
    if (!m_reading)
        m_pointerBytes = 0;
    return true;
}

bool CSimNxt200x::Write(const SSimI2cEnv& env, uint8_t byte) {
    if (m_reading)
        return Refuse(env, "byte written in a read transaction");
    // Two-byte register address, high byte first.
    if (m_pointerBytes < 2) {
        // The bytes 0x03 and 0x00 give 0x300, the first AGC register.
        m_pointer = static_cast<uint16_t>(m_pointerBytes == 0 ? byte << 8 : (m_pointer | byte));
        m_pointerBytes++;
        return true;
    }
    // The pointer moves on after an accepted byte, so one transaction can load the whole AGC
    // table. A block that runs into a reserved register fails there: one begun at 0x001 stops at
    // 0x005.
    if (!WriteRegister(env, m_pointer, byte))
        return false;
    m_pointer++;
    return true;
}

bool CSimNxt200x::Read(const SSimI2cEnv& env, uint8_t& byte) {
    if (m_pointerBytes < 2)
        return Refuse(env, "read without a register address");
    if (!ReadRegister(env, m_pointer, byte))
        return false;
    m_pointer++;
    return true;
}

// Takes a sample of the stage at the end of a transaction, so m_reached can advance without a
// status register being read.
void CSimNxt200x::Stop(const SSimI2cEnv& env) {
    Evaluate(env);
}

// Refusals come before the value is stored, so a refused write leaves the register as it was.
bool CSimNxt200x::WriteRegister(const SSimI2cEnv& env, uint16_t reg, uint8_t value) {
    char why[96];
    if (!Defined(reg)) {
        snprintf(why, sizeof why, "write to undefined register 0x%03X", unsigned{reg});
        return Refuse(env, why);
    }
    if (ReadOnly(reg)) {
        snprintf(why, sizeof why, "write to read-only register 0x%03X", unsigned{reg});
        return Refuse(env, why);
    }
    if (reg >= R_AGC_FIRST) {
        m_agc[reg - R_AGC_FIRST] = value;
        // Marks the entry as written whatever its value; reception needs the marks of all the
        // entries.
        m_agcWritten.set(reg - R_AGC_FIRST);
        return true;
    }
    switch (reg) {
    // Either accepted value clears the table marks, even when it is the one already stored, so the
    // table has to follow the set-up.
    case R_SETUP:
        if (value != 0 && value != kVariant) {
            snprintf(why, sizeof why, "set-up value 0x%02X refused", unsigned{value});
            return Refuse(env, why);
        }
        // A new set-up (or its release) wants the AGC table again and stops the chip.
        m_agcWritten.reset();
        m_running = false;
        break;
    case R_MPEG_MODE:
    case R_MPEG_POLARITY:
        if (value > 0x0F) {
            snprintf(why, sizeof why, "MPEG value 0x%02X refused", unsigned{value});
            return Refuse(env, why);
        }
        break;
    case R_ACQ_CONTROL:
        if (value == 0x80) {
            m_running = false;
        } else if (value == 0x01) {
            // The mode word must be in place before the start. It is checked here for being one of
            // the three known words; one that does not fit the signal is accepted but never leads
            // to a lock.
            const uint16_t mode = ModeWord();
            if (mode != 0x2000 && mode != 0x4000 && mode != 0x8000) {
                snprintf(why, sizeof why, "start with mode word 0x%04X refused", unsigned{mode});
                return Refuse(env, why);
            }
            m_running = true;
            // A repeated start begins the time line again and lets both block counters count from
            // now.
            m_acqStart = env.now.board;
            m_errBase = m_acqStart;
            m_corrBase = m_acqStart;
            m_reached = NONE;
        } else {
            snprintf(why, sizeof why, "acquisition control 0x%02X refused", unsigned{value});
            return Refuse(env, why);
        }
        break;
    case R_IIC_CONTROL:
        if (value != 0x01 && value != 0x03) {
            snprintf(why, sizeof why, "tuner-master control 0x%02X refused", unsigned{value});
            return Refuse(env, why);
        }
        m_regs[reg] = value;
        // The transfer takes address, length and data from their registers, so these have to be
        // written first. The control write succeeds even if the transfer fails; the outcome is in
        // the status register.
        RunTunerTransfer(env, value);
        return true;
    default:
        break;
    }
    m_regs[reg] = value;
    return true;
}

// Carries out one transfer of the chip's internal bus master at once, with bit 1 of the control
// value choosing a read. The busy count of 1 makes the next status read report busy and the one
// after it the result.
void CSimNxt200x::RunTunerTransfer(const SSimI2cEnv& env, uint8_t control) {
    const bool read = (control & 0x02) != 0;
    const uint8_t length = m_regs[R_IIC_LENGTH];
    const uint8_t address = m_regs[R_IIC_ADDRESS];
    m_iicBusyReads = 1;
    if (length == 0 || length > 4) {
        m_iicStatus = kIicRefused;
        Refuse(env, "tuner transfer of " + std::to_string(length) + " bytes");
        return;
    }
    // A wrong address is an ordinary missing acknowledge, reported in the status and not logged as
    // a violation.
    if ((address & 0xFE) != SIM_NXT_PLL_ADDRESS) {
        m_iicStatus = kIicNoAck;
        return;
    }
    if (read) {
        // The PLL answers its status byte however many bytes are read: bit 6 lock.
        const uint8_t status = PllLocked(env) ? 0x40 : 0x00;
        // Clearing the four bytes first removes old data beyond the length: a one-byte read of a
        // locked PLL leaves 40 00 00 00.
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
    // Works on a copy, so later writes to the data registers do not change the tuning. A wrong
    // control or band byte is accepted here but keeps PllWordValid false.
    std::copy_n(m_regs.begin() + R_IIC_DATA, 4, m_pll.begin());
    m_pllWord = true;
    m_pllAt = env.now.board;
    // A retune drops the acquisition.
    m_running = false;
    m_iicStatus = 0;
}

// Some reads change state: the block counters restart, 0x035 refills the latch and the transfer
// status uses up its busy read.
bool CSimNxt200x::ReadRegister(const SSimI2cEnv& env, uint16_t reg, uint8_t& value) {
    if (!Defined(reg)) {
        char why[64];
        snprintf(why, sizeof why, "read of undefined register 0x%03X", unsigned{reg});
        return Refuse(env, why);
    }
    if (reg >= R_AGC_FIRST) {
        value = m_agc[reg - R_AGC_FIRST];
        return true;
    }
    const int stage = Evaluate(env);
    const SimRfSignal& rf = env.conf.rf;
    switch (reg) {
    case R_ID:
        value = kChipId;
        break;
    case R_ACQ_STATE:
        // Tells whether the acquisition still runs. The control register cannot, as it keeps the
        // last command after a retune has stopped the chip.
        value = m_running ? 1 : 0;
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
        // At a ber of 0.001 the rate is 10 a second, so 550 ms give 5.5, read as 5; the fraction
        // is lost because the base moves to now. The clamp keeps the conversion to a byte in
        // range.
        value = stage >= FAT ? static_cast<uint8_t>(std::clamp(rf.ber * 1e4 * ms / 1000.0, 0.0, 255.0)) : 0;
        m_errBase = env.now.board;
        break;
    }
    case R_RS_CORR: {
        // Corrected blocks since the last read: ber x 10^6 a second; reading 0x035 latches all four bytes.
        const double ms = MsBetween(m_corrBase, env.now.board);
        // At a ber of 0.0001 the rate is 100 a second, so 2,605 ms give 260 and the bytes 00 00 01
        // 04.
        const auto count =
            stage >= FAT ? static_cast<uint32_t>(std::clamp(rf.ber * 1e6 * ms / 1000.0, 0.0, 4294967295.0))
                         : 0u;
        m_corrBase = env.now.board;
        m_corrLatch = {static_cast<uint8_t>(count >> 24), static_cast<uint8_t>(count >> 16),
                       static_cast<uint8_t>(count >> 8), static_cast<uint8_t>(count)};
        value = m_corrLatch[0];
        break;
    }
    case R_RS_CORR + 1:
    case R_RS_CORR + 2:
    case R_RS_CORR + 3:
        // Comes from the latch, so the four bytes belong to one count as long as 0x035 is read
        // first.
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
        value = m_regs[reg];
        break;
    }
    return true;
}

// The bytes 0x20 and 0x60 give 8,288 steps or 518 MHz, which is 474 MHz after the IF is taken off.
// A divider below the IF yields 0, as the unsigned subtraction would wrap.
uint64_t CSimNxt200x::TunedHz() const {
    const uint64_t n = static_cast<uint64_t>(m_pll[0] & 0x7F) << 8 | m_pll[1];
    return n * kPllStepHz >= kPllIfHz ? n * kPllStepHz - kPllIfHz : 0;
}

bool CSimNxt200x::PllWordValid() const {
    return m_pllWord && m_pll[2] == kPllControl && m_pll[3] == BandFor(TunedHz());
}

bool CSimNxt200x::PllLocked(const SSimI2cEnv& env) const {
    return PllWordValid() && MsBetween(m_pllAt, env.now.board) >= SimLockMs(env.conf.rf, kPllLockMs);
}

// Each condition has to hold at the moment of the question, so a change of the settings or of the
// signal ends the lock without an event. The offset is taken in double because it can be negative.
bool CSimNxt200x::Matches(const SSimI2cEnv& env) const {
    const SimRfSignal& rf = env.conf.rf;
    if (m_regs[R_SETUP] != kVariant || !m_agcWritten.all() || m_regs[R_MPEG_MODE] != kMpegModeNeeded ||
        !m_running || !rf.on)
        return false;
    const uint16_t mode = ModeFor(rf);
    if (mode == 0 || mode != ModeWord() || !PllLocked(env))
        return false;
    const double off = static_cast<double>(TunedHz()) - static_cast<double>(rf.freq);
    return std::abs(off) <= kCaptureHz;
}

// Leaves m_reached alone, which lets const callers use it. A PLL word stops the chip, so a start
// follows the last word and the PLL's 20 ms are over before the first stage is due.
int CSimNxt200x::Compute(const SSimI2cEnv& env) const {
    if (!Matches(env))
        return NONE;
    const double t = MsBetween(m_acqStart, env.now.board);
    const SimRfSignal& rf = env.conf.rf;
    return t >= SimLockMs(rf, kTsMs)     ? TS
           : t >= SimLockMs(rf, kSyncMs) ? SYNC
           : t >= SimLockMs(rf, kFatMs)  ? FAT
                                         : NONE;
}

// Returns the present stage, which can be lower than the highest one kept in m_reached.
int CSimNxt200x::Evaluate(const SSimI2cEnv& env) {
    const int stage = Compute(env);
    m_reached = std::max(m_reached, stage);
    return stage;
}

bool CSimNxt200x::DeliversTs(const SSimI2cEnv& env) const {
    return Compute(env) == TS;
}

// The text must keep the field order LoadState scans. Of the AGC table it holds just whether it
// was complete, not the entries.
std::string CSimNxt200x::SaveState() const {
    char text[160];
    snprintf(text, sizeof text, "setup=%u agc=%d mpeg=%u mode=%04X run=%d pll=%d:%02X%02X%02X%02X reached=%d",
             unsigned{m_regs[R_SETUP]}, m_agcWritten.all() ? 1 : 0, unsigned{m_regs[R_MPEG_MODE]},
             unsigned{ModeWord()}, m_running ? 1 : 0, m_pllWord ? 1 : 0, unsigned{m_pll[0]},
             unsigned{m_pll[1]}, unsigned{m_pll[2]}, unsigned{m_pll[3]}, m_reached);
    return text;
}

bool CSimNxt200x::LoadState(const std::string& text) {
    unsigned setup = 0;
    int agc = 0;
    unsigned mpeg = 0;
    unsigned mode = 0;
    int run = 0;
    int word = 0;
    std::array<unsigned, 4> pll{};
    int reached = 0;
    // The 11 fields are checked before the object is touched, so a bad text leaves the state
    // unchanged. The range of the reached stage also keeps Show inside its text table.
    if (sscanf(text.c_str(), "setup=%u agc=%d mpeg=%u mode=%4X run=%d pll=%d:%2X%2X%2X%2X reached=%d", &setup,
               &agc, &mpeg, &mode, &run, &word, &pll[0], &pll[1], &pll[2], &pll[3], &reached) != 11 ||
        (setup != 0 && setup != kVariant) || mpeg > 0x0F || mode > 0xFFFF || reached < NONE || reached > TS)
        return false;
    PowerOn();
    m_regs[R_SETUP] = static_cast<uint8_t>(setup);
    // Marks the table as loaded while its entries stay 0 from PowerOn.
    if (agc != 0)
        m_agcWritten.set();
    m_regs[R_MPEG_MODE] = static_cast<uint8_t>(mpeg);
    m_regs[R_MODE_HI] = static_cast<uint8_t>(mode >> 8);
    m_regs[R_MODE_LO] = static_cast<uint8_t>(mode & 0xFF);
    // An acquisition does not outlive the run that started it.
    m_running = false;
    m_pllWord = word != 0;
    for (size_t i = 0; i < 4; i++)
        m_pll[i] = static_cast<uint8_t>(pll[i]);
    m_reached = reached;
    return true;
}

void CSimNxt200x::Show(const SSimI2cEnv& env, std::vector<std::string>& lines) const {
    char line[160];
    snprintf(line, sizeof line, "%s, AGC table %s, MPEG mode 0x%02X",
             m_regs[R_SETUP] == kVariant ? "initialised" : "not initialised",
             m_agcWritten.all() ? "loaded" : "not loaded", unsigned{m_regs[R_MPEG_MODE]});
    lines.emplace_back(line);
    if (m_running)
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
    snprintf(line, sizeof line, "lock: %s (reached %s)", kStageText[Compute(env)], kStageText[m_reached]);
    lines.emplace_back(line);
}
