// RF/IF up-converter shared by the modulators: the RF/IF record of codes 22, 23, 37 and 38 and the
// calibration record of codes 24, 25 and 26.
#pragma once

#include <cstddef>
#include <cstdint>

// RF/IF output settings (in memory, 16 bytes).
struct _SModIFRFParam {
    uint8_t bRfLocked;     // code 23: 1 when the synthesizers and the DAC PLL are locked; ignored on input
    uint8_t bRfOutput;     // 1: RF output at nRfFrequency; 0: IF output at nIfFrequency
    uint32_t nRfFrequency; // Hz
    uint32_t nIfFrequency; // Hz
    int32_t nRfLevel;      // 0.1 dB
};
static_assert(sizeof(_SModIFRFParam) == 16);
static_assert(offsetof(_SModIFRFParam, nRfFrequency) == 4);

// I/Q calibration of the DAC (in memory, 16 bytes).
struct _SModCalParam {
    uint16_t nIGain;             // I-DAC gain, 10 bits
    uint16_t nQGain;             // Q-DAC gain, 10 bits
    int16_t nIOffset;            // aux-DAC offset of I
    int16_t nQOffset;            // aux-DAC offset of Q
    int32_t nSawOffsetFrequency; // Hz; cable/terrestrial frequency plan only
    int16_t nIOffset2;           // satellite plan: I offset above 1549999999 Hz
    int16_t nQOffset2;           // satellite plan: Q offset above 1549999999 Hz
};
static_assert(sizeof(_SModCalParam) == 16);
static_assert(offsetof(_SModCalParam, nSawOffsetFrequency) == 8);
