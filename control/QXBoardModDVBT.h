// The DVB-T/H modulator controller.
#pragma once

#include "control/QXBoardModRfIf.h"
#include "frontend/DvbSource.h"

#include <cstdint>

class CQXBoardModDVBT : public CQxBoardModRfIf {
public:
    int Set(src_modulation eModulation, src_transmit_mode eTransmitMode, src_guard_interval eGuard,
            src_code_rate eCodeRate, src_bandwidth eBandwidth, src_spectral_inversion eInversion, int bDvbH,
            int bTimeSlicing, int bMpeFec, int bInDepthInterleaver, unsigned short nCellId);
    int Get(int& inSync, int& packet204, int& overflow, int& underflow);
    std::vector<EModSetting> ChangeableSettings() const override;

private:
    std::optional<uint64_t> CapacityWith(const SModChange* change) const override;

    // What the last successful Set applied.
    struct SApplied {
        src_bandwidth bandwidth;
        src_transmit_mode mode;
        src_modulation modulation;
        src_code_rate codeRate;
        src_guard_interval guard;
    };
    std::optional<SApplied> m_Applied;
};
