// The register interface of the modulator cores over the board's FPGA register transfers.
#include "bus/ModulatorTerrestrial.h"

#include "bus/QXi2c.h"
#include "common/QxByteOrder.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

// Status byte 0xAB (byte 3 of the status word), bit 0: the core is still working on the last command.
constexpr size_t kStatusBusyByte = 3;
constexpr uint8_t kStatusBusyBit = 0x01;

bool Busy(const uint8_t* status) {
    return (status[kStatusBusyByte] & kStatusBusyBit) != 0;
}

// A mailbox command: core register address (little-endian), operation, a zero byte.
void PutCommand(uint8_t* p, uint16_t address, uint8_t op) {
    QxPutLE16(p, address);
    p[2] = op;
    p[3] = 0;
}

} // namespace

int CModulatorTerrestrial::ModIsBusy() {
    std::array<uint8_t, 4> status{};
    if (m_pPort->BusGetRegs(QX_MAILBOX_STATUS, status.data(), static_cast<uint8_t>(status.size())) == 0)
        return 0;
    return Busy(status.data()) ? 1 : 0;
}

int CModulatorTerrestrial::ModWaitForFree(uint32_t limit) {
    if (m_bNoAnswer)
        return 0;
    uint32_t waits = 0;
    while (ModIsBusy() != 0) {
        waits++;
        if (m_pPort->BusWaitMs(1) == 0)
            return 0;
        if (waits >= limit) {
            m_bNoAnswer = true;
            return 0;
        }
    }
    return 1;
}

int CModulatorTerrestrial::Write(uint16_t address, uint8_t* data, uint32_t length) {
    for (uint32_t i = 0; i < length; i += 4) {
        if (ModWaitForFree(kFreeWaitLimit) == 0)
            return 0;
        // Data word (bytes past the caller's length are zero), then the command that starts the write.
        std::array<uint8_t, 8> transfer{};
        std::memcpy(transfer.data(), data + i, std::min<uint32_t>(length - i, 4));
        PutCommand(transfer.data() + 4, static_cast<uint16_t>(address + i), QX_MAILBOX_OP_WRITE);
        if (m_pPort->BusSetRegs(QX_MAILBOX_WRITE_DATA, transfer.data(),
                                static_cast<uint8_t>(transfer.size())) == 0)
            return 0;
    }
    return 1;
}

int CModulatorTerrestrial::Read(uint16_t address, uint8_t* data, uint32_t length) {
    for (uint32_t i = 0; i < length; i += 4) {
        if (ModWaitForFree(kFreeWaitLimit) == 0)
            return 0;
        std::array<uint8_t, 4> command{};
        PutCommand(command.data(), static_cast<uint16_t>(address + i), QX_MAILBOX_OP_READ);
        if (m_pPort->BusSetRegs(QX_MAILBOX_COMMAND, command.data(), static_cast<uint8_t>(command.size())) ==
            0)
            return 0;
        // Status and read data in one transfer; the data is valid once busy has cleared.
        std::array<uint8_t, 8> reply{};
        uint32_t reads = 0;
        for (;;) {
            if (m_pPort->BusGetRegs(QX_MAILBOX_STATUS, reply.data(), static_cast<uint8_t>(reply.size())) == 0)
                return 0;
            reads++;
            if (!Busy(reply.data()))
                break;
            if (reads >= kReadPollLimit) {
                m_bNoAnswer = true;
                return 0;
            }
            if (m_pPort->BusWaitMs(1) == 0)
                return 0;
        }
        std::memcpy(data + i, reply.data() + 4, std::min<uint32_t>(length - i, 4));
    }
    return 1;
}

int CModulatorTerrestrial::SleepMs(uint32_t ms) {
    return m_pPort->BusWaitMs(ms);
}

int CModulatorTerrestrial::GetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) {
    return QxBusGetEEConfig(m_pPort, offset, data, length);
}

int CModulatorTerrestrial::SetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) {
    return QxBusSetEEConfig(m_pPort, offset, data, length);
}
