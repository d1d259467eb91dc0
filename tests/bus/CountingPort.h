// A board port for the bus tests: no configuration area, and every wait counted. The wait numbered
// breakAt (from 1) and those after it report a break; 0: none does.
#pragma once

#include "bus/QXBoardPort.h"

#include <cstdint>

class CCountingPort : public CQXBoardPort {
public:
    uint32_t waits = 0;    // BusWaitMs calls
    uint64_t waitedMs = 0; // their sum
    uint32_t breakAt = 0;

    int BusGetEEConfig(uint16_t, uint8_t*, uint32_t) override { return 0; }
    int BusSetEEConfig(uint16_t, uint8_t*, uint32_t) override { return 0; }
    int BusWaitMs(uint32_t ms) override {
        waits++;
        waitedMs += ms;
        return breakAt != 0 && waits >= breakAt ? 0 : 1;
    }
};
