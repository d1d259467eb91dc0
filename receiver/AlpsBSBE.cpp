#include "receiver/AlpsBSBE.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

const src_frontend_info CAlpsBSBE::s_info = [] {
    src_frontend_info info =
        QxReceiverInfo("QX DVB-S Receiver", SRC_TYPE_SATELLITE, 950000, 2150000, 1000, 0x3FFF, 0x400006AF);
    info.frequency_tolerance = 44000;
    info.symbol_rate_min = 1000000;
    info.symbol_rate_max = 45000000;
    info.symbol_rate_tolerance = 500;
    return info;
}();

std::array<src_iq_point, 4> CAlpsBSBE::constels = {};

namespace {

constexpr uint8_t DEMOD_SELECTOR = 1;
constexpr uint8_t TUNER_SELECTOR = 0;
constexpr uint32_t SR_DEFAULT = 2000000;
constexpr uint32_t SR_MIN = 1000000;
constexpr uint32_t SR_MAX = 45000000;
constexpr uint32_t TONE_WAIT_MS = 15;
constexpr uint32_t SETTLE_MS = 100;

constexpr auto kCodes = std::to_array<SFrontEndCode>(
    {SRC_GET_INFO, SRC_DISEQC_SEND_MASTER_CMD, WithoutRecord(SRC_DISEQC_SEND_BURST),
     WithoutRecord(SRC_SET_TONE), WithoutRecord(SRC_SET_VOLTAGE), WithoutRecord(SRC_ENABLE_HIGH_LNB_VOLTAGE),
     SRC_READ_STATUS, SRC_READ_BER, SRC_READ_SIGNAL_STRENGTH, SRC_READ_SNR,
     ZeroedUnsupported(SRC_READ_UNCORRECTED_BLOCKS), SRC_SET_FRONTEND, SRC_GET_FRONTEND, SRC_RESET, SRC_INIT,
     SRC_GET_CONSTELLATION, SRC_DUMP_REGISTERS, SRC_GET_VOLTAGE});
static_assert(CFrontEnd::Answerable(kCodes));

// The value a code carries in place of its record pointer.
uint32_t ValueOf(const uint32_t* param) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(param));
}

} // namespace

CAlpsBSBE::CAlpsBSBE(CI2cBus* bus, SatWaitMs wait)
    : CRecvDemodFrontEnd(&s_info, std::make_unique<CStv0299>(bus, DEMOD_SELECTOR, wait),
                         [&wait](CI2cBus* repeater) {
                             return std::make_unique<CTsa5059>(repeater, TUNER_SELECTOR, wait);
                         }) {}

int32_t CAlpsBSBE::SetFrontEnd(src_frontend_parameters* params) {
    std::array<uint32_t, 12>& w = params->word;
    // One symbol rate for programming, waiting, correcting and reporting: 0 means 2 Msym/s, and the
    // rate is held within what the demodulator can program.
    uint32_t sr = w[SRC_PARAM_SYMBOL_RATE] == 0 ? SR_DEFAULT : w[SRC_PARAM_SYMBOL_RATE];
    sr = std::clamp(sr, SR_MIN, SR_MAX);
    m_pDemod->EnableDerotator(0);
    m_pTuner->set_tv_freq(w[SRC_PARAM_FREQUENCY]);
    m_pTuner->WaitForLock(100);
    m_pDemod->set_FEC(static_cast<src_code_rate>(w[SRC_PARAM_CODE_RATE_HP]));
    m_pDemod->set_symbolrate(sr);
    m_pDemod->EnableDerotator(1);
    // The kHz below the synthesiser's whole MHz, in derotator steps of 88 MHz / 2^16.
    m_pDemod->set_derotfreq(static_cast<int16_t>(((w[SRC_PARAM_FREQUENCY] % 1000) * 65536) / 88000));
    // A break ends the tune at its next wait.
    if (!m_pDemod->Wait(30000000 / sr + 1))
        return SRC_OK;
    if (m_pDemod->check_timing() == 2) {
        int32_t sum = 0;
        for (int i = 0; i < 10; i++)
            sum += static_cast<int8_t>(m_pDemod->readreg(0x1A));
        const int32_t avg = sum / 10;
        if (avg != 0) {
            // The timing offset corrects the rate, in 64-bit arithmetic.
            const int64_t corrected =
                static_cast<int64_t>(sr) + ((static_cast<int64_t>(avg) * (sr >> 6) + 4096) >> 13);
            sr = static_cast<uint32_t>(std::clamp<int64_t>(corrected, SR_MIN, SR_MAX));
            m_pDemod->set_symbolrate(sr);
        }
    }
    w[SRC_PARAM_SYMBOL_RATE] = sr;
    if (m_pDemod->Wait(SETTLE_MS))
        m_pDemod->check_inversion();
    return SRC_OK;
}

int32_t CAlpsBSBE::DumpRegisters(src_register_dump* dump) {
    // Whole chunks of 4 that fit the caller's capacity, up to register 0x33.
    uint16_t a = 0;
    while (a + 4 <= dump->count && a < DUMP_REGISTERS) {
        m_pDemod->readregs(static_cast<uint8_t>(a), dump->values + a, 4);
        for (uint16_t i = 0; i < 4; i++)
            dump->addresses[a + i] = static_cast<uint16_t>(a + i);
        a = static_cast<uint16_t>(a + 4);
    }
    dump->count = a;
    return SRC_OK;
}

std::span<const SFrontEndCode> CAlpsBSBE::Codes() const {
    return kCodes;
}

int32_t CAlpsBSBE::DiseqcSendBurst(const uint32_t* burst) {
    return m_pDemod->send_diseqc_burst(static_cast<src_sec_mini_cmd>(ValueOf(burst)));
}

int32_t CAlpsBSBE::SetTone(const uint32_t* tone) {
    const int result = m_pDemod->set_tone(static_cast<src_sec_tone_mode>(ValueOf(tone)));
    m_pDemod->Wait(TONE_WAIT_MS);
    return result;
}

int32_t CAlpsBSBE::SetVoltage(const uint32_t* voltage) {
    return m_pDemod->set_voltage(static_cast<src_sec_voltage>(ValueOf(voltage)));
}

int32_t CAlpsBSBE::EnableHighLnbVoltage(const uint32_t* enable) {
    m_pDemod->set_raised_voltage(static_cast<int>(ValueOf(enable)));
    return SRC_OK;
}

int32_t CAlpsBSBE::DiseqcSendMasterCmd(const dvb_diseqc_master_cmd* message) {
    return m_pDemod->send_diseqc_msg(*message);
}

int32_t CAlpsBSBE::ReadSnr(void* snr) {
    // 0.1 dB from the signed noise indicator, a u16.
    const auto noise = static_cast<int16_t>(m_pDemod->get_snr());
    const int32_t value = 608 - (32000 * noise) / 588235;
    *static_cast<uint16_t*>(snr) = static_cast<uint16_t>(std::max(value, 0));
    return SRC_OK;
}

int32_t CAlpsBSBE::GetFrontEnd(src_frontend_parameters* params) {
    std::array<uint32_t, 12>& w = params->word;
    w[SRC_PARAM_FREQUENCY] =
        static_cast<uint32_t>(static_cast<int64_t>(m_pTuner->get_tv_freq()) + m_pDemod->get_derotfreq());
    w[SRC_PARAM_INVERSION] = m_pDemod->get_inversion() == 0 ? 1 : 0;
    w[SRC_PARAM_CODE_RATE_HP] = m_pDemod->get_fec();
    w[SRC_PARAM_SYMBOL_RATE] = m_pDemod->get_symbolrate();
    return SRC_OK;
}

int32_t CAlpsBSBE::GetConstellation(src_frontend_info* info) {
    SetConstellation(*info, constels, 0x7FFF);
    return SRC_OK;
}
