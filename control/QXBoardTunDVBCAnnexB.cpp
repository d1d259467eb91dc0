#include "control/QXBoardTunDVBCAnnexB.h"

int CQXBoardTunDVBCAnnexB::Set(unsigned nFrequency, src_modulation eModulation) {
    src_frontend_parameters record{};
    record.word[SRC_PARAM_FREQUENCY] = nFrequency;
    record.word[SRC_PARAM_MODULATION_QAM] = eModulation;
    return Tune(record);
}

int CQXBoardTunDVBCAnnexB::Get(STunAnnexBReading& r) {
    uint32_t status = 0;
    if (StartReading(r, status) == 0)
        return 0;
    // This receiver's status: bit 1 in sync, bit 0 carrier, bit 2 transport-stream lock.
    r.inSync = TunFlag(status, 0x02);
    r.carrier = TunFlag(status, 0x01);
    r.tsLock = TunFlag(status, 0x04);
    NoteLock(r.inSync != 0 && r.tsLock != 0);
    // The error-rate read fills the uncorrectable blocks.
    if (TunReadU16(m_pBoard, SRC_READ_SNR, r.snr) == 0 ||
        TunReadU32(m_pBoard, SRC_READ_BER, r.uncorrected) == 0 ||
        TunReadU32(m_pBoard, SRC_READ_CORRECTED_BLOCKS, r.corrected) == 0)
        return 0;
    return 1;
}
