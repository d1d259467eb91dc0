// The least EDT40607 driver, from our own map (docs/sim-chips.md, "EDT40607").
#include "chipdrivers/Edt40607.h"

#include "system/SysFunc.h"

#include <algorithm>
#include <array>

namespace {

// Drives the tuner module by register reads and writes that all pass through one attached HAL
// pointer, shared module-wide. A HAL must be attached first, since without one the bus calls
// return 1 and that failure surfaces as a failed set-up or tune, no lock or a zero figure.
// Initialisation leaves the TS output off, tuning waits for lock, and the lock check then turns
// the output on.
constexpr uint8_t R_ID = 0x00;
constexpr uint8_t R_CONTROL = 0x01;
constexpr uint8_t R_FREQUENCY = 0x10; // 0x10-0x12 kHz, then 0x13 bandwidth
constexpr uint8_t R_TS = 0x14;
constexpr uint8_t R_STATUS = 0x20;
constexpr uint8_t R_POWER = 0x21;
constexpr uint8_t R_QUALITY = 0x22;
constexpr uint8_t ID_VALUE = 0x47;
constexpr uint8_t CONTROL_RUN = 0x01;
constexpr uint8_t CONTROL_POWER_DOWN = 0x80;
constexpr uint8_t STATUS_LOCK = 0x01; // 0x20 bit 0: locked
constexpr uint8_t TS_ON = 0x01;       // 0x14 bit 0: TS output enable
constexpr uint32_t POLL_MS = 10;
constexpr uint32_t LOCK_WAIT_MS = 1000;

const SEdt40607Hal* s_pHal = nullptr;
// The last set-up went through; until one does, nothing but the ID, the set-up and the power-down
// reaches the module.
bool s_initialised = false;

int32_t WriteOne(uint8_t reg, uint8_t value) {
    return I2cWrite8(EDT40607_ADDRESS, reg, &value, 1);
}

// The register's byte, or -1 when it cannot be read.
int32_t ReadOne(uint8_t reg) {
    // The wider return type keeps -1 distinct from every register value, 0 to 255.
    uint8_t value = 0;
    if (I2cRead8(EDT40607_ADDRESS, reg, &value, 1) != 0)
        return -1;
    return value;
}

bool Locked() {
    if (!s_initialised)
        return false;
    const int32_t status = ReadOne(R_STATUS);
    return status >= 0 && (status & STATUS_LOCK) != 0;
}

} // namespace

void EDT40607_AttachHal(const SEdt40607Hal* hal) {
    s_pHal = hal;
}

int32_t I2cWrite8(uint8_t address, uint8_t reg, const uint8_t* data, uint32_t length) {
    return s_pHal != nullptr ? s_pHal->write8(address, reg, data, length) : 1;
}

int32_t I2cRead8(uint8_t address, uint8_t reg, uint8_t* data, uint32_t length) {
    return s_pHal != nullptr ? s_pHal->read8(address, reg, data, length) : 1;
}

int32_t I2cWrite(uint8_t address, const uint8_t* data, uint32_t length) {
    return s_pHal != nullptr ? s_pHal->write(address, data, length) : 1;
}

int32_t I2cRead(uint8_t address, uint8_t* data, uint32_t length) {
    return s_pHal != nullptr ? s_pHal->read(address, data, length) : 1;
}

int32_t EDT40607_Init() {
    // The first failed transfer ends the set-up.
    s_initialised = false;
    if (ReadOne(R_ID) != ID_VALUE)
        return 1;
    if (WriteOne(R_CONTROL, CONTROL_RUN) != 0 || WriteOne(R_TS, 0) != 0)
        return 1;
    s_initialised = true;
    return 0;
}

int32_t EDT40607_SetFrequency(uint32_t kHz, uint32_t MHz) {
    // Frequency in kHz, 24 bits, most significant byte first; then the bandwidth, which starts the
    // acquisition.
    const std::array<uint8_t, 4> tune{static_cast<uint8_t>(kHz >> 16), static_cast<uint8_t>(kHz >> 8),
                                      static_cast<uint8_t>(kHz), static_cast<uint8_t>(MHz)};
    if (!s_initialised || I2cWrite8(EDT40607_ADDRESS, R_FREQUENCY, tune.data(), tune.size()) != 0)
        return 1;
    for (uint32_t waited = 0; waited < LOCK_WAIT_MS; waited += POLL_MS) {
        if (Locked())
            return 0;
        if (s_pHal != nullptr)
            s_pHal->delay(POLL_MS);
        // A break ends the lock wait at once.
        if (SysBreakRequested())
            return 1;
    }
    return Locked() ? 0 : 1;
}

int32_t EDT40607_CheckLock() {
    if (!Locked())
        return 0;
    WriteOne(R_TS, TS_ON);
    return 1;
}

int32_t EDT40607_GetPower() {
    if (!s_initialised)
        return 0;
    return std::clamp(ReadOne(R_POWER), int32_t{0}, EDT40607_POWER_MAX);
}

int32_t EDT40607_GetQuality() {
    if (!s_initialised)
        return 0;
    return std::clamp(ReadOne(R_QUALITY), int32_t{0}, EDT40607_QUALITY_MAX);
}

int32_t EDT40607_powerdown() {
    s_initialised = false;
    return WriteOne(R_CONTROL, CONTROL_POWER_DOWN);
}
