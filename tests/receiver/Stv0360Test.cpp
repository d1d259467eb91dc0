// The demodulator and PLL classes on their own: the PLL behind the repeater gate of the simulated
// demodulator, the bandwidth table guard, and the conversions checked against a plain register bus.
#include "receiver/Stv0360.h"
#include "bus/StvI2cRepeater.h"
#include "receiver/PLL_TDHD1.h"
#include "sim/chips/SimStv0360.h"
#include "support/DirectI2cBus.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

// Everything not set here keeps the board's defaults; 522 MHz is also the frequency the gate test
// below tunes to.
SimBoardConf DvbTBoard() {
    SimBoardConf conf;
    conf.frontend = SimFrontEnd::RxTerr;
    conf.frontendType = 1;
    conf.rf.freq = 522000000;
    return conf;
}

// A register file on a bus: [register, values...] writes, reads from the last register written; every
// transfer is recorded. Reads can be made to fail.
class CRegisterBus : public CI2cBus {
public:
    // A write needs at least one byte, since data[0] is read without a length check. A one-byte
    // write stores nothing and only sets where the next read starts.
    int WriteI2C(uint8_t device, uint8_t* data, uint32_t length, int, int, uint8_t) override {
        trace.push_back("W" + std::to_string(device) + ":" + Bytes(data, length));
        m_sub = data[0];
        // data[0] is the register, so data[1] lands in it and later bytes follow. The cast wraps
        // the index at 8 bits: after 0xFF comes 0x00, and regs is never overrun.
        for (uint32_t i = 1; i < length; i++)
            regs[static_cast<uint8_t>(m_sub + i - 1)] = data[i];
        return 1;
    }
    // The transfer is recorded before the failure check, so failed reads show in the trace too. A
    // read does not move m_sub: reading again without a write returns the same registers.
    int ReadI2C(uint8_t device, uint8_t* data, uint32_t length, int, int, uint8_t) override {
        trace.push_back("R" + std::to_string(device) + ":" + std::to_string(length));
        if (failReads) {
            data[0] = 0xEE; // what a failed transfer may leave behind
            return 0;
        }
        for (uint32_t i = 0; i < length; i++)
            data[i] = regs[static_cast<uint8_t>(m_sub + i)];
        return 1;
    }
    int GetEEConfig(uint16_t, uint8_t*, uint32_t) override { return 0; }
    int SetEEConfig(uint16_t, uint8_t*, uint32_t) override { return 0; }
    int GetI2CError() override { return 0; }

    static std::string Bytes(const uint8_t* data, uint32_t length) {
        std::string text;
        // Room for exactly a space, two digits and the terminator.
        char hex[4];
        for (uint32_t i = 0; i < length; i++) {
            snprintf(hex, sizeof hex, "%s%02X", i > 0 ? " " : "", data[i]);
            text += hex;
        }
        return text;
    }

    std::array<uint8_t, 256> regs{};
    std::vector<std::string> trace;
    bool failReads = false;

private:
    uint8_t m_sub = 0;
};

TEST(Stv0360, SignalStrengthFollowsTheAgcCurve) {
    struct SCase {
        uint16_t agc;
        uint16_t strength;
    };
    // Zero is a case of its own: AGC 0 gives 0 while 1 gives nearly full scale. From there the
    // strength falls by about 5 per step up to 2047, then by about 35 per step up to 3328, and
    // stays 0 from 4095 on.
    static constexpr std::array<SCase, 8> kCases = {{
        {0, 0},
        {1, 65530},
        {2046, 55056},
        {2047, 55050},
        {2688, 32751},
        {3328, 10485},
        {4095, 0},
        {0xFFFF, 0},
    }};
    CRegisterBus bus;
    CStv0360 demod(&bus, 3, [](uint32_t) {});
    for (const SCase& c : kCases) {
        // The AGC value is split low byte first: 2688 is 0x0A80, so 0x1B holds 0x80 and 0x1C holds
        // 0x0A.
        bus.regs[0x1B] = static_cast<uint8_t>(c.agc & 0xFF);
        bus.regs[0x1C] = static_cast<uint8_t>(c.agc >> 8);
        EXPECT_EQ(demod.get_sigstrength(), c.strength) << c.agc;
    }
}

TEST(Stv0360, DerotatorAndStatusConversions) {
    CRegisterBus bus;
    CStv0360 demod(&bus, 3, [](uint32_t) {});
    EXPECT_EQ(demod.set_incderot(36170000), 1);
    EXPECT_EQ(bus.regs[0x22], 0x54);
    EXPECT_EQ(bus.regs[0x23], 0x87);
    // The word runs against the frequency: 45 kHz less raises it by 54, from 0x5487 to 0x54BD,
    // high byte in 0x22.
    demod.set_incderot(36125000);
    EXPECT_EQ(bus.regs[0x22], 0x54);
    EXPECT_EQ(bus.regs[0x23], 0xBD);

    struct SCase {
        uint8_t r09;
        uint32_t status;
    };
    // Bit 0x20 is the condition for all others: 0xDF has every bit but that one and gives 0. With
    // it set, 0x40 adds 2, 0x80 adds nothing, 0x10 adds 4, and the low bits of 0xF9 add 8.
    static constexpr std::array<SCase, 7> kStatus = {{
        {0x00, 0},
        {0xDF, 0},
        {0x20, 1},
        {0x60, 3},
        {0xE0, 3},
        {0xF0, 7},
        {0xF9, 15},
    }};
    for (const SCase& c : kStatus) {
        bus.regs[0x09] = c.r09;
        EXPECT_EQ(demod.get_status(), c.status) << int{c.r09};
    }
    // Hierarchy field values without a meaning report as invalid (4).
    bus.regs[0xA8] = 0x52;
    EXPECT_EQ(demod.get_hierarchy(), 4u);
    // An invalid hierarchy does not spoil the modulation reported beside it.
    EXPECT_EQ(demod.get_modulation_type(), QAM_64);
}

TEST(Stv0360, FailedReadsGiveZeroBytes) {
    CRegisterBus bus;
    CStv0360 demod(&bus, 3, [](uint32_t) {});
    // Neither the register contents (0x7F) nor the leftover byte (0xEE) is zero, so a getter that
    // used either would be likely to show it here.
    bus.regs.fill(0x7F);
    bus.failReads = true;
    EXPECT_EQ(demod.get_status(), 0u);
    EXPECT_EQ(demod.get_ber(), 0);
    EXPECT_EQ(demod.get_sigstrength(), 0);
    EXPECT_EQ(demod.get_snr(), 0);
    EXPECT_EQ(demod.get_fec(), 0u);
    // Zero bytes decode to valid settings, QPSK and rate 1/2, so a caller cannot tell a failed
    // read from these results.
    EXPECT_EQ(demod.get_modulation_type(), QPSK);
    // Starting at 9 shows that both outputs are really written, even on failure.
    uint32_t hp = 9;
    uint32_t lp = 9;
    demod.get_code_rate(hp, lp);
    EXPECT_EQ(hp, FEC_1_2);
    EXPECT_EQ(lp, FEC_1_2);
    std::array<uint8_t, 8> iq;
    iq.fill(0x55);
    // Four points fill all eight bytes, two per point; the 0x55 pattern would reveal any left
    // untouched.
    demod.get_IQconstel(iq.data(), 4);
    for (uint8_t b : iq)
        EXPECT_EQ(b, 0);
    // Writes still succeed on this bus, so the 0 cannot come from a refused write.
    EXPECT_EQ(demod.set_fec(FEC_3_4), 0);
}

TEST(Stv0360, BandwidthGroupsOutsideTheTableLeaveTheChipUnchanged) {
    CDirectI2cBus bus(CDirectI2cBus::Format::Indexed, DvbTBoard());
    // The demodulator's waits move the simulated clock instead of really sleeping.
    CStv0360 demod(&bus, 3, [&bus](uint32_t ms) { bus.Advance(std::chrono::milliseconds(ms)); });
    ASSERT_EQ(demod.init(), 1);
    demod.set_bandwidth(BANDWIDTH_7_MHZ, 0);
    static constexpr std::array<uint8_t, 6> kRegisters = {0x8F, 0x20, 0x21, 0x9A, 0x9B, 0x9C};
    auto snapshot = [&] {
        std::array<uint8_t, kRegisters.size()> values{};
        for (size_t i = 0; i < kRegisters.size(); i++)
            demod.readreg(kRegisters[i], values[i]);
        return values;
    };
    const auto before = snapshot();
    EXPECT_EQ(before[0], 0xA8);
    EXPECT_EQ(demod.get_bandwidth(), 1u);
    struct SCase {
        uint32_t bandwidth;
        short group;
    };
    // The pairs leave the table on both sides: {0, -1} sums to -1, and {1, 32767} to 32768, one
    // more than a 16-bit short can hold.
    static constexpr std::array<SCase, 6> kCases = {{{0, 7}, {2, 1}, {6, 1}, {0, -1}, {7, 0}, {1, 32767}}};
    for (const SCase& c : kCases) {
        demod.set_bandwidth(c.bandwidth, c.group);
        EXPECT_EQ(snapshot(), before) << c.bandwidth << " + " << c.group;
        EXPECT_EQ(demod.get_bandwidth(), 1u);
    }
    EXPECT_TRUE(bus.Violations().empty());
}

TEST(PLL_TDHD1, ReachableOnlyThroughTheOpenGate) {
    CDirectI2cBus bus(CDirectI2cBus::Format::Indexed, DvbTBoard());
    // Straight on the bus the PLL does not answer: the gate is closed.
    CPLL_TDHD1 direct(&bus, 0);
    EXPECT_EQ(direct.write(), 0);
    EXPECT_EQ(bus.GetI2CError(), QX_I2C_WRITE_FAILED);
    EXPECT_EQ(direct.set_tv_freq(522000000), 0);
    // A failed tuning does not change the remembered frequency; it is still the one from
    // construction.
    EXPECT_EQ(direct.get_tv_freq(), 174000000u);
    EXPECT_EQ(direct.IsLocked(), 0);

    // This reaches the same PLL on the same bus, but with the gate opened for the transfer.
    CStvI2cRepeater repeater(&bus, 3, 0x01, 0x80);
    CPLL_TDHD1 gated(&repeater, 0);
    EXPECT_EQ(gated.set_tv_freq(522000000), 1);
    EXPECT_EQ(gated.IsLocked(), 0);
    bus.Advance(std::chrono::milliseconds(10));
    // Lock takes simulated time to appear, and it is reported as the flag 0x40, not as 1.
    EXPECT_EQ(gated.IsLocked(), 0x40);
    // The repeater closed the gate again.
    EXPECT_EQ(direct.IsLocked(), 0);
    // The refused direct transfers count as failed transfers, not as violations.
    EXPECT_TRUE(bus.Violations().empty());
}

// The words the PLL receives: divider from frequency + IF, band byte by band and bandwidth.
TEST(PLL_TDHD1, WordsCarryTheDividerBandAndFilter) {
    struct SCase {
        uint32_t hz;
        src_bandwidth bandwidth;
        short group;
        const char* word; // as the simulated PLL saves it: divider, control, band; "" for no write
    };
    // The division truncates: 558125000 / 166666 is 3348.76 and gives 3348, or 0x0D14. In the last
    // byte 8 MHz adds 0x04 to the band bits, as 0x0C against 0x08 at 522 MHz shows.
    static constexpr std::array<SCase, 7> kCases = {{
        {200000000, BANDWIDTH_8_MHZ, 0, "05898506"}, // N = 236170000 / 166666 = 1417
        {522000000, BANDWIDTH_8_MHZ, 0, "0D15850C"}, // 3349
        {522000000, BANDWIDTH_7_MHZ, 1, "0D148508"}, // (522 + 36.125) MHz: 3348
        {600000000, BANDWIDTH_6_MHZ, 0, "0EE98508"}, // 3817
        {850000000, BANDWIDTH_8_MHZ, 0, "14C5858C"}, // 5317
        {300000000, BANDWIDTH_8_MHZ, 0, ""},         // between the bands
        {522000000, BANDWIDTH_5_MHZ, 0, ""},         // no filter for it
    }};
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.hz);
        // Each case gets fresh chips, so no word from an earlier case can satisfy a later one.
        SimI2cDevices devices;
        SimAddStv0360Chips(devices);
        CDirectI2cBus bus(CDirectI2cBus::Format::Indexed, DvbTBoard(), std::move(devices));
        CStvI2cRepeater repeater(&bus, 3, 0x01, 0x80);
        CPLL_TDHD1 pll(&repeater, 0);
        // Index 1 is the PLL, which relies on the order in which SimAddStv0360Chips adds the
        // chips.
        const std::string initial = bus.Devices()[1]->SaveState();
        EXPECT_EQ(initial, "word=04ED8506"); // 174 MHz, 8 MHz at construction: N = 1261
        pll.SetBandwidthGroup67(c.group);
        const int bandwidthSet = pll.set_bandwidth(c.bandwidth);
        const int frequencySet = pll.set_tv_freq(c.hz);
        if (c.word[0] == '\0') {
            EXPECT_EQ(frequencySet + bandwidthSet, c.bandwidth == BANDWIDTH_8_MHZ ? 0 : 1);
            continue;
        }
        EXPECT_EQ(bus.Devices()[1]->SaveState(), std::string("word=") + c.word);
        // The requested frequency comes back, not the one the divider yields: 3349 steps would
        // give 521994434 Hz for 522 MHz.
        EXPECT_EQ(pll.get_tv_freq(), c.hz);
    }
}

} // namespace
