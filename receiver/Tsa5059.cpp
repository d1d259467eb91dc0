/*
 * Sets a synthesiser's frequency divider over I2C in 1 MHz steps and reads back its lock bit.
 */
#include "receiver/Tsa5059.h"

#include "receiver/RecvWait.h"

#include <array>

CTsa5059::CTsa5059(CI2cBus* bus, uint8_t selector, std::function<void(uint32_t)> wait)
    : m_nSelector(selector), m_pBus(bus), m_Wait(std::move(wait)) {}

int CTsa5059::write(uint8_t* data) {
    return m_pBus->WriteI2C(m_nSelector, data, 5, 0, 0, 0);
}

int CTsa5059::set_tv_freq(unsigned frequency) {
    // The division drops the part below 1 MHz: 1234567 kHz gives n = 1234 or 0x4D2, sent as 0x04,
    // 0xD2 and control byte 0x81, and 1234000 is remembered once the write succeeds.
    const uint32_t n = frequency / 1000;
    // Sub-address 0, divider bits 14-8 and 7-0, control byte with divider bits 16-15 in bits 5-6, and
    // the port byte.
    std::array<uint8_t, 5> data{0x00, static_cast<uint8_t>((n >> 8) & 0x7F), static_cast<uint8_t>(n & 0xFF),
                                static_cast<uint8_t>(0x81 | (((n >> 15) & 3) << 5)), 0xE0};
    if (write(data.data()) == 0)
        return 0;
    m_nFrequency = n * 1000;
    return 1;
}

int CTsa5059::WaitForLock(unsigned ms) {
    if (ms == 0)
        return 0;
    uint8_t status = 0;
    if (m_pBus->ReadI2C(m_nSelector, &status, 1, 0, 0, 0) == 0)
        status = 0;
    RecvWaitFor(m_Wait, 1);
    // Bit 6: phase lock.
    return (status >> 6) & 1;
}
