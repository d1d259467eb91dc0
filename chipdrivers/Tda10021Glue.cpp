/*
 * Carries register transfers to the demodulator and tuner over one bus pointer that it never
 * deletes, and keeps a table of polled deadlines. Register reads on either chip go through one
 * helper, while the tuner's status byte is read with no sub-address. TdaGlueSetBus has to come
 * before any transfer. Success differs by call: a byte count, 1, or 0 for the masked write.
 */
#include "chipdrivers/Tda10021Glue.h"

#include "system/SysFunc.h"

#include <array>
#include <utility>

namespace {

CI2cBus* s_pBus = nullptr;
std::function<void(uint32_t)> s_wait;
// The tick reads SysGetTickCount() + s_tickShift.
uint32_t s_tickShift = 0;

struct STimer {
    uint32_t deadline = 0;
    bool armed = false;
};
std::array<STimer, TDA_TIMER_COUNT> s_timers{};

// Write then read on one device: the sub-address goes out as a write, the read reuses it.
bool ReadRegisters(uint8_t selector, uint8_t reg, uint32_t length, uint8_t* data) {
    if (s_pBus == nullptr || data == nullptr)
        return false;
    uint8_t sub = reg;
    // A failed sub-address write skips the read, which would otherwise start at whatever register
    // was selected before.
    return s_pBus->WriteI2C(selector, &sub, 1, 0, 0, 0) != 0 &&
           s_pBus->ReadI2C(selector, data, length, 0, 0, 0) != 0;
}

} // namespace

void TdaGlueSetBus(CI2cBus* bus) {
    s_pBus = bus;
}

CI2cBus* TdaGlueBus() {
    return s_pBus;
}

void TdaGlueSetWait(std::function<void(uint32_t ms)> wait) {
    s_wait = std::move(wait);
}

uint32_t TdaGlueNow() {
    return SysGetTickCount() + s_tickShift;
}

void TdaGlueSetTickOrigin(uint32_t origin) {
    // Unsigned wrap makes any origin reachable: at system tick 100, origin 0xFFFFFFF0 gives shift
    // 0xFFFFFF8C. Timers already armed keep their old deadlines.
    s_tickShift = origin - SysGetTickCount();
}

int I2C_WriteDemod(uint8_t reg, uint32_t length, const uint8_t* data) {
    // At most 255 data bytes, so the register byte still fits the frame; length 256 becomes 0 and
    // sends the register alone.
    const uint32_t count = length & 0xFF;
    if (s_pBus == nullptr || (count > 0 && data == nullptr))
        return 0;
    std::array<uint8_t, 256> frame{};
    frame[0] = reg;
    for (uint32_t i = 0; i < count; i++)
        frame[1 + i] = data[i];
    return s_pBus->WriteI2C(TDA_SELECTOR_DEMOD, frame.data(), count + 1, 0, 0, 0) != 0
               ? static_cast<int>(count)
               : 0;
}

int I2C_ReadDemod(uint8_t reg, uint32_t length, uint8_t* data) {
    return ReadRegisters(TDA_SELECTOR_DEMOD, reg, length, data) ? static_cast<int>(length) : 0;
}

int I2C_WriteMaskedDemod(uint8_t reg, uint8_t mask, uint8_t value) {
    uint8_t old = 0;
    if (!ReadRegisters(TDA_SELECTOR_DEMOD, reg, 1, &old))
        return 1;
    // With old 0xA5, mask 0x0F and value 0x3C, this writes 0xAC.
    std::array<uint8_t, 2> frame{reg, static_cast<uint8_t>((old & ~mask) | (value & mask))};
    return s_pBus->WriteI2C(TDA_SELECTOR_DEMOD, frame.data(), 2, 0, 0, 0) != 0 ? 0 : 1;
}

int I2C_WriteTuner(const uint8_t* bytes) {
    if (s_pBus == nullptr || bytes == nullptr)
        return 0;
    std::array<uint8_t, 5> frame{0x00, bytes[0], bytes[1], bytes[2], bytes[3]};
    return s_pBus->WriteI2C(TDA_SELECTOR_TUNER, frame.data(), 5, 0, 0, 0) != 0 ? 1 : 0;
}

int I2C_ReadTuner(uint8_t* data) {
    if (s_pBus == nullptr || data == nullptr)
        return 0;
    return s_pBus->ReadI2C(TDA_SELECTOR_TUNER, data, 1, 0, 0, 0) != 0 ? 1 : 0;
}

int i2cReadB(uint8_t address, uint8_t reg, uint32_t length, uint8_t* data) {
    const uint8_t device = address & 0xFE;
    if (device != TDA_DEMOD_ADDRESS && device != TDA_TUNER_ADDRESS)
        return 0;
    const uint8_t selector = device == TDA_DEMOD_ADDRESS ? TDA_SELECTOR_DEMOD : TDA_SELECTOR_TUNER;
    return ReadRegisters(selector, reg, length, data) ? 1 : 0;
}

void TIME_Wait(uint32_t ms) {
    if (s_wait)
        s_wait(ms);
    else
        SysSleep(ms);
}

void TIME_InitTick(uint32_t timer, uint32_t ms) {
    // Timer 256 shares slot 0 with timer 0.
    STimer& t = s_timers[timer % TDA_TIMER_COUNT];
    t.deadline = TdaGlueNow() + ms;
    t.armed = true;
}

int TIME_WaitTick(uint32_t timer) {
    STimer& t = s_timers[timer % TDA_TIMER_COUNT];
    // The tick wraps: compare the signed distance, never the absolute values.
    if (t.armed && static_cast<int32_t>(TdaGlueNow() - t.deadline) < 0)
        return 0;
    // Disarming keeps the timer expired after the signed distance turns negative again, 2^31 ms
    // past the deadline.
    t.armed = false;
    return 1;
}
