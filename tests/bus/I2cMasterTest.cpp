// The FPGA I2C masters' two command formats against a recording board port: the register transfers of
// each chunk with the bytes they carry, the bounded status polling and the pending codes a failure
// leaves.
#include "bus/CountingPort.h"
#include "bus/QXBoardPort.h"
#include "bus/QXi2c.h"
#include "bus/QXi2cExt.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using Command = std::array<uint8_t, 4>;

// One register transfer a bus made.
struct STransfer {
    bool write;
    uint8_t address;
    std::vector<uint8_t> bytes; // what a write carried; a read records as many zeros as it asked for
    bool operator==(const STransfer&) const = default;
};

std::ostream& operator<<(std::ostream& os, const STransfer& t) {
    os << (t.write ? "Set(" : "Get(") << std::hex << int(t.address) << ", [";
    for (uint8_t b : t.bytes)
        os << " " << int(b);
    return os << " ])" << std::dec;
}

// The master's side of the register windows. Every transfer is logged. A write that ends with the
// command word starts a chunk, whose read data then reads 16 * k + i at position i (k: the chunk's
// number from 0). Status reads answer the scripted status bytes in turn, then 0 (done, no error). The
// transfer numbered failAt (from 1) fails.
class CI2cMasterPort : public CCountingPort {
public:
    std::vector<STransfer> log;
    std::deque<uint8_t> status;
    size_t failAt = 0;

    int BusSetRegs(uint8_t address, uint8_t* data, uint8_t length) override {
        log.push_back({true, address, std::vector<uint8_t>(data, data + length)});
        if (log.size() == failAt)
            return 0;
        if (address + length == 0x98) {
            for (size_t i = 0; i < m_Chunk.size(); i++)
                m_Chunk[i] = static_cast<uint8_t>(16 * m_nChunks + i);
            m_nChunks++;
        }
        return 1;
    }
    int BusGetRegs(uint8_t address, uint8_t* data, uint8_t length) override {
        log.push_back({false, address, std::vector<uint8_t>(length)});
        if (log.size() == failAt)
            return 0;
        if (address == 0x98) {
            data[0] = data[1] = data[2] = 0;
            data[3] = 0;
            if (!status.empty()) {
                data[3] = status.front();
                status.pop_front();
            }
            for (uint8_t i = 4; i < length; i++)
                data[i] = m_Chunk[i - 4];
        } else if (address == 0xC0) {
            for (uint8_t i = 0; i < length; i++)
                data[i] = m_Chunk[4 + i];
        }
        return 1;
    }

    size_t StatusReads() const {
        size_t n = 0;
        for (const STransfer& t : log)
            n += !t.write && t.address == 0x98 ? 1 : 0;
        return n;
    }

private:
    std::array<uint8_t, 16> m_Chunk{};
    uint32_t m_nChunks = 0;
};

enum class EBus { Indexed, Extended };

std::unique_ptr<CI2cBus> MakeBus(EBus bus, CQXBoardPort* port) {
    if (bus == EBus::Indexed)
        return std::make_unique<CQXi2c>(port);
    return std::make_unique<CQXi2cExt>(port);
}

// The transfers of a run of chunks as the windows define them. A read chunk: its command at 0x94, the
// status with data bytes 0..3 from 0x98, data bytes 4..15 from 0xC0 when the chunk is longer than 4. A
// write chunk: one write of data bytes 4..15 (0x84), 0..3 (0x90) and the command, or, for 4-byte
// chunks, of data bytes 0..3 and the command at 0x90; positions beyond the chunk are zero. Then the
// status from 0x98.
std::vector<STransfer> Chunks(bool read, bool wide, const std::vector<Command>& commands,
                              const std::vector<uint32_t>& lengths, const std::vector<uint8_t>& payload) {
    std::vector<STransfer> log;
    uint32_t offset = 0;
    for (size_t k = 0; k < commands.size(); k++) {
        const uint32_t length = lengths.at(k);
        const std::vector<uint8_t> command(commands[k].begin(), commands[k].end());
        if (read) {
            log.push_back({true, 0x94, command});
            log.push_back({false, 0x98, std::vector<uint8_t>(8)});
            if (length > 4)
                log.push_back({false, 0xC0, std::vector<uint8_t>(12)});
        } else {
            std::vector<uint8_t> bytes(wide ? 20 : 8);
            const size_t low = wide ? 12 : 0;
            for (uint32_t i = 0; i < length; i++)
                bytes[i < 4 ? low + i : i - 4] = payload.at(offset + i);
            std::copy(command.begin(), command.end(), bytes.end() - 4);
            log.push_back({true, static_cast<uint8_t>(wide ? 0x84 : 0x90), bytes});
            log.push_back({false, 0x98, std::vector<uint8_t>(4)});
        }
        offset += length;
    }
    return log;
}

template <typename T> std::vector<T> Repeat(const T& value, size_t count) {
    return std::vector<T>(count, value);
}
template <typename T> std::vector<T> Cat(std::vector<T> a, const std::vector<T>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

// How a transfer is cut into chunks and what each chunk's command word says: sub-address (indexed
// master, advanced by the chunk size), chunk length, direction, device index or address byte, start
// and stop; the data each chunk carries or delivers; and the 255-byte limit, checked before anything
// reaches the board.
TEST(I2cMasterTest, ChunksAndCommandWords) {
    struct SCase {
        const char* name;
        EBus bus;
        bool read;
        uint8_t device;
        uint16_t sub; // indexed master: the sub-address (two bytes with flagA)
        int flagA;
        int flagB;
        uint8_t flags;
        uint32_t length; // bytes read, or bytes written after the sub-address
        std::vector<Command> commands;
        std::vector<uint32_t> lengths;
        int result;
        int pending;
    };
    const std::vector<Command> ext255 =
        Cat(Cat({{0x01, 0xD8, 16, 0}}, Repeat<Command>({0x00, 0xD8, 16, 0}, 14)), {{0x02, 0xD8, 15, 0}});
    const SCase cases[] = {
        // Device 3, chunk 4: byte 1 = 4 << 1 | read 0x10 | 3 << 5.
        {"indexed read in 4-byte chunks",
         EBus::Indexed,
         true,
         3,
         0x20,
         0,
         0,
         0,
         10,
         {{0x20, 0x78, 0x00, 0x00}, {0x24, 0x78, 0x00, 0x00}, {0x28, 0x74, 0x00, 0x00}},
         {4, 4, 2},
         1,
         0},
        // Device 9: bits 0-2 in byte 1, bit 3 in byte 2 bit 3; chunk 16: length bits 3-4 in byte 2.
        {"indexed read in 16-byte chunks, two-byte sub-address",
         EBus::Indexed,
         true,
         9,
         0x1234,
         1,
         1,
         0,
         20,
         {{0x34, 0x30, 0x0D, 0x12}, {0x44, 0x38, 0x09, 0x12}},
         {16, 4},
         1,
         0},
        {"indexed write in 4-byte chunks",
         EBus::Indexed,
         false,
         2,
         0x40,
         0,
         0,
         0,
         6,
         {{0x40, 0x48, 0x00, 0x00}, {0x44, 0x44, 0x00, 0x00}},
         {4, 2},
         1,
         0},
        {"indexed write in 16-byte chunks, two-byte sub-address",
         EBus::Indexed,
         false,
         9,
         0x1234,
         1,
         1,
         0,
         20,
         {{0x34, 0x20, 0x0D, 0x12}, {0x44, 0x28, 0x09, 0x12}},
         {16, 4},
         1,
         0},
        {"indexed write, sub-address past 0xFF on one byte",
         EBus::Indexed,
         false,
         0,
         0xFE,
         0,
         0,
         0,
         5,
         {{0xFE, 0x08, 0x00, 0x00}, {0x02, 0x02, 0x00, 0x00}},
         {4, 1},
         1,
         0},
        {"indexed write of 256 bytes",
         EBus::Indexed,
         false,
         0,
         0,
         0,
         1,
         0,
         256,
         {},
         {},
         0,
         QX_I2C_WRITE_FAILED},
        {"indexed read of 256 bytes", EBus::Indexed, true, 0, 0, 0, 1, 0, 256, {}, {}, 0, QX_I2C_READ_FAILED},
        {"extended read, start and stop",
         EBus::Extended,
         true,
         0xD9,
         0,
         0,
         0,
         3,
         20,
         {{0x05, 0xD9, 16, 0}, {0x06, 0xD9, 4, 0}},
         {16, 4},
         1,
         0},
        {"extended write, start only",
         EBus::Extended,
         false,
         0xD8,
         0,
         0,
         0,
         1,
         33,
         {{0x01, 0xD8, 16, 0}, {0x00, 0xD8, 16, 0}, {0x00, 0xD8, 1, 0}},
         {16, 16, 1},
         1,
         0},
        {"extended read, stop only",
         EBus::Extended,
         true,
         0x21,
         0,
         0,
         0,
         2,
         3,
         {{0x06, 0x21, 3, 0}},
         {3},
         1,
         0},
        {"extended write of 255 bytes", EBus::Extended, false, 0xD8, 0, 0, 0, 3, 255, ext255,
         Cat(Repeat<uint32_t>(16, 15), {15}), 1, 0},
        {"extended write of 256 bytes",
         EBus::Extended,
         false,
         0xD8,
         0,
         0,
         0,
         3,
         256,
         {},
         {},
         0,
         QX_I2C_WRITE_FAILED},
        {"extended read of 256 bytes",
         EBus::Extended,
         true,
         0xD9,
         0,
         0,
         0,
         3,
         256,
         {},
         {},
         0,
         QX_I2C_READ_FAILED},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CI2cMasterPort port;
        std::unique_ptr<CI2cBus> bus = MakeBus(c.bus, &port);
        std::vector<uint8_t> sub;
        if (c.bus == EBus::Indexed) {
            if (c.flagA != 0)
                sub.push_back(static_cast<uint8_t>(c.sub >> 8));
            sub.push_back(static_cast<uint8_t>(c.sub));
        }
        std::vector<uint8_t> payload(c.length);
        for (uint32_t i = 0; i < c.length; i++)
            payload[i] = static_cast<uint8_t>(0x80 + i);

        int result = 0;
        std::vector<uint8_t> buffer;
        if (c.read) {
            if (c.bus == EBus::Indexed) {
                ASSERT_EQ(bus->WriteI2C(c.device, sub.data(), static_cast<uint32_t>(sub.size()), c.flagA,
                                        c.flagB, 0),
                          1);
                ASSERT_TRUE(port.log.empty()) << "a write of the sub-address alone only remembers it";
            }
            buffer.assign(c.length + 4, 0xAA);
            result = bus->ReadI2C(c.device, buffer.data(), c.length, c.flagA, c.flagB, c.flags);
        } else {
            buffer = Cat(sub, payload);
            result = bus->WriteI2C(c.device, buffer.data(), static_cast<uint32_t>(buffer.size()), c.flagA,
                                   c.flagB, c.flags);
        }
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(bus->GetI2CError(), c.pending);
        EXPECT_EQ(port.log,
                  Chunks(c.read, c.bus == EBus::Extended || c.flagB != 0, c.commands, c.lengths, payload));
        if (c.read && c.result == 1) {
            uint32_t offset = 0;
            for (size_t k = 0; k < c.lengths.size(); k++) {
                for (uint32_t i = 0; i < c.lengths[k]; i++)
                    ASSERT_EQ(buffer[offset + i], 16 * k + i) << "chunk " << k << " byte " << i;
                offset += c.lengths[k];
            }
            for (uint32_t i = c.length; i < buffer.size(); i++)
                EXPECT_EQ(buffer[i], 0xAA) << "nothing copied past the length";
        }
    }
}

// One chunk: the status is read until busy clears, at most 502 times with 1 ms between two reads; what
// each failure leaves pending (read failure, write failure, write time-out), and the message when a
// command cannot be written.
TEST(I2cMasterTest, StatusPollingAndFailureCodes) {
    struct SCase {
        const char* name;
        EBus bus;
        bool read;
        uint32_t length;
        std::vector<uint8_t> status;
        size_t failAt;
        int result;
        int pending;
        size_t statusReads;
        uint32_t waits;
        const char* printed;
    };
    const uint8_t busy = 0x01;
    const SCase cases[] = {
        {"write done at the last status read", EBus::Indexed, false, 2, Cat(Repeat(busy, 501), {0x00}), 0, 1,
         0, 502, 501, ""},
        {"write still busy", EBus::Indexed, false, 2, Repeat(busy, 502), 0, 0, QX_I2C_WRITE_TIMEOUT, 502, 501,
         ""},
        {"extended write still busy", EBus::Extended, false, 2, Repeat(busy, 502), 0, 0, QX_I2C_WRITE_TIMEOUT,
         502, 501, ""},
        {"read done after busy", EBus::Extended, true, 2, {busy, busy, busy, 0x00}, 0, 1, 0, 4, 3, ""},
        {"read still busy", EBus::Extended, true, 2, Repeat(busy, 502), 0, 0, QX_I2C_READ_FAILED, 502, 501,
         ""},
        {"indexed read still busy", EBus::Indexed, true, 2, Repeat(busy, 502), 0, 0, QX_I2C_READ_FAILED, 502,
         501, ""},
        {"write not acknowledged",
         EBus::Extended,
         false,
         2,
         {busy, 0x02},
         0,
         0,
         QX_I2C_WRITE_FAILED,
         2,
         1,
         ""},
        {"read not acknowledged", EBus::Indexed, true, 2, {0x04}, 0, 0, QX_I2C_READ_FAILED, 1, 0, ""},
        {"write command not written",
         EBus::Indexed,
         false,
         2,
         {},
         1,
         0,
         QX_I2C_WRITE_FAILED,
         0,
         0,
         "Error with SetFpgaRegs\n"},
        {"extended write command not written",
         EBus::Extended,
         false,
         2,
         {},
         1,
         0,
         QX_I2C_WRITE_FAILED,
         0,
         0,
         "Error with SetFpgaRegs\n"},
        {"read command not written", EBus::Indexed, true, 2, {}, 1, 0, QX_I2C_READ_FAILED, 0, 0, ""},
        {"write status not read", EBus::Indexed, false, 2, {}, 2, 0, QX_I2C_WRITE_FAILED, 1, 0, ""},
        {"read status not read", EBus::Extended, true, 2, {}, 2, 0, QX_I2C_READ_FAILED, 1, 0, ""},
        {"read data 4..15 not read", EBus::Extended, true, 6, {}, 3, 0, QX_I2C_READ_FAILED, 1, 0, ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CI2cMasterPort port;
        port.status.assign(c.status.begin(), c.status.end());
        port.failAt = c.failAt;
        std::unique_ptr<CI2cBus> bus = MakeBus(c.bus, &port);
        std::vector<uint8_t> data(8, 0x11);
        testing::internal::CaptureStdout();
        const uint8_t device = c.bus == EBus::Indexed ? 2 : (c.read ? 0x19 : 0x18);
        const int result = c.read ? bus->ReadI2C(device, data.data(), c.length, 0, 0, 3)
                                  : bus->WriteI2C(device, data.data(), c.length, 0, 0, 3);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(bus->GetI2CError(), c.pending);
        EXPECT_EQ(port.StatusReads(), c.statusReads);
        EXPECT_EQ(port.waits, c.waits);
        EXPECT_EQ(port.waitedMs, c.waits) << "each wait is 1 ms";
    }
}

// The first failure since the last GetI2CError is the one reported; a success neither sets nor clears
// a code; a failing chunk ends the transfer, and what earlier chunks moved stays moved.
TEST(I2cMasterTest, TheFirstFailureStaysPendingUntilAsked) {
    CI2cMasterPort port;
    CQXi2c bus(&port);
    uint8_t write[3] = {0x10, 0x01, 0x02};
    port.status = {0x02}; // not acknowledged
    EXPECT_EQ(bus.WriteI2C(1, write, 3, 0, 0, 0), 0);
    port.status.assign(502, 0x01); // time-out
    EXPECT_EQ(bus.WriteI2C(1, write, 3, 0, 0, 0), 0);
    EXPECT_EQ(bus.WriteI2C(1, write, 3, 0, 0, 0), 1);
    EXPECT_EQ(bus.GetI2CError(), QX_I2C_WRITE_FAILED);
    EXPECT_EQ(bus.GetI2CError(), 0);

    EXPECT_EQ(bus.WriteI2C(1, write, 3, 0, 0, 0), 1);
    EXPECT_EQ(bus.GetI2CError(), 0) << "a success sets nothing";

    // A 10-byte read in 4-byte chunks whose second chunk is not acknowledged: two commands, the first
    // chunk's bytes delivered, the rest of the buffer untouched.
    port.log.clear();
    port.status = {0x00, 0x02};
    std::array<uint8_t, 10> read{};
    read.fill(0xAA);
    EXPECT_EQ(bus.ReadI2C(1, read.data(), 10, 0, 0, 0), 0);
    size_t commands = 0;
    for (const STransfer& t : port.log)
        commands += t.write ? 1 : 0;
    EXPECT_EQ(commands, 2u);
    EXPECT_EQ(read[0], 0x40) << "the port's fifth chunk (after four writes), byte 0";
    EXPECT_EQ(read[3], 0x43);
    EXPECT_EQ(read[4], 0xAA);
    EXPECT_EQ(bus.GetI2CError(), QX_I2C_READ_FAILED);
}

// A write too short to hold its sub-address (none, or one byte of a two-byte one) fails with a write
// code and reaches neither the board nor the remembered sub-address; exactly the sub-address still
// only sets it.
TEST(I2cMasterTest, AWriteShorterThanItsSubAddressGoesNowhere) {
    CI2cMasterPort port;
    CQXi2c bus(&port);
    uint8_t sub[2] = {0x33, 0x44};
    ASSERT_EQ(bus.WriteI2C(5, sub, 1, 0, 0, 0), 1);
    uint8_t other[2] = {0x99, 0x98};
    EXPECT_EQ(bus.WriteI2C(5, other, 0, 0, 0, 0), 0);
    EXPECT_EQ(bus.WriteI2C(5, other, 1, 1, 0, 0), 0);
    EXPECT_EQ(bus.WriteI2C(5, nullptr, 4, 0, 0, 0), 0);
    EXPECT_EQ(other[0], 0x99);
    EXPECT_TRUE(port.log.empty());
    EXPECT_EQ(bus.GetI2CError(), QX_I2C_WRITE_FAILED);

    uint8_t value = 0;
    ASSERT_EQ(bus.ReadI2C(5, &value, 1, 0, 0, 0), 1);
    ASSERT_FALSE(port.log.empty());
    EXPECT_EQ(port.log[0].bytes[0], 0x33) << "the read starts at the last good sub-address";

    // Two bytes with flagA are exactly the sub-address: remembered, high byte first, nothing sent.
    port.log.clear();
    ASSERT_EQ(bus.WriteI2C(5, sub, 2, 1, 0, 0), 1);
    EXPECT_TRUE(port.log.empty());
    ASSERT_EQ(bus.ReadI2C(5, &value, 1, 1, 0, 0), 1);
    EXPECT_EQ(port.log[0].bytes, (std::vector<uint8_t>{0x44, 0xB2, 0x01, 0x33}));
}

// A zero-length transfer has nothing to do on either master and succeeds without touching the board.
TEST(I2cMasterTest, ZeroLengthTransfersSendNothing) {
    for (EBus kind : {EBus::Indexed, EBus::Extended}) {
        CI2cMasterPort port;
        std::unique_ptr<CI2cBus> bus = MakeBus(kind, &port);
        uint8_t data[1] = {0};
        EXPECT_EQ(bus->ReadI2C(0x19, data, 0, 0, 0, 3), 1);
        if (kind == EBus::Extended) {
            EXPECT_EQ(bus->WriteI2C(0x18, data, 0, 0, 0, 3), 1);
        }
        EXPECT_TRUE(port.log.empty());
        EXPECT_EQ(bus->GetI2CError(), 0);
    }
}

// A master that never leaves busy: the chunk that gave up waiting leaves it marked, and every later
// transfer reads the status once, without waiting, and starts nothing while it still reads busy; once
// it reads idle, commands go out again.
TEST(I2cMasterTest, AMasterLeftBusyStartsNothingUntilItReadsIdle) {
    for (EBus kind : {EBus::Indexed, EBus::Extended}) {
        SCOPED_TRACE(kind == EBus::Indexed ? "indexed" : "extended");
        CI2cMasterPort port;
        std::unique_ptr<CI2cBus> bus = MakeBus(kind, &port);
        const uint8_t device = kind == EBus::Indexed ? 2 : 0x18;
        uint8_t data[3] = {0x10, 0x01, 0x02};
        port.status.assign(502 + 2, 0x01);
        EXPECT_EQ(bus->WriteI2C(device, data, 3, 0, 0, 3), 0);
        EXPECT_EQ(bus->GetI2CError(), QX_I2C_WRITE_TIMEOUT);

        port.log.clear();
        port.waits = 0;
        EXPECT_EQ(bus->WriteI2C(device, data, 3, 0, 0, 3), 0);
        EXPECT_EQ(bus->GetI2CError(), QX_I2C_WRITE_TIMEOUT);
        uint8_t value = 0;
        EXPECT_EQ(
            bus->ReadI2C(static_cast<uint8_t>(device | (kind == EBus::Extended ? 1 : 0)), &value, 1, 0, 0, 3),
            0);
        EXPECT_EQ(bus->GetI2CError(), QX_I2C_READ_FAILED);
        const STransfer statusRead{false, 0x98, std::vector<uint8_t>(4)};
        EXPECT_EQ(port.log, (std::vector<STransfer>{statusRead, statusRead})) << "no command written";
        EXPECT_EQ(port.waits, 0u);

        // Idle again (the port's script is used up): the status read, then the chunk as usual.
        port.log.clear();
        EXPECT_EQ(bus->WriteI2C(device, data, 3, 0, 0, 3), 1);
        ASSERT_EQ(port.log.size(), 3u);
        EXPECT_EQ(port.log[0], statusRead);
        EXPECT_TRUE(port.log[1].write);
        EXPECT_EQ(bus->GetI2CError(), 0);
    }
}

// The first transfer the master did not get through is kept, with why and for which device, until it
// is forgotten; the pending code's clearing leaves it, later losses do not replace it, and a failed
// register transfer (the board's own failure) is none.
TEST(I2cMasterTest, TheFirstLostTransferIsKeptWithItsDevice) {
    struct SCase {
        const char* name;
        std::vector<uint8_t> status;
        size_t failAt;
        EQxI2cFault fault;
    };
    const SCase cases[] = {
        {"address not acknowledged", {0x01, 0x02}, 0, EQxI2cFault::NoAnswer},
        {"byte not acknowledged", {0x04}, 0, EQxI2cFault::Refused},
        {"protocol error", {0x08}, 0, EQxI2cFault::Protocol},
        {"bus fault", {0x10}, 0, EQxI2cFault::BusFault},
        {"bus fault and no acknowledge", {0x12}, 0, EQxI2cFault::BusFault},
        {"still busy", std::vector<uint8_t>(502, 0x01), 0, EQxI2cFault::Busy},
        {"command not written", {}, 1, EQxI2cFault::None},
        {"status not read", {}, 2, EQxI2cFault::None},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CI2cMasterPort port;
        port.status.assign(c.status.begin(), c.status.end());
        port.failAt = c.failAt;
        CQXi2c indexed(&port);
        uint8_t data[2] = {0x07, 0x00};
        testing::internal::CaptureStdout();
        EXPECT_EQ(indexed.WriteI2C(3, data, 2, 0, 0, 0), 0);
        testing::internal::GetCapturedStdout();
        indexed.GetI2CError();
        EXPECT_EQ(indexed.FirstLoss().fault, c.fault);
        EXPECT_EQ(indexed.FirstLoss().address, c.fault == EQxI2cFault::None ? 0 : 0x38) << "index 3";

        CI2cMasterPort extPort;
        extPort.status.assign(c.status.begin(), c.status.end());
        extPort.failAt = c.failAt;
        CQXi2cExt extended(&extPort);
        uint8_t value = 0;
        testing::internal::CaptureStdout();
        EXPECT_EQ(extended.ReadI2C(0xD9, &value, 1, 0, 0, 3), 0);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(extended.FirstLoss().fault, c.fault);
        EXPECT_EQ(extended.FirstLoss().address, c.fault == EQxI2cFault::None ? 0 : 0xD8)
            << "read bit dropped";
    }

    CI2cMasterPort port;
    CQXi2c bus(&port);
    uint8_t data[2] = {0x07, 0x00};
    port.status = {0x02, 0x10};
    EXPECT_EQ(bus.WriteI2C(9, data, 2, 0, 0, 0), 0);
    EXPECT_EQ(bus.WriteI2C(3, data, 2, 0, 0, 0), 0);
    EXPECT_EQ(bus.WriteI2C(3, data, 2, 0, 0, 0), 1);
    EXPECT_EQ(bus.FirstLoss().fault, EQxI2cFault::NoAnswer);
    EXPECT_EQ(bus.FirstLoss().address, 0) << "index 9 reaches no device";
    EXPECT_EQ(bus.FirstLoss().index, 9);
    bus.ForgetLoss();
    EXPECT_EQ(bus.FirstLoss().fault, EQxI2cFault::None);
}
