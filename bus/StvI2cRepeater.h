// A device behind a demodulator's I2C repeater: the gate is a bit in one of the demodulator's registers,
// opened around each transfer on the parent bus and closed again after it.
#pragma once

#include "bus/QXi2c.h"

#include <cstdint>

class CStvI2cRepeater : public CI2cBus {
public:
    CStvI2cRepeater(CI2cBus* parent, uint8_t demodulator, uint8_t gateRegister, uint8_t gateMask)
        : m_pParent(parent), m_nDemodulator(demodulator), m_nGateRegister(gateRegister),
          m_nGateMask(gateMask) {}

    // Gate open, the transfer on the parent with the parent's default flags, gate closed. 0 when a gate
    // step failed (no transfer is made when the gate could not be opened).
    int ReadI2C(uint8_t device, uint8_t* data, uint32_t length, int flagA, int flagB, uint8_t flags) override;
    int WriteI2C(uint8_t device, uint8_t* data, uint32_t length, int flagA, int flagB,
                 uint8_t flags) override;
    // No configuration area behind a repeater: 1, nothing moved.
    int GetEEConfig(uint16_t, uint8_t*, uint32_t) override { return 1; }
    int SetEEConfig(uint16_t, uint8_t*, uint32_t) override { return 1; }
    // The parent's pending code.
    int GetI2CError() override { return m_pParent->GetI2CError(); }

private:
    // Runs transfer between opening and closing the gate.
    template <typename Transfer> int Gated(Transfer transfer);

    CI2cBus* m_pParent; // not owned
    uint8_t m_nDemodulator;
    uint8_t m_nGateRegister;
    uint8_t m_nGateMask;
};
