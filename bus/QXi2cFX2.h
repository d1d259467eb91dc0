// I2C through the USB bridge of a USB board.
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
