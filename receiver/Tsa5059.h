// The L-band synthesiser of the satellite tuner module: whole-MHz steps, behind the demodulator's
// repeater.
#pragma once

#include "bus/QXi2c.h"
#include "receiver/Lpnfs.h"

#include <cstdint>
#include <functional>

class CTsa5059 : public CLpnfs {
public:
    // The synthesiser at selector on bus (the repeater); wait moves the board's clock.
    CTsa5059(CI2cBus* bus, uint8_t selector, std::function<void(uint32_t)> wait = {});
    // f in kHz; programs the whole MHz below it. 1 when written (the frequency is then remembered).
    int set_tv_freq(unsigned frequency) override;
    unsigned get_tv_freq() override { return m_nFrequency; }
    // Reads the status once (after ms 0: nothing); bit 6, phase lock.
    int WaitForLock(unsigned ms);
    int write(uint8_t* data);

private:
    uint32_t m_nFrequency = 0; // kHz, a whole number of MHz
    uint8_t m_nSelector;
    CI2cBus* m_pBus; // not owned
    std::function<void(uint32_t)> m_Wait;
};
