/*
 * Applies spectral inversion, the one ATSC setting a caller chooses, and stores it only once the
 * board has accepted it. Status reading goes through the shared decoder.
 */
#include "control/QXBoardModDVBATSC.h"

#include "board/QXBoard.h"
#include "modulator/ModAtsc.h"

int CQXBoardModDVBATSC::Set(src_spectral_inversion eInversion) {
    _SModAtscParams record{};
    record.eInversion = eInversion;
    if (m_pBoard->DvbSource(SRC_MOD_SET_PARAMS, &record) == 0)
        return 0;
    return m_pBoard->DvbSource(SRC_MOD_STORE_PARAMS, &record);
}

int CQXBoardModDVBATSC::Get(int& inSync, int& packet204, int& overflow, int& underflow) {
    return GetTsStatus(inSync, packet204, overflow, underflow);
}
