// The least TDA10021 driver for the DVB-C receiver: demodulator set-up, channel acquisition with its
// trials (automatic QAM and inversion), read-back and figures. It keeps its state in module variables
// and reaches the chips only through the glue (Tda10021Glue.h). Register map: docs/sim-chips.md,
// section "TDA10021 + PLL".
#pragma once

#include <cstdint>

// QAM codes of the channel record.
enum : uint8_t {
    TDA_QAM16 = 0,
    TDA_QAM32 = 1,
    TDA_QAM64 = 2,
    TDA_QAM128 = 3,
    TDA_QAM256 = 4,
    TDA_QPSK = 5,
    TDA_QAM_AUTO = 6, // search the constellation
};
// Spectral inversion of the channel record.
enum : uint8_t { TDA_INV_NORMAL = 0, TDA_INV_INVERTED = 1, TDA_INV_AUTO = 2 };

// Results of the CAS entry points.
enum : int {
    CAS_OK = 0,
    CAS_BUSY = 3,      // an acquisition is running
    CAS_BAD_PARAM = 5, // frequency, QAM code or search range refused
    CAS_NOT_READY = 6, // no initialised chip
};
// Results of CAS_Manager once the acquisition has ended.
enum : int { CAS_RUNNING = 0, CAS_NOT_LOCKED = 1, CAS_LOCKED = 2 };

struct TDA_CHANNEL {
    uint32_t frequency = 0;  // kHz
    uint32_t symbolRate = 0; // sym/s
    uint8_t qam = TDA_QAM64; // TDA_QAM16..TDA_QAM_AUTO
    uint8_t inversion = TDA_INV_NORMAL;
};

struct TDA_SIGNAL {
    uint8_t agc = 0xFF; // tuner AGC byte (register 0x17): rises as the signal weakens
};

// Checks the chip's ID and sets it up: CAS_OK, or 1. The first failed transfer ends the set-up, and
// until a set-up completes nothing below reads the chip: each fails as on a bus failure.
int CAS_Init();
// Tunes the PLL and starts acquiring the channel; the search range (kHz: 0, 10, 15, 20, 30, 40, 60, 80
// or 120) is checked, our chip's capture range is fixed.
int CAS_SetChannel(const TDA_CHANNEL* channel, uint8_t searchRange);
// One step of the acquisition: CAS_RUNNING, then CAS_LOCKED or CAS_NOT_LOCKED, at most 2 s after
// CAS_SetChannel. period (ms) is accepted for the caller's pacing; the timers pace the steps.
int CAS_Manager(uint32_t period);
// The channel as the chip holds it (QAM found, symbol rate, inversion) and the tuned frequency: CAS_OK,
// or 1 when the chip could not be read.
int CAS_GetChannel(TDA_CHANNEL* channel, uint8_t* searchRange);
// CAS_OK, or 1 when the AGC could not be read. flags is unused.
int CAS_GetSignal(TDA_SIGNAL* signal, int flags);
// The low nibble of the sync register (bit 1 carrier, bit 2 sync); uncorrected blocks are not
// counted by our chip (0). 0, or 1 on a bus failure.
int AC_GetDemodStatus(uint8_t* status, uint32_t* uncorrected);
// Corrected-bit error count, or 0xFFFFFFFF on a bus failure.
uint32_t AC_ReadCBER();
// Soft reset: the chip then needs CAS_Init; any acquisition ends.
void AC_ResetAll();
// n (I, Q) signed-byte pairs into buffer (2 n bytes), read from the IQ port, last pair first; zeros
// where a read failed.
void AC_ReadIQ(int8_t* buffer, uint32_t n);
