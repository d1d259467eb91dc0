// The DVB-C (Annex A) receiver controller: tunes the receiver and reads its state back.
#pragma once

#include "control/QXBoardTun.h"
#include "frontend/DvbSource.h"

// The outputs of Get in one record; Get sets every field, first to its starting value.
struct STunDVBCReading {
    int inSync;
    int carrier;
    unsigned short strength;
    unsigned ber;
    src_spectral_inversion eInversion;
    src_modulation eModulation;
    unsigned nSymbolRate;
};

class CQXBoardTunDVBCAnnexA : public CQXBoardTun {
public:
    // Tunes: frequency in Hz, symbol rate in symbols/s. The result of the tune code.
    int Set(unsigned nFrequency, unsigned nSymbolRate, src_spectral_inversion eInversion,
            src_modulation eModulation);
    // Status, strength, error rate and what the receiver detected. Every output starts at 0
    // (modulation at QAM64); the reads stop at the first failure, which gives 0 and leaves the outputs
    // it did not reach at their starting values.
    int Get(STunDVBCReading& r);
};
