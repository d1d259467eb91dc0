// The tuner interface of the receivers that drive their PLL themselves.
#pragma once

class CLpnfs {
public:
    virtual ~CLpnfs() = default;
    // Tunes to the frequency; 1 when the tuner took it.
    virtual int set_tv_freq(unsigned frequency) = 0;
    virtual unsigned get_tv_freq() = 0;
};
