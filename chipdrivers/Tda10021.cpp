#include "chipdrivers/Tda10021.h"

#include "chipdrivers/Tda10021Glue.h"

#include <array>
#include <cstring>

namespace {

// Registers (our simulator map).
constexpr uint8_t REG_CONTROL = 0x00; // 0x01 soft reset, 0x02 acquisition start
constexpr uint8_t REG_SETUP = 0x01;   // 0x6A after a soft reset: initialised
// QAM code 0..5 at 0x02, then bit 0 spectral inversion at 0x03 and the symbol rate (sym/s, big-endian)
// at 0x04-0x06, written together from here.
constexpr uint8_t REG_QAM = 0x02;
constexpr uint8_t REG_ID = 0x07;     // chip ID
constexpr uint8_t REG_SWITCH = 0x0F; // bit 7 tuner switch
constexpr uint8_t REG_SYNC = 0x11;   // bit 1 carrier, bit 2 sync
constexpr uint8_t REG_CBER = 0x14;   // 0x14-0x16 corrected-bit errors
constexpr uint8_t REG_AGC = 0x17;    // tuner AGC
constexpr uint8_t REG_IQ = 0x39;     // IQ port
constexpr uint8_t CHIP_ID = 0x7C;
constexpr uint8_t SETUP_DONE = 0x6A;
constexpr uint8_t CONTROL_RESET = 0x01;
constexpr uint8_t CONTROL_START = 0x02;
constexpr uint8_t SWITCH_OPEN = 0x80;
constexpr uint8_t SYNC_CARRIER = 0x02;
constexpr uint8_t SYNC_LOCK = 0x04;

// Set-up values written after initialisation (plain registers of our map).
constexpr std::array<std::array<uint8_t, 2>, 5> kSetup = {{
    {0x08, 0x28},
    {0x09, 0x40},
    {0x0A, 0x80},
    {0x20, 0x30},
    {0x21, 0x5A},
}};

// PLL: 62.5 kHz steps, 36.125 MHz IF, control byte, band by received frequency.
constexpr uint32_t PLL_STEP_HZ = 62500;
constexpr uint32_t PLL_IF_HZ = 36125000;
constexpr uint8_t PLL_CONTROL = 0x86;

constexpr uint32_t FREQ_MIN_KHZ = 47000;
constexpr uint32_t FREQ_MAX_KHZ = 862000;
constexpr std::array<uint8_t, 9> kRanges = {0, 10, 15, 20, 30, 40, 60, 80, 120};

// Timers and time-outs of an acquisition, in ms.
constexpr uint32_t TIMER_CARRIER = 0;
constexpr uint32_t TIMER_TRIAL = 1;
constexpr uint32_t TIMER_ACQUISITION = 2;
constexpr uint32_t CARRIER_MS = 50;
constexpr uint32_t TRIAL_MS = 150;
constexpr uint32_t ACQUISITION_MS = 2000;

// The automatic search's order of constellations.
constexpr std::array<uint8_t, 5> kAutoQam = {TDA_QAM64, TDA_QAM256, TDA_QAM128, TDA_QAM16, TDA_QAM32};

enum class EState { Idle, Running, Locked, NotLocked };

struct STrial {
    uint8_t qam;
    uint8_t inversion;
};

struct SDriver {
    bool initialised = false;
    EState state = EState::Idle;
    TDA_CHANNEL channel{};
    uint8_t range = 0;
    uint32_t pllDivider = 0; // last divider sent to the PLL (0: none)
    std::array<STrial, 10> trials{};
    size_t trialCount = 0;
    size_t trial = 0;
};
SDriver s_drv;

int WriteOne(uint8_t reg, uint8_t value) {
    return I2C_WriteDemod(reg, 1, &value) == 1 ? 1 : 0;
}

// The PLL band byte for a received frequency.
uint8_t PllBand(uint32_t hz) {
    if (hz <= 153000000)
        return 0x01;
    if (hz <= 430000000)
        return 0x02;
    return 0x04;
}

void TuneTuner(uint32_t khz) {
    const uint64_t hz = static_cast<uint64_t>(khz) * 1000u;
    // Nearest divider for the local oscillator, IF above the received frequency.
    const auto n = static_cast<uint32_t>((hz + PLL_IF_HZ + PLL_STEP_HZ / 2) / PLL_STEP_HZ);
    const std::array<uint8_t, 4> word = {static_cast<uint8_t>((n >> 8) & 0x7F),
                                         static_cast<uint8_t>(n & 0xFF), PLL_CONTROL,
                                         PllBand(static_cast<uint32_t>(hz))};
    I2C_WriteMaskedDemod(REG_SWITCH, SWITCH_OPEN, SWITCH_OPEN);
    I2C_WriteTuner(word.data());
    I2C_WriteMaskedDemod(REG_SWITCH, SWITCH_OPEN, 0);
    s_drv.pllDivider = n & 0x7FFF;
}

// Programs one trial's constellation, inversion and symbol rate and starts the acquisition.
void StartTrial() {
    const STrial& t = s_drv.trials[s_drv.trial];
    const uint32_t sr = s_drv.channel.symbolRate;
    const std::array<uint8_t, 5> regs = {t.qam, t.inversion, static_cast<uint8_t>((sr >> 16) & 0xFF),
                                         static_cast<uint8_t>((sr >> 8) & 0xFF),
                                         static_cast<uint8_t>(sr & 0xFF)};
    I2C_WriteDemod(REG_QAM, static_cast<uint32_t>(regs.size()), regs.data());
    WriteOne(REG_CONTROL, CONTROL_START);
    TIME_InitTick(TIMER_CARRIER, CARRIER_MS);
    TIME_InitTick(TIMER_TRIAL, TRIAL_MS);
}

int End(EState state) {
    s_drv.state = state;
    return state == EState::Locked ? CAS_LOCKED : CAS_NOT_LOCKED;
}

} // namespace

int CAS_Init() {
    s_drv.state = EState::Idle;
    s_drv.initialised = false;
    uint8_t id = 0;
    if (I2C_ReadDemod(REG_ID, 1, &id) != 1 || id != CHIP_ID)
        return 1;
    if (WriteOne(REG_CONTROL, CONTROL_RESET) == 0 || WriteOne(REG_SETUP, SETUP_DONE) == 0)
        return 1;
    for (const auto& entry : kSetup)
        if (WriteOne(entry[0], entry[1]) == 0)
            return 1;
    s_drv.initialised = true;
    return CAS_OK;
}

int CAS_SetChannel(const TDA_CHANNEL* channel, uint8_t searchRange) {
    if (channel == nullptr || channel->frequency < FREQ_MIN_KHZ || channel->frequency > FREQ_MAX_KHZ ||
        channel->qam > TDA_QAM_AUTO)
        return CAS_BAD_PARAM;
    bool rangeKnown = false;
    for (const uint8_t r : kRanges)
        rangeKnown = rangeKnown || r == searchRange;
    if (!rangeKnown)
        return CAS_BAD_PARAM;
    if (!s_drv.initialised)
        return CAS_NOT_READY;
    if (s_drv.state == EState::Running)
        return CAS_BUSY;

    s_drv.channel = *channel;
    s_drv.range = searchRange;
    s_drv.trialCount = 0;
    s_drv.trial = 0;
    const bool autoQam = channel->qam == TDA_QAM_AUTO;
    const size_t qams = autoQam ? kAutoQam.size() : 1;
    for (size_t q = 0; q < qams; q++) {
        const uint8_t qam = autoQam ? kAutoQam[q] : channel->qam;
        if (channel->inversion == TDA_INV_AUTO) {
            s_drv.trials[s_drv.trialCount++] = {qam, TDA_INV_NORMAL};
            s_drv.trials[s_drv.trialCount++] = {qam, TDA_INV_INVERTED};
        } else {
            s_drv.trials[s_drv.trialCount++] = {qam,
                                                channel->inversion != 0 ? TDA_INV_INVERTED : TDA_INV_NORMAL};
        }
    }
    TuneTuner(channel->frequency);
    TIME_InitTick(TIMER_ACQUISITION, ACQUISITION_MS);
    StartTrial();
    s_drv.state = EState::Running;
    return CAS_OK;
}

int CAS_Manager(uint32_t) {
    switch (s_drv.state) {
    case EState::Idle:
    case EState::NotLocked:
        return CAS_NOT_LOCKED;
    case EState::Locked:
        return CAS_LOCKED;
    case EState::Running:
        break;
    }
    // The timers first, the chip after: a status read after a time-out shows what the chip had by then,
    // however long this step was held up between the two.
    const bool acquisitionOver = TIME_WaitTick(TIMER_ACQUISITION) != 0;
    const bool carrierLate = TIME_WaitTick(TIMER_CARRIER) != 0;
    const bool trialOver = TIME_WaitTick(TIMER_TRIAL) != 0;
    uint8_t sync = 0;
    if (I2C_ReadDemod(REG_SYNC, 1, &sync) != 1)
        sync = 0;
    if ((sync & SYNC_LOCK) != 0)
        return End(EState::Locked);
    if (acquisitionOver)
        return End(EState::NotLocked);
    if (((sync & SYNC_CARRIER) == 0 && carrierLate) || trialOver) {
        if (++s_drv.trial >= s_drv.trialCount)
            return End(EState::NotLocked);
        StartTrial();
    }
    return CAS_RUNNING;
}

int CAS_GetChannel(TDA_CHANNEL* channel, uint8_t* searchRange) {
    if (channel == nullptr || !s_drv.initialised)
        return 1;
    std::array<uint8_t, 5> regs{};
    if (I2C_ReadDemod(REG_QAM, static_cast<uint32_t>(regs.size()), regs.data()) !=
        static_cast<int>(regs.size()))
        return 1;
    channel->qam = regs[0];
    channel->inversion = (regs[1] & 1) != 0 ? TDA_INV_INVERTED : TDA_INV_NORMAL;
    channel->symbolRate =
        static_cast<uint32_t>(regs[2]) << 16 | static_cast<uint32_t>(regs[3]) << 8 | regs[4];
    // The frequency the PLL word tunes.
    const uint64_t lo = static_cast<uint64_t>(s_drv.pllDivider) * PLL_STEP_HZ;
    channel->frequency = lo > PLL_IF_HZ ? static_cast<uint32_t>((lo - PLL_IF_HZ) / 1000u) : 0;
    if (searchRange != nullptr)
        *searchRange = s_drv.range;
    return CAS_OK;
}

int CAS_GetSignal(TDA_SIGNAL* signal, int) {
    if (signal == nullptr || !s_drv.initialised)
        return 1;
    uint8_t agc = 0;
    if (I2C_ReadDemod(REG_AGC, 1, &agc) != 1)
        return 1;
    signal->agc = agc;
    return CAS_OK;
}

int AC_GetDemodStatus(uint8_t* status, uint32_t* uncorrected) {
    if (!s_drv.initialised)
        return 1;
    uint8_t sync = 0;
    if (I2C_ReadDemod(REG_SYNC, 1, &sync) != 1)
        return 1;
    if (status != nullptr)
        *status = sync & 0x0F;
    if (uncorrected != nullptr)
        *uncorrected = 0;
    return 0;
}

uint32_t AC_ReadCBER() {
    if (!s_drv.initialised)
        return 0xFFFFFFFFu;
    std::array<uint8_t, 3> v{};
    if (I2C_ReadDemod(REG_CBER, static_cast<uint32_t>(v.size()), v.data()) != static_cast<int>(v.size()))
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(v[0]) << 16 | static_cast<uint32_t>(v[1]) << 8 | v[2];
}

void AC_ResetAll() {
    WriteOne(REG_CONTROL, CONTROL_RESET);
    s_drv.initialised = false;
    s_drv.state = EState::Idle;
}

void AC_ReadIQ(int8_t* buffer, uint32_t n) {
    if (buffer == nullptr)
        return;
    memset(buffer, 0, 2u * n);
    for (uint32_t i = 0; i < n && s_drv.initialised; i++) {
        std::array<uint8_t, 2> pair{};
        if (I2C_ReadDemod(REG_IQ, 2, pair.data()) != 2)
            continue;
        // Last pair first.
        const uint32_t at = 2 * (n - 1 - i);
        buffer[at] = static_cast<int8_t>(pair[0]);
        buffer[at + 1] = static_cast<int8_t>(pair[1]);
    }
}
