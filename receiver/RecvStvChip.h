// What the two demodulators on the tuner modules share: the chip at a selector of its bus, registers
// written as [reg, value] and read after a one-byte pointer write, the I2C repeater that reaches the
// tuner behind it, and the waits on the board's clock.
#pragma once

#include "bus/QXi2c.h"
#include "bus/StvI2cRepeater.h"
#include "receiver/RecvWait.h"

#include <cstdint>
#include <functional>
#include <utility>

class CRecvStvChip {
public:
    // The repeater through which the tuner is reached.
    CI2cBus* Repeater() { return &m_Repeater; }
    // Waits on the board's clock; false when a break ended the wait (or came before it): the caller's
    // poll or sequence then ends.
    bool Wait(uint32_t ms) { return RecvWaitUnlessBreak(m_Wait, ms); }

protected:
    // The repeater opens by gateMask in register gateRegister; wait waits on the board's clock (a real
    // sleep when empty).
    CRecvStvChip(CI2cBus* bus, uint8_t selector, uint8_t gateRegister, uint8_t gateMask,
                 std::function<void(uint32_t ms)> wait)
        : m_nSelector(selector), m_pBus(bus), m_Repeater(bus, selector, gateRegister, gateMask),
          m_Wait(std::move(wait)) {}

    // True when the transfer succeeded.
    bool WriteRegister(uint8_t reg, uint8_t value) {
        uint8_t data[2] = {reg, value};
        return m_pBus->WriteI2C(m_nSelector, data, 2, 0, 0, 0) != 0;
    }
    // count registers from reg; true when both transfers succeeded (values are left as read otherwise).
    bool ReadRegisters(uint8_t reg, uint8_t* values, uint32_t count) {
        return m_pBus->WriteI2C(m_nSelector, &reg, 1, 0, 0, 0) != 0 &&
               m_pBus->ReadI2C(m_nSelector, values, count, 0, 0, 0) != 0;
    }

    uint8_t m_nSelector;
    CI2cBus* m_pBus; // not owned

private:
    CStvI2cRepeater m_Repeater;
    std::function<void(uint32_t ms)> m_Wait;
};
