// A cable/terrestrial up-converter on the fake register interface: an AD9778 board whose synthesizers
// and DAC PLL lock at once, initialised. Reads of the synthesizers' write-only registers fail, and
// after each test every word written must fit its register.
#pragma once

#include "FakeModInterface.h"
#include "modulator/RFIFCtrl.h"
#include "modulator/RFIFDvbCTCtrl.h"

#include <gtest/gtest.h>

#include <cstdint>

class CRFIFFixture : public ::testing::Test {
protected:
    static constexpr uint16_t kDacVersion = 0x21F;
    static constexpr uint16_t kDacControl = 0x200; // bit 1: PLL lock
    static constexpr uint16_t kLo1Lock = 0x309;
    static constexpr uint16_t kLo2Lock = 0x704;

    CFakeModInterface fake;

    void SetUp() override {
        fake.regs[kDacVersion] = 2;
        fake.regs[kDacControl] = 0x02;
        fake.regs[kLo1Lock] = 1;
        fake.regs[kLo2Lock] = 1;
        for (uint16_t a = 0x300; a <= 0x308; a++)
            fake.failRead.insert(a);
        for (uint16_t a = 0x700; a <= 0x703; a++)
            fake.failRead.insert(a);
        ASSERT_EQ(RFIFDvbCTInit(&fake), 1);
        Clear();
    }

    void TearDown() override {
        for (const auto& [address, value] : fake.writes)
            EXPECT_LE(value, Width(address)) << "write of " << value << " to 0x" << std::hex << address;
    }

    // Forgets the register and wait logs.
    void Clear() {
        fake.writes.clear();
        fake.reads.clear();
        fake.sleeps.clear();
    }

    // Calibration with only a SAW offset; it takes effect at the next RF tuning.
    void SetSaw(int32_t saw) {
        const _SModCalParam cal = {0, 0, 0, 0, saw, 0, 0};
        ASSERT_EQ(RFIFDvbCTSetCal(&fake, &cal), 1);
    }

    _SModIFRFParam Current() {
        _SModIFRFParam param = {9, 9, 9, 9, 9};
        EXPECT_EQ(RFIFDvbCTGet(&fake, &param), 1);
        return param;
    }

    int32_t Shift() {
        int32_t shift = -1;
        EXPECT_EQ(RFIFDvbCTGetBBtoIFFreq(&fake, &shift), 1);
        return shift;
    }

    uint32_t Last(uint16_t address) {
        const std::vector<uint32_t> values = fake.WritesOf(address);
        return values.empty() ? 0xDEADBEEF : values.back();
    }

    // The largest value each back-end register holds; 0 outside the back end's map.
    static uint32_t Width(uint16_t address) {
        if (address >= 0x200 && address <= 0x21E)
            return 0xFF;
        if ((address >= 0x300 && address <= 0x308 && address != 0x301) ||
            (address >= 0x700 && address <= 0x703))
            return 0x3FFFFF;
        if (address == 0x500)
            return 0x7F;
        if (address == 0x800)
            return 0x07;
        return 0;
    }
};
