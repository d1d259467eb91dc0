// The Annex B settings report, line by line, on a scripted receiver: locked, not locked, a failing
// tune, and the modulation texts.
#include "ReceiverReportFixture.h"

#include "app/QXDemoTunDVBCAnnexB.h"
#include "control/QXBoardTunDVBCAnnexB.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace {

// The true asks for the opening with the slow-start note, which this receiver prints.
const std::string kOpening = ReceiverReportOpening(true);

using RxAnnexBReport = CReceiverReportTest;

TEST_F(RxAnnexBReport, LockedReceiver) {
    // The three lowest bits, one for each of the three YES lines.
    board.status = 7;
    // In steps of 1/32 dB: 453 / 32 = 14.16, printed as 14.2.
    board.snr = 453;
    // 2^31, which would print as a negative number if the report treated it as a signed int. The
    // frequency below tests the same.
    board.corrected = 2147483648u;
    board.ber = 255;
    _STunDVBCAnnexBOpt options;
    options.nFrequency = 4000000000u;
    options.eModulation = QAM_256;
    const std::string out = RunExpecting(SetTunDVBCAnnexB, options, 1);
    EXPECT_EQ(out, kOpening + "Set tuner Done\n"
                              "Settings:\n"
                              "Frequency: 4000000000 Hz\n"
                              "Modulation: QAM256\n"
                              "Status:\n"
                              "In sync: YES\n"
                              "Carrier detect: YES\n"
                              "Transports stream lock: YES\n"
                              "Signal to noise ratio: 14.2 dB\n"
                              "Correctable bit error rate: 2147483648 Bit/s\n"
                              "UnCorrectable bit error rate: 255 Bit/s\n");
    // The receiver must get the values as requested, not just see them printed.
    EXPECT_EQ(board.tuned.word[SRC_PARAM_FREQUENCY], 4000000000u);
    EXPECT_EQ(board.tuned.word[SRC_PARAM_MODULATION_QAM], uint32_t{QAM_256});
}

TEST_F(RxAnnexBReport, StatusReadFailsOrTuneFails) {
    // One failing read is enough: the report prints the requested settings, then the not-locked
    // line in place of the whole status part, and returns 0.
    board.failing = {SRC_READ_CORRECTED_BLOCKS};
    std::string out = RunExpecting(SetTunDVBCAnnexB, _STunDVBCAnnexBOpt{}, 0);
    EXPECT_EQ(out, kOpening + "Set tuner Done\n"
                              "Settings:\n"
                              "Frequency: 70000000 Hz\n"
                              "Modulation: QAM64\n"
                              "Device not Locked\n");

    // The assignment replaces the list, so the block read works again and only the tune fails. The
    // report then stops before "Set tuner Done".
    board.failing = {SRC_SET_FRONTEND};
    out = RunExpecting(SetTunDVBCAnnexB, _STunDVBCAnnexBOpt{}, 0);
    EXPECT_EQ(out, kOpening);
}

TEST(AnnexBText, Modulation) {
    // The numbers are not in order of size: 6 is VSB-8, between the QAM values and the unsupported
    // 7. The 8 that the Annex A text shows as AUTO has no text here.
    const std::array<std::pair<uint32_t, const char*>, 6> cases{{
        {5, "QAM256"},
        {6, "VSB-8"},
        {3, "QAM64"},
        {7, "NOT SUPPORTED"},
        {8, "NOT SUPPORTED"},
        {0, "NOT SUPPORTED"},
    }};
    for (const auto& [value, text] : cases)
        EXPECT_STREQ(AnnexBModulationText(value), text) << value;
}

} // namespace
