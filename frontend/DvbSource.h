// Types shared by every front end and its callers: the front-end base class, the control codes and
// their results, the records shared by several front ends and the enumerations carried in them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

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
    INVERSION_AUTO = 2,
};

enum src_transmit_mode : uint32_t {
    TRANSMISSION_MODE_2K = 0,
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
    HIERARCHY_4 = 3,
};

enum src_sec_voltage : uint32_t {
    SEC_VOLTAGE_13 = 0,
    SEC_VOLTAGE_18 = 1,
    SEC_VOLTAGE_OFF = 2,
};

enum src_sec_tone_mode : uint32_t {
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

// Control codes of CDvbSource::IoCtl. Receivers use 1 to 19 and 32 to 36, modulators 20 to 26 and 37 to 46,
// DVB-T2 receivers 47 to 50; diagnostic codes start at 4096.
enum src_ioctl_code : uint32_t {
    SRC_GET_INFO = 1,                 // out: src_frontend_info
    SRC_DISEQC_SEND_MASTER_CMD = 3,   // in: DiSEqC message
    SRC_DISEQC_SEND_BURST = 5,        // value: src_sec_mini_cmd
    SRC_SET_TONE = 6,                 // src_sec_tone_mode
    SRC_SET_VOLTAGE = 7,              // src_sec_voltage
    SRC_ENABLE_HIGH_LNB_VOLTAGE = 8,  // non-zero: LNB supply 1 V higher
    SRC_READ_STATUS = 9,              // out: u32 status bits (src_status_bits)
    SRC_READ_BER = 10,                // out: u32
    SRC_READ_SIGNAL_STRENGTH = 11,    // out: u16, larger = stronger
    SRC_READ_SNR = 12,                // out: u32 or u16, per receiver
    SRC_READ_UNCORRECTED_BLOCKS = 13, // out: u32
    SRC_SET_FRONTEND = 14,            // in: src_frontend_parameters
    SRC_GET_FRONTEND = 15,            // out: src_frontend_parameters
    SRC_RETUNE = 16,                  // answered by the board: code 14 with its stored record
    SRC_RESET = 18,
    SRC_INIT = 19,
    SRC_MOD_SET_PARAMS = 20,        // in: modulation parameter record of the modulator
    SRC_MOD_GET_STATUS = 21,        // out: u32, bit i = status flag i of the modulator core
    SRC_RF_SET = 22,                // in/out: RF/IF record; answers the IF used and the level set
    SRC_RF_GET_STATUS = 23,         // out: RF/IF record with the RF lock
    SRC_RF_SET_CAL = 24,            // in: calibration record
    SRC_RF_STORE_CAL = 25,          // in: calibration record, stored only
    SRC_RF_GET_CAL = 26,            // out: stored calibration record
    SRC_GET_CONSTELLATION = 32,     // out: constellation fields of src_frontend_info
    SRC_GET_SIGNAL_QUALITY = 33,    // out: signal-quality record, answered by the board
    SRC_READ_CORRECTED_BLOCKS = 34, // out: u32
    SRC_STORE_CONFIG = 35,          // in: src_frontend_parameters, stored only
    SRC_LOAD_CONFIG = 36,           // out: stored src_frontend_parameters
    SRC_RF_STORE = 37,              // in: RF/IF record, stored only
    SRC_RF_GET = 38,                // out: stored RF/IF record
    SRC_MOD_STORE_PARAMS = 39,      // in: modulation parameter record, stored only
    SRC_MOD_GET_PARAMS = 40,        // out: stored modulation parameter record
    SRC_MOD_SET_TEST = 41,          // in: DVB-S2 test features
    SRC_GET_RF_BITRATE = 42,        // out: u32 bit/s
    SRC_RF_SET_LEVEL = 43,          // in: i32 level, 0.1 dBm
    SRC_RF_SET_FREQUENCY = 44,      // in: u32 frequency, Hz
    SRC_RESET_CONFIG = 45,          // write the default settings to the EEPROM
    SRC_MOD_GET_CORE_ID = 46,       // out: u32 core identifier
    SRC_T2_GET_L1PRE = 47,
    SRC_T2_GET_L1POST = 48,
    SRC_T2_GET_PRESET = 49,
    SRC_T2_GET_PLP_INFO = 50,
    SRC_DUMP_REGISTERS = 4096, // in/out: src_register_dump
    SRC_GET_VOLTAGE = 4097,    // the result is the LNB voltage state
    SRC_WRITE_REGISTER = 4098,
    SRC_READ_REGISTER = 4099,
    SRC_TAKE_RECORD_RESETS = 4100, // out: u32, src_stored_record bits; cleared by the call
};

// Stored records of a front end, as code 4100 names those it found invalid under their validity mark
// (a field outside its code table or outside the board's limits) and replaced by its defaults.
enum src_stored_record : uint32_t {
    SRC_RECORD_CALIBRATION = 1u << 0, // modulators: I/Q calibration
    SRC_RECORD_RF_IF = 1u << 1,       // modulators: RF/IF output settings
    SRC_RECORD_MODULATION = 1u << 2,  // modulators: modulation parameters
    SRC_RECORD_TUNING = 1u << 3,      // receivers: tuning settings
};

// Results of CDvbSource::IoCtl (negated or plain system error numbers).
constexpr int32_t SRC_OK = 0;
constexpr int32_t SRC_ERR_FAILED = 121;        // a register, I2C, chip-driver or EEPROM step failed
constexpr int32_t SRC_ERR_NOT_SUPPORTED = -95; // code not implemented by this front end
constexpr int32_t SRC_ERR_FAILURE = -1;        // failure reported by the DVB-C receiver
constexpr int32_t SRC_ERR_INVALID = -22;       // invalid argument
constexpr int32_t SRC_ERR_TIMEOUT = -110;      // DiSEqC controller time-out
constexpr int32_t SRC_ERR_TRANSFER = -121;     // failed register transfer inside a demodulator operation

// Status bits of code 9.
enum src_status_bits : uint32_t {
    SRC_STATUS_SIGNAL = 0x01,  // bit 0: signal
    SRC_STATUS_CARRIER = 0x02, // bit 1: carrier
    SRC_STATUS_VITERBI = 0x04, // bit 2: Viterbi
    SRC_STATUS_SYNC = 0x08,    // bit 3: sync
    SRC_STATUS_LOCK = 0x10,    // bit 4: lock
};

// Kind of front end, the type field of src_frontend_info.
enum src_frontend_type : uint32_t {
    SRC_TYPE_SATELLITE = 0,   // QPSK
    SRC_TYPE_CABLE = 1,       // QAM
    SRC_TYPE_TERRESTRIAL = 2, // OFDM
};

// One constellation point as a front end reports it.
struct src_iq_point {
    int16_t I;
    int16_t Q;
};

// Description of a front end (code 1) and, in its constellation fields, the answer of code 32. Passed
// in memory only; the pointers refer to arrays owned by the front end.
struct src_frontend_info {
    char name[128];         // model or family name, NUL-padded
    uint32_t type;          // src_frontend_type
    uint32_t frequency_min; // Hz (kHz for the DVB-S receiver)
    uint32_t frequency_max;
    uint32_t frequency_stepsize;
    uint32_t frequency_tolerance;
    uint32_t symbol_rate_min; // symbols per second
    uint32_t symbol_rate_max;
    uint32_t symbol_rate_tolerance;
    uint32_t reserved;                        // 0 in every front end
    uint16_t constellation_count;             // code 32: number of points
    const src_iq_point* constellation_points; // code 32: valid until the next code 32
    int16_t i_full_scale;                     // I value of full scale
    int16_t q_full_scale;
    int32_t rf_level_min; // modulators: 0.1 dBm
    int32_t rf_level_max;
    int32_t rf_level_step;             // 0.1 dB
    uint32_t caps;                     // receivers: capability bits
    uint32_t if_frequency_count;       // modulators: selectable IF output frequencies
    const int32_t* if_frequencies;     // Hz
    std::array<uint32_t, 3> mod_words; // modulators: 2000000, 0x3FF0000, 0x3FFFC01, published as is
    int32_t frequency_offset_min;      // Hz
    int32_t frequency_offset_max;
};

// A receiver's description: name, type, frequency range and step, full-scale IQ values and
// capabilities. The fields only modulators use stay zero.
constexpr src_frontend_info QxReceiverInfo(std::string_view name, uint32_t type, uint32_t frequencyMin,
                                           uint32_t frequencyMax, uint32_t step, int16_t fullScale,
                                           uint32_t caps = 0) {
    src_frontend_info info{};
    for (size_t i = 0; i < name.size() && i + 1 < sizeof info.name; i++)
        info.name[i] = name[i];
    info.type = type;
    info.frequency_min = frequencyMin;
    info.frequency_max = frequencyMax;
    info.frequency_stepsize = step;
    info.i_full_scale = fullScale;
    info.q_full_scale = fullScale;
    info.caps = caps;
    return info;
}

// Tuning record of codes 14, 15, 16, 35 and 36: twelve 32-bit words whose meaning depends on the
// receiver; the common meanings are indexed by src_param_word.
struct src_frontend_parameters {
    std::array<uint32_t, 12> word;
};
static_assert(sizeof(src_frontend_parameters) == 48);

// Word positions of src_frontend_parameters common to the receivers.
enum src_param_word : uint32_t {
    SRC_PARAM_FREQUENCY = 0,       // Hz (kHz for the DVB-S receiver)
    SRC_PARAM_INVERSION = 1,       // src_spectral_inversion
    SRC_PARAM_SYMBOL_RATE = 2,     // cable and satellite: symbols per second
    SRC_PARAM_BANDWIDTH = 2,       // terrestrial: src_bandwidth
    SRC_PARAM_CODE_RATE_HP = 3,    // src_code_rate (terrestrial: high-priority stream)
    SRC_PARAM_MODULATION_QAM = 4,  // cable and ATSC: src_modulation
    SRC_PARAM_CODE_RATE_LP = 4,    // terrestrial: low-priority code rate
    SRC_PARAM_MODULATION_OFDM = 5, // terrestrial: src_modulation
    SRC_PARAM_TRANSMIT_MODE = 6,   // src_transmit_mode
    SRC_PARAM_GUARD_INTERVAL = 7,  // src_guard_interval
    SRC_PARAM_HIERARCHY = 8,       // src_hierarchy
    SRC_PARAM_GROUP_PLP = 9,       // bits 15-0: bandwidth group; bits 23-16: DVB-T2 data PLP id
};

// Record of code 4096: the front end writes up to count entries (receivers read count as the capacity)
// and sets count to the number written.
struct src_register_dump {
    uint16_t count;
    uint8_t* values;
    uint16_t* addresses;
};

// A front end, modulator or receiver, driven through numbered control codes. IoCtl returns SRC_OK or an
// error number; codes a front end does not implement return SRC_ERR_NOT_SUPPORTED.
class CDvbSource {
public:
    virtual int32_t IoCtl(uint32_t code, void* param) = 0;
    virtual ~CDvbSource() = default;
};
