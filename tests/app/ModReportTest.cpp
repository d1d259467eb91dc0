// The RF block of the modulator settings reports: frequencies above 2^31 Hz print unsigned, the level in
// whole dB truncated toward zero, and the IF, a signed field, with its sign.
#include "app/QXDemoModReport.h"
#include "app/msg.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

std::string RfBlock(int bRfOutput, uint32_t nRfFrequency, int32_t nIfFrequency, int32_t nRfLevel) {
    SetVerboseLevel(2);
    testing::internal::CaptureStdout();
    PrintRfBlock(bRfOutput, nRfFrequency, nIfFrequency, nRfLevel);
    SetVerboseLevel(0);
    return testing::internal::GetCapturedStdout();
}

TEST(ModReportTest, RfBlockLines) {
    EXPECT_EQ(RfBlock(1, 2150000000u, 0, -95),
              "RF output enabled: YES\nRF output frequency: 2150000000 Hz\nRF output level: -9 dBm\n");
    EXPECT_EQ(RfBlock(0, 2150000000u, 70000000, -95),
              "RF output enabled: IF ONLY\nIF output frequency: 70000000 Hz\n");
    EXPECT_EQ(RfBlock(0, 0, -70000000, 0), "RF output enabled: IF ONLY\nIF output frequency: -70000000 Hz\n");
}

} // namespace
