// I2C through the USB bridge of a USB board. Its transfers are built later; until then every transfer
// fails.
#include "bus/QXi2cFX2.h"

int CQXi2cFX2::ReadI2C(uint8_t, uint8_t*, uint32_t, int, int, uint8_t) {
    return 0;
}

int CQXi2cFX2::WriteI2C(uint8_t, uint8_t* data, uint32_t length, int, int, uint8_t) {
    if (length >= 1)
        m_nLastSubAddress = data[0];
    return 0;
}

int CQXi2cFX2::GetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) {
    return QxBusGetEEConfig(m_pPort, offset, data, length);
}

int CQXi2cFX2::SetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) {
    return QxBusSetEEConfig(m_pPort, offset, data, length);
}

int CQXi2cFX2::GetI2CError() {
    return 0;
}
