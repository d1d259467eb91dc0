#include "receiver/IsdbtHal.h"

#include "chipdrivers/Edt40607.h"
#include "receiver/RecvWait.h"
#include "system/SysFunc.h"

#include <array>
#include <cstring>

namespace {

// Transfer modes of the extended master: bit 0 start, bit 1 stop, bit 2 read.
constexpr uint8_t MODE_WRITE = 3;
constexpr uint8_t MODE_POINTER = 1;
constexpr uint8_t MODE_READ = 7;

CI2cBus* s_pBus = nullptr;
std::function<void(uint32_t)> s_wait;

constexpr SEdt40607Hal s_hal{IsdbtHalI2cWrite8, IsdbtHalI2cRead8, IsdbtHalI2cWrite, IsdbtHalI2cRead,
                             IsdbtHalSoftDelay};

} // namespace

void IsdbtHalInit(CI2cBus* bus, std::function<void(uint32_t)> wait) {
    s_pBus = bus;
    s_wait = std::move(wait);
    EDT40607_AttachHal(bus != nullptr ? &s_hal : nullptr);
}

void IsdbtHalSoftDelay(uint32_t ms) {
    RecvWaitFor(s_wait, ms);
}

int32_t IsdbtHalI2cWrite8(uint8_t address, uint8_t reg, const uint8_t* data, uint32_t length) {
    // Checked before anything is copied: [register, data...] must fit one bus transfer.
    if (s_pBus == nullptr || length > ISDBT_HAL_MAX_REGISTER_WRITE || (length > 0 && data == nullptr))
        return 1;
    std::array<uint8_t, ISDBT_HAL_MAX_REGISTER_WRITE + 1> buffer{};
    buffer[0] = reg;
    if (length > 0)
        memcpy(buffer.data() + 1, data, length);
    return s_pBus->WriteI2C(address, buffer.data(), length + 1, 0, 0, MODE_WRITE) != 0 ? 0 : 1;
}

int32_t IsdbtHalI2cRead8(uint8_t address, uint8_t reg, uint8_t* data, uint32_t length) {
    if (s_pBus == nullptr)
        return 1;
    // The register pointer without a stop; a read without it would start wherever the module's pointer
    // was, so a pointer that did not get through ends the read.
    if (s_pBus->WriteI2C(address, &reg, 1, 0, 0, MODE_POINTER) == 0)
        return 1;
    return s_pBus->ReadI2C(static_cast<uint8_t>(address + 1), data, length, 0, 0, MODE_READ) != 0 ? 0 : 1;
}

int32_t IsdbtHalI2cWrite(uint8_t address, const uint8_t* data, uint32_t length) {
    if (s_pBus == nullptr || length > ISDBT_HAL_MAX_REGISTER_WRITE + 1 || (length > 0 && data == nullptr))
        return 1;
    std::array<uint8_t, ISDBT_HAL_MAX_REGISTER_WRITE + 1> buffer{};
    if (length > 0)
        memcpy(buffer.data(), data, length);
    return s_pBus->WriteI2C(address, buffer.data(), length, 0, 0, MODE_WRITE) != 0 ? 0 : 1;
}

int32_t IsdbtHalI2cRead(uint8_t address, uint8_t* data, uint32_t length) {
    if (s_pBus == nullptr)
        return 1;
    return s_pBus->ReadI2C(static_cast<uint8_t>(address + 1), data, length, 0, 0, MODE_READ) != 0 ? 0 : 1;
}
