// The DVB-T/H modulator controller.
#pragma once

#include "control/QXBoardModRfIf.h"
#include "frontend/DvbSource.h"

#include <cstdint>

// The DVB-H options travel in the same record as the DVB-T ones, so one Set call replaces them
// all.
class CQXBoardModDVBT : public CQxBoardModRfIf {
public:
    int Set(src_modulation eModulation, src_transmit_mode eTransmitMode, src_guard_interval eGuard,
            src_code_rate eCodeRate, src_bandwidth eBandwidth, src_spectral_inversion eInversion, int bDvbH,
            int bTimeSlicing, int bMpeFec, int bInDepthInterleaver, unsigned short nCellId);
    // Every output is 0 when the call returns 0.
    int Get(int& inSync, int& packet204, int& overflow, int& underflow);
};
