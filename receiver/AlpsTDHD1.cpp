#include "receiver/AlpsTDHD1.h"

#include "receiver/PLL_TDHD1.h"
#include "receiver/Stv0360.h"

#include <cstdio>

const src_frontend_info CAlpsTDHD1::s_info = QxReceiverInfo("QX DVB-T Receiver", SRC_TYPE_TERRESTRIAL,
                                                            174000000, 862000000, 166666, 0x3FFF, 0x401B2EAF);

const std::array<std::array<uint16_t, 2>, 6> CAlpsTDHD1::Points = {{
    {39, 72},
    {51, 72},
    {56, 72},
    {60, 72},
    {64, 72},
    {68, 72},
}};

const std::array<std::array<uint8_t, 2>, 20> CAlpsTDHD1::s_aRsvReg = {{
    {11, 15},   {29, 29},   {36, 37},   {41, 48},   {50, 64},   {69, 69},   {71, 72},
    {84, 84},   {89, 92},   {94, 127},  {134, 135}, {139, 141}, {147, 148}, {151, 151},
    {166, 166}, {172, 175}, {179, 179}, {184, 202}, {208, 211}, {214, 255},
}};

namespace {

constexpr uint8_t kDemodSelector = 3;
constexpr uint8_t kTunerSelector = 0;
constexpr uint8_t kLastRegister = 213;

// The tuner's bands: VHF III and UHF.
bool InTunerBands(uint32_t f) {
    return f >= 174000000 && f <= 862000000 && !(f > 230000000 && f < 470000000);
}

} // namespace

CAlpsTDHD1::CAlpsTDHD1(CI2cBus* bus, std::function<void(uint32_t ms)> wait) {
    m_pDemod = std::make_unique<CStv0360>(bus, kDemodSelector, std::move(wait));
    m_pTuner = std::make_unique<CPLL_TDHD1>(m_pDemod->Repeater(), kTunerSelector);
    m_pDemod->init();
    m_pDemod->reset();
}

CAlpsTDHD1::~CAlpsTDHD1() {
    // The tuner first: it talks through the demodulator's repeater.
    m_pTuner.reset();
    m_pDemod.reset();
}

void CAlpsTDHD1::Tune(const src_frontend_parameters& params) {
    const uint32_t frequency = params.word[SRC_PARAM_FREQUENCY];
    const uint32_t bandwidth = params.word[SRC_PARAM_BANDWIDTH];
    const auto group = static_cast<short>(params.word[SRC_PARAM_GROUP_PLP] & 0xFFFF);
    CStv0360& demod = *m_pDemod;
    uint8_t v = 0;

    bool acquired = false;
    for (int rounds = 2; rounds > 0 && !acquired; rounds--) {
        if (bandwidth > 6 || !InTunerBands(frequency)) {
            // Nothing to program: only the final lock check.
            acquired = true;
            break;
        }
        m_pTuner->SetBandwidthGroup67(group);
        m_pTuner->set_bandwidth(static_cast<src_bandwidth>(bandwidth));
        m_pTuner->set_tv_freq(frequency);
        demod.enable_core(0);
        demod.set_bandwidth(bandwidth, group);
        // The derotator follows the IF the tuner uses (36.125 MHz for 6 MHz and any group).
        demod.set_incderot(bandwidth == BANDWIDTH_6_MHZ || group != 0 ? CPLL_TDHD1::kIfGroupHz
                                                                      : CPLL_TDHD1::kIfHz);
        demod.enable_core(1);
        // A break ends the tune at its next wait.
        if (!demod.Wait(70))
            return;
        // Signal found?
        if (demod.readreg(0x09, v) == 0 || (v & 0x20) == 0) {
            acquired = true;
            break;
        }
        if (!demod.Wait(120))
            return;
        // Carrier found?
        if (demod.readreg(0x09, v) == 0 || (v & 0x40) == 0) {
            acquired = true;
            break;
        }
        if (!demod.Wait(120))
            return;
        // 0xB7 above 0x13: the acquisition is on track; otherwise try once more.
        if (demod.readreg(0xB7, v) != 0 && v > 0x13)
            acquired = true;
    }
    if (!acquired)
        return;

    if (!demod.Wait(260))
        return;
    // Viterbi lock?
    if (demod.readreg(0x09, v) == 0 || (v & 0x80) == 0 || !demod.Wait(70))
        return;
    if (demod.get_guard_interval() == GUARD_INTERVAL_1_4 && demod.EchoProcessing(0) == 0)
        return;
    if (demod.readreg(0x09, v) != 0 && (v & 0x10) != 0)
        demod.readreg(0x09, v);
}

void CAlpsTDHD1::GetFrontend(src_frontend_parameters& params) {
    auto& w = params.word;
    w[SRC_PARAM_FREQUENCY] = m_pTuner->get_tv_freq();
    w[SRC_PARAM_BANDWIDTH] = m_pDemod->get_bandwidth();
    w[SRC_PARAM_MODULATION_OFDM] = m_pDemod->get_modulation_type();
    w[SRC_PARAM_GUARD_INTERVAL] = m_pDemod->get_guard_interval();
    w[SRC_PARAM_HIERARCHY] = m_pDemod->get_hierarchy();
    w[SRC_PARAM_TRANSMIT_MODE] = m_pDemod->get_transmission_mode();
    uint32_t hp = 0;
    uint32_t lp = 0;
    m_pDemod->get_code_rate(hp, lp);
    w[SRC_PARAM_CODE_RATE_HP] = hp;
    w[SRC_PARAM_CODE_RATE_LP] = lp;
}

void CAlpsTDHD1::GetConstellation(src_frontend_info& info) {
    std::array<uint8_t, 2 * 40> pairs{};
    m_pDemod->get_IQconstel(pairs.data(), 40);
    for (size_t i = 0; i < constels.size(); i++) {
        // Signed bytes scaled to 16 bits.
        constels[i].I = static_cast<int16_t>(static_cast<int8_t>(pairs[2 * i]) * 256);
        constels[i].Q = static_cast<int16_t>(static_cast<int8_t>(pairs[2 * i + 1]) * 256);
    }
    const uint32_t modulation = m_pDemod->get_modulation_type();
    const auto& point = Points[modulation < Points.size() ? modulation : 0];
    const auto fullScale = static_cast<int16_t>(0x3FFF * point[0] / point[1]);
    info.constellation_count = static_cast<uint16_t>(constels.size());
    info.constellation_points = constels.data();
    info.i_full_scale = fullScale;
    info.q_full_scale = fullScale;
}

void CAlpsTDHD1::DumpRegisters(src_register_dump& dump) {
    const uint32_t capacity = dump.count;
    uint32_t a = 0;
    uint32_t n = 0;
    size_t range = 0;
    auto take = [&](uint32_t count) {
        m_pDemod->readregs(static_cast<uint8_t>(a), dump.values + n, count);
        for (uint32_t i = 0; i < count; i++)
            dump.addresses[n + i] = static_cast<uint16_t>(a + i);
        n += count;
    };
    while (a <= kLastRegister && range < s_aRsvReg.size()) {
        const uint32_t first = s_aRsvReg[range][0];
        if (a + 4 < first) {
            if (n + 4 >= capacity)
                break;
            take(4);
            a += 4;
        } else {
            const uint32_t m = first - a;
            if (n + m >= capacity)
                break;
            if (m > 0)
                take(m);
            a = s_aRsvReg[range][1] + 1u;
            range++;
        }
    }
    dump.count = static_cast<uint16_t>(n);
}

int32_t CAlpsTDHD1::IoCtl(uint32_t code, void* param) {
    switch (code) {
    case SRC_RESET:
        m_pDemod->reset();
        return SRC_OK;
    case SRC_INIT:
        return m_pDemod->init();
    case SRC_RESET_CONFIG: {
        _TunerDVBTParamStruct record{};
        m_pDemod->GetConfig(&record, 1);
        // Only the defaults are ever written back, whatever the read left.
        record = CStv0360::sDefaultTunerDVBTParam;
        m_pDemod->SetConfig(record);
        return SRC_OK;
    }
    case SRC_GET_INFO:
    case SRC_READ_STATUS:
    case SRC_READ_BER:
    case SRC_READ_SIGNAL_STRENGTH:
    case SRC_READ_SNR:
    case SRC_READ_UNCORRECTED_BLOCKS:
    case SRC_SET_FRONTEND:
    case SRC_GET_FRONTEND:
    case SRC_GET_CONSTELLATION:
    case SRC_STORE_CONFIG:
    case SRC_LOAD_CONFIG:
    case SRC_DUMP_REGISTERS:
    case SRC_WRITE_REGISTER:
    case SRC_READ_REGISTER:
        break;
    default:
        return SRC_ERR_NOT_SUPPORTED;
    }
    // The remaining codes read or answer the caller's record.
    if (param == nullptr)
        return SRC_ERR_INVALID;

    switch (code) {
    case SRC_GET_INFO:
        *static_cast<src_frontend_info*>(param) = s_info;
        break;
    case SRC_READ_STATUS:
        *static_cast<uint32_t*>(param) = m_pDemod->get_status();
        break;
    case SRC_READ_BER:
        *static_cast<uint32_t*>(param) = m_pDemod->get_ber();
        break;
    case SRC_READ_SIGNAL_STRENGTH:
        *static_cast<uint16_t*>(param) = m_pDemod->get_sigstrength();
        break;
    case SRC_READ_SNR:
        *static_cast<uint32_t*>(param) = m_pDemod->get_snr();
        break;
    case SRC_READ_UNCORRECTED_BLOCKS:
        *static_cast<uint32_t*>(param) = 0;
        return SRC_ERR_NOT_SUPPORTED;
    case SRC_SET_FRONTEND:
        Tune(*static_cast<const src_frontend_parameters*>(param));
        break;
    case SRC_GET_FRONTEND:
        GetFrontend(*static_cast<src_frontend_parameters*>(param));
        break;
    case SRC_GET_CONSTELLATION:
        GetConstellation(*static_cast<src_frontend_info*>(param));
        break;
    case SRC_STORE_CONFIG: {
        const auto& w = static_cast<const src_frontend_parameters*>(param)->word;
        _TunerDVBTParamStruct record{};
        record.frequency = w[SRC_PARAM_FREQUENCY];
        record.inversion = static_cast<uint8_t>(w[SRC_PARAM_INVERSION]);
        record.bandwidth = static_cast<uint8_t>(w[SRC_PARAM_BANDWIDTH]);
        record.group = static_cast<uint8_t>(w[SRC_PARAM_GROUP_PLP] & 0xFF);
        m_pDemod->SetConfig(record);
        break;
    }
    case SRC_LOAD_CONFIG: {
        _TunerDVBTParamStruct record{};
        m_pDemod->GetConfig(&record, 0);
        auto& w = static_cast<src_frontend_parameters*>(param)->word;
        w[SRC_PARAM_FREQUENCY] = record.frequency;
        w[SRC_PARAM_INVERSION] = record.inversion;
        w[SRC_PARAM_BANDWIDTH] = record.bandwidth;
        w[SRC_PARAM_GROUP_PLP] = (w[SRC_PARAM_GROUP_PLP] & 0xFFFF0000u) | record.group;
        break;
    }
    case SRC_DUMP_REGISTERS:
        DumpRegisters(*static_cast<src_register_dump*>(param));
        break;
    case SRC_WRITE_REGISTER: {
        // Record: u8 value, u8 register.
        const auto* record = static_cast<const uint8_t*>(param);
        if (m_pDemod->writereg(record[1], record[0]) == 0)
            printf("Warning: writereg() failed\n");
        break;
    }
    case SRC_READ_REGISTER: {
        auto* record = static_cast<uint8_t*>(param);
        if (m_pDemod->readreg(record[1], record[0]) == 0)
            printf("Warning: readreg() failed\n");
        break;
    }
    default:
        break;
    }
    return SRC_OK;
}
