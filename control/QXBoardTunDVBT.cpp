#include "control/QXBoardTunDVBT.h"

#include "control/QXBoardTunRead.h"

int CQXBoardTunDVBT::Init() {
    TunSource(m_pBoard, SRC_RESET, nullptr);
    TunSource(m_pBoard, SRC_INIT, nullptr);
    return 1;
}

int CQXBoardTunDVBT::Set(unsigned nFrequency, src_bandwidth eBandwidth, int nBandwidthGroup) {
    NoteLock(ETunLock::Unread);
    src_frontend_parameters record{};
    record.word[SRC_PARAM_FREQUENCY] = nFrequency;
    // The receiver always searches the spectral inversion itself.
    record.word[SRC_PARAM_INVERSION] = INVERSION_AUTO;
    record.word[SRC_PARAM_BANDWIDTH] = eBandwidth;
    // Bits 15-0 of word 9: the bandwidth group.
    record.word[SRC_PARAM_GROUP_PLP] = static_cast<uint16_t>(nBandwidthGroup);
    return TunSource(m_pBoard, SRC_SET_FRONTEND, &record);
}

int CQXBoardTunDVBT::Get(int& inSync, int& carrier, int& signal, int& cofdm, int& strength, int& snr,
                         unsigned& ber, src_modulation& eModulation, src_transmit_mode& eTransmitMode,
                         src_guard_interval& eGuard, src_hierarchy& eHierarchy, src_code_rate& eCodeRateHp,
                         src_code_rate& eCodeRateLp) {
    inSync = 0;
    carrier = 0;
    signal = 0;
    cofdm = 0;
    strength = 0;
    snr = 0;
    ber = 0;
    eModulation = QPSK;
    eTransmitMode = TRANSMISSION_MODE_2K;
    eGuard = GUARD_INTERVAL_1_4;
    eHierarchy = HIERARCHY_NONE;
    eCodeRateHp = FEC_1_2;
    eCodeRateLp = FEC_1_2;
    uint32_t status = 0;
    if (TunReadU32(m_pBoard, SRC_READ_STATUS, status) == 0)
        return 0;
    inSync = TunFlag(status, SRC_STATUS_SYNC);
    carrier = TunFlag(status, SRC_STATUS_CARRIER);
    signal = TunFlag(status, SRC_STATUS_SIGNAL);
    // Bit 2: the OFDM (Viterbi) stage has locked.
    cofdm = TunFlag(status, SRC_STATUS_VITERBI);
    NoteLock(inSync != 0);
    uint16_t level = 0;
    if (TunReadU16(m_pBoard, SRC_READ_SIGNAL_STRENGTH, level) == 0)
        return 0;
    strength = level;
    if (TunReadS32(m_pBoard, SRC_READ_SNR, snr) == 0)
        return 0;
    if (TunReadU32(m_pBoard, SRC_READ_BER, ber) == 0)
        return 0;
    src_frontend_parameters record{};
    if (TunSource(m_pBoard, SRC_GET_FRONTEND, &record) == 0)
        return 0;
    eCodeRateHp = static_cast<src_code_rate>(record.word[SRC_PARAM_CODE_RATE_HP]);
    eCodeRateLp = static_cast<src_code_rate>(record.word[SRC_PARAM_CODE_RATE_LP]);
    eModulation = static_cast<src_modulation>(record.word[SRC_PARAM_MODULATION_OFDM]);
    eTransmitMode = static_cast<src_transmit_mode>(record.word[SRC_PARAM_TRANSMIT_MODE]);
    eGuard = static_cast<src_guard_interval>(record.word[SRC_PARAM_GUARD_INTERVAL]);
    eHierarchy = static_cast<src_hierarchy>(record.word[SRC_PARAM_HIERARCHY]);
    return 1;
}
