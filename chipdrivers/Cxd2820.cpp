// Least driver for the CXD2820 demodulator and its MOPLL tuner, on our own register map
// (docs/sim-chips.md, "CXD2820 + MOPLL").
#include "chipdrivers/Cxd2820.h"

#include "system/SysFunc.h"

#include <cstring>

namespace {

// Chip registers, the same through either bank address.
constexpr uint8_t REG_CHIP_ID = 0x00;
constexpr uint8_t REG_CONTROL = 0x01;
constexpr uint8_t REG_SETUP = 0x02;
constexpr uint8_t CHIP_ID = 0x82;
constexpr uint8_t CONTROL_SOFT_RESET = 0x01;
constexpr uint8_t CONTROL_SLEEP = 0x02;
// Initialize writes this value to REG_SETUP straight after the soft reset; nothing here reads it
// back.
constexpr uint8_t SETUP_DONE = 0x5A;
// Per-bank configuration: system, bandwidth, IF word (3 bytes), TS bits, then the T/T2-only registers
// T2 auto spectrum, T profile, T2 data PLP id and IQ tap.
constexpr uint8_t REG_SYSTEM = 0x10;
// Sits directly behind the ten configuration registers 0x10 to 0x19, yet Tune writes it on its
// own, after the block, because this write starts the acquisition.
constexpr uint8_t REG_ACQ_START = 0x1A;
// Status.
constexpr uint8_t REG_SYNC_STATE = 0x20;
constexpr uint8_t REG_LOCK_FLAGS = 0x21;
constexpr uint8_t REG_CARRIER_OFFSET = 0x22;
constexpr uint8_t REG_SNR = 0x24;
constexpr uint8_t REG_ERROR_RATE = 0x28;
constexpr uint8_t REG_SPECTRUM = 0x2C;
constexpr uint8_t REG_QAM = 0x2D;
constexpr uint8_t REG_SYMBOL_RATE = 0x2E;
constexpr uint8_t REG_TPS = 0x30;
constexpr uint8_t FLAG_TS_LOCK = 0x01;   // 0x21 bit 0: TS lock
constexpr uint8_t FLAG_AR_LOCK = 0x02;   // 0x21 bit 1: DVB-C AR lock
constexpr uint8_t FLAG_L1POST_OK = 0x04; // 0x21 bit 2: DVB-T2 L1-post valid
// DVB-T2 signalling blocks.
constexpr uint8_t REG_L1PRE = 0x40;
// Each block size must match the highest byte its parser touches: the L1-pre parser ends with four
// bytes from offset 33, so 37 bytes, registers 0x40 to 0x64. A smaller size would let the parser
// index past its array.
constexpr uint32_t L1PRE_SIZE = 37;
constexpr uint8_t REG_L1POST = 0x68;
constexpr uint32_t L1POST_SIZE = 15;
constexpr uint8_t REG_PRESET = 0x78;
constexpr uint32_t PRESET_SIZE = 9;
constexpr uint8_t REG_PLP_COUNT = 0x84;
// A window: the index written here selects which PLP's id REG_PLP_ID returns. REG_PLP_SELECT and
// REG_PLP_BLOCK work as a pair in the same way.
constexpr uint8_t REG_PLP_INDEX = 0x85;
constexpr uint8_t REG_PLP_ID = 0x86;
constexpr uint8_t REG_PLP_SELECT = 0x87;
constexpr uint8_t REG_PLP_BLOCK = 0x88;
constexpr uint32_t PLP_BLOCK_SIZE = 20;
// IQ ports.
constexpr uint8_t REG_IQ_RANGE = 0xA0;
constexpr uint8_t REG_IQ_INDEX = 0xA4;
constexpr uint8_t REG_IQ_POINT = 0xA6;
constexpr uint8_t REG_IQ_PAIRS = 0xB0;
// Sync states from which the T/T2 monitors answer.
constexpr uint8_t STATE_DEMOD_LOCK = 3;
// States are compared with >=, so their numeric order matters: a monitor that needs state 3 also
// answers in states 4 and 5.
constexpr uint8_t STATE_L1PRE = 4;
constexpr uint8_t STATE_L1POST = 5;

// MOPLL word: LO = N x 62.5 kHz, RF = LO - 36 MHz; control byte fixed; band by RF.
constexpr uint32_t MOPLL_IF_KHZ = 36000;
constexpr uint8_t MOPLL_CONTROL = 0x86;
constexpr uint8_t MOPLL_AUX = 0x20; // AGC take-over point
constexpr uint32_t MOPLL_PARK_KHZ = 474000;

constexpr uint32_t TUNE_POLL_ROUNDS = 100;
constexpr uint32_t TUNE_POLL_MS = 10;

uint32_t GetBE(const uint8_t* p, uint32_t bytes) {
    // Most significant byte first: 0x12, 0x34 gives 0x1234. With more than four bytes the first
    // ones would be shifted out, so callers ask for 2 to 4.
    uint32_t value = 0;
    for (uint32_t i = 0; i < bytes; i++)
        value = (value << 8) | p[i];
    return value;
}

int32_t ReadRegs(sony_dvb_demod_t* demod, uint8_t address, uint8_t reg, uint8_t* data, uint32_t length) {
    // The bus is reached only through the function pointers of demod->i2c, which get the bus
    // object itself as first argument. Callers turn any result other than DVB_OK into
    // DVB_ERROR_I2C, so the callback's own code does not reach the application.
    return demod->i2c->ReadRegister(demod->i2c, address, reg, data, length);
}

int32_t WriteRegs(sony_dvb_demod_t* demod, uint8_t address, uint8_t reg, const uint8_t* data,
                  uint32_t length) {
    return demod->i2c->WriteRegister(demod->i2c, address, reg, data, length);
}

int32_t WriteReg(sony_dvb_demod_t* demod, uint8_t address, uint8_t reg, uint8_t value) {
    return demod->i2c->WriteOneRegister(demod->i2c, address, reg, value);
}

// The demodulator is usable and was last tuned to one of the given systems.
int32_t CheckSystem(const sony_dvb_demod_t* demod, sony_dvb_system_t a,
                    sony_dvb_system_t b = SONY_DVB_SYSTEM_UNKNOWN) {
    // The order decides the error reported: a missing object is an argument error, then an
    // inactive demodulator and a wrong system are both state errors. The monitors rely on this
    // check running before they dereference demod.
    if (demod == nullptr || demod->i2c == nullptr)
        return DVB_ERROR_ARG;
    if (demod->state != DEMOD_STATE_ACTIVE)
        return DVB_ERROR_SW_STATE;
    // An omitted b is UNKNOWN and must not count as a match: right after Initialize demod->system
    // is UNKNOWN too, and without this test an untuned demodulator would pass.
    if (demod->system != a && (b == SONY_DVB_SYSTEM_UNKNOWN || demod->system != b))
        return DVB_ERROR_SW_STATE;
    return DVB_OK;
}

// The demodulator is usable and tuned to any system.
int32_t CheckTuned(const sony_dvb_demod_t* demod) {
    // CheckSystem takes two systems at most, so three need two calls. A state error here may only
    // mean DVB-T2, so the second call decides; an inactive demodulator fails there again with the
    // same code. Success and argument errors return at once.
    if (const int32_t r = CheckSystem(demod, SONY_DVB_SYSTEM_DVBC, SONY_DVB_SYSTEM_DVBT);
        r != DVB_ERROR_SW_STATE)
        return r;
    return CheckSystem(demod, SONY_DVB_SYSTEM_DVBT2);
}

uint8_t Bank(const sony_dvb_demod_t* demod) {
    // DVB-T and DVB-T2 share the addrT bank. The result follows demod->system, so Tune must store
    // the new system before it writes any configuration.
    return demod->system == SONY_DVB_SYSTEM_DVBC ? demod->addrC : demod->addrT;
}

// Sync state (T/T2) and lock flags of the tuned system.
int32_t ReadSync(sony_dvb_demod_t* demod, uint8_t* state, uint8_t* flags) {
    // For DVB-C only the flags are read and the state stays 0, so a lock defined by a sync state
    // can't be met there. For T/T2 one two-byte read from 0x20 fetches state and flags together.
    // The outputs are written only on success.
    std::array<uint8_t, 2> regs{};
    if (demod->system == SONY_DVB_SYSTEM_DVBC) {
        if (ReadRegs(demod, demod->addrC, REG_LOCK_FLAGS, &regs[1], 1) != DVB_OK)
            return DVB_ERROR_I2C;
    } else if (ReadRegs(demod, demod->addrT, REG_SYNC_STATE, regs.data(), 2) != DVB_OK) {
        return DVB_ERROR_I2C;
    }
    *state = regs[0];
    *flags = regs[1];
    return DVB_OK;
}

// The lock a monitor answers from: a sync state on or, with flag, that lock flag.
struct Lock {
    // Used only when flag is 0; RequireState ignores it otherwise. LOCK_TS{0, 0x01} thus tests bit
    // 0 of the flags whatever the state, while LOCK_DEMOD{3, 0} passes from state 3 upwards.
    uint8_t minimum;
    uint8_t flag;
};
constexpr Lock LOCK_AR{0, FLAG_AR_LOCK};
constexpr Lock LOCK_TS{0, FLAG_TS_LOCK};
constexpr Lock LOCK_L1POST_OK{0, FLAG_L1POST_OK};
constexpr Lock LOCK_DEMOD{STATE_DEMOD_LOCK, 0};
constexpr Lock LOCK_L1PRE{STATE_L1PRE, 0};
constexpr Lock LOCK_L1POST{STATE_L1POST, 0};

// The monitors answer only once the demodulator has reached their lock.
int32_t RequireState(sony_dvb_demod_t* demod, Lock lock) {
    uint8_t state = 0;
    uint8_t flags = 0;
    if (ReadSync(demod, &state, &flags) != DVB_OK)
        return DVB_ERROR_I2C;
    // A lock not reached yet is DVB_ERROR_HW_STATE, which callers can tell from DVB_ERROR_I2C for
    // a read that failed: the first may pass with time.
    if (lock.flag != 0)
        return (flags & lock.flag) != 0 ? DVB_OK : DVB_ERROR_HW_STATE;
    return state >= lock.minimum ? DVB_OK : DVB_ERROR_HW_STATE;
}

// Given somewhere to answer, and at the lock the monitor answers from.
int32_t Ready(sony_dvb_demod_t* demod, bool answerGiven, Lock lock) {
    // Tested before the lock is read, so a null output costs no bus traffic.
    if (!answerGiven)
        return DVB_ERROR_ARG;
    return RequireState(demod, lock);
}

int32_t ReadOffset(sony_dvb_demod_t* demod, int32_t* offsetKHz) {
    std::array<uint8_t, 2> raw{};
    // The register pair is a 16-bit two's complement number. The cast to int16_t before widening
    // keeps the sign: 0xFF, 0xF6 is 65526 unsigned and becomes -10.
    if (ReadRegs(demod, Bank(demod), REG_CARRIER_OFFSET, raw.data(), raw.size()) != DVB_OK)
        return DVB_ERROR_I2C;
    *offsetKHz = static_cast<int16_t>(GetBE(raw.data(), 2));
    return DVB_OK;
}

int32_t ReadU32(sony_dvb_demod_t* demod, uint8_t reg, uint32_t* value) {
    std::array<uint8_t, 4> raw{};
    // Reads into a local buffer first, so *value keeps its old content when the transfer fails.
    if (ReadRegs(demod, Bank(demod), reg, raw.data(), raw.size()) != DVB_OK)
        return DVB_ERROR_I2C;
    *value = GetBE(raw.data(), 4);
    return DVB_OK;
}

int32_t ReadByte(sony_dvb_demod_t* demod, uint8_t reg, uint8_t* value) {
    return ReadRegs(demod, Bank(demod), reg, value, 1) == DVB_OK ? DVB_OK : DVB_ERROR_I2C;
}

// Demodulator lock: C AR lock, T/T2 sync state 3.
Lock DemodLock(const sony_dvb_demod_t* demod) {
    // DVB-C delivers no sync state through ReadSync, so its AR flag stands in for state 3 of the
    // other systems.
    return demod->system == SONY_DVB_SYSTEM_DVBC ? LOCK_AR : LOCK_DEMOD;
}

// A monitor's opening, in the chip's order: tuned to its system, given somewhere to answer, locked.
int32_t Open(sony_dvb_demod_t* demod, sony_dvb_system_t system, bool answerGiven, Lock lock) {
    if (const int32_t r = CheckSystem(demod, system); r != DVB_OK)
        return r;
    return Ready(demod, answerGiven, lock);
}

// Opens a monitor, then reads its block of registers from the tuned bank.
template <size_t N>
int32_t OpenAndRead(sony_dvb_demod_t* demod, sony_dvb_system_t system, bool answerGiven, Lock lock,
                    uint8_t reg, std::array<uint8_t, N>* block) {
    // N comes from the caller's array, so the length read always fits the buffer. Callers pass a
    // local array and fill their output only after DVB_OK, which leaves the output untouched on
    // every failure.
    if (const int32_t r = Open(demod, system, answerGiven, lock); r != DVB_OK)
        return r;
    return ReadRegs(demod, Bank(demod), reg, block->data(), static_cast<uint32_t>(N)) == DVB_OK
               ? DVB_OK
               : DVB_ERROR_I2C;
}

// Runs a monitor of the tuned system once the demodulator is tuned to System.
template <sony_dvb_system_t System, auto Monitor, typename... Args>
int32_t OnSystem(sony_dvb_demod_t* demod, Args... args) {
    // Monitor is a compile-time function argument, so one helper body serves several public calls.
    // The system is checked first: a wrong system gives DVB_ERROR_SW_STATE even when the output
    // pointer is null too. The helper then checks its pointers and, where it needs one, the lock.
    if (const int32_t r = CheckSystem(demod, System); r != DVB_OK)
        return r;
    return Monitor(demod, args...);
}

int32_t MonitorOffset(sony_dvb_demod_t* demod, int32_t* offsetKHz) {
    // DemodLock reads demod->system before Ready runs, so demod must already be known to be
    // non-null; CheckTuned or OnSystem has seen to that for the callers.
    if (const int32_t r = Ready(demod, offsetKHz != nullptr, DemodLock(demod)); r != DVB_OK)
        return r;
    return ReadOffset(demod, offsetKHz);
}

int32_t MonitorSnr(sony_dvb_demod_t* demod, int32_t* snr) {
    if (const int32_t r = Ready(demod, snr != nullptr, DemodLock(demod)); r != DVB_OK)
        return r;
    // The four bytes are read unsigned and then taken as signed, so 0xFFFFFF9C becomes -100. When
    // the read fails, value is still 0 and *snr is set to 0 along with the error code.
    uint32_t value = 0;
    const int32_t r = ReadU32(demod, REG_SNR, &value);
    *snr = static_cast<int32_t>(value);
    return r;
}

// Pre-RS BER or post-BCH FER: only with TS lock.
int32_t MonitorErrorRate(sony_dvb_demod_t* demod, uint32_t* rate) {
    // Asks for TS lock rather than demodulator lock, so this can still return DVB_ERROR_HW_STATE
    // while the SNR and offset monitors already answer.
    if (const int32_t r = Ready(demod, rate != nullptr, LOCK_TS); r != DVB_OK)
        return r;
    return ReadU32(demod, REG_ERROR_RATE, rate);
}

// One status byte that answers from demodulator lock (spectrum sense, QAM).
template <uint8_t Reg> int32_t MonitorByte(sony_dvb_demod_t* demod, uint8_t* value) {
    if (const int32_t r = Ready(demod, value != nullptr, DemodLock(demod)); r != DVB_OK)
        return r;
    return ReadByte(demod, Reg, value);
}

int32_t MonitorSync(sony_dvb_demod_t* demod, uint8_t* syncState, uint8_t* tsLock) {
    // Asks for no lock, unlike the other monitors, so a caller can follow the sync state while the
    // signal is still being acquired.
    if (syncState == nullptr || tsLock == nullptr)
        return DVB_ERROR_ARG;
    uint8_t flags = 0;
    if (ReadSync(demod, syncState, &flags) != DVB_OK)
        return DVB_ERROR_I2C;
    *tsLock = (flags & FLAG_TS_LOCK) != 0 ? 1 : 0;
    return DVB_OK;
}

// One T/T2 point: the index, then I and Q (10-bit signed, i16 each).
int32_t ReadPoint(sony_dvb_demod_t* demod, uint16_t index, int16_t* i, int16_t* q) {
    if (const int32_t r = Ready(demod, i != nullptr && q != nullptr, LOCK_DEMOD); r != DVB_OK)
        return r;
    // The index goes out high byte first: 0x0123 is sent as 0x01, 0x23.
    const std::array<uint8_t, 2> at{static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index & 0xFF)};
    std::array<uint8_t, 4> raw{};
    // The index must be written before the point is read, since it selects what REG_IQ_POINT
    // returns. The || skips the read when the write failed, so a point belonging to an older index
    // is not returned.
    if (WriteRegs(demod, demod->addrT, REG_IQ_INDEX, at.data(), at.size()) != DVB_OK ||
        ReadRegs(demod, demod->addrT, REG_IQ_POINT, raw.data(), raw.size()) != DVB_OK)
        return DVB_ERROR_I2C;
    *i = static_cast<int16_t>(GetBE(raw.data(), 2));
    *q = static_cast<int16_t>(GetBE(raw.data() + 2, 2));
    return DVB_OK;
}

// The IF word the chip needs for a system and bandwidth, or 0 for a bandwidth the system lacks.
uint32_t IfWord(const sony_dvb_demod_t* demod, sony_dvb_system_t system, uint8_t bwMHz) {
    // 0 doubles as the refusal, so a configuration entry left at 0 makes Tune reject that
    // bandwidth just like one the system lacks. DVB-C takes 8 MHz only, DVB-T 6 to 8 and DVB-T2 5
    // to 8.
    const sony_dvb_demod_iffreq_config_t& c = demod->iffreq_config;
    switch (system) {
    case SONY_DVB_SYSTEM_DVBC:
        return bwMHz == 8 ? c.config_DVBC : 0;
    case SONY_DVB_SYSTEM_DVBT:
        return bwMHz == 6 ? c.config_DVBT6 : bwMHz == 7 ? c.config_DVBT7 : bwMHz == 8 ? c.config_DVBT8 : 0;
    case SONY_DVB_SYSTEM_DVBT2:
        return bwMHz == 5   ? c.config_DVBT2_5
               : bwMHz == 6 ? c.config_DVBT2_6
               : bwMHz == 7 ? c.config_DVBT2_7
               : bwMHz == 8 ? c.config_DVBT2_8
                            : 0;
    default:
        return 0;
    }
}

// The MOPLL word for an RF: divider (15 bits), control, band, auxiliary byte.
std::array<uint8_t, 5> MopllWord(uint32_t rfKHz) {
    // Doubling and dividing by 125 avoids the fraction in 62.5, and 62 is half the divisor for
    // rounding. 474000 kHz gives (510000 * 2 + 62) / 125 = 8160, or 0x1FE0, sent as 0x1F, 0xE0;
    // 474040 kHz gives 8161.
    const uint32_t n = ((rfKHz + MOPLL_IF_KHZ) * 2 + 62) / 125; // (RF + IF) / 62.5 kHz, rounded
    // Each limit belongs to the upper band: 159999 kHz selects 0x01, 160000 kHz selects 0x02 and
    // 445000 kHz selects 0x04.
    const uint8_t band = rfKHz < 160000 ? 0x01 : rfKHz < 445000 ? 0x02 : 0x04;
    return {static_cast<uint8_t>((n >> 8) & 0x7F), static_cast<uint8_t>(n & 0xFF), MOPLL_CONTROL, band,
            MOPLL_AUX};
}

int32_t MopllSet(mopll_tuner_t* tuner, uint32_t rfKHz) {
    // The created mark refuses a cleared tuner that mopll_tuner_Create has not filled, so that
    // call has to come before dvb_cxd2820_Initialize, which does the first tuner write.
    if (tuner == nullptr || tuner->created == 0 || tuner->i2c == nullptr)
        return DVB_ERROR_ARG;
    const std::array<uint8_t, 5> word = MopllWord(rfKHz);
    if (tuner->i2c->Write(tuner->i2c, tuner->address, word.data(), word.size(), DVB_I2C_START_STOP) != DVB_OK)
        return DVB_ERROR_I2C;
    // Stored only after the word went out, so after a failed write the field still holds the last
    // frequency that was sent.
    tuner->frequencyKHz = rfKHz;
    return DVB_OK;
}

} // namespace

int32_t dvb_i2c_CommonReadRegister(sony_dvb_i2c_t* i2c, uint8_t address, uint8_t reg, uint8_t* data,
                                   uint32_t length) {
    if (i2c == nullptr || data == nullptr)
        return DVB_ERROR_ARG;
    // Start without stop: the bus stays claimed after the register number, and the read below
    // begins with a repeated start. A stop here would split the register read into two separate
    // transactions.
    if (i2c->Write(i2c, address, &reg, 1, DVB_I2C_START) != DVB_OK)
        return DVB_ERROR_I2C;
    return i2c->Read(i2c, address, data, length, DVB_I2C_START_STOP) == DVB_OK ? DVB_OK : DVB_ERROR_I2C;
}

int32_t dvb_i2c_CommonWriteRegister(sony_dvb_i2c_t* i2c, uint8_t address, uint8_t reg, const uint8_t* data,
                                    uint32_t length) {
    std::array<uint8_t, 256> buffer{};
    // The register number takes the first byte of the buffer, leaving room for 255 data bytes.
    // Register and data must go out as one write, which is why they are copied together.
    if (i2c == nullptr || data == nullptr || length + 1 > buffer.size())
        return DVB_ERROR_ARG;
    buffer[0] = reg;
    memcpy(buffer.data() + 1, data, length);
    return i2c->Write(i2c, address, buffer.data(), length + 1, DVB_I2C_START_STOP) == DVB_OK ? DVB_OK
                                                                                             : DVB_ERROR_I2C;
}

int32_t dvb_i2c_CommonWriteOneRegister(sony_dvb_i2c_t* i2c, uint8_t address, uint8_t reg, uint8_t value) {
    // Passing the address of the by-value parameter is fine because the callee copies it into its
    // own buffer before sending.
    return dvb_i2c_CommonWriteRegister(i2c, address, reg, &value, 1);
}

int32_t mopll_tuner_Create(uint8_t address, uint32_t xtalMHz, sony_dvb_i2c_t* i2c, uint32_t configFlags,
                           void* user, mopll_tuner_t* tuner) {
    if (i2c == nullptr || tuner == nullptr)
        return DVB_ERROR_ARG;
    *tuner = {};
    // Create only fills the structure and sends nothing. Clearing it first also drops the
    // frequency of an earlier use.
    tuner->address = address;
    tuner->xtalMHz = xtalMHz;
    tuner->i2c = i2c;
    tuner->configFlags = configFlags;
    tuner->user = user;
    tuner->created = 1;
    return DVB_OK;
}

int32_t dvb_cxd2820_Create(uint8_t addrT, uint8_t addrC, uint8_t addrT2, sony_dvb_i2c_t* i2c,
                           sony_dvb_demod_t* demod, mopll_tuner_t* tuner, sony_dvb_cxd2820_t* cxd) {
    // Only links the objects; the chip is first contacted by Initialize. The demodulator is reset
    // here, so IF words, TS bits and IQ taps have to be set after this call. The state UNKNOWN
    // makes Tune and the monitors refuse until Initialize has succeeded.
    if (i2c == nullptr || demod == nullptr || tuner == nullptr || cxd == nullptr)
        return DVB_ERROR_ARG;
    *demod = {};
    demod->addrT = addrT;
    demod->addrC = addrC;
    demod->addrT2 = addrT2;
    demod->i2c = i2c;
    demod->state = DEMOD_STATE_UNKNOWN;
    cxd->pDemod = demod;
    cxd->pTuner = tuner;
    cxd->cancel = 0;
    return DVB_OK;
}

int32_t dvb_cxd2820_Initialize(sony_dvb_cxd2820_t* cxd) {
    if (cxd == nullptr || cxd->pDemod == nullptr || cxd->pDemod->i2c == nullptr)
        return DVB_ERROR_ARG;
    sony_dvb_demod_t* demod = cxd->pDemod;
    // Marked invalid before the first transfer, so that every early return below leaves a
    // demodulator which Tune and the monitors refuse, even if it was active before.
    demod->state = DEMOD_STATE_INVALID;
    uint8_t id = 0;
    if (ReadRegs(demod, demod->addrT, REG_CHIP_ID, &id, 1) != DVB_OK)
        return DVB_ERROR_I2C;
    // A chip that answers with another id is a hardware state error, distinct from one that does
    // not answer. Nothing has been written to it by then.
    if (id != CHIP_ID)
        return DVB_ERROR_HW_STATE;
    if (WriteReg(demod, demod->addrT, REG_CONTROL, CONTROL_SOFT_RESET) != DVB_OK ||
        WriteReg(demod, demod->addrT, REG_SETUP, SETUP_DONE) != DVB_OK)
        return DVB_ERROR_I2C;
    // Puts the tuner on a defined frequency, 474 MHz, and at the same time proves that it can be
    // reached: initialization fails if the tuner does not take the word.
    if (const int32_t r = MopllSet(cxd->pTuner, MOPLL_PARK_KHZ); r != DVB_OK)
        return r;
    demod->state = DEMOD_STATE_ACTIVE;
    // Active but not tuned: the monitors keep returning DVB_ERROR_SW_STATE until Tune sets a
    // system.
    demod->system = SONY_DVB_SYSTEM_UNKNOWN;
    return DVB_OK;
}

int32_t dvb_cxd2820_SetT2AutoSpectrumDetection(sony_dvb_cxd2820_t* cxd, uint8_t enable) {
    if (cxd == nullptr || cxd->pDemod == nullptr)
        return DVB_ERROR_ARG;
    if (cxd->pDemod->state != DEMOD_STATE_ACTIVE)
        return DVB_ERROR_SW_STATE;
    // Only remembered here; the chip gets the setting with the configuration block of the next
    // T/T2 tune. The running reception does not change.
    cxd->pDemod->t2AutoSpectrum = enable != 0 ? 1 : 0;
    return DVB_OK;
}

int32_t dvb_demod_SetConfig(sony_dvb_demod_t* demod, sony_dvb_demod_config_id_t item, int32_t value) {
    if (demod == nullptr)
        return DVB_ERROR_ARG;
    if (demod->state != DEMOD_STATE_ACTIVE)
        return DVB_ERROR_SW_STATE;
    uint8_t bit = 0;
    switch (item) {
    case DEMOD_CONFIG_TS_OUTPUT_ENABLE:
        bit = 0x01; // 0x15 bit 0: TS output enable
        break;
    case DEMOD_CONFIG_TS_CLOCK_MODE:
        bit = 0x02; // 0x15 bit 1: TS clock mode
        break;
    case DEMOD_CONFIG_TS_SYNC_EVERY_PACKET:
        bit = 0x04; // 0x15 bit 2: sync on every packet
        break;
    default:
        return DVB_ERROR_ARG;
    }
    // Changes one bit of the stored byte and keeps the others: 0x03 with the clock mode set to 0
    // becomes 0x01. Any non-zero value counts as on. Tune writes the byte to register 0x15, so a
    // change waits for the next tune.
    demod->tsConfig = static_cast<uint8_t>(value != 0 ? (demod->tsConfig | bit) : (demod->tsConfig & ~bit));
    return DVB_OK;
}

int32_t dvb_demod_t_adv_SetIQTap(sony_dvb_demod_t* demod, uint8_t tap) {
    if (demod == nullptr || tap > 7)
        return DVB_ERROR_ARG;
    // Needs no active demodulator because nothing is sent. T and T2 keep separate taps, and Tune
    // sends the one of the system it tunes to.
    demod->iqTapT = tap;
    return DVB_OK;
}

int32_t dvb_demod_t2_adv_SetIQTap(sony_dvb_demod_t* demod, uint8_t tap) {
    if (demod == nullptr || tap > 7)
        return DVB_ERROR_ARG;
    demod->iqTapT2 = tap;
    return DVB_OK;
}

int32_t dvb_cxd2820_Tune(sony_dvb_cxd2820_t* cxd, sony_dvb_cxd2820_tune_params_t* params) {
    if (cxd == nullptr || cxd->pDemod == nullptr || params == nullptr)
        return DVB_ERROR_ARG;
    sony_dvb_demod_t* demod = cxd->pDemod;
    if (demod->state != DEMOD_STATE_ACTIVE)
        return DVB_ERROR_SW_STATE;
    // Checked before the tuner is touched, so an unsupported system or bandwidth leaves both chips
    // and the stored system as they were.
    const uint32_t ifWord = IfWord(demod, params->system, params->bwMHz);
    if (ifWord == 0)
        return DVB_ERROR_ARG;
    params->t2TuneResult = 0;

    // The tuner first, through the gateway.
    if (const int32_t r = MopllSet(cxd->pTuner, params->centreFreqkHz); r != DVB_OK)
        return r;

    // Then the demodulator: system, bandwidth, IF word, TS bits and the T/T2 registers, then the start.
    demod->system = params->system;
    demod->bandwidthMHz = params->bwMHz;
    const bool cable = params->system == SONY_DVB_SYSTEM_DVBC;
    // The order is the register order from 0x10: system 0x10, bandwidth 0x11, IF word 0x12 to
    // 0x14, TS bits 0x15, auto spectrum 0x16, profile 0x17, PLP id 0x18, IQ tap 0x19. An IF word
    // of 0x123456 goes out as 0x12, 0x34, 0x56. Inserting an entry would shift every register
    // behind it.
    const std::array<uint8_t, 10> config{
        static_cast<uint8_t>(params->system),
        params->bwMHz,
        static_cast<uint8_t>(ifWord >> 16),
        static_cast<uint8_t>(ifWord >> 8),
        static_cast<uint8_t>(ifWord),
        demod->tsConfig,
        demod->t2AutoSpectrum,
        static_cast<uint8_t>(params->tProfile == DVBT_PROFILE_LP ? 1 : 0),
        params->system == SONY_DVB_SYSTEM_DVBT2 ? params->t2DataPlpId : uint8_t{0},
        params->system == SONY_DVB_SYSTEM_DVBT2 ? demod->iqTapT2 : demod->iqTapT,
    };
    // The C bank has only the first six configuration registers.
    const uint32_t length = cable ? 6 : static_cast<uint32_t>(config.size());
    // The start comes last, and only if the whole block was accepted; otherwise the chip would
    // acquire with a partly old configuration.
    if (WriteRegs(demod, Bank(demod), REG_SYSTEM, config.data(), length) != DVB_OK ||
        WriteReg(demod, Bank(demod), REG_ACQ_START, 0x01) != DVB_OK)
        return DVB_ERROR_I2C;
    // For DVB-C success means only that the acquisition was started. The caller has to watch
    // dvb_demod_monitorC_SyncStat or dvb_demod_monitor_TSLock for the lock itself.
    if (cable)
        return DVB_OK;

    // DVB-T/T2: wait for TS lock.
    for (uint32_t round = 0; round < TUNE_POLL_ROUNDS; round++) {
        // The cancel flag and a break of the program both end the wait.
        if (demod->i2c->AtomicRead(&cxd->cancel) != 0 || SysBreakRequested())
            return DVB_ERROR_CANCEL;
        uint32_t lock = 0;
        // A failed status read counts as not locked yet and is retried in the next round, so a
        // single bus error does not end the tune.
        if (dvb_demod_monitor_TSLock(demod, &lock) == DVB_OK && lock == 1)
            return DVB_OK;
        // 100 rounds of 10 ms make the wait about one second, plus the time of the status reads. A
        // cancel request is noticed at the start of the next round.
        demod->i2c->SoftDelay(TUNE_POLL_MS);
    }
    // The demodulator stays active and tuned after a time-out or a cancel, so the monitors remain
    // usable and can show a lock that comes later.
    return DVB_ERROR_TIMEOUT;
}

int32_t dvb_cxd2820_Finalize(sony_dvb_cxd2820_t* cxd) {
    if (cxd == nullptr || cxd->pDemod == nullptr)
        return DVB_ERROR_ARG;
    sony_dvb_demod_t* demod = cxd->pDemod;
    if (demod->state != DEMOD_STATE_ACTIVE)
        return DVB_ERROR_SW_STATE;
    // The state changes only once the chip has taken the sleep command, so a failed Finalize can
    // be repeated. After a successful one a second call returns DVB_ERROR_SW_STATE, and Initialize
    // is needed before the next tune.
    if (WriteReg(demod, demod->addrT, REG_CONTROL, CONTROL_SLEEP) != DVB_OK)
        return DVB_ERROR_I2C;
    demod->state = DEMOD_STATE_SLEEP;
    return DVB_OK;
}

int32_t dvb_demod_monitor_TSLock(sony_dvb_demod_t* demod, uint32_t* lock) {
    if (lock == nullptr)
        return DVB_ERROR_ARG;
    // Needs a tuned system but no lock: no lock is a normal answer, DVB_OK with *lock at 0. Tune
    // polls with this function and depends on that.
    if (const int32_t r = CheckTuned(demod); r != DVB_OK)
        return r;
    uint8_t state = 0;
    uint8_t flags = 0;
    if (ReadSync(demod, &state, &flags) != DVB_OK)
        return DVB_ERROR_I2C;
    *lock = (flags & FLAG_TS_LOCK) != 0 ? 1 : 0;
    return DVB_OK;
}

int32_t dvb_demod_monitor_CarrierOffset(sony_dvb_demod_t* demod, int32_t* offsetKHz) {
    if (const int32_t r = CheckTuned(demod); r != DVB_OK)
        return r;
    return MonitorOffset(demod, offsetKHz);
}

// DVB-C.

int32_t dvb_demod_monitorC_SyncStat(sony_dvb_demod_t* demod, uint8_t* arLock, uint8_t* tsLock) {
    if (const int32_t r = CheckSystem(demod, SONY_DVB_SYSTEM_DVBC); r != DVB_OK)
        return r;
    if (arLock == nullptr || tsLock == nullptr)
        return DVB_ERROR_ARG;
    // Needed only because ReadSync fills it; for DVB-C it is always 0 and is not passed on.
    uint8_t state = 0;
    uint8_t flags = 0;
    if (ReadSync(demod, &state, &flags) != DVB_OK)
        return DVB_ERROR_I2C;
    *arLock = (flags & FLAG_AR_LOCK) != 0 ? 1 : 0;
    *tsLock = (flags & FLAG_TS_LOCK) != 0 ? 1 : 0;
    return DVB_OK;
}

int32_t dvb_demod_monitorC_PreRSBER(sony_dvb_demod_t* demod, uint32_t* ber) {
    // The same helper serves the DVB-T and DVB-T2 error rates: the register number is equal and
    // Bank picks the address by the tuned system.
    return OnSystem<SONY_DVB_SYSTEM_DVBC, MonitorErrorRate>(demod, ber);
}

int32_t dvb_demod_monitorC_SNR(sony_dvb_demod_t* demod, int32_t* snr) {
    return OnSystem<SONY_DVB_SYSTEM_DVBC, MonitorSnr>(demod, snr);
}

int32_t dvb_demod_monitorC_CarrierOffset(sony_dvb_demod_t* demod, int32_t* offsetKHz) {
    return OnSystem<SONY_DVB_SYSTEM_DVBC, MonitorOffset>(demod, offsetKHz);
}

int32_t dvb_demod_monitorC_QAM(sony_dvb_demod_t* demod, uint8_t* qam) {
    return OnSystem<SONY_DVB_SYSTEM_DVBC, MonitorByte<REG_QAM>>(demod, qam);
}

int32_t dvb_demod_monitorC_SymbolRate(sony_dvb_demod_t* demod, uint32_t* ksps) {
    // Two bytes, high byte first: 0x1A, 0xF4 gives 6900.
    std::array<uint8_t, 2> raw{};
    if (const int32_t r =
            OpenAndRead(demod, SONY_DVB_SYSTEM_DVBC, ksps != nullptr, LOCK_AR, REG_SYMBOL_RATE, &raw);
        r != DVB_OK)
        return r;
    *ksps = GetBE(raw.data(), 2);
    return DVB_OK;
}

int32_t dvb_demod_monitorC_SpectrumSense(sony_dvb_demod_t* demod, uint8_t* inverted) {
    return OnSystem<SONY_DVB_SYSTEM_DVBC, MonitorByte<REG_SPECTRUM>>(demod, inverted);
}

int32_t dvb_demod_adv_monitorC_IQ(sony_dvb_demod_t* demod, std::array<int8_t, 40>* pairs) {
    std::array<uint8_t, 40> raw{};
    if (const int32_t r =
            OpenAndRead(demod, SONY_DVB_SYSTEM_DVBC, pairs != nullptr, LOCK_AR, REG_IQ_PAIRS, &raw);
        r != DVB_OK)
        return r;
    // Each byte is one signed 8-bit value, so 0xF0 becomes -16. The order of the values is kept as
    // read.
    for (size_t k = 0; k < raw.size(); k++)
        (*pairs)[k] = static_cast<int8_t>(raw[k]);
    return DVB_OK;
}

// DVB-T.

int32_t dvb_demod_monitorT_SyncStat(sony_dvb_demod_t* demod, uint8_t* syncState, uint8_t* tsLock) {
    return OnSystem<SONY_DVB_SYSTEM_DVBT, MonitorSync>(demod, syncState, tsLock);
}

int32_t dvb_demod_monitorT_PreRSBER(sony_dvb_demod_t* demod, uint32_t* ber) {
    return OnSystem<SONY_DVB_SYSTEM_DVBT, MonitorErrorRate>(demod, ber);
}

int32_t dvb_demod_monitorT_SNR(sony_dvb_demod_t* demod, int32_t* snr) {
    return OnSystem<SONY_DVB_SYSTEM_DVBT, MonitorSnr>(demod, snr);
}

int32_t dvb_demod_monitorT_CarrierOffset(sony_dvb_demod_t* demod, int32_t* offsetKHz) {
    return OnSystem<SONY_DVB_SYSTEM_DVBT, MonitorOffset>(demod, offsetKHz);
}

int32_t dvb_demod_monitorT_SpectrumSense(sony_dvb_demod_t* demod, uint8_t* inverted) {
    return OnSystem<SONY_DVB_SYSTEM_DVBT, MonitorByte<REG_SPECTRUM>>(demod, inverted);
}

int32_t dvb_demod_monitorT_TPSInfo(sony_dvb_demod_t* demod, sony_dvb_demod_tpsinfo_t* info) {
    std::array<uint8_t, 6> raw{};
    // LOCK_L1PRE is used for DVB-T here: it tests only for sync state 4 or higher, one step beyond
    // the demodulator lock that SNR and offset need.
    if (const int32_t r =
            OpenAndRead(demod, SONY_DVB_SYSTEM_DVBT, info != nullptr, LOCK_L1PRE, REG_TPS, &raw);
        r != DVB_OK)
        return r;
    *info = {raw[0], raw[1], raw[2], raw[3], raw[4], raw[5]};
    return DVB_OK;
}

int32_t dvb_demod_adv_monitorT_IQ(sony_dvb_demod_t* demod, uint16_t index, int16_t* i, int16_t* q) {
    // ReadPoint addresses addrT directly instead of through Bank, which fits because only the
    // DVB-T and DVB-T2 calls use it.
    return OnSystem<SONY_DVB_SYSTEM_DVBT, ReadPoint>(demod, index, i, q);
}

// DVB-T2.

int32_t dvb_demod_monitorT2_SyncStat(sony_dvb_demod_t* demod, uint8_t* syncState, uint8_t* tsLock) {
    return OnSystem<SONY_DVB_SYSTEM_DVBT2, MonitorSync>(demod, syncState, tsLock);
}

int32_t dvb_demod_monitorT2_PostBCHFER(sony_dvb_demod_t* demod, uint32_t* fer) {
    return OnSystem<SONY_DVB_SYSTEM_DVBT2, MonitorErrorRate>(demod, fer);
}

int32_t dvb_demod_monitorT2_SNR(sony_dvb_demod_t* demod, int32_t* snr) {
    return OnSystem<SONY_DVB_SYSTEM_DVBT2, MonitorSnr>(demod, snr);
}

int32_t dvb_demod_monitorT2_SpectrumSense(sony_dvb_demod_t* demod, uint8_t* inverted) {
    return OnSystem<SONY_DVB_SYSTEM_DVBT2, MonitorByte<REG_SPECTRUM>>(demod, inverted);
}

int32_t dvb_demod_adv_monitorT2_IQRange(sony_dvb_demod_t* demod, uint16_t* first, uint16_t* last) {
    // Two 16-bit numbers, high byte first: 0x00, 0x10, 0x01, 0xFF gives first 16 and last 511.
    // Both are written only after the read succeeded.
    std::array<uint8_t, 4> raw{};
    if (const int32_t r = OpenAndRead(demod, SONY_DVB_SYSTEM_DVBT2, first != nullptr && last != nullptr,
                                      LOCK_DEMOD, REG_IQ_RANGE, &raw);
        r != DVB_OK)
        return r;
    *first = static_cast<uint16_t>(GetBE(raw.data(), 2));
    *last = static_cast<uint16_t>(GetBE(raw.data() + 2, 2));
    return DVB_OK;
}

int32_t dvb_demod_adv_monitorT2_IQ(sony_dvb_demod_t* demod, uint16_t index, int16_t* i, int16_t* q) {
    return OnSystem<SONY_DVB_SYSTEM_DVBT2, ReadPoint>(demod, index, i, q);
}

int32_t dvb_demod_monitorT2_L1Pre(sony_dvb_demod_t* demod, sony_dvb_dvbt2_l1pre_t* l1pre) {
    std::array<uint8_t, L1PRE_SIZE> b{};
    if (const int32_t r =
            OpenAndRead(demod, SONY_DVB_SYSTEM_DVBT2, l1pre != nullptr, LOCK_L1PRE, REG_L1PRE, &b);
        r != DVB_OK)
        return r;
    sony_dvb_dvbt2_l1pre_t& p = *l1pre;
    p = {};
    p.type = b[0];
    p.bwExt = b[1];
    p.s1 = b[2];
    p.s2 = static_cast<uint8_t>(b[3] & 0x0F);
    p.mixed = static_cast<uint8_t>(p.s2 & 0x01); // S2 bit 0: mixed frames
    // S2 bits 3-1: FFT size; codes 6 and 7 stand for 8K and 32K with extended carriers.
    const uint32_t fft = p.s2 >> 1;
    // Folds the extended-carrier codes onto the plain size: S2 0x0C has code 6 and gives mode 1,
    // S2 0x0E has code 7 and gives mode 5. Codes 0 to 5 pass unchanged, and p.s2 keeps the
    // original bits.
    p.fftMode = fft == 6 ? 1 : fft == 7 ? 5 : fft;
    p.l1Rep = b[4];
    p.gi = b[5];
    p.papr = b[6];
    p.mod = b[7];
    p.cr = b[8];
    p.fecType = b[9];
    // An 18-bit field carried in three bytes; the mask drops the six bits above it, so 0x04, 0x00,
    // 0x10 gives 0x10. The other masks below likewise cut their fields to 12 and 10 bits.
    p.l1PostSize = GetBE(&b[10], 3) & 0x3FFFF;
    p.l1PostInfoSize = GetBE(&b[13], 3) & 0x3FFFF;
    p.pp = b[16];
    p.txIdAvailability = b[17];
    p.cellId = static_cast<uint16_t>(GetBE(&b[18], 2));
    p.networkId = static_cast<uint16_t>(GetBE(&b[20], 2));
    p.systemId = static_cast<uint16_t>(GetBE(&b[22], 2));
    p.numFrames = b[24];
    p.numSymbols = static_cast<uint16_t>(GetBE(&b[25], 2) & 0x0FFF);
    p.regen = b[27];
    p.postExt = b[28];
    p.numRfFreqs = b[29];
    p.rfIdx = b[30];
    p.resvd = static_cast<uint16_t>(GetBE(&b[31], 2) & 0x03FF);
    p.crc32 = GetBE(&b[33], 4);
    return DVB_OK;
}

int32_t dvb_demod_monitorT2_L1Post(sony_dvb_demod_t* demod, sony_dvb_dvbt2_l1post_t* l1post) {
    // Waits for the L1-post valid flag, not for sync state 5 as the PLP monitors do, so the two
    // kinds of call can become available at different moments.
    std::array<uint8_t, L1POST_SIZE> b{};
    if (const int32_t r =
            OpenAndRead(demod, SONY_DVB_SYSTEM_DVBT2, l1post != nullptr, LOCK_L1POST_OK, REG_L1POST, &b);
        r != DVB_OK)
        return r;
    *l1post = {};
    l1post->subSlicesPerFrame = static_cast<uint16_t>(GetBE(&b[0], 2) & 0x7FFF);
    l1post->numPLPs = b[2];
    l1post->numAux = b[3];
    l1post->auxConfigRFU = b[4];
    l1post->rfIdx = b[5];
    l1post->freq = GetBE(&b[6], 4);
    l1post->fefType = b[10];
    // Three bytes with the upper two bits dropped, leaving 22 bits; the sub-slice count above
    // keeps 15 of its 16 bits in the same way.
    l1post->fefLength = GetBE(&b[11], 3) & 0x3FFFFF;
    l1post->fefInterval = b[14];
    return DVB_OK;
}

int32_t dvb_demod_monitorT2_Preset(sony_dvb_demod_t* demod, sony_dvb_demod_t2_preset_t* preset) {
    std::array<uint8_t, PRESET_SIZE> b{};
    if (const int32_t r =
            OpenAndRead(demod, SONY_DVB_SYSTEM_DVBT2, preset != nullptr, LOCK_L1PRE, REG_PRESET, &b);
        r != DVB_OK)
        return r;
    *preset = {};
    preset->mixed = b[0];
    preset->s1 = b[1];
    // Taken as the chip gives it, without the mapping of codes 6 and 7 that the L1-pre monitor
    // applies.
    preset->fftMode = b[2];
    preset->gi = b[3];
    preset->pp = b[4];
    preset->bwExt = b[5];
    preset->papr = b[6];
    preset->numSymbols = static_cast<uint16_t>(GetBE(&b[7], 2));
    return DVB_OK;
}

int32_t dvb_demod_monitorT2_DataPLPs(sony_dvb_demod_t* demod, uint8_t* plpIds, uint8_t* numPlps) {
    std::array<uint8_t, 1> count{};
    if (const int32_t r = OpenAndRead(demod, SONY_DVB_SYSTEM_DVBT2, plpIds != nullptr && numPlps != nullptr,
                                      LOCK_L1POST, REG_PLP_COUNT, &count);
        r != DVB_OK)
        return r;
    // plpIds must have room for as many ids as the chip counts, up to 255, since no size is passed
    // in. If a transfer fails midway, the ids read so far are already stored but *numPlps is not,
    // so the count is valid only with DVB_OK. A count of 0 succeeds with no ids.
    for (uint8_t k = 0; k < count[0]; k++) {
        const std::array<uint8_t, 1> index{k};
        if (WriteRegs(demod, demod->addrT, REG_PLP_INDEX, index.data(), index.size()) != DVB_OK ||
            ReadRegs(demod, demod->addrT, REG_PLP_ID, &plpIds[k], 1) != DVB_OK)
            return DVB_ERROR_I2C;
    }
    *numPlps = count[0];
    return DVB_OK;
}

int32_t dvb_demod_monitorT2_ActivePLP(sony_dvb_demod_t* demod, sony_dvb_dvbt2_plp_btype_t type,
                                      sony_dvb_dvbt2_plp_t* plp) {
    // An unknown type is refused as an argument error before it can reach the chip, because the
    // enum value is written to the select register as it is.
    const bool typeKnown = type == DVBT2_PLP_COMMON || type == DVBT2_PLP_DATA;
    if (const int32_t r = Open(demod, SONY_DVB_SYSTEM_DVBT2, plp != nullptr && typeKnown, LOCK_L1POST);
        r != DVB_OK)
        return r;
    std::array<uint8_t, PLP_BLOCK_SIZE> b{};
    // The type must be selected before the block is read, or the block would describe whichever
    // PLP was selected last.
    if (WriteReg(demod, demod->addrT, REG_PLP_SELECT, static_cast<uint8_t>(type)) != DVB_OK ||
        ReadRegs(demod, demod->addrT, REG_PLP_BLOCK, b.data(), b.size()) != DVB_OK)
        return DVB_ERROR_I2C;
    // Byte 0: the selected PLP is carried by the signal.
    if (b[0] != 1)
        return DVB_ERROR_HW_STATE;
    *plp = {};
    plp->id = b[1];
    plp->type = b[2];
    plp->payload = b[3];
    plp->ff = b[4];
    plp->firstRfIdx = b[5];
    plp->firstFrameIdx = b[6];
    plp->groupId = b[7];
    plp->constell = b[8];
    plp->plpCr = b[9];
    plp->rot = b[10];
    plp->fec = b[11];
    // A 10-bit field: the upper six bits of the two bytes are dropped. The offsets run up to 19,
    // which together with the presence byte at 0 accounts for PLP_BLOCK_SIZE.
    plp->numBlocksMax = static_cast<uint16_t>(GetBE(&b[12], 2) & 0x03FF);
    plp->frmInt = b[14];
    plp->tilLen = b[15];
    plp->tilType = b[16];
    plp->inBandFlag = b[17];
    plp->rsvd = static_cast<uint16_t>(GetBE(&b[18], 2));
    return DVB_OK;
}
