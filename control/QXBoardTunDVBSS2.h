// The DVB-S/S2 receiver controller: switches the LNB supply, tunes the receiver and reads its state
// back in one record.
#pragma once

#include "control/QXBoardTun.h"
#include "frontend/DvbSource.h"

// The outputs of Get in one record; Get sets every field, first to its starting value.
struct STunDVBSS2Reading {
    int inSync;
    int carrier;
    int locked;
    int power;
    int cn;
    unsigned ber;
    src_dvbs_mode eMode;
    src_modulation eModulation;
    src_code_rate eCodeRate;
    src_filter_rolloff eRollOff;
    int pilots;
    int longFrame;
    int inversion;
};

class CQXBoardTunDVBSS2 : public CQXBoardTun {
public:
    // Initialises the receiver (no reset); the result is not used. Always 1.
    int Init();
    // LNB +1 V, supply and tone (their results not used), then the tune. The result of the tune code.
    int Set(unsigned nFrequency, unsigned nSymbolRate, src_sec_tone_mode eTone, src_sec_voltage eVoltage,
            int bHighVoltage);
    // Lock flags, power (dBm), C/N (0.1 dB), error rate and the detected parameters, all from one read.
    // Outputs start at 0 (code rate 1/2, roll-off 0.35); a failed read gives 0 and leaves them so.
    int Get(STunDVBSS2Reading& r);
};
