// The PLL of the terrestrial tuner module, reached through the demodulator's repeater. It remembers
// frequency, bandwidth and IF and rewrites the chip only when frequency or bandwidth change.
#pragma once

#include "bus/QXi2c.h"
#include "frontend/DvbSource.h"
#include "receiver/Lpnfs.h"

#include <cstdint>

class CPLL_TDHD1 : public CLpnfs {
public:
    // Programs the power-on setting (174 MHz, 8 MHz) at once.
    CPLL_TDHD1(CI2cBus* bus, uint8_t selector);

    // Store and program the value; 0 without writing when it is already set, 0 (old value kept) when
    // the tuner could not be written.
    int set_tv_freq(unsigned frequency) override;
    unsigned get_tv_freq() override { return m_nFrequency; }
    virtual uint32_t get_bandwidth() { return m_nBandwidth; }
    virtual int set_bandwidth(src_bandwidth bandwidth);
    // Writes the divider word for the current frequency, bandwidth and IF; 0 when the frequency lies
    // outside the tuner's bands, the bandwidth is not 6, 7 or 8 MHz, or the bus failed.
    virtual int write();

    // The IF the next write() uses: 36.125 MHz for a non-zero group, else 36.17 MHz.
    void SetBandwidthGroup67(short group);
    // Bit 6 (0x40) of the status byte, set once the PLL has locked; 0 when a transfer failed.
    int IsLocked();

    static constexpr uint32_t kStepHz = 166666;
    static constexpr uint32_t kIfHz = 36170000;
    static constexpr uint32_t kIfGroupHz = 36125000;

private:
    // Stores value in setting and programs it, as set_tv_freq and set_bandwidth answer.
    int Change(uint32_t& setting, uint32_t value);

    uint32_t m_nFrequency = 174000000; // Hz
    uint32_t m_nBandwidth = BANDWIDTH_8_MHZ;
    uint32_t m_nIF = kIfHz; // Hz
    uint8_t m_nSelector;
    CI2cBus* m_pBus; // not owned: the demodulator's repeater
    uint32_t m_nStep = kStepHz;
};
