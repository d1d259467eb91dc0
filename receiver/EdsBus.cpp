#include "receiver/EdsBus.h"

#include "bus/QXi2c.h"

#include <array>

namespace {

CI2cBus* s_pI2cBus = nullptr; // not owned: the board's bus
CI2cBus* s_pLnbBus = nullptr; // not owned
// Byte 0 always 0 (the controller's sub-address), byte 1 the control byte.
std::array<uint8_t, 2> s_lnbMessage{};

int SendLnb() {
    if (s_pLnbBus == nullptr)
        return 0;
    std::array<uint8_t, 2> message = s_lnbMessage;
    return s_pLnbBus->WriteI2C(EdsLnb::kSelector, message.data(), 2, 0, 0, 0);
}

} // namespace

namespace EdsI2c {

void I2cInit(CI2cBus* bus) {
    s_pI2cBus = bus;
}

int I2cReadWrite(int direction, uint8_t address, uint8_t* buffer, uint32_t length) {
    if (direction != 0 && direction != 1)
        return 0;
    if (s_pI2cBus == nullptr)
        return 1;
    const bool tuner = address == 0xC0 || address == 0xC1;
    const uint8_t selector = tuner ? kTunerSelector : kDemodSelector;
    // The demodulator has 16-bit register addresses, the tuner 8-bit.
    const int wide = tuner ? 0 : 1;
    if (direction == 1)
        return s_pI2cBus->WriteI2C(selector, buffer, length, wide, 1, 0) != 0 ? 0 : 1;
    // The register pointer first (its result is not used), then the data into the same buffer.
    s_pI2cBus->WriteI2C(selector, buffer, tuner ? 1 : 2, wide, 0, 0);
    return s_pI2cBus->ReadI2C(selector, buffer, length, wide, 1, 0) != 0 ? 0 : 1;
}

} // namespace EdsI2c

namespace EdsLnb {

void LNBInit(CI2cBus* bus) {
    s_pLnbBus = bus;
    s_lnbMessage = {0, 0};
}

int LNBSetVoltage(int state) {
    uint8_t& control = s_lnbMessage[1];
    if (state == 1)
        control = static_cast<uint8_t>((control & ~k18V) | kSupplyOn);
    else if (state == 2)
        control = static_cast<uint8_t>(control | kSupplyOn | k18V);
    else
        control = 0;
    return SendLnb();
}

int LNBHighVoltEn(int enable) {
    uint8_t& control = s_lnbMessage[1];
    control = static_cast<uint8_t>(enable != 0 ? control | kHighVolt : control & ~kHighVolt);
    return SendLnb();
}

int LNBToneEn(int enable) {
    uint8_t& control = s_lnbMessage[1];
    control = static_cast<uint8_t>(enable != 0 ? control | kTone : control & ~kTone);
    return SendLnb();
}

uint8_t LNBControl() {
    return s_lnbMessage[1];
}

} // namespace EdsLnb
