// The DVB-T receiver controller: tunes the receiver and reads its state and the transmission
// parameters it found.
#pragma once

#include "control/QXBoardTun.h"
#include "frontend/DvbSource.h"

// The outputs of Get in one record; Get sets every field, first to its starting value.
struct STunDVBTReading {
    int inSync;
    int carrier;
    int signal;
    int cofdm;
    int strength;
    int snr;
    unsigned ber;
    src_modulation eModulation;
    src_transmit_mode eTransmitMode;
    src_guard_interval eGuard;
    src_hierarchy eHierarchy;
    src_code_rate eCodeRateHp;
    src_code_rate eCodeRateLp;

    bool operator==(const STunDVBTReading&) const = default;
};

class CQXBoardTunDVBT : public CQXBoardTun {
public:
    // Tunes with automatic spectral inversion; nBandwidthGroup selects the 6 MHz variant of a 7 MHz
    // bandwidth on receivers that have one. The result of the tune code.
    int Set(unsigned nFrequency, src_bandwidth eBandwidth, int nBandwidthGroup);
    // Status flags, strength, SNR (in the receiver's unit), error rate and the transmission parameters.
    // Every output starts at 0 (guard interval 1/4, both code rates 1/2); the reads stop at the first
    // failure, which gives 0 and leaves the outputs it did not reach at their starting values.
    int Get(STunDVBTReading& r);
};
