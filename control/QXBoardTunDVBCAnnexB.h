// The ATSC / QAM Annex B receiver controller: tunes the receiver and reads its state back.
#pragma once

#include "control/QXBoardTun.h"
#include "frontend/DvbSource.h"

// The outputs of Get in one record; Get sets every field, first to its starting value.
struct STunAnnexBReading {
    int inSync;
    int carrier;
    int tsLock;
    unsigned short snr;
    unsigned corrected;
    unsigned uncorrected;
};

class CQXBoardTunDVBCAnnexB : public CQXBoardTun {
public:
    // Tunes: frequency in Hz. The result of the tune code.
    int Set(unsigned nFrequency, src_modulation eModulation);
    // Status (in sync, carrier, TS lock), SNR in 1/32 dB, corrected blocks and uncorrectable blocks.
    // Every output starts at 0; the reads stop at the first failure, which gives 0 and leaves the outputs
    // it did not reach at 0.
    int Get(STunAnnexBReading& r);
};
