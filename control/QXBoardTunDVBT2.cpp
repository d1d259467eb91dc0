#include "control/QXBoardTunDVBT2.h"

int CQXBoardTunDVBT2::Set(unsigned nFrequency, src_bandwidth eBandwidth, unsigned char nPlpId) {
    src_frontend_parameters record{};
    record.word[SRC_PARAM_FREQUENCY] = nFrequency;
    record.word[SRC_PARAM_BANDWIDTH] = eBandwidth;
    // Bits 23-16 of word 9: the data PLP id.
    record.word[SRC_PARAM_GROUP_PLP] = static_cast<uint32_t>(nPlpId) << 16;
    return Tune(record);
}

int CQXBoardTunDVBT2::GetStatus(STunDVBT2Status& r) {
    uint32_t status = 0;
    if (StartReading(r, status) == 0)
        return 0;
    // Only sync and lock count: the carrier bit alone means the TS is not locked.
    r.inSync = TunFlag(status, SRC_STATUS_SYNC);
    r.locked = TunFlag(status, SRC_STATUS_LOCK);
    NoteLock(r.inSync != 0 && r.locked != 0);
    if (TunReadS32(m_pBoard, SRC_READ_SNR, r.snr) == 0 || TunReadU32(m_pBoard, SRC_READ_BER, r.ber) == 0)
        return 0;
    src_frontend_parameters record{};
    if (TunSource(m_pBoard, SRC_GET_FRONTEND, &record) == 0)
        return 0;
    r.eInversion = static_cast<src_spectral_inversion>(record.word[SRC_PARAM_INVERSION]);
    return 1;
}

// Unlike GetStatus, this sets no starting values, so use the record only after a result of 1.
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
    // The selector is an input that must be set before the call; whatever the caller had put there
    // is overwritten.
    info.selector = DVBT2_PLP_DATA;
    return TunSource(m_pBoard, SRC_T2_GET_PLP_INFO, &info);
}
