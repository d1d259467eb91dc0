// The ATSC modulator controller.
#pragma once

#include "control/QXBoardModRfIf.h"
#include "frontend/DvbSource.h"

// Adds spectral inversion and status to the base class, which handles RF output and play words.
class CQXBoardModDVBATSC : public CQxBoardModRfIf {
public:
    int Set(src_spectral_inversion eInversion);
    int Get(int& inSync, int& packet204, int& overflow, int& underflow);
};
