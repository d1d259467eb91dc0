// The DVB-C (Annex A and B) modulator controller.
#pragma once

#include "control/QXBoardModRfIf.h"
#include "frontend/DvbSource.h"

class CQXBoardModDVBC : public CQxBoardModRfIf {
public:
    // Applies and stores the modulation. With Annex B the symbol rate and roll-off follow the
    // modulation and the caller's values are ignored.
    int Set(src_modulation eModulation, src_filter_rolloff eRollOff, src_interleaver eInterleaver,
            src_spectral_inversion eInversion, unsigned nSymbolRate, int bAnnexB);
    int Get(int& inSync, int& packet204, int& overflow);

    // Annex B symbol rates: 64-QAM, and every other modulation.
    static constexpr unsigned kAnnexBRate64 = 5056941;
    static constexpr unsigned kAnnexBRateOther = 5360537;
};
