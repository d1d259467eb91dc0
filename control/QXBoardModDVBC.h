// The DVB-C (Annex A and B) modulator controller.
#pragma once

#include "control/QXBoardModRfIf.h"
#include "frontend/DvbSource.h"
#include "modulator/ModDvbC.h"

class CQXBoardModDVBC : public CQxBoardModRfIf {
public:
    // Applies and stores the modulation. With Annex B the symbol rate and roll-off follow the
    // modulation and the caller's values are ignored.
    int Set(src_modulation eModulation, src_filter_rolloff eRollOff, src_interleaver eInterleaver,
            src_spectral_inversion eInversion, unsigned nSymbolRate, int bAnnexB);
    int Get(int& inSync, int& packet204, int& overflow);
    // The modulations the board carries in Annex B.
    static bool AnnexBCarries(src_modulation eModulation);

    // Annex B symbol rates: 64-QAM, and every other modulation.
    static constexpr unsigned kAnnexBRate64 = 5056941;
    static constexpr unsigned kAnnexBRateOther = 5360537;

    std::vector<EModSetting> ChangeableSettings() const override;
    // The cable core has no underflow flag.
    int GetFlowFlags(SModFlowFlags& flags) override;

private:
    std::optional<uint64_t> CapacityWith(const SModChange* change) const override;

    // What the last successful Set applied.
    struct SApplied {
        src_modulation modulation;
        unsigned symbolRate;
        bool annexB;
    };
    std::optional<SApplied> m_Applied;

    // After a refused record: notes a modulation Annex B does not carry or a symbol rate outside the
    // board's range.
    void NoteLimitRefusal(const _SModDvbCParams& record);
};
