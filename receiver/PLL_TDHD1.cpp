#include "receiver/PLL_TDHD1.h"

CPLL_TDHD1::CPLL_TDHD1(CI2cBus* bus, uint8_t selector) : m_nSelector(selector), m_pBus(bus) {
    write();
}

int CPLL_TDHD1::write() {
    // Band byte: VHF III, UHF, or the top of UHF (charge pump raised).
    uint8_t band = 0;
    const uint32_t f = m_nFrequency;
    if (f >= 174000000 && f <= 230000000)
        band = 0x02;
    else if (f >= 470000000 && f <= 823500000)
        band = 0x0C;
    else if (f > 823500000 && f <= 862000000)
        band = 0x8C;
    else
        return 0;
    // Bit 2 of the band byte selects the 8 MHz IF filter; 7 and 6 MHz share the narrow one.
    if (m_nBandwidth == BANDWIDTH_7_MHZ || m_nBandwidth == BANDWIDTH_6_MHZ)
        band = static_cast<uint8_t>(band & ~0x04);
    else if (m_nBandwidth == BANDWIDTH_8_MHZ)
        band = static_cast<uint8_t>(band | 0x04);
    else
        return 0;
    // Divider: the local oscillator sits one IF above the wanted channel.
    const uint32_t n = static_cast<uint32_t>((static_cast<uint64_t>(f) + m_nIF) / m_nStep);
    uint8_t word[5] = {0x00, static_cast<uint8_t>((n >> 8) & 0x7F), static_cast<uint8_t>(n & 0xFF), 0x85,
                       band};
    return m_pBus->WriteI2C(m_nSelector, word, sizeof word, 0, 0, 0);
}

int CPLL_TDHD1::Change(uint32_t& setting, uint32_t value) {
    if (value == setting)
        return 0;
    const uint32_t old = setting;
    setting = value;
    if (write() == 0) {
        setting = old;
        return 0;
    }
    return 1;
}

int CPLL_TDHD1::set_tv_freq(unsigned frequency) {
    return Change(m_nFrequency, frequency);
}

int CPLL_TDHD1::set_bandwidth(src_bandwidth bandwidth) {
    return Change(m_nBandwidth, bandwidth);
}

void CPLL_TDHD1::SetBandwidthGroup67(short group) {
    m_nIF = group != 0 ? kIfGroupHz : kIfHz;
}

int CPLL_TDHD1::IsLocked() {
    uint8_t status = 0x00;
    if (m_pBus->WriteI2C(m_nSelector, &status, 1, 0, 0, 0) == 0)
        return 0;
    if (m_pBus->ReadI2C(m_nSelector, &status, 1, 0, 0, 0) == 0)
        return 0;
    // Bit 6: phase lock.
    return status & 0x40;
}
