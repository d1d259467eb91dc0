// The DiSEqC waits of the DVB-S demodulator against a controller that never gets ready: the time-out is
// elapsed time, so polls whose sleeps last longer than asked end it sooner than a count of sleeps would.
#include "receiver/Stv0299.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>

namespace {

// A demodulator whose DiSEqC status (0x0A) always reads 0x01: FIFO full, controller not idle.
class CBusyDiseqcBus : public CI2cBus {
public:
    int ReadI2C(uint8_t, uint8_t* data, uint32_t length, int, int, uint8_t) override {
        for (uint32_t i = 0; i < length; i++)
            data[i] = m_reg == 0x0A ? 0x01 : 0x00;
        return 1;
    }
    int WriteI2C(uint8_t, uint8_t* data, uint32_t length, int, int, uint8_t) override {
        if (length > 0)
            m_reg = data[0];
        return 1;
    }
    int GetEEConfig(uint16_t, uint8_t*, uint32_t) override { return 0; }
    int SetEEConfig(uint16_t, uint8_t*, uint32_t) override { return 0; }
    int GetI2CError() override { return 0; }

private:
    uint8_t m_reg = 0;
};

TEST(Stv0299Wait, DiseqcTimeOutsCountElapsedTimeNotSleeps) {
    struct Case {
        const char* what;
        std::function<int(CStv0299&)> wait;
    };
    const Case cases[] = {
        {"FIFO", [](CStv0299& demod) { return demod.wait_diseqc_fifo(100); }},
        {"idle", [](CStv0299& demod) { return demod.wait_diseqc_idle(100); }},
    };
    for (const Case& c : cases) {
        CBusyDiseqcBus bus;
        int sleeps = 0;
        // Each 1 ms sleep of the board lasts 10 ms, as a slow bus makes it: after 11 of them more than
        // 100 ms have passed, where a count of sleeps would go on to 101.
        CStv0299 demod(&bus, 1, [&](uint32_t ms) {
            sleeps++;
            std::this_thread::sleep_for(std::chrono::milliseconds(10 * ms));
        });
        EXPECT_EQ(c.wait(demod), SRC_ERR_TIMEOUT) << c.what;
        EXPECT_GE(sleeps, 1) << c.what;
        EXPECT_LE(sleeps, 11) << c.what;
    }
}

} // namespace
