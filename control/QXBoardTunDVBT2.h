// The DVB-T2 receiver controller: tunes the receiver to a data PLP and reads its state and the L1
// signalling back.
#pragma once

#include "control/QXBoardTun.h"
#include "frontend/DvbSource.h"
#include "frontend/DvbT2Records.h"

// The outputs of GetStatus in one record; GetStatus sets every field, first to its starting value.
struct STunDVBT2Status {
    int inSync;
    int locked;
    src_spectral_inversion eInversion;
    int snr;
    unsigned ber;
};

class CQXBoardTunDVBT2 : public CQXBoardTun {
public:
    // Tunes to the data PLP nPlpId. The result of the tune code.
    int Set(unsigned nFrequency, src_bandwidth eBandwidth, unsigned char nPlpId);
    // Lock flags, spectral inversion, SNR (dB x 1000) and error rate. Every output starts at 0; the reads
    // stop at the first failure, which gives 0 and leaves the outputs it did not reach at 0.
    int GetStatus(STunDVBT2Status& r);
    // The signalling records; the receiver has them only once it has locked. 1 when the code succeeded.
    int GetL1PreStatus(sony_dvb_dvbt2_l1pre_t& l1pre);
    int GetL1PostStatus(sony_dvb_dvbt2_l1post_t& l1post);
    int GetTuneInfo(sony_dvb_demod_t2_preset_t& preset);
    // The PLP ids of the signal and the description of the active data PLP.
    int GetPLPInfo(sony_dvb_dvbt2_plp_info_t& info);
};
