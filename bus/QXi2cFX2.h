// I2C through the USB bridge of a USB board: devices by index 0..5 (other indexes reach nothing), a
// write's first byte is the sub-address, kept for the next read (0 until the first write). The flags
// are not used, and the bus keeps no error code.
#pragma once

#include "bus/QXi2c.h"

class CQXi2cFX2 : public CI2cBus {
public:
    explicit CQXi2cFX2(CQXBoardPort* port) : m_pPort(port) {}
    int ReadI2C(uint8_t device, uint8_t* data, uint32_t length, int flagA, int flagB, uint8_t flags) override;
    int WriteI2C(uint8_t device, uint8_t* data, uint32_t length, int flagA, int flagB,
                 uint8_t flags) override;
    int GetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) override;
    int SetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) override;
    int GetI2CError() override;

private:
    CQXBoardPort* m_pPort; // not owned: the board that owns the bus
    uint8_t m_nLastSubAddress = 0;
};
