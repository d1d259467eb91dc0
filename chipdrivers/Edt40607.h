// The least driver of the EDT40607 ISDB-T tuner/demodulator module, written from our own map
// (docs/sim-chips.md, "EDT40607"). Every chip access goes through the four I2C entry points below,
// which forward to the HAL the receiver attaches; the driver keeps that HAL module-wide, so one module
// is driven per process.
#pragma once

#include <cstdint>

// The HAL the driver reaches the bus through. Addresses are 8-bit write addresses; results 0 on
// success, non-zero otherwise.
struct SEdt40607Hal {
    int32_t (*write8)(uint8_t address, uint8_t reg, const uint8_t* data, uint32_t length);
    int32_t (*read8)(uint8_t address, uint8_t reg, uint8_t* data, uint32_t length);
    int32_t (*write)(uint8_t address, const uint8_t* data, uint32_t length);
    int32_t (*read)(uint8_t address, uint8_t* data, uint32_t length);
    void (*delay)(uint32_t ms);
};

// The module's I2C address (ours).
constexpr uint8_t EDT40607_ADDRESS = 0x20;
// Figures' ranges.
constexpr int32_t EDT40607_POWER_MAX = 80;
constexpr int32_t EDT40607_QUALITY_MAX = 100;

// Attaches the HAL (null detaches it: every call then fails without touching a bus).
void EDT40607_AttachHal(const SEdt40607Hal* hal);

// The driver's entry points to the HAL, forwarding their arguments unchanged; 1 without a HAL.
int32_t I2cWrite8(uint8_t address, uint8_t reg, const uint8_t* data, uint32_t length);
int32_t I2cRead8(uint8_t address, uint8_t reg, uint8_t* data, uint32_t length);
int32_t I2cWrite(uint8_t address, const uint8_t* data, uint32_t length);
int32_t I2cRead(uint8_t address, uint8_t* data, uint32_t length);

// ID check and set-up (TS output off); 0 on success. The first failed transfer ends it, and until a
// set-up completes the calls below leave the module alone: no tune, no lock, figures 0.
int32_t EDT40607_Init();
// Tunes to kHz with the bandwidth in MHz and waits, at most 1 s, for lock; 0 when locked. The TS
// output is left as it is.
int32_t EDT40607_SetFrequency(uint32_t kHz, uint32_t MHz);
// Non-zero when the module is locked; a locked module gets its TS output switched on.
int32_t EDT40607_CheckLock();
// Signal level 0..80 and quality 0..100; 0 when the module cannot be read.
int32_t EDT40607_GetPower();
int32_t EDT40607_GetQuality();
// Powers the module down; 0 on success.
int32_t EDT40607_powerdown();
