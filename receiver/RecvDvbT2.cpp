/*
 * Receives DVB-T2 through the demodulator driver and packs and unpacks the 20-byte record of the
 * last tuning. The constructor runs the driver set-up; a tune then stores frequency and bandwidth
 * and hands them to the driver. Reading the status also measures the carrier offset, which the
 * parameter answer adds to the tuned frequency, so a status read belongs between a tune and that
 * answer. Constellation calls walk through the captured points with a cursor that outlives each
 * call.
 */
#include "receiver/RecvDvbT2.h"

#include "common/QxByteOrder.h"

#include <cstring>

const src_frontend_info CRecvDvbT2::s_info =
    QxReceiverInfo("QX DVB-C/T/T2 Receiver", SRC_TYPE_TERRESTRIAL, 50000000, 857000000, 100000, 0x3FFF);

// Static like the cursor below, so the points belong to the class and not to one receiver. The
// family claim the constructor demands keeps a second receiver from overwriting them.
std::array<src_iq_point, 20> CRecvDvbT2::constels = {};
uint16_t CRecvDvbT2::nLastPoint = 0;

const _TunerDVBT2ParamStruct CRecvDvbT2::sDefaultTunerDVBT2Param = {_TunerDVBT2ParamStruct::MAGIC, 474000000,
                                                                    BANDWIDTH_8_MHZ, 0};

// Bytes not set here stay 0. The default 474000000 Hz is 0x1C40AA80 and lands in bytes 4 to 7 as
// 80 AA 40 1C.
std::array<uint8_t, 20> _TunerDVBT2ParamStruct::Bytes() const {
    std::array<uint8_t, 20> bytes{};
    QxPutLE16(&bytes[0], magic);
    QxPutLE32(&bytes[4], frequency);
    bytes[8] = bandwidth;
    bytes[9] = plp;
    return bytes;
}

_TunerDVBT2ParamStruct _TunerDVBT2ParamStruct::FromTuning(const src_frontend_parameters& params) {
    _TunerDVBT2ParamStruct record{};
    record.frequency = params.word[SRC_PARAM_FREQUENCY];
    record.bandwidth = static_cast<uint8_t>(params.word[SRC_PARAM_BANDWIDTH]);
    // The cast drops bits 31-24 of the word: 0x01050003 gives PLP 5.
    record.plp = static_cast<uint8_t>(params.word[SRC_PARAM_GROUP_PLP] >> 16);
    return record;
}

void _TunerDVBT2ParamStruct::ToTuning(src_frontend_parameters& params) const {
    auto& w = params.word;
    w[SRC_PARAM_FREQUENCY] = frequency;
    w[SRC_PARAM_BANDWIDTH] = bandwidth;
    // Bits 23-16 of word 9: the data PLP id.
    w[SRC_PARAM_GROUP_PLP] = (w[SRC_PARAM_GROUP_PLP] & 0xFF00FFFFu) | (static_cast<uint32_t>(plp) << 16);
}

// Neither the magic nor the values are checked here. The list fills the fields in declaration
// order, so reordering the struct would swap them silently.
_TunerDVBT2ParamStruct _TunerDVBT2ParamStruct::FromBytes(const std::array<uint8_t, 20>& bytes) {
    return {QxGetLE16(&bytes[0]), QxGetLE32(&bytes[4]), bytes[8], bytes[9]};
}

SConstellationWindow RecvT2ConstellationWindow(uint16_t first, uint16_t last, uint16_t cursor) {
    constexpr uint32_t kPoints = 20;
    // last is exclusive. With first 100 and last 130, a cursor of 105 ends at 125 and is kept; a
    // cursor of 115 would end at 135, so the window restarts at 100. The sum is formed in 32 bits
    // and cannot wrap for a cursor near 65535.
    const uint32_t available = last >= first ? static_cast<uint32_t>(last - first) : 0;
    if (available >= kPoints) {
        const bool fromCursor = first <= cursor && cursor + kPoints <= last;
        return {fromCursor ? cursor : first, static_cast<uint16_t>(kPoints)};
    }
    return {first, static_cast<uint16_t>(available)};
}

namespace {

constexpr uint8_t DEMOD_T_ADDRESS = 0xD8;
constexpr uint32_t IF_WORD_36MHZ = 14731214; // round(36 / 41 x 2^24)
constexpr uint8_t IQ_TAP_DVBT2 = 3;

// The chips were set up at creation: code 19 has nothing left to do.
constexpr auto kCodes = std::to_array<SFrontEndCode>(
    {SRC_GET_INFO, SRC_READ_STATUS, SRC_READ_BER, SRC_READ_SNR, SRC_SET_FRONTEND, SRC_GET_FRONTEND,
     AnsweredOk(SRC_INIT), SRC_GET_CONSTELLATION, SRC_STORE_CONFIG, SRC_LOAD_CONFIG, SRC_RESET_CONFIG,
     SRC_T2_GET_L1PRE, SRC_T2_GET_L1POST, SRC_T2_GET_PRESET, SRC_T2_GET_PLP_INFO});
static_assert(CFrontEnd::Answerable(kCodes));

} // namespace

CRecvDvbT2::CRecvDvbT2(CI2cBus* bus, std::function<void(uint32_t)> wait, CRecvFamilyClaim claim)
    : CRecvCxdStored(bus, std::move(wait), std::move(claim),
                     // Code 10 answers the frame error rate after BCH.
                     {DEMOD_T_ADDRESS, &s_info, dvb_demod_monitorT2_PostBCHFER, dvb_demod_monitorT2_SNR},
                     CONFIG_OFFSET, sDefaultTunerDVBT2Param) {
    Create();
}

// Returns 1 only when each checked step succeeded; the first failure returns 0 and skips the rest.
int CRecvDvbT2::Create() {
    if (CreateDriver() == 0)
        return 0;
    sony_dvb_demod_iffreq_config_t& c = m_demod.iffreq_config;
    c.config_DVBT6 = c.config_DVBT7 = c.config_DVBT8 = IF_WORD_36MHZ;
    c.config_DVBT2_5 = c.config_DVBT2_6 = c.config_DVBT2_7 = c.config_DVBT2_8 = IF_WORD_36MHZ;
    if (EnableTsOutput() == 0 ||
        dvb_demod_SetConfig(&m_demod, DEMOD_CONFIG_TS_SYNC_EVERY_PACKET, 1) != DVB_OK ||
        dvb_cxd2820_SetT2AutoSpectrumDetection(&m_cxd, 1) != DVB_OK)
        return 0;
    dvb_demod_t2_adv_SetIQTap(&m_demod, IQ_TAP_DVBT2);
    return 1;
}

int32_t CRecvDvbT2::ReadStatus(uint32_t* status) {
    int32_t offset = 0;
    if (dvb_demod_monitor_CarrierOffset(&m_demod, &offset) != DVB_OK) {
        // Without an offset reading there is no carrier, which is an answer and not an error.
        // Clearing the old offset lets GetFrontEnd fall back to the plain tuned frequency.
        m_nOffset = 0;
        *status = 0;
        return SRC_OK;
    }
    // From kHz to Hz with the sign kept: -12 becomes -12000.
    m_nOffset = offset * 1000;
    uint8_t state = 0;
    uint8_t tsLock = 0;
    const int32_t r = dvb_demod_monitorT2_SyncStat(&m_demod, &state, &tsLock);
    // The TS lock decides between carrier alone and lock; state can only add the sync bit to a
    // lock. The status is written even when the driver call fails, and the return value then tells
    // the failure.
    if (tsLock == 0)
        *status = SRC_STATUS_CARRIER;
    else
        *status = state >= 1 ? SRC_STATUS_LOCK | SRC_STATUS_SYNC | SRC_STATUS_CARRIER
                             : SRC_STATUS_LOCK | SRC_STATUS_CARRIER;
    return r != DVB_OK ? SRC_ERR_FAILED : SRC_OK;
}

int32_t CRecvDvbT2::GetConstellation(src_frontend_info* record) {
    uint16_t first = 0;
    uint16_t last = 0;
    dvb_demod_adv_monitorT2_IQRange(&m_demod, &first, &last);
    const SConstellationWindow window = RecvT2ConstellationWindow(first, last, nLastPoint);
    // A short capture is read from its start each time, so the cursor goes back there; an empty
    // one resets it too.
    if (window.count < constels.size())
        nLastPoint = first;
    if (window.count == 0)
        return AnswerConstellation(*record, constels, 0, false);
    // Points are collected here first, so a read that fails halfway leaves the class's previous
    // points whole.
    std::array<src_iq_point, 20> points{};
    for (uint16_t k = 0; k < window.count; k++) {
        const auto index = static_cast<uint16_t>(window.start + k);
        // Moved before the read, so a point that fails is passed over by the next call while
        // twenty still fit behind it. For a capture of 100 to 140, successive calls read 100-119,
        // 120-139 and then 100-119 again.
        nLastPoint = static_cast<uint16_t>(index + 1);
        if (dvb_demod_adv_monitorT2_IQ(&m_demod, index, &points[k].I, &points[k].Q) != DVB_OK)
            return AnswerConstellation(*record, constels, 0, false);
    }
    // The driver's points are 10-bit.
    for (uint16_t k = 0; k < window.count; k++)
        constels[k] = ScaledPoint(points[k].I, points[k].Q, 64);
    return AnswerConstellation(*record, constels, window.count, true);
}

// Set selector in the record before the call. Both queries run even if the first fails, so the
// record may be partly filled when failure is returned.
int32_t CRecvDvbT2::T2GetPlpInfo(sony_dvb_dvbt2_plp_info_t* record) {
    const int32_t r1 = dvb_demod_monitorT2_DataPLPs(&m_demod, record->plpIds.data(), &record->numPlps);
    const int32_t r2 = dvb_demod_monitorT2_ActivePLP(
        &m_demod, static_cast<sony_dvb_dvbt2_plp_btype_t>(record->selector), &record->plp);
    return r2 != DVB_OK || r1 != DVB_OK ? SRC_ERR_FAILED : SRC_OK;
}

std::span<const SFrontEndCode> CRecvDvbT2::Codes() const {
    return kCodes;
}

int32_t CRecvDvbT2::SetFrontEnd(src_frontend_parameters* params) {
    m_nFrequency = params->word[SRC_PARAM_FREQUENCY];
    m_nBandwidth = params->word[SRC_PARAM_BANDWIDTH];
    sony_dvb_cxd2820_tune_params_t tune{};
    tune.centreFreqkHz = m_nFrequency / 1000;
    // Any code other than those for 5, 6 and 7 MHz tunes 8 MHz.
    tune.bwMHz = m_nBandwidth == BANDWIDTH_6_MHZ   ? 6
                 : m_nBandwidth == BANDWIDTH_5_MHZ ? 5
                 : m_nBandwidth == BANDWIDTH_7_MHZ ? 7
                                                   : 8;
    tune.system = SONY_DVB_SYSTEM_DVBT2;
    // Bits 23-16 of word 9: the data PLP id.
    tune.t2DataPlpId = static_cast<uint8_t>(params->word[SRC_PARAM_GROUP_PLP] >> 16);
    tune.t2TuneResult = 0;
    // The answer does not carry the tune's result; whether the signal locked is learned from
    // ReadStatus.
    dvb_cxd2820_Tune(&m_cxd, &tune);
    return SRC_OK;
}

int32_t CRecvDvbT2::GetFrontEnd(src_frontend_parameters* params) {
    uint8_t sense = 0;
    dvb_demod_monitorT2_SpectrumSense(&m_demod, &sense);
    // The unsigned addition wraps, so a negative offset subtracts: 474000000 with -12000 gives
    // 473988000.
    params->word[SRC_PARAM_FREQUENCY] = static_cast<uint32_t>(m_nOffset) + m_nFrequency;
    params->word[SRC_PARAM_INVERSION] = sense == 1 ? 1 : 0;
    return SRC_OK;
}

int32_t CRecvDvbT2::T2GetL1Pre(sony_dvb_dvbt2_l1pre_t* l1pre) {
    return Answer(dvb_demod_monitorT2_L1Pre(&m_demod, l1pre));
}

int32_t CRecvDvbT2::T2GetL1Post(sony_dvb_dvbt2_l1post_t* l1post) {
    return Answer(dvb_demod_monitorT2_L1Post(&m_demod, l1post));
}

int32_t CRecvDvbT2::T2GetPreset(sony_dvb_demod_t2_preset_t* preset) {
    return Answer(dvb_demod_monitorT2_Preset(&m_demod, preset));
}
