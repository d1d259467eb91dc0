// The FPGA's first I2C master, and what every bus of a board shares: the configuration area and the
// masters' pending code and first loss.
#include "bus/QXi2c.h"

#include "bus/QXi2cMaster.h"
#include "common/QxEepromMap.h"

#include <algorithm>

namespace {

// The first master's device index table (the same on every model); 9 to 15 reach no device.
constexpr std::array<uint8_t, 16> kIndexAddress{0xC2, 0xD0, 0x18, 0x38, 0x14, 0x16, 0xD0, 0xC0,
                                                0x10, 0,    0,    0,    0,    0,    0,    0};

} // namespace

uint8_t QxI2cIndexAddress(uint8_t index) {
    return index < kIndexAddress.size() ? kIndexAddress[index] : 0;
}

int QxBusGetEEConfig(CQXBoardPort* port, uint16_t offset, uint8_t* data, uint32_t length) {
    return port->BusGetEEConfig(static_cast<uint16_t>(offset + QX_EEPROM_FRONTEND_CONFIG), data, length);
}

int QxBusSetEEConfig(CQXBoardPort* port, uint16_t offset, uint8_t* data, uint32_t length) {
    return port->BusSetEEConfig(static_cast<uint16_t>(offset + QX_EEPROM_FRONTEND_CONFIG), data, length);
}

int CQxPortBus::GetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) {
    return QxBusGetEEConfig(m_pPort, offset, data, length);
}

int CQxPortBus::SetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) {
    return QxBusSetEEConfig(m_pPort, offset, data, length);
}

int CQxMasterBus::GetI2CError() {
    const int error = m_nError;
    m_nError = 0;
    return error;
}

int CQxMasterBus::Fail(int code) {
    // The first failure since the last GetI2CError is the one reported.
    if (m_nError == 0)
        m_nError = code;
    return 0;
}

int CQxMasterBus::Lost(int code, uint8_t address, uint8_t index) {
    // A failed register transfer is the board's failure, which the board names itself.
    if (m_Loss.fault == EQxI2cFault::None && m_Master.fault != EQxI2cFault::Register)
        m_Loss = {m_Master.fault, address, index};
    return Fail(code);
}

QxI2cCommand CQXi2c::Command(uint8_t device, uint16_t subAddress, uint32_t chunk, bool read,
                             bool twoByteSub) {
    QxI2cCommand command{};
    // Byte 0: sub-address, low byte.
    command[0] = static_cast<uint8_t>(subAddress & 0xFF);
    // Byte 1: chunk length bits 0-2 in bits 1-3, direction in bit 4, device index bits 0-2 in bits 5-7.
    command[1] = static_cast<uint8_t>((chunk & 0x07) << 1 | (read ? 0x10 : 0) | (device & 0x07) << 5);
    // Byte 2: two-byte sub-address in bit 0, chunk length bits 3-4 in bits 1-2, device index bit 3 in
    // bit 3.
    command[2] =
        static_cast<uint8_t>((twoByteSub ? 0x01 : 0) | (chunk >> 3 & 0x03) << 1 | (device >> 3 & 0x01) << 3);
    // Byte 3: sub-address, high byte; the master takes it only with a two-byte sub-address.
    command[3] = twoByteSub ? static_cast<uint8_t>(subAddress >> 8) : uint8_t{0};
    return command;
}

int CQXi2c::WriteI2C(uint8_t device, uint8_t* data, uint32_t length, int flagA, int flagB, uint8_t) {
    const uint32_t subLength = flagA != 0 ? 2 : 1;
    // A write that does not even hold its sub-address has nothing to address with.
    if (data == nullptr || length < subLength)
        return Fail(QX_I2C_WRITE_FAILED);
    const uint32_t payload = length - subLength;
    if (payload > QX_I2C_MAX_TRANSFER)
        return Fail(QX_I2C_WRITE_FAILED);
    m_nLastSubAddress = subLength == 2 ? static_cast<uint16_t>(data[0] << 8 | data[1]) : data[0];
    // The sub-address alone sets up the next read.
    if (payload == 0)
        return 1;

    const bool wide = flagB != 0;
    const uint32_t step = wide ? QX_I2C_CHUNK : QX_I2C_SHORT_CHUNK;
    uint16_t subAddress = m_nLastSubAddress;
    for (uint32_t done = 0; done < payload; done += step) {
        const uint32_t chunk = std::min(payload - done, step);
        const int code =
            QxI2cWriteChunk(m_pPort, m_Master, Command(device, subAddress, chunk, false, subLength == 2),
                            data + subLength + done, chunk, wide);
        if (code != 0)
            return Lost(code, QxI2cIndexAddress(device), device);
        subAddress = static_cast<uint16_t>(subAddress + step);
    }
    return 1;
}

int CQXi2c::ReadI2C(uint8_t device, uint8_t* data, uint32_t length, int flagA, int flagB, uint8_t) {
    if (length == 0)
        return 1;
    if (data == nullptr || length > QX_I2C_MAX_TRANSFER)
        return Fail(QX_I2C_READ_FAILED);
    const uint32_t step = flagB != 0 ? QX_I2C_CHUNK : QX_I2C_SHORT_CHUNK;
    // Reads leave the remembered sub-address as it is: each read starts where the last write pointed.
    uint16_t subAddress = m_nLastSubAddress;
    for (uint32_t done = 0; done < length; done += step) {
        const uint32_t chunk = std::min(length - done, step);
        if (QxI2cReadChunk(m_pPort, m_Master, Command(device, subAddress, chunk, true, flagA != 0),
                           data + done, chunk) != 0)
            return Lost(QX_I2C_READ_FAILED, QxI2cIndexAddress(device), device);
        subAddress = static_cast<uint16_t>(subAddress + step);
    }
    return 1;
}
