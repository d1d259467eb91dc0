#include "control/QXBoardTunDVBCAnnexA.h"

#include "control/QXBoardTunRead.h"

int CQXBoardTunDVBCAnnexA::Init() {
    TunSource(m_pBoard, SRC_RESET, nullptr);
    TunSource(m_pBoard, SRC_INIT, nullptr);
    return 1;
}

int CQXBoardTunDVBCAnnexA::Set(unsigned nFrequency, unsigned nSymbolRate, src_spectral_inversion eInversion,
                               src_modulation eModulation) {
    NoteLock(ETunLock::Unread);
    src_frontend_parameters record{};
    record.word[SRC_PARAM_FREQUENCY] = nFrequency;
    record.word[SRC_PARAM_INVERSION] = eInversion;
    record.word[SRC_PARAM_SYMBOL_RATE] = nSymbolRate;
    record.word[SRC_PARAM_MODULATION_QAM] = eModulation;
    return TunSource(m_pBoard, SRC_SET_FRONTEND, &record);
}

int CQXBoardTunDVBCAnnexA::Get(int& inSync, int& carrier, unsigned short& strength, unsigned& ber,
                               src_spectral_inversion& eInversion, src_modulation& eModulation,
                               unsigned& nSymbolRate) {
    inSync = 0;
    carrier = 0;
    strength = 0;
    ber = 0;
    eInversion = INVERSION_OFF;
    eModulation = QAM_64;
    nSymbolRate = 0;
    uint32_t status = 0;
    if (TunReadU32(m_pBoard, SRC_READ_STATUS, status) == 0)
        return 0;
    inSync = TunFlag(status, SRC_STATUS_SYNC);
    carrier = TunFlag(status, SRC_STATUS_CARRIER);
    NoteLock(inSync != 0);
    if (TunReadU16(m_pBoard, SRC_READ_SIGNAL_STRENGTH, strength) == 0)
        return 0;
    if (TunReadU32(m_pBoard, SRC_READ_BER, ber) == 0)
        return 0;
    src_frontend_parameters record{};
    if (TunSource(m_pBoard, SRC_GET_FRONTEND, &record) == 0)
        return 0;
    eInversion = static_cast<src_spectral_inversion>(record.word[SRC_PARAM_INVERSION]);
    eModulation = static_cast<src_modulation>(record.word[SRC_PARAM_MODULATION_QAM]);
    nSymbolRate = record.word[SRC_PARAM_SYMBOL_RATE];
    return 1;
}
