#include "receiver/Hal.h"

#include "bus/QXi2c.h"
#include "receiver/RecvWait.h"
#include "system/SysFunc.h"

#include <array>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// The process-wide mutex; one receiver of the family exists at a time, so one creation and one
// deletion pair up.
std::unique_ptr<std::mutex> s_pHalMutex;
// The board's hardware wait the receiver was made with; empty: a plain sleep.
std::function<void(uint32_t)> s_wait;

CI2cBus* BusOf(sony_dvb_i2c_t* i2c) {
    return static_cast<CI2cBus*>(i2c->user);
}

// The bus takes a writable buffer; the longest transfer it moves is 255 bytes.
int32_t WriteBytes(CI2cBus* bus, uint8_t address, const uint8_t* head, uint32_t headLength,
                   const uint8_t* data, uint32_t length, uint8_t mode) {
    std::array<uint8_t, 256> buffer{};
    // Head and data are joined so that they leave as one transfer. A null bus, a missing data
    // pointer or too many bytes are refused before anything is copied.
    if (bus == nullptr || headLength + length > buffer.size() || (length > 0 && data == nullptr))
        return DVB_ERROR_I2C;
    if (headLength > 0)
        memcpy(buffer.data(), head, headLength);
    if (length > 0)
        memcpy(buffer.data() + headLength, data, length);
    return bus->WriteI2C(address, buffer.data(), headLength + length, 0, 0, mode) != 0 ? DVB_OK
                                                                                       : DVB_ERROR_I2C;
}

} // namespace

void HalCreate(std::function<void(uint32_t)> wait) {
    s_pHalMutex = std::make_unique<std::mutex>();
    s_wait = std::move(wait);
}

void HalDelete() {
    s_pHalMutex.reset();
    s_wait = nullptr;
}

// Without the mutex, before HalCreate or after HalDelete, the cell is written directly. The test
// of the pointer lies outside the lock, so creation and deletion must not run beside the
// accessors.
void HalAtomicSet(int32_t* cell, int32_t value) {
    if (s_pHalMutex) {
        std::lock_guard<std::mutex> hold(*s_pHalMutex);
        *cell = value;
        return;
    }
    *cell = value;
}

int32_t HalAtomicRead(int32_t* cell) {
    if (s_pHalMutex) {
        std::lock_guard<std::mutex> hold(*s_pHalMutex);
        return *cell;
    }
    return *cell;
}

void HalSoftDelay(uint32_t ms) {
    RecvWaitFor(s_wait, ms);
}

int32_t HalI2cRead(sony_dvb_i2c_t* i2c, uint8_t address, uint8_t* data, uint32_t length, uint8_t mode) {
    if (i2c == nullptr)
        return DVB_ERROR_ARG;
    CI2cBus* bus = BusOf(i2c);
    if (bus == nullptr)
        return DVB_ERROR_I2C;
    // Bit 0 of the address byte is the read bit.
    return bus->ReadI2C(static_cast<uint8_t>(address | 1), data, length, 0, 0, mode) != 0 ? DVB_OK
                                                                                          : DVB_ERROR_I2C;
}

int32_t HalI2cWrite(sony_dvb_i2c_t* i2c, uint8_t address, const uint8_t* data, uint32_t length,
                    uint8_t mode) {
    if (i2c == nullptr)
        return DVB_ERROR_ARG;
    return WriteBytes(BusOf(i2c), address, nullptr, 0, data, length, mode);
}

int32_t HalI2cReadGw(sony_dvb_i2c_t* i2c, uint8_t device, uint8_t* data, uint32_t length, uint8_t mode) {
    if (i2c == nullptr)
        return DVB_ERROR_ARG;
    CI2cBus* bus = BusOf(i2c);
    // Arm the gateway for a tuner read, then read on the demodulator with a repeated start.
    const std::array<uint8_t, 2> head{i2c->gwSub, static_cast<uint8_t>(device | 1)};
    // A null bus comes back from here as a failed write, so the read below needs no check of its
    // own. With sub-address 9 and device 0xC2 the head is 09 C3.
    if (WriteBytes(bus, i2c->gwAddress, head.data(), head.size(), nullptr, 0, DVB_I2C_START) != DVB_OK)
        return DVB_ERROR_I2C;
    return bus->ReadI2C(static_cast<uint8_t>(i2c->gwAddress | 1), data, length, 0, 0, mode) != 0
               ? DVB_OK
               : DVB_ERROR_I2C;
}

int32_t HalI2cWriteGw(sony_dvb_i2c_t* i2c, uint8_t device, const uint8_t* data, uint32_t length,
                      uint8_t mode) {
    if (i2c == nullptr || length > HAL_GW_MAX_LENGTH)
        return DVB_ERROR_ARG;
    const std::array<uint8_t, 2> head{i2c->gwSub, device};
    return WriteBytes(BusOf(i2c), i2c->gwAddress, head.data(), head.size(), data, length, mode);
}
