#include "receiver/Nxt200xReceiver.h"

#include "bus/QXi2c.h"
#include "chipdrivers/Nxt200x.h"
#include "receiver/RecvRegisterDump.h"
#include "receiver/RecvWait.h"
#include "system/SysFunc.h"

namespace {

// The tuner: 44 MHz IF in 62.5 kHz steps; control byte 0x85.
constexpr uint64_t kTunerStepHz = 62500;
constexpr uint64_t kTunerIfHz = 44000000;
constexpr uint8_t kTunerControl = 0x85;
constexpr uint64_t kMaxDivider = 0x7FFF;
constexpr uint16_t kTunerLockMs = 3000;
constexpr uint32_t kTunerPollMs = 10;
// Status byte bit 6: the tuner's PLL holds lock.
constexpr uint8_t kTunerLocked = 0x40;

// Demodulator registers of code 9: bit 1 of each.
constexpr uint32_t kRegInSync = 0xDB;
constexpr uint32_t kRegTsLock = 0xEB;
constexpr uint32_t kLastRegister = 0x1FF;

// Our AGC table: a falling gain curve, steep at first and flat toward the end.
constexpr std::array<uint8_t, 256> MakeAgcTable() {
    std::array<uint8_t, 256> table{};
    for (uint32_t i = 0; i < table.size(); i++) {
        const uint32_t rest = 255 - i;
        // Entry 0 is 255, entry 128 is 127 * 127 / 255 = 63 and entry 255 is 0.
        table[i] = static_cast<uint8_t>(rest * rest / 255);
    }
    return table;
}

// No info record, no strength reading and nothing to reset: codes 1, 11 and 18 answer SRC_OK, with a
// record or without.
constexpr auto kCodes = std::to_array<SFrontEndCode>(
    {AnsweredOk(SRC_GET_INFO), SRC_READ_STATUS, SRC_READ_BER, AnsweredOk(SRC_READ_SIGNAL_STRENGTH),
     SRC_READ_SNR, SRC_SET_FRONTEND, SRC_GET_FRONTEND, AnsweredOk(SRC_RESET), SRC_INIT, SRC_GET_CONSTELLATION,
     SRC_READ_CORRECTED_BLOCKS, SRC_DUMP_REGISTERS});
static_assert(CFrontEnd::Answerable(kCodes));

} // namespace

const std::array<src_iq_point, 4> CNxt200xReceiver::constels{};

// DumpRegisters depends on the ascending order without overlap: it subtracts its position from the
// next range's start in unsigned arithmetic. The last range ends at kLastRegister, which ends the
// walk.
const std::array<std::pair<uint16_t, uint16_t>, 20> CNxt200xReceiver::s_aRsvRegDev0 = {{
    {0x05, 0x07}, {0x0B, 0x0F}, {0x18, 0x1A},   {0x1C, 0x1D},   {0x1F, 0x1F},   {0x23, 0x24},   {0x27, 0x28},
    {0x2D, 0x2F}, {0x3F, 0x40}, {0x5E, 0x61},   {0x77, 0x9A},   {0xA2, 0xA5},   {0xAA, 0xD0},   {0xDA, 0xDA},
    {0xEC, 0xEC}, {0xF2, 0xFF}, {0x100, 0x12F}, {0x13A, 0x17F}, {0x185, 0x187}, {0x18B, 0x1FF},
}};

const std::array<uint8_t, 256> CNxt200xReceiver::fatAgcData = MakeAgcTable();

CNxt200xReceiver::CNxt200xReceiver(CI2cBus* bus, std::function<void(uint32_t ms)> wait)
    : m_pBus(bus), m_Wait(std::move(wait)) {}

CNxt200xReceiver::~CNxt200xReceiver() {
    // The chip is stopped while the driver is still set up for this bus; the driver's own state
    // goes last.
    NxtStop(m_pBus, 0x80);
    NxtExitDriver(m_pBus);
}

bool CNxt200xReceiver::Wait(uint32_t ms) {
    return RecvWaitUnlessBreak(m_Wait, ms);
}

int32_t CNxt200xReceiver::InitChips() {
    NxtInit200XDriver(m_pBus, 2);
    NxtSetFatAgcData(m_pBus, fatAgcData);
    NxtSetMpegMode(m_pBus, 1, 1, 1, 1);
    const int32_t result = NxtSetMpegPolarity(m_pBus, 0, 0, 0, 0);
    m_eModulation = QAM_64;
    m_nTunedFrequency = 0;
    return result;
}

// Takes the frequency after rounding to the tuner's step. The bands change at 162, 426 and 782
// MHz, and the limit itself belongs to the upper band: 162,000,000 gives 0x02.
uint8_t CNxt200xReceiver::BandOf(uint64_t tunedHz) {
    if (tunedHz <= 161999999)
        return 0x01;
    if (tunedHz <= 425999999)
        return 0x02;
    if (tunedHz < 782000000)
        return 0x08;
    return 0x88;
}

int CNxt200xReceiver::SetTunerFreq(uint32_t frequency) {
    // The divider for the 44 MHz IF, rounded to the nearest step; in 64 bits so that no frequency wraps.
    const uint64_t n = (uint64_t{frequency} + kTunerIfHz + kTunerStepHz / 2) / kTunerStepHz;
    // A divider the tuner's 15 bits cannot hold is not sent at all.
    if (n > kMaxDivider)
        return 0;
    // What the rounded divider really tunes to. For 473 MHz, n is 517,000,000 / 62,500 = 8272
    // (0x2050), and the word is 20 50 85 08. Frequency 0 gives n = 704, so the subtraction cannot
    // go below zero; the largest n gives 2,003,937,500 Hz, which fits 32 bits.
    const uint64_t tuned = n * kTunerStepHz - kTunerIfHz;
    std::array<uint8_t, 4> word{static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n & 0xFF), kTunerControl,
                                BandOf(tuned)};
    if (NxtIicXfer(m_pBus, 1, NXT_IIC_START_STOP, 4, kTunerAddress, word.data()) != NXT_OK)
        return 0;
    // The frequency is remembered only after lock, so a failed attempt leaves the previous value
    // although the tuner has already been given the new word.
    if (IsTunerLocked(kTunerLockMs) != 1)
        return 0;
    m_nTunedFrequency = static_cast<uint32_t>(tuned);
    return 1;
}

int CNxt200xReceiver::IsTunerLocked(uint16_t ms) {
    for (uint32_t round = 0; round < ms / kTunerPollMs; round++) {
        uint8_t status = 0;
        if (NxtIicXfer(m_pBus, 0, NXT_IIC_START_STOP, 1, kTunerAddress, &status) != NXT_OK)
            return 0;
        if ((status & kTunerLocked) != 0)
            return 1;
        if (!Wait(kTunerPollMs))
            return 0;
    }
    return 0;
}

void CNxt200xReceiver::Tune(const src_frontend_parameters& params) {
    NxtStop(m_pBus, 0x80);
    m_nRequestedFrequency = params.word[SRC_PARAM_FREQUENCY];
    m_eModulation = params.word[SRC_PARAM_MODULATION_QAM];
    SetTunerFreq(m_nRequestedFrequency);
    // A break during the tuner's lock wait ends the tune there.
    if (SysBreakRequested())
        return;
    // QAM256 Annex B; 6 and 7 are the two VSB modulations; anything else QAM64 Annex B.
    uint32_t mode = NXT_MODE_QAM64;
    if (m_eModulation == QAM_256)
        mode = NXT_MODE_QAM256;
    else if (m_eModulation == 6 || m_eModulation == 7)
        mode = NXT_MODE_VSB;
    uint32_t status = 0;
    NxtStart(m_pBus, mode, &status);
}

// Builds the status from three independent queries. A query that fails leaves its bit clear, so a
// bus failure looks the same as no lock.
uint32_t CNxt200xReceiver::Status() {
    uint32_t status = 0;
    uint32_t locked = 0;
    if (NxtGetFatLockStatus(m_pBus, &locked) == NXT_OK && locked != 0)
        status |= 0x01;
    uint8_t value = 0;
    // 0xDB bit 1: in sync; 0xEB bit 1: transport-stream lock.
    if (NxtGetRegister(m_pBus, kRegInSync, 1, &value) == NXT_OK && (value & 0x02) != 0)
        status |= 0x02;
    value = 0;
    if (NxtGetRegister(m_pBus, kRegTsLock, 1, &value) == NXT_OK && (value & 0x02) != 0)
        status |= 0x04;
    return status;
}

// Takes the indicator through integer arithmetic: 15,872 gives 192 (6 dB), and 32,767 gives 48,960
// / 255 + 768 = 960 (30 dB). Neighbouring pieces give the same value where they join, so the curve
// has no jump.
uint16_t CNxt200xReceiver::SnrOfSqi(int32_t x) {
    // Four straight pieces joining at 12 dB (31,744), 18 dB (32,448) and 24 dB (32,512); 1/32 dB.
    int32_t value = 0;
    if (x <= 31744)
        value = 384 * x / 31744;
    else if (x <= 32448)
        value = (192 * x - 6094848) / 704 + 384;
    else if (x <= 32512)
        value = 3 * x - 96768;
    else
        value = (192 * x - 6242304) / 255 + 768;
    return static_cast<uint16_t>(value);
}

// 6 and 7 are the numbers Tune accepts as VSB, so a reported VSB modulation can be handed back for
// tuning.
uint32_t CNxt200xReceiver::ModulationOfFormat(uint32_t format) {
    switch (format) {
    case NXT_FORMAT_QAM256:
        return QAM_256;
    case NXT_FORMAT_QAM64:
        return QAM_64;
    case NXT_FORMAT_VSB16:
        return 7;
    case NXT_FORMAT_VSB8:
        return 6; // VSB-8 in the reports
    default:
        return 8;
    }
}

int32_t CNxt200xReceiver::DumpRegisters(src_register_dump* dump) {
    return RecvDumpRegisters(
        *dump, kLastRegister, s_aRsvRegDev0,
        [this](uint32_t a, uint32_t count, uint8_t* values) { NxtGetRegister(m_pBus, a, count, values); });
}

std::span<const SFrontEndCode> CNxt200xReceiver::Codes() const {
    return kCodes;
}

int32_t CNxt200xReceiver::ReadBer(uint32_t* ber) {
    uint8_t count = 0;
    NxtGetRSErrCount(m_pBus, &count);
    *ber = count;
    return SRC_OK;
}

int32_t CNxt200xReceiver::ReadSnr(void* snr) {
    int32_t sqi = 0;
    NxtGetFatSQI(m_pBus, &sqi);
    *static_cast<uint16_t*>(snr) = SnrOfSqi(sqi);
    return SRC_OK;
}

int32_t CNxt200xReceiver::GetFrontEnd(src_frontend_parameters* params) {
    auto& w = params->word;
    w[SRC_PARAM_MODULATION_QAM] = 8;
    uint32_t format = 0;
    if (NxtGetFatModFormat(m_pBus, &format) == NXT_OK)
        w[SRC_PARAM_MODULATION_QAM] = ModulationOfFormat(format);
    return SRC_OK;
}

int32_t CNxt200xReceiver::GetConstellation(src_frontend_info* info) {
    SetConstellation(*info, constels, 0x7FFF);
    return SRC_OK;
}

int32_t CNxt200xReceiver::ReadCorrectedBlocks(uint32_t* count) {
    uint32_t corrected = 0;
    NxtGetRSCorrCount(m_pBus, &corrected);
    *count = corrected;
    return SRC_OK;
}
