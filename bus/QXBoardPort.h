// What a bus needs of its board, and nothing more: the FPGA register transfers, the configuration
// EEPROM, a hardware wait and the I2C of a USB board's bridge. The board implements it; a bus holds it
// without owning it.
#pragma once

#include <cstdint>

class CQXBoardPort {
public:
    virtual ~CQXBoardPort() = default;
    // length bytes of the FPGA register space from address on; 1 on success.
    virtual int BusGetRegs(uint8_t address, uint8_t* data, uint8_t length) = 0;
    virtual int BusSetRegs(uint8_t address, uint8_t* data, uint8_t length) = 0;
    // length bytes of the private EEPROM area from private offset on; 1 on success.
    virtual int BusGetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) = 0;
    virtual int BusSetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) = 0;
    // Waits ms milliseconds of the board's time: 1 when they passed, 0 when a break ended the wait (or
    // came before it), so that a poll can end at once.
    virtual int BusWaitMs(uint32_t ms) = 0;
    // True once the board is known to be gone: its transfers fail, and the cause was named already.
    virtual bool BusGone() const { return false; }
    // The USB bridge's I2C: address (8-bit form) and sub-address of the next transfer, then the data
    // block written or read there; 1 on success. A port without a bridge answers 0.
    virtual int BusSetI2cFX2Adrs(uint8_t /*address*/, uint8_t /*subAddress*/) { return 0; }
    virtual int BusSetI2cFX2(uint8_t* /*data*/, uint32_t /*length*/) { return 0; }
    virtual int BusGetI2cFX2(uint8_t* /*data*/, uint32_t /*length*/) { return 0; }
};
