#include "receiver/RecvDvbT.h"

#include "common/QxByteOrder.h"
#include "receiver/RecvStoredTuning.h"

#include <cstring>

const src_frontend_info CRecvDvbT::s_info =
    QxReceiverInfo("QX DVB-C/T/T2 Receiver", SRC_TYPE_TERRESTRIAL, 50000000, 857000000, 100000, 0x3FFF);

// One buffer for the whole class: GetConstellation hands out a pointer to it, so the next
// successful call overwrites the points an earlier caller still refers to.
std::array<src_iq_point, 20> CRecvDvbT::constels = {};

const SCxdDvbTStoredTuning CRecvDvbT::sDefaultTunerDVBTParam = {SCxdDvbTStoredTuning::MAGIC, 474000000,
                                                                INVERSION_AUTO, BANDWIDTH_8_MHZ, 0};

std::array<uint8_t, 20> SCxdDvbTStoredTuning::Bytes() const {
    std::array<uint8_t, 20> bytes{};
    QxPutLE16(&bytes[0], magic);
    QxPutLE32(&bytes[4], frequency);
    bytes[8] = inversion;
    bytes[9] = bandwidth;
    bytes[10] = group;
    return bytes;
}

SCxdDvbTStoredTuning SCxdDvbTStoredTuning::FromTuning(const src_frontend_parameters& params) {
    return RecvDvbTStoredTuning<SCxdDvbTStoredTuning>(params);
}

void SCxdDvbTStoredTuning::ToTuning(src_frontend_parameters& params) const {
    RecvDvbTLoadTuning(*this, params);
}

SCxdDvbTStoredTuning SCxdDvbTStoredTuning::FromBytes(const std::array<uint8_t, 20>& bytes) {
    return {QxGetLE16(&bytes[0]), QxGetLE32(&bytes[4]), bytes[8], bytes[9], bytes[10]};
}

namespace {

constexpr uint8_t DEMOD_T_ADDRESS = 0xD8;
constexpr uint32_t IF_WORD_36MHZ = 14731214; // round(36 / 41 x 2^24)
constexpr uint8_t IQ_TAP_DVBT = 5;

// No strength reading: code 11 answers 0.
// The chips were set up at creation: code 19 has nothing left to do.
constexpr auto kCodes = std::to_array<SFrontEndCode>(
    {SRC_GET_INFO, SRC_READ_STATUS, SRC_READ_BER, Zeroed(SRC_READ_SIGNAL_STRENGTH), SRC_READ_SNR,
     SRC_SET_FRONTEND, SRC_GET_FRONTEND, AnsweredOk(SRC_INIT), SRC_GET_CONSTELLATION, SRC_STORE_CONFIG,
     SRC_LOAD_CONFIG, SRC_RESET_CONFIG});
static_assert(CFrontEnd::Answerable(kCodes));

// Driver code rate 0..4 (1/2, 2/3, 3/4, 5/6, 7/8) to src_code_rate; any other reads as 1/2.
constexpr std::array<uint32_t, 5> kCodeRates = {FEC_1_2, FEC_2_3, FEC_3_4, FEC_5_6, FEC_7_8};
uint32_t CodeRate(uint8_t rate) {
    return rate < kCodeRates.size() ? kCodeRates[rate] : FEC_1_2;
}

} // namespace

CRecvDvbT::CRecvDvbT(CI2cBus* bus, std::function<void(uint32_t)> wait, CRecvFamilyClaim claim)
    : CRecvCxdStored(bus, std::move(wait), std::move(claim),
                     {DEMOD_T_ADDRESS, &s_info, dvb_demod_monitorT_PreRSBER, dvb_demod_monitorT_SNR},
                     CONFIG_OFFSET, sDefaultTunerDVBTParam) {
    Create();
}

int CRecvDvbT::Create() {
    if (CreateDriver() == 0)
        return 0;
    m_demod.iffreq_config.config_DVBT6 = IF_WORD_36MHZ;
    m_demod.iffreq_config.config_DVBT7 = IF_WORD_36MHZ;
    m_demod.iffreq_config.config_DVBT8 = IF_WORD_36MHZ;
    if (EnableTsOutput() == 0)
        return 0;
    dvb_demod_t_adv_SetIQTap(&m_demod, IQ_TAP_DVBT);
    return 1;
}

// Combines the last requested tuning with what the demodulator measures now. The words are filled
// even when SRC_ERR_FAILED is returned, and that result depends on the carrier offset and spectrum
// sense calls alone.
int32_t CRecvDvbT::GetFrontEnd(src_frontend_parameters* record) {
    int32_t offset = 0;
    uint8_t sense = 0;
    sony_dvb_demod_tpsinfo_t tps{};
    const int32_t r1 = dvb_demod_monitorT_CarrierOffset(&m_demod, &offset);
    const int32_t r2 = dvb_demod_monitorT_SpectrumSense(&m_demod, &sense);
    dvb_demod_monitorT_TPSInfo(&m_demod, &tps);
    std::array<uint32_t, 12>& w = record->word;
    // The offset is scaled by 1000 to match the Hz of m_nFrequency. A negative offset works
    // through unsigned wraparound: -12 with 474000000 gives 473988000.
    w[SRC_PARAM_FREQUENCY] = static_cast<uint32_t>(offset * 1000) + m_nFrequency;
    w[SRC_PARAM_INVERSION] = sense != 0 ? 1 : 0;
    w[SRC_PARAM_BANDWIDTH] = m_nBandwidth;
    // Constellation values other than 0 and 1 are reported as 64-QAM. Guard and hierarchy values
    // above 3 become 0 in the lines below.
    w[SRC_PARAM_MODULATION_OFDM] = tps.constellation == 0 ? QPSK : tps.constellation == 1 ? QAM_16 : QAM_64;
    w[SRC_PARAM_GUARD_INTERVAL] = tps.guard <= 3 ? tps.guard : 0u;
    w[SRC_PARAM_HIERARCHY] = tps.hierarchy <= 3 ? tps.hierarchy : 0u;
    w[SRC_PARAM_TRANSMIT_MODE] = tps.mode == 0 ? TRANSMISSION_MODE_2K : TRANSMISSION_MODE_8K;
    w[SRC_PARAM_CODE_RATE_HP] = CodeRate(tps.rateHP);
    w[SRC_PARAM_CODE_RATE_LP] = CodeRate(tps.rateLP);
    return r1 != DVB_OK || r2 != DVB_OK ? SRC_ERR_FAILED : SRC_OK;
}

int32_t CRecvDvbT::GetConstellation(src_frontend_info* record) {
    std::array<src_iq_point, 20> points{};
    for (uint16_t k = 0; k < points.size(); k++)
        if (dvb_demod_adv_monitorT_IQ(&m_demod, k, &points[k].I, &points[k].Q) != DVB_OK)
            return AnswerConstellation(*record, constels, 0, false);
    // The driver's points are 10-bit.
    for (size_t k = 0; k < points.size(); k++)
        constels[k] = ScaledPoint(points[k].I, points[k].Q, 64);
    return AnswerConstellation(*record, constels, constels.size(), true);
}

std::span<const SFrontEndCode> CRecvDvbT::Codes() const {
    return kCodes;
}

int32_t CRecvDvbT::ReadStatus(uint32_t* status) {
    uint8_t state = 0;
    uint8_t tsLock = 0;
    const int32_t r = dvb_demod_monitorT_SyncStat(&m_demod, &state, &tsLock);
    *status = state >= 1 ? SRC_STATUS_SYNC : 0u;
    if (tsLock != 0)
        *status |= SRC_STATUS_LOCK | SRC_STATUS_VITERBI | SRC_STATUS_CARRIER | SRC_STATUS_SIGNAL;
    return Answer(r);
}

int32_t CRecvDvbT::SetFrontEnd(src_frontend_parameters* params) {
    m_nFrequency = params->word[SRC_PARAM_FREQUENCY];
    m_nBandwidth = params->word[SRC_PARAM_BANDWIDTH];
    sony_dvb_cxd2820_tune_params_t tune{};
    tune.centreFreqkHz = m_nFrequency / 1000;
    // 5 MHz is not a DVB-T bandwidth of this receiver: it tunes 8 MHz.
    tune.bwMHz = m_nBandwidth == BANDWIDTH_7_MHZ ? 7 : m_nBandwidth == BANDWIDTH_6_MHZ ? 6 : 8;
    tune.system = SONY_DVB_SYSTEM_DVBT;
    tune.tProfile = DVBT_PROFILE_HP;
    dvb_cxd2820_Tune(&m_cxd, &tune);
    return SRC_OK;
}
