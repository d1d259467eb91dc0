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

// The fault the status bits left once busy had cleared.
EQxI2cFault FaultOf(uint8_t status) {
    if ((status & QX_I2C_STATUS_BUS_FAULT) != 0)
        return EQxI2cFault::BusFault;
    if ((status & QX_I2C_STATUS_NO_ANSWER) != 0)
        return EQxI2cFault::NoAnswer;
    if ((status & QX_I2C_STATUS_REFUSED) != 0)
        return EQxI2cFault::Refused;
    return EQxI2cFault::Protocol;
}

// A master that an earlier chunk left busy takes no new command until it reads idle: one status read,
// without waiting, decides. A master that stays busy fails every chunk without anything started.
bool Idle(CQXBoardPort* port, SQxI2cMaster& master) {
    if (!master.busyLeft)
        return true;
    std::array<uint8_t, 4> status{};
    if (port->BusGetRegs(QX_I2C_STATUS, status.data(), static_cast<uint8_t>(status.size())) == 0) {
        master.fault = EQxI2cFault::Register;
        return false;
    }
    if ((status[kStatusByte] & QX_I2C_STATUS_BUSY) != 0) {
        master.fault = EQxI2cFault::Busy;
        return false;
    }
    master.busyLeft = false;
    return true;
}

// The outcome of a chunk's poll, kept in master; true when the chunk got through.
bool Settle(SQxI2cMaster& master, EPoll poll, uint8_t status) {
    switch (poll) {
    case EPoll::ReadFailed:
        master.fault = EQxI2cFault::Register;
        return false;
    case EPoll::StillBusy:
        master.busyLeft = true;
        master.fault = EQxI2cFault::Busy;
        return false;
    case EPoll::Idle:
        break;
    }
    // Any bit left once busy has cleared (no acknowledge, protocol error, bus fault) fails the chunk.
    master.fault = status == 0 ? EQxI2cFault::None : FaultOf(status);
    return status == 0;
}

} // namespace

int QxI2cWriteChunk(CQXBoardPort* port, SQxI2cMaster& master, const QxI2cCommand& command,
                    const uint8_t* data, uint32_t chunk, bool wide) {
    if (!Idle(port, master))
        return master.fault == EQxI2cFault::Busy ? QX_I2C_WRITE_TIMEOUT : QX_I2C_WRITE_FAILED;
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
        // A board known to be gone has had its cause named already.
        if (!port->BusGone())
            printf("Error with SetFpgaRegs\n");
        master.fault = EQxI2cFault::Register;
        return QX_I2C_WRITE_FAILED;
    }
    std::array<uint8_t, 4> status{};
    const EPoll poll = Poll(port, status.data(), static_cast<uint8_t>(status.size()));
    if (Settle(master, poll, status[kStatusByte]))
        return 0;
    return master.fault == EQxI2cFault::Busy ? QX_I2C_WRITE_TIMEOUT : QX_I2C_WRITE_FAILED;
}

int QxI2cReadChunk(CQXBoardPort* port, SQxI2cMaster& master, const QxI2cCommand& command, uint8_t* data,
                   uint32_t chunk) {
    if (!Idle(port, master))
        return QX_I2C_READ_FAILED;
    QxI2cCommand start = command;
    if (port->BusSetRegs(QX_I2C_COMMAND, start.data(), static_cast<uint8_t>(start.size())) == 0) {
        master.fault = EQxI2cFault::Register;
        return QX_I2C_READ_FAILED;
    }
    // Status word and the first four data bytes in one transfer.
    std::array<uint8_t, 8> reply{};
    const EPoll poll = Poll(port, reply.data(), static_cast<uint8_t>(reply.size()));
    if (!Settle(master, poll, reply[kStatusByte]))
        return QX_I2C_READ_FAILED;
    const uint32_t low = std::min(chunk, QX_I2C_SHORT_CHUNK);
    std::memcpy(data, &reply[4], low);
    if (chunk > low) {
        std::array<uint8_t, 12> rest{};
        if (port->BusGetRegs(QX_I2C_READ_DATA_HIGH, rest.data(), static_cast<uint8_t>(rest.size())) == 0) {
            master.fault = EQxI2cFault::Register;
            return QX_I2C_READ_FAILED;
        }
        std::memcpy(data + low, rest.data(), chunk - low);
    }
    return 0;
}
