// The DVB-S/DSNG/S2 modulator controller.
#pragma once

#include "control/QXBoardModRfIf.h"
#include "frontend/DvbSource.h"

#include <vector>

class CQXBoardModDVBS2 : public CQxBoardModRfIf {
public:
    // Applies and stores the modulation. Option 1 scrambling on, 2 ISSYI, 3 ISSY insertion, 4 NPD,
    // 5 pilots, 6 dummy frame insertion; the modulator always runs CCM on a transport stream.
    int Set(src_modulation eModulation, src_code_rate eCodeRate, src_filter_rolloff eRollOff,
            src_spectral_inversion eInversion, unsigned nSymbolRate, unsigned nScrambling,
            src_dvbs_mode eMode, int bOption1, int bOption2, int bOption3, int bOption4, int bOption5,
            int bOption6);
    int Get(int& inSync, int& packet204, int& overflow);
    std::vector<EModSetting> ChangeableSettings() const override;
    // The satellite core has no underflow flag.
    int GetFlowFlags(SModFlowFlags& flags) override;

    // What the satellite core carries, to explain a refused modulation: whether the mode has the
    // modulation with the code rate; the code rates it has with the modulation, from the lowest (none when
    // the mode lacks the modulation); the modulations the mode has.
    static bool Carries(src_dvbs_mode eMode, src_modulation eModulation, src_code_rate eCodeRate);
    static std::vector<src_code_rate> CodeRatesWith(src_dvbs_mode eMode, src_modulation eModulation);
    static std::vector<src_modulation> Modulations(src_dvbs_mode eMode);

    // The satellite core wants its stored modulation again once the play or record path is set up.
    int _InitPlay(unsigned nFileBitrate, int bRemux, unsigned nOutBitrate, _EIOSel sel, _EIOMode io,
                  _EIOSpiMode spi, _ETSPSize tsp, int bPlayBit13, int bPlayBit15, uint8_t nWord4) override;
    int _InitRec(_EIOMode io, _EIOSel sel, int bRecBit4, int bPlayBit2, int bPlayBit3, int bRecBit8,
                 _EIOSpiMode spi) override;

private:
    std::optional<uint64_t> CapacityWith(const SModChange* change) const override;
    int ReapplyStored();

    // What the last successful Set applied (the controller always sends normal frames).
    struct SApplied {
        src_modulation modulation;
        src_code_rate codeRate;
        unsigned symbolRate;
        src_dvbs_mode dvbsMode;
        bool pilots;
    };
    std::optional<SApplied> m_Applied;
};
