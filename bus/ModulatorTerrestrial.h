// The register interface of the modulator cores: a mailbox in the FPGA register space in front of the
// core's own 16-bit register space.
#pragma once

#include "bus/QXBoardPort.h"

#include <cstdint>

class CModulatorInterface {
public:
    virtual ~CModulatorInterface() = default;
    virtual int Read(uint16_t address, uint8_t* data, uint32_t length) = 0;
    virtual int Write(uint16_t address, uint8_t* data, uint32_t length) = 0;
    virtual void SleepMs(uint32_t ms) = 0;
    virtual int GetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) = 0;
    virtual int SetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) = 0;
};

class CModulatorTerrestrial : public CModulatorInterface {
public:
    explicit CModulatorTerrestrial(CQXBoardPort* port) : m_pPort(port) {}
    int Read(uint16_t address, uint8_t* data, uint32_t length) override;
    int Write(uint16_t address, uint8_t* data, uint32_t length) override;
    void SleepMs(uint32_t ms) override;
    int GetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) override;
    int SetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) override;

private:
    CQXBoardPort* m_pPort; // not owned: the board that owns the bus
};
