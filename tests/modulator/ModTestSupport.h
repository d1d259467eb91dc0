// Helpers of the modulator front ends' tests: the fake register interface with a log of reads and the
// back end's lock registers showing lock, and checks of the mute bracket.
#pragma once

#include "FakeModInterface.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

// The fake interface, logging every register read (address, length). The synthesizer and DAC PLL lock
// registers read as locked and the DAC reads as the plain AD9778, so an RF tuning can succeed.
class CModTestInterface : public CFakeModInterface {
public:
    std::vector<std::pair<uint16_t, uint32_t>> reads;

    CModTestInterface() {
        regs[0x309] = 1;    // SI4133 lock
        regs[0x704] = 1;    // ADF4154 lock
        regs[0x200] = 0x02; // DAC PLL lock
        regs[0x21F] = 2;    // DAC version
    }

    int Read(uint16_t address, uint8_t* data, uint32_t length) override {
        reads.emplace_back(address, length);
        return CFakeModInterface::Read(address, data, length);
    }

    // Forgets the logs, keeps the registers and the EEPROM.
    void ClearLogs() {
        reads.clear();
        writes.clear();
        configWrites = 0;
    }

    // Value of the field (mask at shift) of a register.
    uint32_t Field(uint16_t address, uint32_t mask, unsigned shift) const {
        return (Reg(address) >> shift) & mask;
    }
};

// The common control register: bit 0 mutes the output.
constexpr uint16_t kTestRegMute = 0x800;

// Every write to a core register (below 0x200) happened while the output was muted, the output ends
// unmuted and the core ends out of reset.
inline void ExpectMutedCoreWrites(const CModTestInterface& iface, uint16_t resetRegister) {
    bool muted = false;
    bool anyCoreWrite = false;
    uint32_t mute = 0;
    for (const auto& [address, value] : iface.writes) {
        if (address == kTestRegMute) {
            mute = value;
            muted = (value & 1) != 0;
        } else if (address < 0x200) {
            anyCoreWrite = true;
            EXPECT_TRUE(muted) << "core register 0x" << std::hex << address
                               << " written while the output was on";
        }
    }
    EXPECT_TRUE(anyCoreWrite);
    EXPECT_EQ(mute & 1, 0u) << "output left muted";
    EXPECT_EQ(iface.Reg(resetRegister) & 1, 0u) << "core left in reset";
}

// The EEPROM bytes of a configuration record.
inline std::vector<uint8_t> ConfigBytes(const CFakeModInterface& iface, uint16_t address, uint16_t size) {
    return {iface.config.begin() + address, iface.config.begin() + address + size};
}
