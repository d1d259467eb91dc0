#include "control/QXBoardTunDVBT.h"

namespace {

// Get's outputs before any read: 0, but the guard interval 1/4 and both code rates 1/2.
constexpr STunDVBTReading kStart{
    0, 0, 0, 0, 0, 0, 0, QPSK, TRANSMISSION_MODE_2K, GUARD_INTERVAL_1_4, HIERARCHY_NONE, FEC_1_2, FEC_1_2};

} // namespace

int CQXBoardTunDVBT::Set(unsigned nFrequency, src_bandwidth eBandwidth, int nBandwidthGroup) {
    src_frontend_parameters record{};
    record.word[SRC_PARAM_FREQUENCY] = nFrequency;
    // The receiver always searches the spectral inversion itself.
    record.word[SRC_PARAM_INVERSION] = INVERSION_AUTO;
    record.word[SRC_PARAM_BANDWIDTH] = eBandwidth;
    // Bits 15-0 of word 9: the bandwidth group.
    record.word[SRC_PARAM_GROUP_PLP] = static_cast<uint16_t>(nBandwidthGroup);
    return Tune(record);
}

int CQXBoardTunDVBT::Get(STunDVBTReading& r) {
    uint32_t status = 0;
    if (StartReading(r, status, kStart) == 0)
        return 0;
    r.inSync = TunFlag(status, SRC_STATUS_SYNC);
    r.carrier = TunFlag(status, SRC_STATUS_CARRIER);
    r.signal = TunFlag(status, SRC_STATUS_SIGNAL);
    // Bit 2: the OFDM (Viterbi) stage has locked.
    r.cofdm = TunFlag(status, SRC_STATUS_VITERBI);
    NoteLock(r.inSync != 0);
    uint16_t level = 0;
    if (TunReadU16(m_pBoard, SRC_READ_SIGNAL_STRENGTH, level) == 0)
        return 0;
    r.strength = level;
    if (TunReadS32(m_pBoard, SRC_READ_SNR, r.snr) == 0 || TunReadU32(m_pBoard, SRC_READ_BER, r.ber) == 0)
        return 0;
    src_frontend_parameters record{};
    if (TunSource(m_pBoard, SRC_GET_FRONTEND, &record) == 0)
        return 0;
    r.eCodeRateHp = static_cast<src_code_rate>(record.word[SRC_PARAM_CODE_RATE_HP]);
    r.eCodeRateLp = static_cast<src_code_rate>(record.word[SRC_PARAM_CODE_RATE_LP]);
    r.eModulation = static_cast<src_modulation>(record.word[SRC_PARAM_MODULATION_OFDM]);
    r.eTransmitMode = static_cast<src_transmit_mode>(record.word[SRC_PARAM_TRANSMIT_MODE]);
    r.eGuard = static_cast<src_guard_interval>(record.word[SRC_PARAM_GUARD_INTERVAL]);
    r.eHierarchy = static_cast<src_hierarchy>(record.word[SRC_PARAM_HIERARCHY]);
    return 1;
}
