// I2C through the USB bridge of a USB board: devices by index 0..5 (other indexes reach nothing), a
// write's first byte is the sub-address, kept for the next read (0 until the first write).
#pragma once

#include "bus/QXi2c.h"

class CQXi2cFX2 : public CQxPortBus {
public:
    using CQxPortBus::CQxPortBus;
    // The bus keeps no error code: always 0.
    int GetI2CError() override;
    // The flags are not used.
    int WriteI2C(uint8_t device, uint8_t* data, uint32_t length, int flagA, int flagB,
                 uint8_t flags) override;
    int ReadI2C(uint8_t device, uint8_t* data, uint32_t length, int flagA, int flagB, uint8_t flags) override;

private:
    uint8_t m_nLastSubAddress = 0;
};
