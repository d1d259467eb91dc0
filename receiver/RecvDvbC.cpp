#include "receiver/RecvDvbC.h"

#include <cstring>

const src_frontend_info CRecvDvbC::s_info =
    QxReceiverInfo("QX DVB-C/T/T2 Receiver", SRC_TYPE_CABLE, 50500000, 858000000, 100000, 0x3FFF);

std::array<src_iq_point, 20> CRecvDvbC::constels = {};

namespace {

constexpr uint8_t DEMOD_C_ADDRESS = 0xDC;
constexpr uint32_t IF_WORD_DVBC = 1998;

// No strength reading: code 11 answers 0.
// The chips were set up at creation: code 19 has nothing left to do.
constexpr auto kCodes = std::to_array<SFrontEndCode>(
    {SRC_GET_INFO, SRC_READ_STATUS, SRC_READ_BER, Zeroed(SRC_READ_SIGNAL_STRENGTH), SRC_READ_SNR,
     SRC_SET_FRONTEND, SRC_GET_FRONTEND, AnsweredOk(SRC_INIT), SRC_GET_CONSTELLATION});
static_assert(CFrontEnd::Answerable(kCodes));

} // namespace

CRecvDvbC::CRecvDvbC(CI2cBus* bus, std::function<void(uint32_t)> wait, CRecvFamilyClaim claim)
    : CRecvCxd2820(bus, std::move(wait), std::move(claim),
                   {DEMOD_C_ADDRESS, &s_info, dvb_demod_monitorC_PreRSBER, dvb_demod_monitorC_SNR}) {
    Create();
}

int CRecvDvbC::Create() {
    if (CreateDriver() == 0)
        return 0;
    m_demod.iffreq_config.config_DVBC = IF_WORD_DVBC;
    return EnableTsOutput();
}

int32_t CRecvDvbC::ReadStatus(uint32_t* status) {
    uint32_t lock = 0;
    uint8_t arLock = 0;
    uint8_t tsLock = 0;
    const int32_t r1 = dvb_demod_monitor_TSLock(&m_demod, &lock);
    // The status is written even when a query fails; the failed query's bit is then clear and the
    // return value tells the caller.
    const int32_t r2 = dvb_demod_monitorC_SyncStat(&m_demod, &arLock, &tsLock);
    *status = (r1 == DVB_OK && lock == 1 ? SRC_STATUS_CARRIER : 0u) |
              (r2 == DVB_OK && tsLock != 0 ? SRC_STATUS_SYNC : 0u);
    return r1 != DVB_OK || r2 != DVB_OK ? SRC_ERR_FAILED : SRC_OK;
}

int32_t CRecvDvbC::GetFrontEnd(src_frontend_parameters* record) {
    int32_t offset = 0;
    uint8_t qam = 0xFF;
    uint32_t ksps = 0;
    uint8_t sense = 0;
    const int32_t r1 = dvb_demod_monitorC_CarrierOffset(&m_demod, &offset);
    const int32_t r2 = dvb_demod_monitorC_QAM(&m_demod, &qam);
    const int32_t r3 = dvb_demod_monitorC_SymbolRate(&m_demod, &ksps);
    const int32_t r4 = dvb_demod_monitorC_SpectrumSense(&m_demod, &sense);
    // The offset is signed and in kHz. An offset of -25 at 474,000,000 Hz wraps in unsigned
    // arithmetic to the right sum, 473,975,000.
    record->word[SRC_PARAM_FREQUENCY] = static_cast<uint32_t>(offset * 1000) + m_nFrequency;
    // Driver QAM codes 0..4 are 16QAM..256QAM.
    if (r2 == DVB_OK && qam <= 4)
        record->word[SRC_PARAM_MODULATION_QAM] = qam + 1u;
    // The driver's rate is in thousands: 6900 becomes 6,900,000. When the QAM query failed or gave
    // another code, the modulation word above keeps the caller's value.
    record->word[SRC_PARAM_SYMBOL_RATE] = ksps * 1000;
    record->word[SRC_PARAM_INVERSION] = sense != 0 ? 1 : 0;
    return r1 != DVB_OK || r2 != DVB_OK || r3 != DVB_OK || r4 != DVB_OK ? SRC_ERR_FAILED : SRC_OK;
}

int32_t CRecvDvbC::GetConstellation(src_frontend_info* record) {
    std::array<int8_t, 40> pairs{};
    const int32_t r = dvb_demod_adv_monitorC_IQ(&m_demod, &pairs);
    if (r != DVB_OK)
        return AnswerConstellation(*record, constels, 0, false);
    // The driver's points are 8-bit.
    for (size_t k = 0; k < constels.size(); k++)
        constels[k] = ScaledPoint(pairs[2 * k], pairs[2 * k + 1], 256);
    return AnswerConstellation(*record, constels, constels.size(), true);
}

std::span<const SFrontEndCode> CRecvDvbC::Codes() const {
    return kCodes;
}

int32_t CRecvDvbC::SetFrontEnd(src_frontend_parameters* params) {
    m_nFrequency = params->word[SRC_PARAM_FREQUENCY];
    sony_dvb_cxd2820_tune_params_t tune{};
    tune.centreFreqkHz = m_nFrequency / 1000;
    tune.bwMHz = 8;
    tune.system = SONY_DVB_SYSTEM_DVBC;
    dvb_cxd2820_Tune(&m_cxd, &tune);
    return SRC_OK;
}
