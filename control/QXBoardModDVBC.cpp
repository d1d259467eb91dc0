#include "control/QXBoardModDVBC.h"

#include "board/QXBoard.h"
#include "modulator/ModCapacity.h"
#include "modulator/ModDvbC.h"

int CQXBoardModDVBC::Set(src_modulation eModulation, src_filter_rolloff eRollOff,
                         src_interleaver eInterleaver, src_spectral_inversion eInversion,
                         unsigned nSymbolRate, int bAnnexB) {
    _SModDvbCParams record{};
    record.bAnnexB = static_cast<uint8_t>(bAnnexB);
    record.nSymbolRate = nSymbolRate;
    record.eInversion = eInversion;
    record.eModulation = eModulation;
    record.eRollOff = eRollOff;
    record.eInterleaver = eInterleaver;
    record.nSpare = 4;
    if (bAnnexB != 0) {
        record.nSymbolRate = eModulation == QAM_64 ? kAnnexBRate64 : kAnnexBRateOther;
        record.eRollOff = ROLLOFF_18;
    }
    ClearRefusal();
    m_Applied.reset();
    if (m_pBoard->DvbSource(SRC_MOD_SET_PARAMS, &record) == 0) {
        NoteLimitRefusal(record);
        return 0;
    }
    m_Applied = SApplied{eModulation, record.nSymbolRate, bAnnexB != 0};
    return m_pBoard->DvbSource(SRC_MOD_STORE_PARAMS, &record);
}

int CQXBoardModDVBC::GetFlowFlags(SModFlowFlags& flags) {
    return OverflowOnlyFlags(*this, flags);
}

std::vector<EModSetting> CQXBoardModDVBC::ChangeableSettings() const {
    return {EModSetting::Modulation};
}

std::optional<uint64_t> CQXBoardModDVBC::CapacityWith(const SModChange* change) const {
    if (!m_Applied || (change != nullptr && change->setting != EModSetting::Modulation))
        return std::nullopt;
    const auto modulation =
        change != nullptr ? static_cast<src_modulation>(change->value) : m_Applied->modulation;
    if (m_Applied->annexB)
        return AnnexBCapacity(modulation);
    return DvbCCapacity(m_Applied->symbolRate, modulation);
}

void CQXBoardModDVBC::NoteLimitRefusal(const _SModDvbCParams& record) {
    if (record.bAnnexB != 0 && !ModDvbCAnnexBCarries(record.eModulation)) {
        NoteRefusal({SModRefusal::EWhat::AnnexBModulation, record.eModulation, 0, 0});
        return;
    }
    src_frontend_info info{};
    if (GetFrontEndInfo(info) != 0)
        NoteRefusalOutside(SModRefusal::EWhat::SymbolRate, record.nSymbolRate, info.symbol_rate_min,
                           info.symbol_rate_max);
}

bool CQXBoardModDVBC::AnnexBCarries(src_modulation eModulation) {
    return ModDvbCAnnexBCarries(eModulation);
}

int CQXBoardModDVBC::Get(int& inSync, int& packet204, int& overflow) {
    int underflow = 0; // the cable core has none
    return GetTsStatus(inSync, packet204, overflow, underflow);
}
