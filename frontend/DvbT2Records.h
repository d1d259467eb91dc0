// The DVB-T2 signalling records of codes 47 to 50: what the receiver reads from the L1 signalling once
// it has locked, one member per signalling field, widened. Passed in memory only, between the
// controller and the receiver, through CDvbSource::IoCtl.
#pragma once

#include <array>
#include <cstdint>

// L1-pre signalling (code 47).
struct sony_dvb_dvbt2_l1pre_t {
    uint32_t type;
    uint8_t bwExt;
    uint32_t s1;
    uint8_t s2;       // 4 bits
    uint8_t mixed;    // the lowest bit of S2
    uint32_t fftMode; // 0 2K, 1 8K, 2 4K, 3 1K, 4 16K, 5 32K
    uint8_t l1Rep;
    uint32_t gi;
    uint32_t papr;
    uint32_t mod;            // L1 constellation
    uint32_t cr;             // L1 code rate
    uint32_t fecType;        // L1 FEC type
    uint32_t l1PostSize;     // 18 bits
    uint32_t l1PostInfoSize; // 18 bits
    uint32_t pp;
    uint8_t txIdAvailability;
    uint16_t cellId;
    uint16_t networkId;
    uint16_t systemId;
    uint8_t numFrames;
    uint16_t numSymbols; // 12 bits
    uint8_t regen;
    uint8_t postExt;
    uint8_t numRfFreqs;
    uint8_t rfIdx;
    uint16_t resvd; // 10 bits
    uint32_t crc32;
};

// L1-post signalling (code 48).
struct sony_dvb_dvbt2_l1post_t {
    uint16_t subSlicesPerFrame; // 15 bits
    uint8_t numPLPs;
    uint8_t numAux;
    uint8_t auxConfigRFU;
    uint8_t rfIdx;
    uint32_t freq;
    uint8_t fefType;
    uint32_t fefLength; // 22 bits
    uint8_t fefInterval;
};

// The demodulator's view of the current frame structure (code 49).
struct sony_dvb_demod_t2_preset_t {
    uint8_t mixed;
    uint32_t s1;      // SISO/MISO
    uint32_t fftMode; // coded as in the L1-pre record
    uint32_t gi;      // 0 1/32, 1 1/16, 2 1/8, 3 1/4, 4 1/128, 5 19/128, 6 19/256
    uint32_t pp;      // 0 PP1 ... 7 PP8
    uint8_t bwExt;
    uint32_t papr; // 0 none, 1 ACE, 2 TR, 3 TR and ACE
    uint16_t numSymbols;
};

// One PLP of the L1-post signalling.
struct sony_dvb_dvbt2_plp_t {
    uint8_t id;
    uint32_t type;
    uint32_t payload;
    uint8_t ff;
    uint8_t firstRfIdx;
    uint8_t firstFrameIdx;
    uint8_t groupId;
    uint32_t constell; // 0 QPSK, 1 16QAM, 2 64QAM, 3 256QAM
    uint32_t plpCr;    // 0 1/2, 1 3/5, 2 2/3, 3 3/4, 4 4/5, 5 5/6
    uint8_t rot;
    uint32_t fec;          // 0 16K LDPC, 1 64K LDPC
    uint16_t numBlocksMax; // 10 bits
    uint8_t frmInt;
    uint8_t tilLen;
    uint8_t tilType;
    uint8_t inBandFlag;
    uint16_t rsvd;
};

// Which PLP code 50 describes.
enum sony_dvb_dvbt2_plp_btype_t : uint32_t {
    DVBT2_PLP_COMMON = 0,
    DVBT2_PLP_DATA = 1, // the active data PLP
};

// The PLP ids of the signal (up to 255) and one PLP, chosen by the caller's selector (code 50).
struct sony_dvb_dvbt2_plp_info_t {
    std::array<uint8_t, 256> plpIds;
    uint8_t numPlps;
    uint32_t selector; // sony_dvb_dvbt2_plp_btype_t
    sony_dvb_dvbt2_plp_t plp;
};
