#include "control/QXBoardModDVBT.h"

#include "board/QXBoard.h"
#include "modulator/ModCapacity.h"
#include "modulator/ModDvbT.h"

int CQXBoardModDVBT::Set(src_modulation eModulation, src_transmit_mode eTransmitMode,
                         src_guard_interval eGuard, src_code_rate eCodeRate, src_bandwidth eBandwidth,
                         src_spectral_inversion eInversion, int bDvbH, int bTimeSlicing, int bMpeFec,
                         int bInDepthInterleaver, unsigned short nCellId) {
    _SModDvbTParams record{};
    record.eBandwidth = eBandwidth;
    record.eCodeRateHP = eCodeRate;
    record.eCodeRateLP = FEC_7_8;
    record.eModulation = eModulation;
    record.eTransmitMode = eTransmitMode;
    record.eGuard = eGuard;
    record.eHierarchy = HIERARCHY_NONE;
    record.eInversion = eInversion;
    record.bDvbH = static_cast<uint8_t>(bDvbH);
    record.nCellId = nCellId;
    record.bInDepthInterleaver = static_cast<uint8_t>(bInDepthInterleaver);
    record.bTimeSlicingHP = static_cast<uint8_t>(bTimeSlicing);
    record.bMpeFecHP = static_cast<uint8_t>(bMpeFec);
    m_Applied.reset();
    if (m_pBoard->DvbSource(SRC_MOD_SET_PARAMS, &record) == 0)
        return 0;
    m_Applied = SApplied{eBandwidth, eTransmitMode, eModulation, eCodeRate, eGuard};
    return m_pBoard->DvbSource(SRC_MOD_STORE_PARAMS, &record);
}

std::vector<EModSetting> CQXBoardModDVBT::ChangeableSettings() const {
    return {EModSetting::CodeRate, EModSetting::Guard, EModSetting::Modulation};
}

std::optional<uint64_t> CQXBoardModDVBT::CapacityWith(const SModChange* change) const {
    if (!m_Applied)
        return std::nullopt;
    SApplied s = *m_Applied;
    if (change != nullptr && !ApplyChange(s, *change))
        return std::nullopt;
    return DvbTCapacity(s.bandwidth, s.mode, s.modulation, s.codeRate, s.guard);
}

int CQXBoardModDVBT::Get(int& inSync, int& packet204, int& overflow, int& underflow) {
    return GetTsStatus(inSync, packet204, overflow, underflow);
}
