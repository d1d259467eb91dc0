// The FPGA's second (extended) I2C master: devices addressed by their I2C address byte.
#pragma once

#include "bus/QXi2c.h"

class CQXi2cExt : public CI2cBus {
public:
    explicit CQXi2cExt(CQXBoard* board) : m_pBoard(board) {}
    int ReadI2C(uint8_t device, uint8_t* data, uint32_t length, int flagA, int flagB, uint8_t flags) override;
    int WriteI2C(uint8_t device, uint8_t* data, uint32_t length, int flagA, int flagB,
                 uint8_t flags) override;
    int GetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) override;
    int SetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) override;
    int GetI2CError() override;

private:
    CQXBoard* m_pBoard;
    int m_nError = 0;
};
