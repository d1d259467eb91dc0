// Types shared by every front end and its callers: the enumerations carried in front-end records.
#pragma once

#include <cstdint>

enum src_modulation : uint32_t {
    QPSK = 0,
    QAM_16 = 1,
    QAM_32 = 2,
    QAM_64 = 3,
    QAM_128 = 4,
    QAM_256 = 5,
    PSK_8 = 9,
    APSK_16 = 10,
    APSK_32 = 11,
};

enum src_code_rate : uint32_t {
    FEC_NONE = 0,
    FEC_1_2 = 1,
    FEC_2_3 = 2,
    FEC_3_4 = 3,
    FEC_4_5 = 4,
    FEC_5_6 = 5,
    FEC_6_7 = 6,
    FEC_7_8 = 7,
    FEC_8_9 = 8,
    // Sits in the middle of the list, and the rates after it restart at 1/4, so comparing values
    // does not compare rates.
    FEC_AUTO = 9,
    FEC_1_4 = 10,
    FEC_1_3 = 11,
    FEC_2_5 = 12,
    FEC_3_5 = 13,
    FEC_9_10 = 14,
};

enum src_bandwidth : uint32_t {
    BANDWIDTH_8_MHZ = 0,
    BANDWIDTH_7_MHZ = 1,
    BANDWIDTH_6_MHZ = 2,
    BANDWIDTH_5_MHZ = 3,
};

enum src_spectral_inversion : uint32_t {
    INVERSION_OFF = 0,
    INVERSION_ON = 1,
    // Has no DVB-T core code; DvbTCtrlToCore rejects it.
    INVERSION_AUTO = 2,
};

enum src_transmit_mode : uint32_t {
    TRANSMISSION_MODE_2K = 0,
    // 4K comes before 8K here, while the DVB-T core numbers 8K as 1 and 4K as 2.
    TRANSMISSION_MODE_4K = 1,
    TRANSMISSION_MODE_8K = 2,
};

enum src_guard_interval : uint32_t {
    GUARD_INTERVAL_1_32 = 0,
    GUARD_INTERVAL_1_16 = 1,
    GUARD_INTERVAL_1_8 = 2,
    GUARD_INTERVAL_1_4 = 3,
};

enum src_hierarchy : uint32_t {
    HIERARCHY_NONE = 0,
    HIERARCHY_1 = 1,
    HIERARCHY_2 = 2,
    // The value is an index, not alpha: alpha 4 is stored as 3.
    HIERARCHY_4 = 3,
};

enum src_sec_voltage : uint32_t {
    SEC_VOLTAGE_13 = 0,
    SEC_VOLTAGE_18 = 1,
    SEC_VOLTAGE_OFF = 2,
};

enum src_sec_tone_mode : uint32_t {
    // On is 0, so a zero-filled record asks for the tone.
    SEC_TONE_ON = 0,
    SEC_TONE_OFF = 1,
};

enum src_sec_mini_cmd : uint32_t {
    SEC_MINI_A = 0,
    SEC_MINI_B = 1,
};

// Roll-off factor: 0.12, 0.13, 0.15, 0.18 (cable), 0.20, 0.25, 0.35 (satellite).
enum src_filter_rolloff : uint32_t {
    ROLLOFF_12 = 0,
    ROLLOFF_13 = 1,
    ROLLOFF_15 = 2,
    ROLLOFF_18 = 3,
    ROLLOFF_20 = 4,
    ROLLOFF_25 = 5,
    ROLLOFF_35 = 6,
};

enum src_dvbs_mode : uint32_t {
    DVBS_MODE_DVB_S = 0,
    DVBS_MODE_DVB_DSNG = 1,
    DVBS_MODE_DVB_S2 = 2,
    DVBS_MODE_DSS = 3,
};

// Annex B interleaver depth (I taps, J increments).
enum src_interleaver : uint32_t {
    I128_J1 = 0,
    I128_J2 = 1,
    I128_J3 = 2,
    I128_J4 = 3,
    I128_J5 = 4,
    I128_J6 = 5,
    I128_J7 = 6,
    I128_J8 = 7,
    I64_J2 = 8,
    I32_J4 = 9,
    I16_J8 = 10,
    I8_J16 = 11,
    I12_J17 = 12,
};
