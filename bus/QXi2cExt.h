// The FPGA's second (extended) I2C master: devices addressed by their I2C address byte, which goes on
// the wire as given (the caller sets its read/write bit). A transfer moves at most 255 bytes, in chunks
// of 16.
#pragma once

#include "bus/QXi2c.h"

class CQXi2cExt : public CQxMasterBus {
public:
    using CQxMasterBus::CQxMasterBus;
    // flags bit 0 asks for a start condition before the transfer, bit 1 for a stop after it; the two
    // int flags are not used.
    int WriteI2C(uint8_t device, uint8_t* data, uint32_t length, int flagA, int flagB,
                 uint8_t flags) override;
    int ReadI2C(uint8_t device, uint8_t* data, uint32_t length, int flagA, int flagB, uint8_t flags) override;
};
