#include "receiver/AlpsTDHD1.h"

#include "receiver/PLL_TDHD1.h"
#include "receiver/RecvRegisterDump.h"
#include "receiver/RecvStoredTuning.h"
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

// DumpRegisters walks this table in step with the register address and computes each gap as an
// unsigned difference, so the ranges must stay ascending and must not overlap.
const std::array<std::array<uint8_t, 2>, 20> CAlpsTDHD1::s_aRsvReg = {{
    {11, 15},   {29, 29},   {36, 37},   {41, 48},   {50, 64},   {69, 69},   {71, 72},
    {84, 84},   {89, 92},   {94, 127},  {134, 135}, {139, 141}, {147, 148}, {151, 151},
    {166, 166}, {172, 175}, {179, 179}, {184, 202}, {208, 211}, {214, 255},
}};

namespace {

constexpr uint8_t kDemodSelector = 3;
constexpr uint8_t kTunerSelector = 0;
// The last register a dump may read; the final reserved range starts right after it, at 214.
constexpr uint8_t kLastRegister = 213;

// The tuner's bands: VHF III and UHF.
bool InTunerBands(uint32_t f) {
    // The edges belong to the bands: 230 MHz and 470 MHz themselves are accepted.
    return f >= 174000000 && f <= 862000000 && !(f > 230000000 && f < 470000000);
}

constexpr auto kCodes = std::to_array<SFrontEndCode>(
    {SRC_GET_INFO, SRC_READ_STATUS, SRC_READ_BER, SRC_READ_SIGNAL_STRENGTH, SRC_READ_SNR,
     ZeroedUnsupported(SRC_READ_UNCORRECTED_BLOCKS), SRC_SET_FRONTEND, SRC_GET_FRONTEND, SRC_RESET, SRC_INIT,
     SRC_GET_CONSTELLATION, SRC_STORE_CONFIG, SRC_LOAD_CONFIG, SRC_RESET_CONFIG, SRC_DUMP_REGISTERS,
     SRC_WRITE_REGISTER, SRC_READ_REGISTER});
static_assert(CFrontEnd::Answerable(kCodes));

} // namespace

CAlpsTDHD1::CAlpsTDHD1(CI2cBus* bus, std::function<void(uint32_t ms)> wait)
    : CRecvDemodFrontEnd(
          &s_info, std::make_unique<CStv0360>(bus, kDemodSelector, std::move(wait)),
          [](CI2cBus* repeater) { return std::make_unique<CPLL_TDHD1>(repeater, kTunerSelector); }) {}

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

int32_t CAlpsTDHD1::GetFrontEnd(src_frontend_parameters* params) {
    auto& w = params->word;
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
    return SRC_OK;
}

int32_t CAlpsTDHD1::GetConstellation(src_frontend_info* info) {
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
    SetConstellation(*info, constels, fullScale);
    return SRC_OK;
}

int32_t CAlpsTDHD1::DumpRegisters(src_register_dump* dump) {
    return RecvDumpRegisters(*dump, kLastRegister, s_aRsvReg,
                             [this](uint32_t a, uint32_t count, uint8_t* values) {
                                 m_pDemod->readregs(static_cast<uint8_t>(a), values, count);
                             });
}

std::span<const SFrontEndCode> CAlpsTDHD1::Codes() const {
    return kCodes;
}

int32_t CAlpsTDHD1::ResetConfig() {
    return RecvResetStoredTuning(*m_pDemod, CStv0360::sDefaultTunerDVBTParam);
}

int32_t CAlpsTDHD1::ReadSnr(void* snr) {
    *static_cast<uint32_t*>(snr) = m_pDemod->get_snr();
    return SRC_OK;
}

int32_t CAlpsTDHD1::SetFrontEnd(src_frontend_parameters* params) {
    Tune(*params);
    return SRC_OK;
}

int32_t CAlpsTDHD1::StoreConfig(const src_frontend_parameters* params) {
    m_pDemod->SetConfig(RecvDvbTStoredTuning<_TunerDVBTParamStruct>(*params));
    return SRC_OK;
}

int32_t CAlpsTDHD1::LoadConfig(src_frontend_parameters* params) {
    _TunerDVBTParamStruct record{};
    m_pDemod->GetConfig(&record, 0);
    RecvDvbTLoadTuning(record, *params);
    return SRC_OK;
}

int32_t CAlpsTDHD1::WriteRegister(src_register_access* access) {
    const auto* record = reinterpret_cast<const uint8_t*>(access);
    if (m_pDemod->writereg(record[1], record[0]) == 0)
        printf("Warning: writereg() failed\n");
    return SRC_OK;
}

int32_t CAlpsTDHD1::ReadRegister(src_register_access* access) {
    auto* record = reinterpret_cast<uint8_t*>(access);
    if (m_pDemod->readreg(record[1], record[0]) == 0)
        printf("Warning: readreg() failed\n");
    return SRC_OK;
}
