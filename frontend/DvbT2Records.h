// The DVB-T2 signalling records of codes 47 to 50: what the receiver reads from the L1 signalling once
// it has locked, as the demodulator driver reports it. Passed in memory only, between the controller
// and the receiver, through CDvbSource::IoCtl.
#pragma once

#include <array>
#include <cstdint>

// L1-pre signalling (code 47).
struct sony_dvb_dvbt2_l1pre_t {
    uint32_t TYPE;
    uint8_t BWT_EXT;
    uint32_t S1;
    uint8_t S2;    // 4 bits
    uint8_t MIXED; // the lowest bit of S2
    // From S2 >> 1 (6 and 7 become 1 and 5): 0 2K, 1 8K, 2 4K, 3 1K, 4 16K, 5 32K.
    uint32_t FFT_MODE;
    uint8_t L1_REPETITION_FLAG;
    uint32_t GUARD_INTERVAL;
    uint32_t PAPR;
    uint32_t L1_MOD;
    uint32_t L1_COD;
    uint32_t L1_FEC_TYPE;
    uint32_t L1_POST_SIZE;      // 18 bits
    uint32_t L1_POST_INFO_SIZE; // 18 bits
    uint32_t PILOT_PATTERN;
    uint8_t TX_ID_AVAILABILITY;
    uint16_t CELL_ID;
    uint16_t NETWORK_ID;
    uint16_t T2_SYSTEM_ID;
    uint8_t NUM_T2_FRAMES;
    uint16_t NUM_DATA_SYMBOLS; // 12 bits
    uint8_t REGEN_FLAG;
    uint8_t L1_POST_EXTENSION;
    uint8_t NUM_RF;
    uint8_t CURRENT_RF_IDX;
    uint16_t RESERVED; // 10 bits
    uint32_t CRC_32;
};

// L1-post signalling (code 48).
struct sony_dvb_dvbt2_l1post_t {
    uint16_t SUB_SLICES_PER_FRAME; // 15 bits
    uint8_t NUM_PLP;
    uint8_t NUM_AUX;
    uint8_t AUX_CONFIG_RFU;
    uint8_t RF_IDX;
    uint32_t FREQUENCY;
    uint8_t FEF_TYPE;
    uint32_t FEF_LENGTH; // 22 bits
    uint8_t FEF_INTERVAL;
};

// The demodulator's view of the current frame structure (code 49).
struct sony_dvb_demod_t2_preset_t {
    uint8_t MIXED;
    uint32_t S1;             // SISO/MISO
    uint32_t FFT_MODE;       // coded as in the L1-pre record
    uint32_t GUARD_INTERVAL; // 0 1/32, 1 1/16, 2 1/8, 3 1/4, 4 1/128, 5 19/128, 6 19/256
    uint32_t PILOT_PATTERN;  // 0 PP1 ... 7 PP8
    uint8_t BWT_EXT;
    uint32_t PAPR; // 0 none, 1 ACE, 2 TR, 3 TR and ACE
    uint16_t NUM_DATA_SYMBOLS;
};

// One PLP of the L1-post signalling.
struct sony_dvb_dvbt2_plp_t {
    uint8_t PLP_ID;
    uint32_t PLP_TYPE;
    uint32_t PLP_PAYLOAD_TYPE;
    uint8_t FF_FLAG;
    uint8_t FIRST_RF_IDX;
    uint8_t FIRST_FRAME_IDX;
    uint8_t PLP_GROUP_ID;
    uint32_t PLP_MOD; // 0 QPSK, 1 16-QAM, 2 64-QAM, 3 256-QAM
    uint32_t PLP_COD; // 0 1/2, 1 3/5, 2 2/3, 3 3/4, 4 4/5, 5 5/6
    uint8_t PLP_ROTATION;
    uint32_t PLP_FEC_TYPE;       // 0 16K LDPC, 1 64K LDPC
    uint16_t PLP_NUM_BLOCKS_MAX; // 10 bits
    uint8_t FRAME_INTERVAL;
    uint8_t TIME_IL_LENGTH;
    uint8_t TIME_IL_TYPE;
    uint8_t IN_BAND_FLAG;
    uint16_t RESERVED;
};

// Which PLP code 50 describes.
enum sony_dvb_dvbt2_plp_btype_t : uint32_t {
    SONY_DVB_DVBT2_PLP_COMMON = 0,
    SONY_DVB_DVBT2_PLP_DATA = 1, // the active data PLP
};

// The PLP ids of the signal and one selected PLP (code 50). The caller sets the selector; the driver
// reports up to 255 ids.
struct sony_dvb_dvbt2_plp_info_t {
    std::array<uint8_t, 256> PLP_IDS;
    uint8_t NUM_PLPS;
    uint32_t PLP_SELECTOR; // sony_dvb_dvbt2_plp_btype_t
    sony_dvb_dvbt2_plp_t PLP;
};
