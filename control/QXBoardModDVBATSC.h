// The ATSC modulator controller.
#pragma once

#include "control/QXBoardModRfIf.h"
#include "frontend/DvbSource.h"

class CQXBoardModDVBATSC : public CQxBoardModRfIf {
public:
    int Set(src_spectral_inversion eInversion);
    int Get(int& inSync, int& packet204, int& overflow, int& underflow);

private:
    std::optional<uint64_t> CapacityWith(const SModChange* change) const override;

    bool m_bApplied = false;
};
