// The FPGA's second (extended) I2C master.
#include "bus/QXi2cExt.h"

#include "bus/QXi2cMaster.h"

#include <algorithm>

namespace {

// Command byte 0.
constexpr uint8_t kStart = 0x01; // bit 0: a (repeated) start condition before the chunk
constexpr uint8_t kStop = 0x02;  // bit 1: a stop condition after the chunk
constexpr uint8_t kRead = 0x04;  // bit 2: read (else write)

// The chunk starting at done of a transfer of length bytes: the start condition only on the first
// chunk, the stop only on the last, and each only when the caller asked for it.
QxI2cCommand Command(uint8_t address, uint32_t done, uint32_t length, uint32_t chunk, bool read,
                     uint8_t flags) {
    uint8_t control = read ? kRead : 0;
    if (done == 0 && (flags & kStart) != 0)
        control |= kStart;
    if (length - done <= QX_I2C_CHUNK && (flags & kStop) != 0)
        control |= kStop;
    // Byte 1 goes on the wire as it is; byte 2 is the chunk length, byte 3 zero.
    return {control, address, static_cast<uint8_t>(chunk), 0};
}

} // namespace

int CQXi2cExt::WriteI2C(uint8_t device, uint8_t* data, uint32_t length, int, int, uint8_t flags) {
    if (length == 0)
        return 1;
    if (data == nullptr || length > QX_I2C_MAX_TRANSFER)
        return Fail(QX_I2C_WRITE_FAILED);
    for (uint32_t done = 0; done < length; done += QX_I2C_CHUNK) {
        const uint32_t chunk = std::min(length - done, QX_I2C_CHUNK);
        const int code = QxI2cWriteChunk(
            m_pPort, m_Master, Command(device, done, length, chunk, false, flags), data + done, chunk, true);
        if (code != 0)
            return Lost(code, static_cast<uint8_t>(device & 0xFE), 0);
    }
    return 1;
}

int CQXi2cExt::ReadI2C(uint8_t device, uint8_t* data, uint32_t length, int, int, uint8_t flags) {
    if (length == 0)
        return 1;
    if (data == nullptr || length > QX_I2C_MAX_TRANSFER)
        return Fail(QX_I2C_READ_FAILED);
    for (uint32_t done = 0; done < length; done += QX_I2C_CHUNK) {
        const uint32_t chunk = std::min(length - done, QX_I2C_CHUNK);
        if (QxI2cReadChunk(m_pPort, m_Master, Command(device, done, length, chunk, true, flags), data + done,
                           chunk) != 0)
            return Lost(QX_I2C_READ_FAILED, static_cast<uint8_t>(device & 0xFE), 0);
    }
    return 1;
}
