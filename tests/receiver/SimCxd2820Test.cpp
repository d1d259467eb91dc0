// The simulated CXD2820 + MOPLL driven by raw transfers: what it refuses before initialisation and on
// the wrong bank, a read without the read bit, the gateway, the exact IF word, the TS output enable,
// and its saved state.
#include "CxdTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>

using namespace std::chrono_literals;

namespace {

constexpr uint8_t T = 0xD8;
constexpr uint8_t C = 0xDC;

bool Write(CCxdBus& bus, uint8_t address, std::vector<uint8_t> bytes) {
    return bus.WriteI2C(address, bytes.data(), static_cast<uint32_t>(bytes.size()), 0, 0, 3) == 1;
}

bool ReadReg(CCxdBus& bus, uint8_t address, uint8_t reg, uint8_t& value) {
    return bus.WriteI2C(address, &reg, 1, 0, 0, 1) == 1 &&
           bus.ReadI2C(static_cast<uint8_t>(address | 1), &value, 1, 0, 0, 3) == 1;
}

void Initialise(CCxdBus& bus) {
    ASSERT_TRUE(Write(bus, T, {0x01, 0x01}));
    ASSERT_TRUE(Write(bus, T, {0x02, 0x5A}));
}

// 522 MHz: LO 558 MHz = 8928 x 62.5 kHz, high band.
const std::vector<uint8_t> kTuner522{0x09, 0xC2, 0x22, 0xE0, 0x86, 0x04, 0x20};

TEST(SimCxd2820, RefusesEverythingButIdAndResetBeforeInitialisation) {
    CCxdBus bus(CxdConf(CxdSignal::DvbT));
    uint8_t value = 0;
    EXPECT_TRUE(ReadReg(bus, T, 0x00, value));
    EXPECT_EQ(value, 0x82);
    EXPECT_FALSE(ReadReg(bus, T, 0x21, value));
    EXPECT_FALSE(Write(bus, T, {0x10, 0x02}));
    EXPECT_FALSE(Write(bus, T, kTuner522));
    EXPECT_FALSE(Write(bus, T, {0x02, 0x5A})); // set-up without a soft reset first
    EXPECT_EQ(bus.Violations().size(), 4u);
    Initialise(bus);
    EXPECT_TRUE(ReadReg(bus, T, 0x21, value));
    EXPECT_EQ(value, 0);
}

TEST(SimCxd2820, ReadWithoutTheReadBitIsRefused) {
    CCxdBus bus(CxdConf(CxdSignal::DvbT));
    const SSimNow now = bus.Now();
    const SSimI2cEnv env{now, bus.Conf(), bus};
    CSimCxd2820 chip;
    ASSERT_TRUE(chip.Start(env, 0xD8, false));
    uint8_t byte = 0;
    EXPECT_FALSE(chip.Read(env, byte));
    chip.Stop(env);
    EXPECT_EQ(bus.Violations().size(), 1u);
}

TEST(SimCxd2820, EachBankServesOnlyItsOwnRegisters) {
    CCxdBus bus(CxdConf(CxdSignal::DvbT));
    Initialise(bus);
    struct SCase {
        uint8_t address;
        uint8_t reg;
        bool defined;
    };
    constexpr std::array<SCase, 8> kCases{{
        {T, 0x20, true}, // sync state
        {C, 0x20, false},
        {C, 0x2D, true}, // QAM
        {T, 0x2D, false},
        {T, 0x40, true}, // L1-pre
        {C, 0x40, false},
        {C, 0xB0, true}, // IQ pairs
        {T, 0xB0, false},
    }};
    for (const SCase& c : kCases) {
        SCOPED_TRACE(testing::Message() << std::hex << int(c.address) << " " << int(c.reg));
        uint8_t value = 0;
        EXPECT_EQ(ReadReg(bus, c.address, c.reg, value), c.defined);
    }
    EXPECT_FALSE(Write(bus, C, {0x18, 0x00})); // PLP id on the C bank
    EXPECT_FALSE(Write(bus, C, {0x10, 0x02})); // DVB-T on the C bank
}

TEST(SimCxd2820, GatewayReachesOnlyTheTuner) {
    CCxdBus bus(CxdConf(CxdSignal::DvbT));
    Initialise(bus);
    std::array<uint8_t, 4> word{0x22, 0xE0, 0x86, 0x04};
    EXPECT_EQ(bus.WriteI2C(0xC2, word.data(), 4, 0, 0, 3), 0); // not on the master directly
    EXPECT_FALSE(Write(bus, T, {0x09, 0xC4, 0x22, 0xE0, 0x86, 0x04}));
    EXPECT_TRUE(Write(bus, T, kTuner522));
    bus.Advance(10ms);
    // A gateway read: arm it, then read with a repeated start on the same bank.
    std::array<uint8_t, 2> arm{0x09, 0xC3};
    uint8_t status = 0;
    ASSERT_EQ(bus.WriteI2C(T, arm.data(), 2, 0, 0, 1), 1);
    ASSERT_EQ(bus.ReadI2C(T | 1, &status, 1, 0, 0, 3), 1);
    EXPECT_EQ(status, 0x40); // locked
}

TEST(SimCxd2820, LocksOnlyOnTheExactIfWordAndDeliversOnlyWithTsOutput) {
    struct SCase {
        const char* name;
        uint32_t ifWord;
        uint8_t ts;
        uint8_t flags; // 0x21 after 400 ms
        bool delivers;
    };
    constexpr std::array<SCase, 3> kCases{{
        {"exact", 14731214, 0x01, 0x01, true},
        {"one off", 14731213, 0x01, 0x00, false},
        {"TS output disabled", 14731214, 0x00, 0x01, false},
    }};
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.name);
        CCxdBus bus(CxdConf(CxdSignal::DvbT));
        Initialise(bus);
        ASSERT_TRUE(Write(bus, T, kTuner522));
        ASSERT_TRUE(
            Write(bus, T,
                  {0x10, 0x02, 0x08, static_cast<uint8_t>(c.ifWord >> 16),
                   static_cast<uint8_t>(c.ifWord >> 8), static_cast<uint8_t>(c.ifWord), c.ts, 0, 0, 0, 5}));
        ASSERT_TRUE(Write(bus, T, {0x1A, 0x01}));
        bus.Advance(400ms);
        uint8_t flags = 0xFF;
        ASSERT_TRUE(ReadReg(bus, T, 0x21, flags));
        EXPECT_EQ(flags, c.flags);
        EXPECT_EQ(bus.DeliversTs(), c.delivers);
        // A retune drops the lock at once.
        ASSERT_TRUE(Write(bus, T, kTuner522));
        ASSERT_TRUE(ReadReg(bus, T, 0x21, flags));
        EXPECT_EQ(flags, 0);
        EXPECT_TRUE(bus.Violations().empty());
    }
}

TEST(SimCxd2820, StateSurvivesSaveAndLoad) {
    CCxdBus bus(CxdConf(CxdSignal::DvbT));
    Initialise(bus);
    ASSERT_TRUE(Write(bus, T, kTuner522));
    ASSERT_TRUE(Write(bus, T, {0x10, 0x02, 0x08, 0xE0, 0xC7, 0xCE, 0x01, 0, 0, 0, 5}));
    ASSERT_TRUE(Write(bus, T, {0x1A, 0x01}));
    bus.Advance(400ms);
    // The state keeps the lock as last read over the bus.
    uint8_t flags = 0;
    ASSERT_TRUE(ReadReg(bus, T, 0x21, flags));
    EXPECT_EQ(flags, 0x01);
    const std::string saved = bus.Cxd().SaveState();

    CSimCxd2820 restored;
    ASSERT_TRUE(restored.LoadState(saved));
    EXPECT_EQ(restored.SaveState(), saved);
    const SSimNow now = bus.Now();
    const SSimI2cEnv env{now, bus.Conf(), bus};
    std::vector<std::string> lines;
    restored.Show(env, lines);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "initialised, system DVB-T, bandwidth 8 MHz");
    EXPECT_EQ(lines[1], "tuner MOPLL: tuned 522.000 MHz (valid word)");
    EXPECT_EQ(lines[2], "lock: sync state 6, TS yes");
    // Restored for show only: nothing is delivered before a new acquisition.
    EXPECT_FALSE(restored.DeliversTs(env));
    EXPECT_FALSE(restored.LoadState("garbage"));
    // Finalisation puts the chip to sleep: no lock, the tuner stays where it was.
    ASSERT_TRUE(Write(bus, T, {0x01, 0x02}));
    lines.clear();
    bus.Cxd().Show(env, lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"asleep, system DVB-T, bandwidth 8 MHz",
                                               "tuner MOPLL: tuned 522.000 MHz (valid word)",
                                               "lock: sync state 0, TS no"}));
    restored.PowerOn();
    EXPECT_EQ(restored.SaveState().rfind("init=0", 0), 0u);
}

} // namespace
