// The buses against a recording board port: what each bus asks of its board for the configuration
// area, and what it reports when the board refuses.
#include "bus/ModulatorTerrestrial.h"
#include "bus/QXBoardPort.h"
#include "bus/QXi2c.h"
#include "bus/QXi2cExt.h"
#include "bus/QXi2cFX2.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

// One request a bus made of its board.
struct SPortCall {
    enum EKind { GetRegs, SetRegs, GetConfig, SetConfig, Wait } kind;
    uint32_t where;             // register address, private EEPROM offset or milliseconds
    std::vector<uint8_t> bytes; // what a write carried; a read records as many zero bytes as it asked for
    bool operator==(const SPortCall&) const = default;
};

std::ostream& operator<<(std::ostream& os, const SPortCall& c) {
    static const char* const kNames[] = {"GetRegs", "SetRegs", "GetConfig", "SetConfig", "Wait"};
    os << kNames[c.kind] << "(" << c.where << ", [";
    for (uint8_t b : c.bytes)
        os << " " << int(b);
    return os << " ])";
}

// Records every request and answers reads with consecutive bytes from 0x40 on; fails every request
// while m_nResult is 0.
class CRecordingPort : public CQXBoardPort {
public:
    int BusGetRegs(uint8_t address, uint8_t* data, uint8_t length) override {
        return Read(SPortCall::GetRegs, address, data, length);
    }
    int BusSetRegs(uint8_t address, uint8_t* data, uint8_t length) override {
        return Write(SPortCall::SetRegs, address, data, length);
    }
    int BusGetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) override {
        return Read(SPortCall::GetConfig, offset, data, length);
    }
    int BusSetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) override {
        return Write(SPortCall::SetConfig, offset, data, length);
    }
    int BusWaitMs(uint32_t ms) override {
        m_Calls.push_back({SPortCall::Wait, ms, {}});
        return 1;
    }

    std::vector<SPortCall> m_Calls;
    int m_nResult = 1;

private:
    int Read(SPortCall::EKind kind, uint32_t where, uint8_t* data, uint32_t length) {
        m_Calls.push_back({kind, where, std::vector<uint8_t>(length)});
        if (m_nResult == 0)
            return 0;
        for (uint32_t i = 0; i < length; i++)
            data[i] = static_cast<uint8_t>(0x40 + i);
        return 1;
    }
    int Write(SPortCall::EKind kind, uint32_t where, const uint8_t* data, uint32_t length) {
        m_Calls.push_back({kind, where, std::vector<uint8_t>(data, data + length)});
        return m_nResult;
    }
};

// The configuration-area access of one bus, whatever its class.
struct SBusUnderTest {
    std::string name;
    std::function<std::shared_ptr<void>(CQXBoardPort*)> create;
    std::function<int(void*, uint16_t, uint8_t*, uint32_t)> getConfig;
    std::function<int(void*, uint16_t, uint8_t*, uint32_t)> setConfig;
};

template <typename Bus> SBusUnderTest Describe(const char* name) {
    return {name,
            [](CQXBoardPort* port) { return std::static_pointer_cast<void>(std::make_shared<Bus>(port)); },
            [](void* bus, uint16_t offset, uint8_t* data, uint32_t length) {
                return static_cast<Bus*>(bus)->GetEEConfig(offset, data, length);
            },
            [](void* bus, uint16_t offset, uint8_t* data, uint32_t length) {
                return static_cast<Bus*>(bus)->SetEEConfig(offset, data, length);
            }};
}

std::vector<SBusUnderTest> EveryBus() {
    return {Describe<CQXi2c>("CQXi2c"), Describe<CQXi2cExt>("CQXi2cExt"), Describe<CQXi2cFX2>("CQXi2cFX2"),
            Describe<CModulatorTerrestrial>("CModulatorTerrestrial")};
}

} // namespace

// A front end's configuration area starts at private offset 8: every bus moves its bytes there in one
// request, and a refused request reaches the front end as a failure.
TEST(BusPortTest, ConfigurationAreaIsThePrivateAreaFromOffset8) {
    for (const SBusUnderTest& b : EveryBus()) {
        SCOPED_TRACE(b.name);
        CRecordingPort port;
        const std::shared_ptr<void> bus = b.create(&port);

        uint8_t read[3] = {};
        EXPECT_EQ(b.getConfig(bus.get(), 4, read, sizeof read), 1);
        EXPECT_EQ(read[0], 0x40);
        EXPECT_EQ(read[2], 0x42);
        uint8_t written[2] = {0xDE, 0xAD};
        EXPECT_EQ(b.setConfig(bus.get(), 0xF0, written, sizeof written), 1);
        EXPECT_EQ(port.m_Calls, (std::vector<SPortCall>{{SPortCall::GetConfig, 12, {0, 0, 0}},
                                                        {SPortCall::SetConfig, 0xF8, {0xDE, 0xAD}}}));

        port.m_Calls.clear();
        port.m_nResult = 0;
        EXPECT_EQ(b.getConfig(bus.get(), 0, read, 1), 0);
        EXPECT_EQ(b.setConfig(bus.get(), 0, written, 1), 0);
        EXPECT_EQ(port.m_Calls,
                  (std::vector<SPortCall>{{SPortCall::GetConfig, 8, {0}}, {SPortCall::SetConfig, 8, {0xDE}}}))
            << "one request each, no retry";
    }
}
