// Least driver for the STV0900 DVB-S/DSS/DVB-S2 demodulator (first path only) with its register layer
// and the STB6100 tuner behind its repeater: what the DVB-S/S2 receiver needs and nothing more, from our
// own map in docs/sim-chips.md ("STV0900 + STB6100 + LNB controller"). Every bus transfer goes through
// the board's transfer function given at initialisation.
//
// Units of the signal information: RF power in dBm, C/N in 0.1 dB, BER as errors per 10^7 bits.
#pragma once

#include "chipdrivers/Stb6100.h"

#include <cstdint>
#include <functional>

enum FE_STV0900_Error_t : int32_t {
    FE_STV0900_NO_ERROR = 0,
    FE_STV0900_INVALID_HANDLE = 1, // no driver instance (argument error)
    FE_STV0900_BAD_PARAMETER = 2,  // a value outside its range, an undefined register
    FE_STV0900_I2C_ERROR = 3,      // a bus transfer failed
    FE_STV0900_SEARCH_FAILED = 4,  // no lock within the search's bound
};

struct FE_STV0900_Internal;
using FE_STV0900_Handle_t = FE_STV0900_Internal*;

// Opens the path-1 repeater before a tuner transfer; 0 on success.
using STV0900_RepeaterFn_t = int (*)(FE_STV0900_Handle_t handle);
int STV0900_RepeaterFn(FE_STV0900_Handle_t handle);

struct FE_STV0900_DemodDesc_t {
    uint8_t address;
    const char* name;
};

struct FE_STV0900_TunerDesc_t {
    uint8_t address;
    const char* name;
    int repeater; // the tuner sits behind the demodulator's repeater
    STV0900_RepeaterFn_t repeaterFn;
};

// Initialisation parameters, in the driver's order, then the platform services.
struct FE_STV0900_InitParams_t {
    FE_STV0900_DemodDesc_t demod;
    FE_STV0900_TunerDesc_t tuner1;
    FE_STV0900_TunerDesc_t tuner2;
    int tuner1Type; // 0: driven by the tuner driver
    int tuner2Type;
    int path1TsMode;
    int path2TsMode;
    int path1Inversion;
    int path2Inversion;
    int rolloff;
    uint32_t quartzHz;
    uint32_t tunerRefClockHz;
    uint32_t tunerOutClockDivider;
    STV0900_I2cFn_t i2c;
    std::function<void(uint32_t ms)> wait; // the board's wait (nothing when empty)
};

struct FE_STV0900_SearchParams_t {
    int path;              // 1
    uint32_t frequencyKhz; // tuner frequency
    uint32_t symbolRate;   // sym/s, 100,000..70,000,000
    uint32_t searchRange;  // Hz, 100,000..50,000,000
    int standard;          // 0: automatic
    int rate;              // 0: automatic
    int algorithm;         // 2
};

struct FE_STV0900_SignalInfo_t {
    int locked;      // final lock
    int carrier;     // carrier lock
    int tsLine;      // transport-stream line good
    int standard;    // 1 DVB-S2, 2 DSS, other DVB-S
    int puncture;    // DVB-S/DSS: 13, 18, 21, 24, 25, 26
    uint32_t modcod; // DVB-S2
    int pilots;      // 1 on
    int frameLength; // 0 normal, 1 short
    int rolloff;     // 0 = 0.35, 1 = 0.25, 2 = 0.20
    int32_t power;   // dBm
    int32_t cn;      // 0.1 dB
    uint32_t ber;    // errors per 10^7 bits
    int spectrum;    // non-zero: inverted
};

// Demodulator registers (ours).
constexpr uint16_t STV0900_ID = 0xF000;
constexpr uint8_t STV0900_ID_VALUE = 0x20;
constexpr uint16_t STV0900_STANDBY = 0xF001;
constexpr uint16_t STV0900_REPEATER = 0xF002;
constexpr uint16_t STV0900_TSMODE1 = 0xF003;
constexpr uint16_t STV0900_TSMODE2 = 0xF004;
constexpr uint16_t STV0900_MCLK = 0xF010;
constexpr uint16_t STV0900_SYMBOLRATE = 0xF020;
constexpr uint16_t STV0900_SEARCH = 0xF028;
constexpr uint16_t STV0900_STATUS = 0xF030;
constexpr uint16_t STV0900_IQ = 0xF03C;
constexpr uint16_t STV0900_FIRST = 0xF000;
constexpr uint16_t STV0900_LAST = 0xF7FF;

// Wakes and sets up the chip and its tuner; the handle, or null on failure.
FE_STV0900_Handle_t FE_STV0900_Init(const FE_STV0900_InitParams_t& params);
// Tunes path 1 and waits (bounded) for lock; FE_STV0900_NO_ERROR when locked.
FE_STV0900_Error_t FE_STV0900_Search(FE_STV0900_Handle_t handle, const FE_STV0900_SearchParams_t& params);
FE_STV0900_Error_t FE_STV0900_GetSignalInfo(FE_STV0900_Handle_t handle, int path,
                                            FE_STV0900_SignalInfo_t* info);
// points (I, Q) pairs of signed bytes into buffer (2 x points bytes).
FE_STV0900_Error_t FE_STV0900_GetIQConst(FE_STV0900_Handle_t handle, int path, int8_t* buffer,
                                         uint32_t points);
FE_STV0900_Error_t FE_STV0900_SetReg(FE_STV0900_Handle_t handle, uint16_t reg, uint32_t value);
FE_STV0900_Error_t FE_STV0900_GetReg(FE_STV0900_Handle_t handle, uint16_t reg, uint32_t* value);
// Puts the chip to standby and frees the handle.
FE_STV0900_Error_t FE_STV0900_Term(FE_STV0900_Handle_t handle);
