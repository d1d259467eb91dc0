// Least driver for the NXT200x ATSC / Annex B demodulator and the tuner on its own I2C master: what the
// Annex B receiver needs and nothing more. Registers and sequences follow our own map in
// docs/sim-chips.md ("NXT200x + PLL"). The bus is the driver's handle; every function returns
// NXT_OK (0) on success. The demodulator sits at device index 4 of the board's first I2C master, with
// two-byte register addresses.
#pragma once

#include <array>
#include <cstdint>

class CI2cBus;

enum nxt_result : int32_t {
    NXT_OK = 0,
    NXT_ERROR_ARG = 1,  // a null bus or buffer, or a value outside its range
    NXT_ERROR_I2C = 2,  // a bus transfer failed
    NXT_ERROR_CHIP = 3, // the chip did not identify itself, or its own I2C master failed
};

// Size of the AGC table NxtSetFatAgcData takes.
constexpr uint32_t NXT_AGC_TABLE_SIZE = 256;
// Start modes: QAM256 Annex B, QAM64 Annex B, 8-VSB.
constexpr uint16_t NXT_MODE_QAM256 = 0x2000;
constexpr uint16_t NXT_MODE_QAM64 = 0x4000;
constexpr uint16_t NXT_MODE_VSB = 0x8000;
// Modulation formats NxtGetFatModFormat reports.
constexpr uint32_t NXT_FORMAT_QAM256 = 0;
constexpr uint32_t NXT_FORMAT_QAM64 = 1;
constexpr uint32_t NXT_FORMAT_VSB16 = 2;
constexpr uint32_t NXT_FORMAT_VSB8 = 3;
// Internal-master transfer mode: START, bytes, STOP.
constexpr uint32_t NXT_IIC_START_STOP = 3;
// At most this many bytes move in one internal-master transfer.
constexpr uint32_t NXT_IIC_MAX = 4;

// Checks the chip ID and sets the chip up for the variant (2 is the only one).
int32_t NxtInit200XDriver(CI2cBus* bus, uint32_t variant);
// Loads the 256-byte AGC table.
int32_t NxtSetFatAgcData(CI2cBus* bus, const std::array<uint8_t, NXT_AGC_TABLE_SIZE>& table);
// MPEG output mode and polarity: four flags each, 0 or 1.
int32_t NxtSetMpegMode(CI2cBus* bus, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
int32_t NxtSetMpegPolarity(CI2cBus* bus, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
// Stops the acquisition (how: 0x80). Harmless before NxtInit200XDriver.
int32_t NxtStop(CI2cBus* bus, uint32_t how);
// Starts the acquisition in mode (NXT_MODE_*); status gets the acquisition state (1 running).
int32_t NxtStart(CI2cBus* bus, uint32_t mode, uint32_t* status);
// Releases the chip's set-up. Harmless before NxtInit200XDriver.
int32_t NxtExitDriver(CI2cBus* bus);
// 1 when the demodulator holds lock, else 0.
int32_t NxtGetFatLockStatus(CI2cBus* bus, uint32_t* locked);
// count registers from reg (0..0x1FF).
int32_t NxtGetRegister(CI2cBus* bus, uint32_t reg, uint32_t count, uint8_t* values);
// Reed-Solomon blocks since the previous read: uncorrectable (8 bits) and corrected. Both read 0 while
// the demodulator is not locked.
int32_t NxtGetRSErrCount(CI2cBus* bus, uint8_t* count);
int32_t NxtGetRSCorrCount(CI2cBus* bus, uint32_t* count);
// Signal-quality indicator, 0..65535: 31,744 is 12 dB, 32,448 18 dB, 32,512 24 dB.
int32_t NxtGetFatSQI(CI2cBus* bus, int32_t* sqi);
// NXT_FORMAT_*, or another value while nothing is locked.
int32_t NxtGetFatModFormat(CI2cBus* bus, uint32_t* format);
// One transfer on the demodulator's own I2C master: direction 1 writes, 0 reads; mode NXT_IIC_START_STOP;
// 1..NXT_IIC_MAX bytes; address is the 8-bit write address.
int32_t NxtIicXfer(CI2cBus* bus, uint32_t direction, uint32_t mode, uint32_t length, uint8_t address,
                   uint8_t* data);
