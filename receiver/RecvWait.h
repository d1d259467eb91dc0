// The receivers' waits: through the board's clock when the receiver was given one, else a real sleep.
#pragma once

#include "system/SysFunc.h"

#include <cstdint>
#include <functional>

// Waits ms through wait, or sleeps ms when wait is empty.
inline void RecvWaitFor(const std::function<void(uint32_t ms)>& wait, uint32_t ms) {
    if (wait)
        wait(ms);
    else
        SysSleep(ms);
}

// The same wait; false when a break was requested by its end.
inline bool RecvWaitUnlessBreak(const std::function<void(uint32_t ms)>& wait, uint32_t ms) {
    RecvWaitFor(wait, ms);
    return !SysBreakRequested();
}
