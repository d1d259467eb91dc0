// Least driver for the CXD2820 demodulator (DVB-C, DVB-T, DVB-T2) and the MOPLL tuner behind its I2C
// gateway: what the DVB-C/T/T2 receivers need and nothing more. Register addresses and sequences follow
// our own map in docs/sim-chips.md ("CXD2820 + MOPLL"). Every function returns DVB_OK (0) on success.
//
// Units of the monitors: carrier offset in kHz, SNR in dB x 1000, symbol rate in ksym/s, pre-RS BER as
// errors per 10^7 bits, DVB-T2 post-BCH FER per 10^6 frames.
#pragma once

#include "frontend/DvbT2Records.h"

#include <array>
#include <cstdint>

// Results of the driver's functions.
enum dvb_result_t : int32_t {
    DVB_OK = 0,
    DVB_ERROR_ARG = 1,      // a null object or a value outside its range
    DVB_ERROR_I2C = 2,      // a bus transfer failed
    DVB_ERROR_SW_STATE = 3, // the objects are unusable, or the call does not fit the tuned system
    DVB_ERROR_HW_STATE = 4, // the chip is not yet far enough in its acquisition to answer
    DVB_ERROR_TIMEOUT = 5,  // no TS lock within the tune's wait
    DVB_ERROR_CANCEL = 6,   // the cancel flag or a break ended the wait
};

// I2C access as the driver sees it. The byte functions are the HAL's; the register functions express
// a register access through them. For the tuner's record, gwAddress/gwSub name the demodulator bank and
// register through which the tuner is reached.
struct sony_dvb_i2c_t {
    int32_t (*Read)(sony_dvb_i2c_t* i2c, uint8_t address, uint8_t* data, uint32_t length, uint8_t mode);
    int32_t (*Write)(sony_dvb_i2c_t* i2c, uint8_t address, const uint8_t* data, uint32_t length,
                     uint8_t mode);
    int32_t (*ReadRegister)(sony_dvb_i2c_t* i2c, uint8_t address, uint8_t reg, uint8_t* data,
                            uint32_t length);
    int32_t (*WriteRegister)(sony_dvb_i2c_t* i2c, uint8_t address, uint8_t reg, const uint8_t* data,
                             uint32_t length);
    int32_t (*WriteOneRegister)(sony_dvb_i2c_t* i2c, uint8_t address, uint8_t reg, uint8_t value);
    uint8_t gwAddress;
    uint8_t gwSub;
    void* user;
    // Platform services of the front end that uses the driver: a wait, and an atomic read of a flag
    // another thread may set.
    void (*SoftDelay)(uint32_t ms);
    int32_t (*AtomicRead)(int32_t* cell);
};

// Bus modes of the byte functions: bit 0 sends a START, bit 1 a STOP.
constexpr uint8_t DVB_I2C_START = 0x01;
constexpr uint8_t DVB_I2C_START_STOP = 0x03;

// Register access through an access record's byte functions: a write is [reg, data...] in one
// transaction; a read writes [reg] without STOP, then reads with a repeated START.
int32_t dvb_i2c_CommonReadRegister(sony_dvb_i2c_t* i2c, uint8_t address, uint8_t reg, uint8_t* data,
                                   uint32_t length);
int32_t dvb_i2c_CommonWriteRegister(sony_dvb_i2c_t* i2c, uint8_t address, uint8_t reg, const uint8_t* data,
                                    uint32_t length);
int32_t dvb_i2c_CommonWriteOneRegister(sony_dvb_i2c_t* i2c, uint8_t address, uint8_t reg, uint8_t value);

enum sony_dvb_system_t : uint32_t {
    SONY_DVB_SYSTEM_UNKNOWN = 0,
    SONY_DVB_SYSTEM_DVBC = 1,
    SONY_DVB_SYSTEM_DVBT = 2,
    SONY_DVB_SYSTEM_DVBT2 = 3,
};

enum sony_dvb_dvbt_profile_t : uint32_t {
    DVBT_PROFILE_HP = 0,
    DVBT_PROFILE_LP = 1,
};

struct mopll_tuner_t {
    uint8_t address;      // 0xC2
    uint32_t xtalMHz;     // reference crystal
    sony_dvb_i2c_t* i2c;  // reaches the tuner through the gateway
    uint32_t configFlags; // none defined
    void* user;
    uint32_t frequencyKHz; // RF of the last word written, 0 before any
    int created;
};

// IF words per system and bandwidth, written to the chip at tune time.
struct sony_dvb_demod_iffreq_config_t {
    uint32_t config_DVBT6;
    uint32_t config_DVBT7;
    uint32_t config_DVBT8;
    uint32_t config_DVBT2_5;
    uint32_t config_DVBT2_6;
    uint32_t config_DVBT2_7;
    uint32_t config_DVBT2_8;
    uint32_t config_DVBC;
};

enum sony_dvb_demod_state_t : uint32_t {
    DEMOD_STATE_UNKNOWN = 0, // created, not initialised
    DEMOD_STATE_ACTIVE = 1,
    DEMOD_STATE_SLEEP = 2,
    DEMOD_STATE_INVALID = 3, // initialisation failed: every later call fails
};

struct sony_dvb_demod_t {
    uint8_t addrT; // T/T2 bank
    uint8_t addrC; // C bank
    uint8_t addrT2;
    sony_dvb_i2c_t* i2c;
    sony_dvb_demod_state_t state;
    sony_dvb_system_t system; // of the last tune
    uint8_t bandwidthMHz;
    sony_dvb_demod_iffreq_config_t iffreq_config;
    uint8_t tsConfig; // TS configuration bits: items 7, 8 and 11
    uint8_t t2AutoSpectrum;
    uint8_t iqTapT;
    uint8_t iqTapT2;
};

struct sony_dvb_cxd2820_t {
    sony_dvb_demod_t* pDemod;
    mopll_tuner_t* pTuner;
    int32_t cancel; // read through the access record's AtomicRead; non-zero ends the tune's wait
};

struct sony_dvb_cxd2820_tune_params_t {
    uint32_t centreFreqkHz;
    uint8_t bwMHz;
    sony_dvb_system_t system;
    sony_dvb_dvbt_profile_t tProfile;
    uint8_t t2DataPlpId;
    uint32_t t2TuneResult; // flags the tune reports for DVB-T2; cleared by the caller
};

// Configuration items of dvb_demod_SetConfig (TS output).
enum sony_dvb_demod_config_id_t : uint32_t {
    DEMOD_CONFIG_TS_OUTPUT_ENABLE = 7,
    DEMOD_CONFIG_TS_CLOCK_MODE = 8,
    DEMOD_CONFIG_TS_SYNC_EVERY_PACKET = 11,
};

struct sony_dvb_demod_tpsinfo_t {
    uint8_t constellation; // 0 QPSK, 1 16QAM, 2 64QAM
    uint8_t guard;         // 0 1/32, 1 1/16, 2 1/8, 3 1/4
    uint8_t hierarchy;     // 0 none, 1 alpha 1, 2 alpha 2, 3 alpha 4
    uint8_t mode;          // 0 2K, 1 8K
    uint8_t rateHP;        // 0 1/2, 1 2/3, 2 3/4, 3 5/6, 4 7/8
    uint8_t rateLP;
};

// The DVB-T2 signalling records (codes 47 to 50) are the front ends' own, in frontend/DvbT2Records.h.

// Tuner.
int32_t mopll_tuner_Create(uint8_t address, uint32_t xtalMHz, sony_dvb_i2c_t* i2c, uint32_t configFlags,
                           void* user, mopll_tuner_t* tuner);

// Demodulator and tuner together.
int32_t dvb_cxd2820_Create(uint8_t addrT, uint8_t addrC, uint8_t addrT2, sony_dvb_i2c_t* i2c,
                           sony_dvb_demod_t* demod, mopll_tuner_t* tuner, sony_dvb_cxd2820_t* cxd);
int32_t dvb_cxd2820_Initialize(sony_dvb_cxd2820_t* cxd);
int32_t dvb_cxd2820_SetT2AutoSpectrumDetection(sony_dvb_cxd2820_t* cxd, uint8_t enable);
int32_t dvb_cxd2820_Tune(sony_dvb_cxd2820_t* cxd, sony_dvb_cxd2820_tune_params_t* params);
int32_t dvb_cxd2820_Finalize(sony_dvb_cxd2820_t* cxd);

int32_t dvb_demod_SetConfig(sony_dvb_demod_t* demod, sony_dvb_demod_config_id_t item, int32_t value);
int32_t dvb_demod_t_adv_SetIQTap(sony_dvb_demod_t* demod, uint8_t tap);
int32_t dvb_demod_t2_adv_SetIQTap(sony_dvb_demod_t* demod, uint8_t tap);

// Monitors of every system; lock is 1 when the TS is locked.
int32_t dvb_demod_monitor_TSLock(sony_dvb_demod_t* demod, uint32_t* lock);
int32_t dvb_demod_monitor_CarrierOffset(sony_dvb_demod_t* demod, int32_t* offsetKHz);

// DVB-C.
int32_t dvb_demod_monitorC_SyncStat(sony_dvb_demod_t* demod, uint8_t* arLock, uint8_t* tsLock);
int32_t dvb_demod_monitorC_PreRSBER(sony_dvb_demod_t* demod, uint32_t* ber);
int32_t dvb_demod_monitorC_SNR(sony_dvb_demod_t* demod, int32_t* snr);
int32_t dvb_demod_monitorC_CarrierOffset(sony_dvb_demod_t* demod, int32_t* offsetKHz);
int32_t dvb_demod_monitorC_QAM(sony_dvb_demod_t* demod, uint8_t* qam);
int32_t dvb_demod_monitorC_SymbolRate(sony_dvb_demod_t* demod, uint32_t* ksps);
int32_t dvb_demod_monitorC_SpectrumSense(sony_dvb_demod_t* demod, uint8_t* inverted);
// Twenty (I, Q) pairs of signed bytes.
int32_t dvb_demod_adv_monitorC_IQ(sony_dvb_demod_t* demod, std::array<int8_t, 40>* pairs);

// DVB-T.
int32_t dvb_demod_monitorT_SyncStat(sony_dvb_demod_t* demod, uint8_t* syncState, uint8_t* tsLock);
int32_t dvb_demod_monitorT_PreRSBER(sony_dvb_demod_t* demod, uint32_t* ber);
int32_t dvb_demod_monitorT_SNR(sony_dvb_demod_t* demod, int32_t* snr);
int32_t dvb_demod_monitorT_CarrierOffset(sony_dvb_demod_t* demod, int32_t* offsetKHz);
int32_t dvb_demod_monitorT_SpectrumSense(sony_dvb_demod_t* demod, uint8_t* inverted);
int32_t dvb_demod_monitorT_TPSInfo(sony_dvb_demod_t* demod, sony_dvb_demod_tpsinfo_t* info);
// One captured point, 10-bit signed I and Q.
int32_t dvb_demod_adv_monitorT_IQ(sony_dvb_demod_t* demod, uint16_t index, int16_t* i, int16_t* q);

// DVB-T2.
int32_t dvb_demod_monitorT2_SyncStat(sony_dvb_demod_t* demod, uint8_t* syncState, uint8_t* tsLock);
int32_t dvb_demod_monitorT2_PostBCHFER(sony_dvb_demod_t* demod, uint32_t* fer);
int32_t dvb_demod_monitorT2_SNR(sony_dvb_demod_t* demod, int32_t* snr);
int32_t dvb_demod_monitorT2_SpectrumSense(sony_dvb_demod_t* demod, uint8_t* inverted);
int32_t dvb_demod_adv_monitorT2_IQRange(sony_dvb_demod_t* demod, uint16_t* first, uint16_t* last);
int32_t dvb_demod_adv_monitorT2_IQ(sony_dvb_demod_t* demod, uint16_t index, int16_t* i, int16_t* q);
int32_t dvb_demod_monitorT2_L1Pre(sony_dvb_demod_t* demod, sony_dvb_dvbt2_l1pre_t* l1pre);
int32_t dvb_demod_monitorT2_L1Post(sony_dvb_demod_t* demod, sony_dvb_dvbt2_l1post_t* l1post);
int32_t dvb_demod_monitorT2_Preset(sony_dvb_demod_t* demod, sony_dvb_demod_t2_preset_t* preset);
int32_t dvb_demod_monitorT2_DataPLPs(sony_dvb_demod_t* demod, uint8_t* plpIds, uint8_t* numPlps);
int32_t dvb_demod_monitorT2_ActivePLP(sony_dvb_demod_t* demod, sony_dvb_dvbt2_plp_btype_t type,
                                      sony_dvb_dvbt2_plp_t* plp);
