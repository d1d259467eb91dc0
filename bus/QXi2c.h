// The I2C bus that receiver front ends talk to, and the FPGA's first I2C master.
#pragma once

#include "bus/QXBoardPort.h"
#include "bus/QXi2cMaster.h"

#include <array>
#include <cstdint>

class CI2cBus {
public:
    virtual ~CI2cBus() = default;
    virtual int ReadI2C(uint8_t device, uint8_t* data, uint32_t length, int flagA, int flagB,
                        uint8_t flags) = 0;
    virtual int WriteI2C(uint8_t device, uint8_t* data, uint32_t length, int flagA, int flagB,
                         uint8_t flags) = 0;
    // The front end's configuration area: private EEPROM offset + 8.
    virtual int GetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) = 0;
    virtual int SetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) = 0;
    // The pending error code (2 read, 3 write, 4 write time-out), cleared by the call.
    virtual int GetI2CError() = 0;
};

// Error codes a bus leaves pending.
constexpr int QX_I2C_READ_FAILED = 2;
constexpr int QX_I2C_WRITE_FAILED = 3;
constexpr int QX_I2C_WRITE_TIMEOUT = 4;

// The bus address (8-bit form) the first master's device index reaches; 0 for an index without one.
uint8_t QxI2cIndexAddress(uint8_t index);

// Configuration-area access shared by the buses of a board.
int QxBusGetEEConfig(CQXBoardPort* port, uint16_t offset, uint8_t* data, uint32_t length);
int QxBusSetEEConfig(CQXBoardPort* port, uint16_t offset, uint8_t* data, uint32_t length);

// A bus that the board drives: its configuration area is the board's.
class CQxPortBus : public CI2cBus {
public:
    explicit CQxPortBus(CQXBoardPort* port) : m_pPort(port) {}
    int GetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) override;
    int SetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) override;

protected:
    CQXBoardPort* m_pPort; // not owned: the board that owns the bus
};

// A bus on one of the FPGA's masters. Every failure leaves its code pending (the first since the last
// GetI2CError), and the first transfer the master did not get through is kept.
class CQxMasterBus : public CQxPortBus {
public:
    using CQxPortBus::CQxPortBus;
    int GetI2CError() override;

    // The first transfer the master did not get through since construction or the last ForgetLoss
    // (fault None when every one did). Unlike the pending code, nothing else clears it.
    const SQxI2cLoss& FirstLoss() const { return m_Loss; }
    void ForgetLoss() { m_Loss = {}; }

protected:
    // Leaves code pending; 0.
    int Fail(int code);
    // Fail for a chunk the master did not get through, to the device at address (index on the first
    // master).
    int Lost(int code, uint8_t address, uint8_t index);

    SQxI2cMaster m_Master;

private:
    int m_nError = 0;
    SQxI2cLoss m_Loss;
};

// The FPGA's first I2C master: devices addressed by a 4-bit index, registers by a sub-address of one
// byte or (flagA) two, high byte first, which a write names in its first bytes and a read reuses.
// flagB selects chunks of 16 bytes instead of 4; the flags byte is not used. A transfer moves at most
// 255 bytes of data.
class CQXi2c : public CQxMasterBus {
public:
    using CQxMasterBus::CQxMasterBus;
    int ReadI2C(uint8_t device, uint8_t* data, uint32_t length, int flagA, int flagB, uint8_t flags) override;
    int WriteI2C(uint8_t device, uint8_t* data, uint32_t length, int flagA, int flagB,
                 uint8_t flags) override;

private:
    // The master's command word of one chunk.
    static std::array<uint8_t, 4> Command(uint8_t device, uint16_t subAddress, uint32_t chunk, bool read,
                                          bool twoByteSub);

    uint16_t m_nLastSubAddress = 0;
};
