// The DVB-S/S2 settings report, line by line, on a scripted receiver: locked with the default options,
// the LNB lines of requested settings, values beyond the display tables, a failed read and a failed tune.
#include "ReceiverReportFixture.h"

#include "app/QXDemoTunDVBSS2.h"
#include "control/QXBoardTunDVBSS2.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string kOpening = ReceiverReportOpening();

using SatReport = CReceiverReportTest;

// This report takes its status from the words read back, not from board.status: 0x1A gives the
// three YES lines. In 0x0100 the low byte is the pilots, 0 for OFF, and the next byte the frame
// length, 1 for ON. The strength is stored unsigned, as 4294967256, and must be read as signed to
// print -40.
TEST_F(SatReport, LockedWithTheDefaultOptions) {
    // DVB-S2 8PSK 3/4, roll-off 0.35, no pilots, long frames, -40 dBm, C/N 12.3 dB, BER 2^31.
    board.readBack.word = {0,          0,          0,    FEC_3_4, DVBS_MODE_DVB_S2,
                           ROLLOFF_35, PSK_8,      0x1A, 0x0100,  static_cast<uint32_t>(-40),
                           123,        2147483648u};
    // The C/N word counts tenths of a dB, so 123 prints as 12.3 dB.
    const std::string out = RunExpecting(SetTunDVBSS2, _STunDVBSS2Opt{}, 1);
    EXPECT_EQ(out, kOpening + "Set tuner Done\n"
                              "Settings:\n"
                              "Frequency: 1500000000 Hz\n"
                              "nSymbolRate: 22500000 MSymb/s\n"
                              "LNB Tone: OFF\n"
                              "LNB Voltage: OFF\n"
                              "LNB +1V: OFF\n"
                              "Status:\n"
                              "In sync: YES\n"
                              "Carrier detected: YES\n"
                              "Locked: YES\n"
                              "Signal Strength: -40 dBm\n"
                              "Signal to noise ratio: 12.3 dB\n"
                              "Bit error rate: 2147483648 bit/s\n"
                              "Mode: DVB-S2 \n"
                              "Modulation: 8PSK   \n"
                              "Fec: 3/4    \n"
                              "FiltRollOff: 35%    \n"
                              "Pilots: OFF    \n"
                              "LongFrame: ON     \n"
                              "Inversion: OFF    \n");
}

TEST_F(SatReport, RequestedLnbSettingsAndValuesBeyondTheTables) {
    // Mode 4, modulation 13, code rate 16, roll-off 8, pilots 2: the blank rows; roll-off 3 and code
    // rate 9 are rows that say INVALID.
    board.readBack.word = {0, 2, 0, 16, 4, 8, 13, 0x02, 0x0002, 0, 0, 0};
    // Used for both runs; the second one changes only the three LNB options.
    _STunDVBSS2Opt options;
    options.eTone = SEC_TONE_ON;
    options.eVoltage = SEC_VOLTAGE_18;
    options.bHighVoltage = 1;
    std::string out = RunExpecting(SetTunDVBSS2, options, 1);
    EXPECT_NE(out.find("LNB Tone: ON\nLNB Voltage: 18V\nLNB +1V: ON\n"), std::string::npos) << out;
    // Of the bits in 0x1A only 0x02 is left, which is the carrier. The result is still 1, since
    // the receiver answered.
    EXPECT_NE(out.find("In sync: NO\nCarrier detected: YES\nLocked: NO\n"), std::string::npos) << out;
    // A blank row is seven spaces, the padded width of the other texts, so eight spaces follow
    // each colon.
    EXPECT_NE(out.find("Mode:        \nModulation:        \nFec:        \nFiltRollOff:        \n"
                       "Pilots:        \nLongFrame: OFF    \nInversion:        \n"),
              std::string::npos)
        << out;

    // Code rate 9, mode 1, roll-off 3 and modulation 1 are rows inside their tables, so they print
    // INVALID where the values above print blanks.
    board.readBack.word = {0, 0, 0, 9, 1, 3, 1, 0, 0, 0, 0, 0};
    // Values that the enumerations do not name. They reach the printed lines only as INVALID and
    // do not keep the report from returning 1.
    options.eTone = static_cast<src_sec_tone_mode>(7);
    options.eVoltage = static_cast<src_sec_voltage>(3);
    // Not taken as a plain yes or no: 1 prints ON, but 2 prints INVALID.
    options.bHighVoltage = 2;
    out = RunExpecting(SetTunDVBSS2, options, 1);
    EXPECT_NE(out.find("LNB Tone: INVALID\nLNB Voltage: INVALID\nLNB +1V: INVALID\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("Mode: INVALID\nModulation: INVALID\nFec: INVALID\nFiltRollOff: INVALID\n"),
              std::string::npos)
        << out;
}

TEST_F(SatReport, FailedReadAndFailedTune) {
    // The tune works and the read after it fails, so the LNB lines are already printed when the
    // not-locked line ends the report.
    board.failing = {SRC_GET_FRONTEND};
    std::string out = RunExpecting(SetTunDVBSS2, _STunDVBSS2Opt{}, 0);
    // Compares just the end of the output, by cutting off as many characters as the expected text
    // has; the output must be at least that long.
    EXPECT_EQ(out.substr(out.size() - std::string("LNB +1V: OFF\nDevice not Locked\n").size()),
              "LNB +1V: OFF\nDevice not Locked\n");

    // Takes the place of the failing read, so the report ends at the tune and prints nothing after
    // its opening.
    board.failing = {SRC_SET_FRONTEND};
    out = RunExpecting(SetTunDVBSS2, _STunDVBSS2Opt{}, 0);
    EXPECT_EQ(out, kOpening);
}

} // namespace
