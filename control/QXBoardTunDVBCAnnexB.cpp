#include "control/QXBoardTunDVBCAnnexB.h"

#include "control/QXBoardTunRead.h"

int CQXBoardTunDVBCAnnexB::Init() {
    TunSource(m_pBoard, SRC_RESET, nullptr);
    TunSource(m_pBoard, SRC_INIT, nullptr);
    return 1;
}

int CQXBoardTunDVBCAnnexB::Set(unsigned nFrequency, src_modulation eModulation) {
    NoteLock(ETunLock::Unread);
    src_frontend_parameters record{};
    record.word[SRC_PARAM_FREQUENCY] = nFrequency;
    record.word[SRC_PARAM_MODULATION_QAM] = eModulation;
    return TunSource(m_pBoard, SRC_SET_FRONTEND, &record);
}

int CQXBoardTunDVBCAnnexB::Get(int& inSync, int& carrier, int& tsLock, unsigned short& snr,
                               unsigned& corrected, unsigned& ber) {
    inSync = 0;
    carrier = 0;
    tsLock = 0;
    snr = 0;
    corrected = 0;
    ber = 0;
    uint32_t status = 0;
    if (TunReadU32(m_pBoard, SRC_READ_STATUS, status) == 0)
        return 0;
    // This receiver's status: bit 1 in sync, bit 0 carrier, bit 2 transport-stream lock.
    inSync = TunFlag(status, 0x02);
    carrier = TunFlag(status, 0x01);
    tsLock = TunFlag(status, 0x04);
    NoteLock(inSync != 0 && tsLock != 0);
    if (TunReadU16(m_pBoard, SRC_READ_SNR, snr) == 0)
        return 0;
    if (TunReadU32(m_pBoard, SRC_READ_BER, ber) == 0)
        return 0;
    if (TunReadU32(m_pBoard, SRC_READ_CORRECTED_BLOCKS, corrected) == 0)
        return 0;
    return 1;
}
