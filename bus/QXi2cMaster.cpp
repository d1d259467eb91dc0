// One chunk through the FPGA's I2C master windows.
#include "bus/QXi2cMaster.h"

#include "bus/QXi2c.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr size_t kStatusByte = 3; // the status bits sit in the last byte of the status word

enum class EPoll { Idle, ReadFailed, StillBusy };

// Reads length bytes from the status word on until the busy bit clears: at most QX_I2C_POLL_READS
// reads, with a wait of 1 ms between two of them. reply keeps the last read.
EPoll Poll(CQXBoardPort* port, uint8_t* reply, uint8_t length) {
    for (uint32_t reads = 1;; reads++) {
        if (port->BusGetRegs(QX_I2C_STATUS, reply, length) == 0)
            return EPoll::ReadFailed;
        if ((reply[kStatusByte] & QX_I2C_STATUS_BUSY) == 0)
            return EPoll::Idle;
        if (reads >= QX_I2C_POLL_READS)
            return EPoll::StillBusy;
        port->BusWaitMs(1);
    }
}

} // namespace

int QxI2cWriteChunk(CQXBoardPort* port, const QxI2cCommand& command, const uint8_t* data, uint32_t chunk,
                    bool wide) {
    // Window order: data bytes 4..15 (0x84), data bytes 0..3 (0x90), command (0x94); unused data
    // positions go out as zero.
    std::array<uint8_t, 20> transfer{};
    const uint32_t low = std::min(chunk, QX_I2C_SHORT_CHUNK);
    int written = 0;
    if (wide) {
        std::memcpy(&transfer[12], data, low);
        if (chunk > low)
            std::memcpy(&transfer[0], data + low, chunk - low);
        std::copy(command.begin(), command.end(), &transfer[16]);
        written = port->BusSetRegs(QX_I2C_WRITE_DATA_HIGH, transfer.data(), 20);
    } else {
        std::memcpy(&transfer[0], data, low);
        std::copy(command.begin(), command.end(), &transfer[4]);
        written = port->BusSetRegs(QX_I2C_WRITE_DATA_LOW, transfer.data(), 8);
    }
    if (written == 0) {
        printf("Error with SetFpgaRegs\n");
        return QX_I2C_WRITE_FAILED;
    }
    std::array<uint8_t, 4> status{};
    switch (Poll(port, status.data(), static_cast<uint8_t>(status.size()))) {
    case EPoll::ReadFailed:
        return QX_I2C_WRITE_FAILED;
    case EPoll::StillBusy:
        return QX_I2C_WRITE_TIMEOUT;
    case EPoll::Idle:
        break;
    }
    // Any bit left once busy has cleared (no acknowledge, protocol error, bus fault) fails the chunk.
    return status[kStatusByte] == 0 ? 0 : QX_I2C_WRITE_FAILED;
}

int QxI2cReadChunk(CQXBoardPort* port, const QxI2cCommand& command, uint8_t* data, uint32_t chunk) {
    QxI2cCommand start = command;
    if (port->BusSetRegs(QX_I2C_COMMAND, start.data(), static_cast<uint8_t>(start.size())) == 0)
        return QX_I2C_READ_FAILED;
    // Status word and the first four data bytes in one transfer.
    std::array<uint8_t, 8> reply{};
    if (Poll(port, reply.data(), static_cast<uint8_t>(reply.size())) != EPoll::Idle ||
        reply[kStatusByte] != 0)
        return QX_I2C_READ_FAILED;
    const uint32_t low = std::min(chunk, QX_I2C_SHORT_CHUNK);
    std::memcpy(data, &reply[4], low);
    if (chunk > low) {
        std::array<uint8_t, 12> rest{};
        if (port->BusGetRegs(QX_I2C_READ_DATA_HIGH, rest.data(), static_cast<uint8_t>(rest.size())) == 0)
            return QX_I2C_READ_FAILED;
        std::memcpy(data + low, rest.data(), chunk - low);
    }
    return 0;
}
