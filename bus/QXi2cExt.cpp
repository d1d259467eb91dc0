// The FPGA's second (extended) I2C master. Its transfers are built later; until then every transfer
// fails with the bus's error code.
#include "bus/QXi2cExt.h"

int CQXi2cExt::ReadI2C(uint8_t, uint8_t*, uint32_t, int, int, uint8_t) {
    m_nError = QX_I2C_READ_FAILED;
    return 0;
}

int CQXi2cExt::WriteI2C(uint8_t, uint8_t*, uint32_t, int, int, uint8_t) {
    m_nError = QX_I2C_WRITE_FAILED;
    return 0;
}

int CQXi2cExt::GetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) {
    return QxBusGetEEConfig(m_pPort, offset, data, length);
}

int CQXi2cExt::SetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) {
    return QxBusSetEEConfig(m_pPort, offset, data, length);
}

int CQXi2cExt::GetI2CError() {
    const int error = m_nError;
    m_nError = 0;
    return error;
}
