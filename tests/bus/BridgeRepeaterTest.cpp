// The USB-bridge bus against a recording port, and the demodulator repeater against a recording parent
// bus: the calls each makes, in order, with what they carry.
#include "bus/QXBoardPort.h"
#include "bus/QXi2c.h"
#include "bus/QXi2cFX2.h"
#include "bus/StvI2cRepeater.h"

#include <gtest/gtest.h>

#include <ostream>
#include <vector>

namespace {

// One call on a port's bridge operations or on a parent bus.
struct SCall {
    enum EKind { Address, Write, Read } kind;
    uint8_t device;             // bridge: I2C address; parent bus: device designation
    uint8_t sub;                // bridge address call: the sub-address
    std::vector<uint8_t> bytes; // what a write carried; a read records as many zeros as it asked for
    int flags;                  // parent bus: flagA, flagB and flags, packed 0xABF
    bool operator==(const SCall&) const = default;
};

std::ostream& operator<<(std::ostream& os, const SCall& c) {
    static const char* const kNames[] = {"Address", "Write", "Read"};
    os << kNames[c.kind] << "(" << std::hex << int(c.device) << ", " << int(c.sub) << ", [";
    for (uint8_t b : c.bytes)
        os << " " << int(b);
    return os << " ], " << c.flags << ")" << std::dec;
}

// A board port with a bridge: records the bridge calls and answers bridge reads with 0x60 + i; every
// bridge call answers result.
class CBridgePort : public CQXBoardPort {
public:
    std::vector<SCall> calls;
    int result = 1;

    int BusGetRegs(uint8_t, uint8_t*, uint8_t) override { return 0; }
    int BusSetRegs(uint8_t, uint8_t*, uint8_t) override { return 0; }
    int BusGetEEConfig(uint16_t, uint8_t*, uint32_t) override { return 0; }
    int BusSetEEConfig(uint16_t, uint8_t*, uint32_t) override { return 0; }
    int BusWaitMs(uint32_t) override { return 1; }
    int BusSetI2cFX2Adrs(uint8_t address, uint8_t subAddress) override {
        calls.push_back({SCall::Address, address, subAddress, {}, 0});
        return result;
    }
    int BusSetI2cFX2(uint8_t* data, uint32_t length) override {
        calls.push_back({SCall::Write, 0, 0, std::vector<uint8_t>(data, data + length), 0});
        return result;
    }
    int BusGetI2cFX2(uint8_t* data, uint32_t length) override {
        calls.push_back({SCall::Read, 0, 0, std::vector<uint8_t>(length), 0});
        for (uint32_t i = 0; i < length && result != 0; i++)
            data[i] = static_cast<uint8_t>(0x60 + i);
        return result;
    }
};

// A parent bus that records every call, answers reads with readValue, fails the call numbered failAt
// (from 1) and reports pending as its error code.
class CRecordingBus : public CI2cBus {
public:
    std::vector<SCall> calls;
    uint8_t readValue = 0x27;
    size_t failAt = 0;
    int pending = 0;

    int ReadI2C(uint8_t device, uint8_t* data, uint32_t length, int flagA, int flagB,
                uint8_t flags) override {
        calls.push_back({SCall::Read, device, 0, std::vector<uint8_t>(length), Flags(flagA, flagB, flags)});
        if (calls.size() == failAt)
            return 0;
        for (uint32_t i = 0; i < length; i++)
            data[i] = readValue;
        return 1;
    }
    int WriteI2C(uint8_t device, uint8_t* data, uint32_t length, int flagA, int flagB,
                 uint8_t flags) override {
        calls.push_back(
            {SCall::Write, device, 0, std::vector<uint8_t>(data, data + length), Flags(flagA, flagB, flags)});
        return calls.size() == failAt ? 0 : 1;
    }
    int GetEEConfig(uint16_t, uint8_t*, uint32_t) override { return 0; }
    int SetEEConfig(uint16_t, uint8_t*, uint32_t) override { return 0; }
    int GetI2CError() override { return pending; }

private:
    static int Flags(int flagA, int flagB, uint8_t flags) {
        return (flagA != 0) << 8 | (flagB != 0) << 4 | flags;
    }
};

} // namespace

// The bridge bus: device index to address, the sub-address a write names (0 before the first) for the
// next read, the sub-address alone sent nowhere, and indexes without an address never reaching the
// board.
TEST(I2cBridgeTest, IndexesSubAddressesAndCalls) {
    CBridgePort port;
    CQXi2cFX2 bus(&port);
    uint8_t data[3] = {0xAA, 0xAA, 0xAA};
    EXPECT_EQ(bus.ReadI2C(0, data, 2, 0, 0, 0), 1);
    EXPECT_EQ(data[1], 0x61);
    uint8_t sub = 0x0D;
    EXPECT_EQ(bus.WriteI2C(3, &sub, 1, 0, 0, 0), 1);
    EXPECT_EQ(bus.ReadI2C(3, data, 1, 1, 1, 3), 1);
    uint8_t write[3] = {0x20, 0x01, 0x02};
    EXPECT_EQ(bus.WriteI2C(5, write, 3, 0, 0, 0), 1);
    EXPECT_EQ(port.calls, (std::vector<SCall>{{SCall::Address, 0xC2, 0x00, {}, 0},
                                              {SCall::Read, 0, 0, {0, 0}, 0},
                                              {SCall::Address, 0x38, 0x0D, {}, 0},
                                              {SCall::Read, 0, 0, {0}, 0},
                                              {SCall::Address, 0x16, 0x20, {}, 0},
                                              {SCall::Write, 0, 0, {0x01, 0x02}, 0}}));

    // Index 6 and above, and a write without a sub-address, reach nothing; the sub-address stays.
    port.calls.clear();
    EXPECT_EQ(bus.ReadI2C(6, data, 1, 0, 0, 0), 0);
    EXPECT_EQ(bus.WriteI2C(6, write, 3, 0, 0, 0), 0);
    EXPECT_EQ(bus.WriteI2C(255, write, 1, 0, 0, 0), 0);
    EXPECT_EQ(bus.WriteI2C(1, write, 0, 0, 0, 0), 0);
    EXPECT_TRUE(port.calls.empty());
    EXPECT_EQ(bus.ReadI2C(1, data, 1, 0, 0, 0), 1);
    EXPECT_EQ(port.calls.front(), (SCall{SCall::Address, 0xD0, 0x20, {}, 0}));

    // A board that refuses: the address step fails the transfer before any data moves.
    port.calls.clear();
    port.result = 0;
    EXPECT_EQ(bus.WriteI2C(2, write, 3, 0, 0, 0), 0);
    EXPECT_EQ(bus.ReadI2C(2, data, 1, 0, 0, 0), 0);
    EXPECT_EQ(port.calls.size(), 2u);
    EXPECT_EQ(bus.GetI2CError(), 0) << "the bridge keeps no code";
}

// A port without a bridge (the default) refuses every bridge transfer.
TEST(I2cBridgeTest, APortWithoutABridgeRefuses) {
    class CNoBridge : public CQXBoardPort {
    public:
        int BusGetRegs(uint8_t, uint8_t*, uint8_t) override { return 1; }
        int BusSetRegs(uint8_t, uint8_t*, uint8_t) override { return 1; }
        int BusGetEEConfig(uint16_t, uint8_t*, uint32_t) override { return 1; }
        int BusSetEEConfig(uint16_t, uint8_t*, uint32_t) override { return 1; }
        int BusWaitMs(uint32_t) override { return 1; }
    } port;
    CQXi2cFX2 bus(&port);
    uint8_t data[2] = {0x01, 0x02};
    EXPECT_EQ(bus.WriteI2C(0, data, 2, 0, 0, 0), 0);
    EXPECT_EQ(bus.ReadI2C(0, data, 2, 0, 0, 0), 0);
}

// A repeater transfer on the parent, every call with the flags zero: select the gate register, read
// it, write it with the mask bit set, the transfer, write it with the mask bit cleared.
TEST(I2cRepeaterTest, FiveParentCallsInOrder) {
    CRecordingBus parent;
    CStvI2cRepeater repeater(&parent, 3, 0x01, 0x80);
    uint8_t data[4] = {};
    ASSERT_EQ(repeater.ReadI2C(0, data, 4, 1, 1, 3), 1);
    EXPECT_EQ(data[3], 0x27);
    const std::vector<SCall> gateOpen{
        {SCall::Write, 3, 0, {0x01}, 0}, {SCall::Read, 3, 0, {0}, 0}, {SCall::Write, 3, 0, {0x01, 0xA7}, 0}};
    const SCall gateClosed{SCall::Write, 3, 0, {0x01, 0x27}, 0};
    std::vector<SCall> expected = gateOpen;
    expected.push_back({SCall::Read, 0, 0, {0, 0, 0, 0}, 0});
    expected.push_back(gateClosed);
    EXPECT_EQ(parent.calls, expected);

    parent.calls.clear();
    uint8_t word[4] = {0x00, 0x12, 0x34, 0x85};
    ASSERT_EQ(repeater.WriteI2C(0, word, 4, 1, 0, 2), 1);
    expected = gateOpen;
    expected.push_back({SCall::Write, 0, 0, {0x00, 0x12, 0x34, 0x85}, 0});
    expected.push_back(gateClosed);
    EXPECT_EQ(parent.calls, expected);
}

// Where a repeater transfer stops when a parent call fails: a gate that did not open carries no
// transfer; the gate closes after a failed transfer; a gate that did not close fails the call.
TEST(I2cRepeaterTest, FailuresOfEachStep) {
    struct SCase {
        const char* name;
        size_t failAt;
        int result;
        size_t calls;
    };
    const SCase cases[] = {
        {"register not selected", 1, 0, 1}, {"register not read", 2, 0, 2}, {"gate not opened", 3, 0, 3},
        {"transfer failed", 4, 0, 5},       {"gate not closed", 5, 0, 5},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CRecordingBus parent;
        parent.failAt = c.failAt;
        CStvI2cRepeater repeater(&parent, 3, 0x05, 0x80);
        uint8_t data[2] = {0x00, 0x55};
        EXPECT_EQ(repeater.WriteI2C(0, data, 2, 0, 0, 0), c.result);
        EXPECT_EQ(parent.calls.size(), c.calls);
        if (c.calls == 5) {
            EXPECT_EQ(parent.calls.back(), (SCall{SCall::Write, 3, 0, {0x05, 0x27}, 0})) << "the gate closed";
        }
    }
}

// The repeater keeps no configuration and no code of its own: the configuration calls answer 1 and
// move nothing, and the pending code is the parent's.
TEST(I2cRepeaterTest, ConfigurationAndErrorCode) {
    CRecordingBus parent;
    CStvI2cRepeater repeater(&parent, 3, 0x01, 0x80);
    uint8_t buffer[4] = {1, 2, 3, 4};
    EXPECT_EQ(repeater.GetEEConfig(0, buffer, 4), 1);
    EXPECT_EQ(repeater.SetEEConfig(0, buffer, 4), 1);
    EXPECT_EQ(buffer[0], 1);
    EXPECT_EQ(buffer[3], 4);
    EXPECT_TRUE(parent.calls.empty());
    parent.pending = 4;
    EXPECT_EQ(repeater.GetI2CError(), 4);
}

// A write without even a sub-address never opens the gate: on the first FPGA master it fails with that
// master's write code, and nothing reaches the board.
TEST(I2cRepeaterTest, AnEmptyWriteLeavesTheGateShut) {
    CBridgePort port; // its register transfers fail: any traffic would fail differently
    CQXi2c parent(&port);
    CStvI2cRepeater repeater(&parent, 3, 0x01, 0x80);
    uint8_t buffer[1] = {0x42};
    testing::internal::CaptureStdout();
    EXPECT_EQ(repeater.WriteI2C(0, buffer, 0, 0, 0, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "no command was attempted";
    EXPECT_EQ(repeater.GetI2CError(), QX_I2C_WRITE_FAILED);
    EXPECT_EQ(buffer[0], 0x42);
}
