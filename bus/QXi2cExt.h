// The FPGA's second (extended) I2C master: devices addressed by their I2C address byte, which goes on
// the wire as given (the caller sets its read/write bit). flags bit 0 asks for a start condition
// before the transfer, bit 1 for a stop after it; the two int flags are not used. A transfer moves at
// most 255 bytes, in chunks of 16. Every failure leaves its code pending, as on the first master.
#pragma once

#include "bus/QXi2c.h"

class CQXi2cExt : public CI2cBus {
public:
    explicit CQXi2cExt(CQXBoardPort* port) : m_pPort(port) {}
    int ReadI2C(uint8_t device, uint8_t* data, uint32_t length, int flagA, int flagB, uint8_t flags) override;
    int WriteI2C(uint8_t device, uint8_t* data, uint32_t length, int flagA, int flagB,
                 uint8_t flags) override;
    int GetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) override;
    int SetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) override;
    int GetI2CError() override;

    // The first transfer the master did not get through, as on the first master.
    const SQxI2cLoss& FirstLoss() const { return m_Loss; }
    void ForgetLoss() { m_Loss = {}; }

private:
    int Fail(int code);
    // Fail for a chunk the master did not get through.
    int Lost(int code, uint8_t address);

    CQXBoardPort* m_pPort; // not owned: the board that owns the bus
    int m_nError = 0;
    SQxI2cMaster m_Master;
    SQxI2cLoss m_Loss;
};
