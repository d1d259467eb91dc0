// A device behind the I2C repeater (gate) of a demodulator: the gate opens by a bit in one of the
// demodulator's registers for the one transfer, on the demodulator's own (parent) bus.
#pragma once

#include "bus/QXi2c.h"

#include <cstdint>

class CStvI2cRepeater : public CI2cBus {
public:
    // parent: the bus of the demodulator (not owned); demodulator: its device designation there;
    // gateRegister and gateMask: the register and bit that enable the repeater.
    CStvI2cRepeater(CI2cBus* parent, uint8_t demodulator, uint8_t gateRegister, uint8_t gateMask)
        : m_pParent(parent), m_nDemodulator(demodulator), m_nGateRegister(gateRegister),
          m_nGateMask(gateMask) {}

    // Gate open, the transfer on the parent, gate closed again: 0 when a gate step failed, else the
    // transfer's result. The caller's flags are not passed on; the parent uses its defaults.
    int ReadI2C(uint8_t device, uint8_t* data, uint32_t length, int flagA, int flagB, uint8_t flags) override;
    int WriteI2C(uint8_t device, uint8_t* data, uint32_t length, int flagA, int flagB,
                 uint8_t flags) override;
    // Nothing behind a repeater keeps configuration: both answer 1 and move nothing.
    int GetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) override;
    int SetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) override;
    // The parent's pending code.
    int GetI2CError() override;

private:
    int Transfer(bool write, uint8_t device, uint8_t* data, uint32_t length);

    CI2cBus* m_pParent; // not owned: the demodulator's bus
    uint8_t m_nDemodulator;
    uint8_t m_nGateRegister;
    uint8_t m_nGateMask;
};
