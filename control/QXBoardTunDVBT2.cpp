#include "control/QXBoardTunDVBT2.h"

#include "control/QXBoardTunRead.h"

int CQXBoardTunDVBT2::Init() {
    TunSource(m_pBoard, SRC_RESET, nullptr);
    TunSource(m_pBoard, SRC_INIT, nullptr);
    return 1;
}

int CQXBoardTunDVBT2::Set(unsigned nFrequency, src_bandwidth eBandwidth, unsigned char nPlpId) {
    NoteLock(ETunLock::Unread);
    src_frontend_parameters record{};
    record.word[SRC_PARAM_FREQUENCY] = nFrequency;
    record.word[SRC_PARAM_BANDWIDTH] = eBandwidth;
    // Bits 23-16 of word 9: the data PLP id.
    record.word[SRC_PARAM_GROUP_PLP] = static_cast<uint32_t>(nPlpId) << 16;
    return TunSource(m_pBoard, SRC_SET_FRONTEND, &record);
}

int CQXBoardTunDVBT2::GetStatus(int& inSync, int& locked, src_spectral_inversion& eInversion, int& snr,
                                unsigned& ber) {
    inSync = 0;
    locked = 0;
    eInversion = INVERSION_OFF;
    snr = 0;
    ber = 0;
    uint32_t status = 0;
    if (TunReadU32(m_pBoard, SRC_READ_STATUS, status) == 0)
        return 0;
    // Only sync and lock count: the carrier bit alone means the TS is not locked.
    inSync = TunFlag(status, SRC_STATUS_SYNC);
    locked = TunFlag(status, SRC_STATUS_LOCK);
    NoteLock(inSync != 0 && locked != 0);
    if (TunReadS32(m_pBoard, SRC_READ_SNR, snr) == 0)
        return 0;
    if (TunReadU32(m_pBoard, SRC_READ_BER, ber) == 0)
        return 0;
    src_frontend_parameters record{};
    if (TunSource(m_pBoard, SRC_GET_FRONTEND, &record) == 0)
        return 0;
    eInversion = static_cast<src_spectral_inversion>(record.word[SRC_PARAM_INVERSION]);
    return 1;
}

int CQXBoardTunDVBT2::GetL1PreStatus(sony_dvb_dvbt2_l1pre_t& l1pre) {
    return TunSource(m_pBoard, SRC_T2_GET_L1PRE, &l1pre);
}

int CQXBoardTunDVBT2::GetL1PostStatus(sony_dvb_dvbt2_l1post_t& l1post) {
    return TunSource(m_pBoard, SRC_T2_GET_L1POST, &l1post);
}

int CQXBoardTunDVBT2::GetTuneInfo(sony_dvb_demod_t2_preset_t& preset) {
    return TunSource(m_pBoard, SRC_T2_GET_PRESET, &preset);
}

int CQXBoardTunDVBT2::GetPLPInfo(sony_dvb_dvbt2_plp_info_t& info) {
    info.selector = DVBT2_PLP_DATA;
    return TunSource(m_pBoard, SRC_T2_GET_PLP_INFO, &info);
}
