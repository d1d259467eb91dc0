// The buses of a board. Their transfers are built with the I2C masters and the modulator mailbox;
// until then every transfer fails with the bus's error code, so a front end never sees a pretended
// success. The configuration-area access is complete.
#include "bus/QXi2c.h"

#include "board/QXBoard.h"
#include "board/QXEeprom.h"
#include "bus/ModulatorTerrestrial.h"
#include "bus/QXi2cExt.h"
#include "bus/QXi2cFX2.h"
#include "system/SysFunc.h"

int QxBusGetEEConfig(CQXBoard* board, uint16_t offset, uint8_t* data, uint32_t length) {
    return board->GetPrivateEEpromData(data, static_cast<uint16_t>(offset + QX_EEPROM_FRONTEND_CONFIG),
                                       length, QX_EEPROM_PRIVATE_ACCESS);
}

int QxBusSetEEConfig(CQXBoard* board, uint16_t offset, uint8_t* data, uint32_t length) {
    return board->WritePrivateEEpromData(data, static_cast<uint16_t>(offset + QX_EEPROM_FRONTEND_CONFIG),
                                         length, QX_EEPROM_PRIVATE_ACCESS);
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
    return QxBusGetEEConfig(m_pBoard, offset, data, length);
}

int CQXi2c::SetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) {
    return QxBusSetEEConfig(m_pBoard, offset, data, length);
}

int CQXi2c::GetI2CError() {
    const int error = m_nError;
    m_nError = 0;
    return error;
}

int CQXi2cExt::ReadI2C(uint8_t, uint8_t*, uint32_t, int, int, uint8_t) {
    m_nError = QX_I2C_READ_FAILED;
    return 0;
}

int CQXi2cExt::WriteI2C(uint8_t, uint8_t*, uint32_t, int, int, uint8_t) {
    m_nError = QX_I2C_WRITE_FAILED;
    return 0;
}

int CQXi2cExt::GetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) {
    return QxBusGetEEConfig(m_pBoard, offset, data, length);
}

int CQXi2cExt::SetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) {
    return QxBusSetEEConfig(m_pBoard, offset, data, length);
}

int CQXi2cExt::GetI2CError() {
    const int error = m_nError;
    m_nError = 0;
    return error;
}

int CQXi2cFX2::ReadI2C(uint8_t, uint8_t*, uint32_t, int, int, uint8_t) {
    return 0;
}

int CQXi2cFX2::WriteI2C(uint8_t, uint8_t* data, uint32_t length, int, int, uint8_t) {
    if (length >= 1)
        m_nLastSubAddress = data[0];
    return 0;
}

int CQXi2cFX2::GetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) {
    return QxBusGetEEConfig(m_pBoard, offset, data, length);
}

int CQXi2cFX2::SetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) {
    return QxBusSetEEConfig(m_pBoard, offset, data, length);
}

int CQXi2cFX2::GetI2CError() {
    return 0;
}

int CModulatorTerrestrial::Read(uint16_t, uint8_t*, uint32_t length) {
    return length == 0 ? 1 : 0;
}

int CModulatorTerrestrial::Write(uint16_t, uint8_t*, uint32_t length) {
    return length == 0 ? 1 : 0;
}

void CModulatorTerrestrial::SleepMs(uint32_t ms) {
    SysSleep(ms);
}

int CModulatorTerrestrial::GetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) {
    return QxBusGetEEConfig(m_pBoard, offset, data, length);
}

int CModulatorTerrestrial::SetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) {
    return QxBusSetEEConfig(m_pBoard, offset, data, length);
}
