#include "control/QXBoardModDVBATSC.h"

#include "board/QXBoard.h"
#include "modulator/ModAtsc.h"
#include "modulator/ModCapacity.h"

int CQXBoardModDVBATSC::Set(src_spectral_inversion eInversion) {
    _SModAtscParams record{};
    record.eInversion = eInversion;
    m_bApplied = false;
    if (m_pBoard->DvbSource(SRC_MOD_SET_PARAMS, &record) == 0)
        return 0;
    m_bApplied = true;
    return m_pBoard->DvbSource(SRC_MOD_STORE_PARAMS, &record);
}

std::optional<uint64_t> CQXBoardModDVBATSC::CapacityWith(const SModChange* change) const {
    if (!m_bApplied || change != nullptr)
        return std::nullopt;
    return AtscCapacity();
}

int CQXBoardModDVBATSC::Get(int& inSync, int& packet204, int& overflow, int& underflow) {
    return GetTsStatus(inSync, packet204, overflow, underflow);
}
