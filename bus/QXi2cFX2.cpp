// I2C through the USB bridge of a USB board.
#include "bus/QXi2cFX2.h"

#include <array>

namespace {

// I2C address (8-bit form) of each device index the bridge knows.
constexpr std::array<uint8_t, 6> kAddress{0xC2, 0xD0, 0x18, 0x38, 0x14, 0x16};

} // namespace

int CQXi2cFX2::WriteI2C(uint8_t device, uint8_t* data, uint32_t length, int, int, uint8_t) {
    // An index without an address, or a write without its sub-address, reaches nothing.
    if (device >= kAddress.size() || data == nullptr || length == 0)
        return 0;
    m_nLastSubAddress = data[0];
    // The sub-address alone sets up the next read.
    if (length == 1)
        return 1;
    if (m_pPort->BusSetI2cFX2Adrs(kAddress[device], m_nLastSubAddress) == 0)
        return 0;
    return m_pPort->BusSetI2cFX2(data + 1, length - 1) != 0 ? 1 : 0;
}

int CQXi2cFX2::ReadI2C(uint8_t device, uint8_t* data, uint32_t length, int, int, uint8_t) {
    if (device >= kAddress.size())
        return 0;
    if (m_pPort->BusSetI2cFX2Adrs(kAddress[device], m_nLastSubAddress) == 0)
        return 0;
    return m_pPort->BusGetI2cFX2(data, length) != 0 ? 1 : 0;
}

int CQXi2cFX2::GetI2CError() {
    return 0;
}
