#include "control/QXBoardModDVBS2.h"

#include "board/QXBoard.h"
#include "modulator/DvbS2Ctrl.h"
#include "modulator/ModCapacity.h"
#include "modulator/ModDvbS2.h"

namespace {

uint8_t Byte(int flag) {
    return static_cast<uint8_t>(flag);
}

} // namespace

int CQXBoardModDVBS2::Set(src_modulation eModulation, src_code_rate eCodeRate, src_filter_rolloff eRollOff,
                          src_spectral_inversion eInversion, unsigned nSymbolRate, unsigned nScrambling,
                          src_dvbs_mode eMode, int bOption1, int bOption2, int bOption3, int bOption4,
                          int bOption5, int bOption6) {
    _SModDvbS2Params record{};
    record.eConstellation = eModulation;
    record.eCodeRate = eCodeRate;
    record.eRollOff = eRollOff;
    record.eInversion = eInversion;
    record.nInputFormat = 3;
    record.nSymbolRate = nSymbolRate;
    record.nScramblingValue = nScrambling;
    record.eStandard = eMode;
    record.bScrambling = Byte(bOption1);
    record.bIssyi = Byte(bOption2);
    record.bIssy = Byte(bOption3);
    record.bNpd = Byte(bOption4);
    record.bCcm = 1;
    record.bPilots = Byte(bOption5);
    record.bDummyFrames = Byte(bOption6);
    ClearRefusal();
    m_Applied.reset();
    if (m_pBoard->DvbSource(SRC_MOD_SET_PARAMS, &record) == 0) {
        src_frontend_info info{};
        if (GetFrontEndInfo(info) != 0)
            NoteRefusalOutside(SModRefusal::EWhat::SymbolRate, nSymbolRate, info.symbol_rate_min,
                               info.symbol_rate_max);
        return 0;
    }
    m_Applied = SApplied{eModulation, eCodeRate, nSymbolRate, eMode, bOption5 != 0};
    return m_pBoard->DvbSource(SRC_MOD_STORE_PARAMS, &record);
}

std::vector<EModSetting> CQXBoardModDVBS2::ChangeableSettings() const {
    return {EModSetting::CodeRate, EModSetting::Modulation, EModSetting::DvbSMode};
}

int CQXBoardModDVBS2::GetFlowFlags(SModFlowFlags& flags) {
    return OverflowOnlyFlags(*this, flags);
}

std::optional<uint64_t> CQXBoardModDVBS2::CapacityWith(const SModChange* change) const {
    if (!m_Applied)
        return std::nullopt;
    SApplied s = *m_Applied;
    if (change != nullptr) {
        // A combination the core does not carry is no proposal.
        if (!ApplyChange(s, *change) || !Carries(s.dvbsMode, s.modulation, s.codeRate))
            return std::nullopt;
    }
    return DvbSCapacity(s.symbolRate, s.dvbsMode, s.modulation, s.codeRate, false, s.pilots);
}

int CQXBoardModDVBS2::Get(int& inSync, int& packet204, int& overflow) {
    inSync = 0;
    packet204 = 0;
    overflow = 0;
    uint32_t word = 0;
    if (m_pBoard->DvbSource(SRC_MOD_GET_STATUS, &word) == 0)
        return 0;
    inSync = (word >> 0) & 1;
    // The 204-byte flag is bit 1 here, not bit 3 as in GetTsStatus. A word of 5 gives inSync 1,
    // packet204 0 and overflow 1.
    packet204 = (word >> 1) & 1;
    overflow = (word >> 2) & 1;
    return 1;
}

bool CQXBoardModDVBS2::Carries(src_dvbs_mode eMode, src_modulation eModulation, src_code_rate eCodeRate) {
    return DvbS2CtrlCarries(eMode, eModulation, eCodeRate);
}

std::vector<src_code_rate> CQXBoardModDVBS2::CodeRatesWith(src_dvbs_mode eMode, src_modulation eModulation) {
    return DvbS2CtrlRatesWith(eMode, eModulation);
}

std::vector<src_modulation> CQXBoardModDVBS2::Modulations(src_dvbs_mode eMode) {
    return DvbS2CtrlConstellations(eMode);
}

// Returns 0 without touching the modulator when the stored record can't be read, so the zeroed
// record is never applied.
int CQXBoardModDVBS2::ReapplyStored() {
    _SModDvbS2Params record{};
    if (m_pBoard->DvbSource(SRC_MOD_GET_PARAMS, &record) == 0)
        return 0;
    return m_pBoard->DvbSource(SRC_MOD_SET_PARAMS, &record) != 0 ? 1 : 0;
}

int CQXBoardModDVBS2::_InitPlay(unsigned nFileBitrate, int bRemux, unsigned nOutBitrate, _EIOSel sel,
                                _EIOMode io, _EIOSpiMode spi, _ETSPSize tsp, int bPlayBit13, int bPlayBit15,
                                uint8_t nWord4) {
    // The base writes the play control words first, so the modulation is applied to a path already
    // set up.
    CQxBoardModRfIf::_InitPlay(nFileBitrate, bRemux, nOutBitrate, sel, io, spi, tsp, bPlayBit13, bPlayBit15,
                               nWord4);
    return ReapplyStored();
}

int CQXBoardModDVBS2::_InitRec(_EIOMode, _EIOSel, int, int, int, int, _EIOSpiMode) {
    return ReapplyStored();
}
