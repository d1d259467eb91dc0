// The FPGA's first I2C master, and the configuration-area access every bus of a board shares. The
// master's transfers are built later; until then every transfer fails with the bus's error code, so a
// front end never sees a pretended success. The configuration-area access is complete.
#include "bus/QXi2c.h"

#include "common/QxEepromMap.h"

int QxBusGetEEConfig(CQXBoardPort* port, uint16_t offset, uint8_t* data, uint32_t length) {
    return port->BusGetEEConfig(static_cast<uint16_t>(offset + QX_EEPROM_FRONTEND_CONFIG), data, length);
}

int QxBusSetEEConfig(CQXBoardPort* port, uint16_t offset, uint8_t* data, uint32_t length) {
    return port->BusSetEEConfig(static_cast<uint16_t>(offset + QX_EEPROM_FRONTEND_CONFIG), data, length);
}

int CQXi2c::ReadI2C(uint8_t, uint8_t*, uint32_t, int, int, uint8_t) {
    m_nError = QX_I2C_READ_FAILED;
    return 0;
}

int CQXi2c::WriteI2C(uint8_t, uint8_t* data, uint32_t length, int flagA, int, uint8_t) {
    // The sub-address is remembered for the next read even before the master exists.
    if (length >= 1)
        m_nLastSubAddress =
            flagA != 0 && length >= 2 ? static_cast<uint16_t>(data[0] << 8 | data[1]) : data[0];
    m_nError = QX_I2C_WRITE_FAILED;
    return 0;
}

int CQXi2c::GetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) {
    return QxBusGetEEConfig(m_pPort, offset, data, length);
}

int CQXi2c::SetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) {
    return QxBusSetEEConfig(m_pPort, offset, data, length);
}

int CQXi2c::GetI2CError() {
    const int error = m_nError;
    m_nError = 0;
    return error;
}
