/*
 * Programs a satellite tuner that is reached through a gate in the demodulator. Each transfer
 * first calls openRepeater, because the gate opens for one transaction only, and then the board's
 * I2C function. The tuner description is supplied by the caller and nothing is stored here.
 */
#include "chipdrivers/Stb6100.h"

#include <algorithm>
#include <array>

namespace {

int Write(const STB6100_Tuner_t& tuner, uint8_t* buffer, uint32_t length) {
    if (tuner.i2c == nullptr || tuner.openRepeater == nullptr || tuner.openRepeater(tuner.context) != 0)
        return 1;
    return tuner.i2c(1, tuner.address, buffer, length);
}

} // namespace

// 64-bit arithmetic is needed, as 27,500,000 x 675 exceeds 32 bits. That rate gives 18,562,500 Hz
// and so 19 MHz; 70,000,000 gives 48, cut to 36.
uint8_t STB6100_FilterMHz(uint32_t symbolRate) {
    // 0.675 x SR, in whole MHz rounded up.
    const uint64_t hz = (static_cast<uint64_t>(symbolRate) * 675 + 999) / 1000;
    const uint64_t mhz = (hz + 999999) / 1000000;
    return static_cast<uint8_t>(std::clamp<uint64_t>(mhz, 5, 36));
}

int STB6100_Init(const STB6100_Tuner_t& tuner) {
    // Registers 0x04..0x0B: the widest filter, then storage cleared.
    std::array<uint8_t, 1 + STB6100_LAST - STB6100_FILTER + 1> bytes{};
    bytes[0] = STB6100_FILTER;
    bytes[1] = 36;
    return Write(tuner, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

// Four consecutive registers from 0x01 are filled, so frequency and filter change together.
// 1,236,000 kHz goes out as 12 DC 20.
int STB6100_SetFrequency(const STB6100_Tuner_t& tuner, uint32_t frequencyKhz, uint32_t symbolRate) {
    // Register pointer, frequency (24 bits, big-endian), filter.
    std::array<uint8_t, 5> bytes = {STB6100_FREQUENCY, static_cast<uint8_t>(frequencyKhz >> 16),
                                    static_cast<uint8_t>(frequencyKhz >> 8),
                                    static_cast<uint8_t>(frequencyKhz), STB6100_FilterMHz(symbolRate)};
    return Write(tuner, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

int STB6100_GetLock(const STB6100_Tuner_t& tuner, int& locked) {
    locked = 0;
    if (tuner.i2c == nullptr || tuner.openRepeater == nullptr || tuner.openRepeater(tuner.context) != 0)
        return 1;
    // The byte carries the register address in and the value out.
    std::array<uint8_t, 1> buffer = {STB6100_LOCK};
    if (tuner.i2c(0, tuner.address, buffer.data(), 1) != 0)
        return 1;
    // Bit 0: lock.
    locked = buffer[0] & 0x01;
    return 0;
}
