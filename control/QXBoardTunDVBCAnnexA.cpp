#include "control/QXBoardTunDVBCAnnexA.h"

namespace {

// Get's outputs before any read: 0, but the modulation QAM64.
constexpr STunDVBCReading kStart{0, 0, 0, 0, INVERSION_OFF, QAM_64, 0};

} // namespace

int CQXBoardTunDVBCAnnexA::Set(unsigned nFrequency, unsigned nSymbolRate, src_spectral_inversion eInversion,
                               src_modulation eModulation) {
    src_frontend_parameters record{};
    record.word[SRC_PARAM_FREQUENCY] = nFrequency;
    record.word[SRC_PARAM_INVERSION] = eInversion;
    record.word[SRC_PARAM_SYMBOL_RATE] = nSymbolRate;
    record.word[SRC_PARAM_MODULATION_QAM] = eModulation;
    return Tune(record);
}

int CQXBoardTunDVBCAnnexA::Get(STunDVBCReading& r) {
    uint32_t status = 0;
    if (StartReading(r, status, kStart) == 0)
        return 0;
    r.inSync = TunFlag(status, SRC_STATUS_SYNC);
    r.carrier = TunFlag(status, SRC_STATUS_CARRIER);
    NoteLock(r.inSync != 0);
    if (TunReadU16(m_pBoard, SRC_READ_SIGNAL_STRENGTH, r.strength) == 0 ||
        TunReadU32(m_pBoard, SRC_READ_BER, r.ber) == 0)
        return 0;
    src_frontend_parameters record{};
    if (TunSource(m_pBoard, SRC_GET_FRONTEND, &record) == 0)
        return 0;
    r.eInversion = static_cast<src_spectral_inversion>(record.word[SRC_PARAM_INVERSION]);
    r.eModulation = static_cast<src_modulation>(record.word[SRC_PARAM_MODULATION_QAM]);
    r.nSymbolRate = record.word[SRC_PARAM_SYMBOL_RATE];
    return 1;
}
