// The receiver settings reports, line by line, on a scripted receiver: locked and unlocked for each
// report and its variants, a failing tune, and the display texts with values beyond their tables.
#include "ReceiverReportFixture.h"

#include "app/QXDemoTunDVBCAnnexA.h"
#include "app/QXDemoTunDVBT.h"
#include "app/QXDemoTunDVBT2.h"
#include "app/QXDemoTunReport.h"
#include "control/QXBoardTunDVBCAnnexA.h"
#include "control/QXBoardTunDVBT.h"
#include "control/QXBoardTunDVBT2.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>

namespace {

const std::string kOpening = ReceiverReportOpening();

class RxReport : public CReceiverReportTest {
protected:
    // A DVB-T2 receiver that has locked on a signal with three PLPs.
    void LockedT2() {
        // Bits 1, 3 and 4. With them the report shows both the lock and the sync as YES.
        board.status = 0x1A;
        // In 1/1000 dB: 27340 prints as 27.3 dB.
        board.snr = 27340;
        board.ber = 0;
        board.readBack.word[SRC_PARAM_INVERSION] = 0;
        board.l1pre.mod = 1;
        board.l1pre.cr = 0;
        board.l1pre.fecType = 0;
        // This and the system ID lie above 32767, so they would come out negative if read as
        // signed 16-bit values.
        board.l1pre.cellId = 65535;
        board.l1pre.networkId = 12290;
        board.l1pre.systemId = 32769;
        // The four preset values are row numbers of the display tables: guard 5 is 19/128, FFT
        // mode 5 is 32K, pilot pattern 6 is PP7 and PAPR 3 is TR/ACE.
        board.preset.gi = 5;
        board.preset.fftMode = 5;
        board.preset.pp = 6;
        board.preset.papr = 3;
        // Sets how many of the IDs below are listed, so it has to match the entries filled in.
        board.plp.numPlps = 3;
        board.plp.plpIds[0] = 0;
        board.plp.plpIds[1] = 1;
        // The largest 8-bit value; a signed byte would print it as -1.
        board.plp.plpIds[2] = 255;
        // The record of the PLP that the locked test asks for with nPlpId = 1; the fields after it
        // are again row numbers, such as constellation 3 for QAM256.
        board.plp.plp.id = 1;
        board.plp.plp.type = 1;
        board.plp.plp.payload = 3;
        board.plp.plp.constell = 3;
        board.plp.plp.plpCr = 2;
        board.plp.plp.fec = 1;
    }
};

// A report's case: what the scripted receiver answers, the options, the result and what the report
// prints after its opening.
template <typename Options> struct SReportCase {
    const char* what;
    // Called on a new receiver before the report runs; what it leaves alone keeps the receiver's
    // defaults.
    std::function<void(CFakeReceiverBoard&)> script;
    Options options;
    int result;
    // The exact text after kOpening, up to the end of the output: CheckReports compares the whole
    // string, so an extra line fails the case.
    const char* report;
};

// Runs each case's report on a receiver that follows its script and checks the result and the report;
// then(case, receiver) checks what else the case needs.
template <typename Controller, typename Options, size_t N, typename Then>
void CheckReports(int (*routine)(Controller*, Options), const SReportCase<Options> (&cases)[N], Then then) {
    for (const SReportCase<Options>& c : cases) {
        // A new receiver for each case, not the fixture's board, so that no status, failing
        // command or read-back value carries over from the case before.
        CFakeReceiverBoard scripted;
        c.script(scripted);
        // Starts at the opposite of the expected 0 or 1, so only a value that RunReport really
        // stores can pass the check below.
        int result = 1 - c.result;
        EXPECT_EQ(RunReport(scripted, routine, c.options, result), kOpening + c.report) << c.what;
        EXPECT_EQ(result, c.result) << c.what;
        // Runs after the report, so the receiver already holds what the tune sent.
        then(c, scripted);
    }
}

TEST_F(RxReport, DvbC) {
    // The first case prints symbol rate, inversion and modulation as requested, before the status.
    // With bReportDetected the same three lines come after the status and show what the receiver
    // read back. In the last case the tune works but the read-back fails, which gives the
    // not-locked line and the result 0.
    const SReportCase<_STunDVBCAnnexAOpt> cases[] = {
        {"with the requested values",
         [](CFakeReceiverBoard& b) {
             b.status = SRC_STATUS_SYNC | SRC_STATUS_CARRIER;
             b.strength = 65535;
             // 2^32 - 1, which must not print as -1.
             b.ber = 4294967295u;
         },
         {},
         1,
         "Set tuner Done\n"
         "Settings:\n"
         "Frequency: 658000000 Hz\n"
         "SymbolRate: 6900000 Symbols/s\n"
         "Inversion: AUTO\n"
         "Modulation: AUTO\n"
         "Status:\n"
         "In sync: YES\n"
         "Carrier detect: YES\n"
         "Signal Strength: 65535\n"
         "Bit error rate: 4294967295 Bit/s\n"},
        {"with the detected values",
         [](CFakeReceiverBoard& b) {
             // Carrier without sync: the report says NO for the sync but still returns 1, because
             // the result tells that the receiver answered, not that it locked.
             b.status = SRC_STATUS_CARRIER;
             b.readBack.word[SRC_PARAM_INVERSION] = 1;
             // Differs from the requested 6900000, so the printed line proves that the detected
             // value was used.
             b.readBack.word[SRC_PARAM_SYMBOL_RATE] = 6875000;
             // A value without a text of its own, one below the 8 that means AUTO.
             b.readBack.word[SRC_PARAM_MODULATION_QAM] = 7;
         },
         {.nFrequency = 2150000000u, .bReportDetected = 1},
         1,
         "Set tuner Done\n"
         "Settings:\n"
         "Frequency: 2150000000 Hz\n"
         "Status:\n"
         "In sync: NO\n"
         "Carrier detect: YES\n"
         "Signal Strength: 0\n"
         "Bit error rate: 0 Bit/s\n"
         "SymbolRate: 6875000 Symbols/s\n"
         "Inversion: ON\n"
         "Modulation: NOT SUPPORTED\n"},
        {"not locked",
         [](CFakeReceiverBoard& b) { b.failing = {SRC_GET_FRONTEND}; },
         {.eInversion = INVERSION_OFF, .eModulation = QAM_128},
         0,
         "Set tuner Done\n"
         "Settings:\n"
         "Frequency: 658000000 Hz\n"
         "SymbolRate: 6900000 Symbols/s\n"
         "Inversion: OFF\n"
         "Modulation: QAM128\n"
         "Device not Locked\n"},
    };
    // The modulation goes to the receiver as asked; 8 by default: the receiver searches it.
    CheckReports(SetTunDVBCAnnexA, cases, [](const auto& c, const CFakeReceiverBoard& receiver) {
        // Holds in the not-locked case too, since there only the read after the tune fails, and in
        // the detected case, where the report shows another modulation than the one asked for.
        EXPECT_EQ(receiver.tuned.word[SRC_PARAM_MODULATION_QAM], static_cast<uint32_t>(c.options.eModulation))
            << c.what;
    });
}

TEST_F(RxReport, DvbT) {
    // The bandwidth text depends on the group as well: 7 MHz with group 1 prints as 6MHz, both
    // right after the tune and among the settings. The not-locked line is spelt with a small
    // "locked" here, unlike in the DVB-C report, and the comparison is exact.
    const SReportCase<_STunDVBTOpt> cases[] = {
        // The receiver with SNR in 1/32 dB and a strength reading; values past the tables print their
        // last row, and unsigned values print unsigned.
        {"SNR in 1/32 dB",
         [](CFakeReceiverBoard& b) {
             // The four lowest bits, one for each of the four YES lines.
             b.status = 0x0F;
             b.strength = 55050;
             // 453 / 32 = 14.16, printed as 14.2 dB.
             b.snr = 453;
             b.ber = 2147483648u;
             // The 99 is the low priority code rate and the 4 in the second row is the hierarchy.
             // Both give INVALID, the first from far past its table and the second from the
             // table's last row.
             b.readBack.word = {0, 0, 1, FEC_7_8, 99, QAM_64, TRANSMISSION_MODE_8K, GUARD_INTERVAL_1_4,
                                4, 0, 0, 0};
         },
         {.nFrequency = 2150000000u, .eBandwidth = BANDWIDTH_7_MHZ, .nBandwidthGroup = 1},
         1,
         "Set tuner Done\n"
         "6MHz\n"
         "Settings:\n"
         "Frequency: 2150000000 Hz\n"
         "BandWidth: 6MHz\n"
         "BandWidth Group: 1\n"
         "Status:\n"
         "Signal detected: YES\n"
         "Carrier detected: YES\n"
         "COFDM detected: YES\n"
         "In sync: YES\n"
         "Signal strength: 55050\n"
         "Signal to noise ratio: 14.2 dB\n"
         "Bit error rate: 2147483648 bit/s\n"
         "Modulation: QAM_64 \n"
         "Transmission mode: 8K\n"
         "Guard interval: 1/4\n"
         "Hierarchical mode: INVALID\n"
         "High priority FEC code rate: 7/8\n"
         "Low priority FEC code rate: INVALID\n"},
        // The receiver with SNR in 1/1000 dB: no strength line. A receiver that answers but has not
        // locked shows NO and its zeros.
        {"SNR in 1/1000 dB, unlocked",
         [](CFakeReceiverBoard& b) {
             b.strength = 123; // not shown
             // 23456 / 1000 = 23.456, printed as 23.5 dB. The read-back words stay at zero, which
             // is a real row such as QPSK or 2K in most tables but INVALID for the code rates.
             b.snr = 23456;
         },
         {.eBandwidth = BANDWIDTH_5_MHZ, .bSnrInMilliDb = 1},
         1,
         "Set tuner Done\n"
         "NOT SUPPORTED\n"
         "Settings:\n"
         "Frequency: 522000000 Hz\n"
         "BandWidth: NOT SUPPORTED\n"
         "BandWidth Group: 0\n"
         "Status:\n"
         "Signal detected: NO\n"
         "Carrier detected: NO\n"
         "COFDM detected: NO\n"
         "In sync: NO\n"
         "Signal to noise ratio: 23.5 dB\n"
         "Bit error rate: 0 bit/s\n"
         "Modulation: QPSK   \n"
         "Transmission mode: 2K\n"
         "Guard interval: 1/32\n"
         "Hierarchical mode: NONE\n"
         "High priority FEC code rate: INVALID\n"
         "Low priority FEC code rate: INVALID\n"},
        {"not locked",
         [](CFakeReceiverBoard& b) { b.failing = {SRC_READ_STATUS}; },
         {},
         0,
         "Set tuner Done\n"
         "8MHz\n"
         "Settings:\n"
         "Frequency: 522000000 Hz\n"
         "BandWidth: 8MHz\n"
         "BandWidth Group: 0\n"
         "Device not locked\n"},
    };
    // DVB-T has nothing to check on the receiver beyond the report, so the last step is empty.
    CheckReports(SetTunDVBT, cases, [](const auto&, const CFakeReceiverBoard&) {});
}

TEST_F(RxReport, DvbT2Locked) {
    LockedT2();
    _STunDVBT2Opt options;
    options.nPlpId = 1;
    const std::string out = RunExpecting(SetTunDVBT2, options, 1);
    // The texts of the T2 tables are padded with spaces to seven characters, so the blanks before
    // the line ends belong to the expected output.
    EXPECT_EQ(out, kOpening + "Set tuner Done\n"
                              "Bandwidth: 8MHz\n"
                              "Settings:\n"
                              "Frequency: 522000000 Hz\n"
                              "PLP ID: 1\n"
                              "Status:\n"
                              "Lock detected: YES\n"
                              "In sync: YES\n"
                              "Spectral inversion: OFF\n"
                              "Signal to noise ratio: 27.3 dB\n"
                              "Bit error rate: 0 bit/s\n"
                              "L1PRE Status:\n"
                              "Modulation: QPSK   \n"
                              "Code rate: 1/2    \n"
                              "FEC: LDPC16K\n"
                              "Cell ID: 65535\n"
                              "Netword ID: 12290\n"
                              "System ID: 32769\n"
                              "Tuner info:\n"
                              "Guard interval: 19/128 \n"
                              "Transmission mode: 32K    \n"
                              "Pilot mode: PP7    \n"
                              "PARP mode: TR/ACE \n"
                              "PLP ID's:\n"
                              "PLP[0]: ID: 0\n"
                              "PLP[1]: ID: 1\n"
                              "PLP[2]: ID: 255\n"
                              "PLP info of ID: 1\n"
                              "PLP Type: DATA1  \n"
                              "PLP Payload mode: TS     \n"
                              "PLP Modulation: QAM256 \n"
                              "PLP Code rate: 2/3    \n"
                              "PLP Fec: LDPC64K\n");
    // The report can print the right ID without having selected it; this checks which PLP the
    // receiver was asked for.
    EXPECT_EQ(board.plpSelector, 1u);
}

TEST_F(RxReport, DvbT2NotLocked) {
    // The receiver has a carrier but refuses the SNR read. The report then gives the not-locked
    // line with the result 0 and prints no status lines at all.
    board.status = SRC_STATUS_CARRIER;
    board.failing = {SRC_READ_SNR};
    _STunDVBT2Opt options;
    // A value past the known bandwidths, the highest of which is 3 for 5MHz. It changes the
    // printed text only: the tune still goes ahead, as "Set tuner Done" shows.
    options.eBandwidth = static_cast<src_bandwidth>(4);
    const std::string out = RunExpecting(SetTunDVBT2, options, 0);
    EXPECT_EQ(out, kOpening + "Set tuner Done\n"
                              "Bandwidth: NOT SUPPORTED\n"
                              "Settings:\n"
                              "Frequency: 522000000 Hz\n"
                              "PLP ID: 0\n"
                              "Device not locked\n");
}

// Each signalling record the receiver cannot give ends the report silently where it is needed.
TEST_F(RxReport, DvbT2EndsWithoutAMessageAtAMissingSignallingRecord) {
    // The last lines printed before the first signalling record is needed; the figures are those
    // that LockedT2 scripts.
    const std::string status = "Status:\n"
                               "Lock detected: YES\n"
                               "In sync: YES\n"
                               "Spectral inversion: OFF\n"
                               "Signal to noise ratio: 27.3 dB\n"
                               "Bit error rate: 0 bit/s\n";
    LockedT2();
    // The status part is already out when this record fails, so the result is 0 although the
    // report shows a lock. ends_with makes sure that neither the L1PRE heading nor an error line
    // follows.
    board.failing = {SRC_T2_GET_L1PRE};
    std::string out = RunExpecting(SetTunDVBT2, _STunDVBT2Opt{}, 0);
    EXPECT_TRUE(out.ends_with(status)) << out;

    // Replaces the list, so L1PRE is answered again and the report gets one part further, to the
    // end of the L1PRE lines.
    board.failing = {SRC_T2_GET_L1POST};
    out = RunExpecting(SetTunDVBT2, _STunDVBT2Opt{}, 0);
    EXPECT_TRUE(out.ends_with("System ID: 32769\n")) << out;
    // The refused command is the last one sent: the report does not go on to ask for the PLP
    // record.
    EXPECT_EQ(board.sent.back(), SRC_T2_GET_L1POST);
}

TEST_F(RxReport, AFailingTuneEndsEveryReportAfterItsStep) {
    // The three reports take different controller and option types, so each is wrapped in a
    // function without arguments to fit one array. Each call builds its own controller on the
    // fixture's board.
    const std::array<std::function<int()>, 3> routines{
        [&] {
            CFakeBoardController<CQXBoardTunDVBCAnnexA> c(&board);
            return SetTunDVBCAnnexA(&c, _STunDVBCAnnexAOpt{});
        },
        [&] {
            CFakeBoardController<CQXBoardTunDVBT> c(&board);
            return SetTunDVBT(&c, _STunDVBTOpt{});
        },
        [&] {
            CFakeBoardController<CQXBoardTunDVBT2> c(&board);
            return SetTunDVBT2(&c, _STunDVBT2Opt{});
        },
    };
    // Set once for all three routines, since clearing the sent list below leaves it in place.
    board.failing = {SRC_SET_FRONTEND};
    for (size_t i = 0; i < routines.size(); i++) {
        // The board is shared by the three routines, so without this the second one would be
        // compared with the commands of the first as well.
        board.sent.clear();
        testing::internal::CaptureStdout();
        EXPECT_EQ(routines[i](), 0) << i;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), kOpening) << i;
        // The exact order: reset, start, tune. No read may follow a refused tune.
        EXPECT_EQ(board.sent, (std::vector<uint32_t>{SRC_RESET, SRC_INIT, SRC_SET_FRONTEND})) << i;
    }
}

// A case's text function: the row one report table gives a value.
template <size_t N> std::function<const char*(uint32_t)> Row(const std::array<const char*, N>& table) {
    // Holds a reference to the table, not a copy, so the table must outlive the returned function;
    // a temporary array would leave it dangling. The function type hides N, which lets tables of
    // different lengths share one case list.
    return [&table](uint32_t v) { return RowText(table, v); };
}

TEST(RxReportTexts, ValuesBeyondATableGiveItsLastRow) {
    struct Case {
        const char* what;
        // Takes the functions that Row returns as well as plain text functions such as
        // DvbCInversionText.
        std::function<const char*(uint32_t)> text;
        uint32_t value;
        const char* expected;
    };
    // The cases sit on both sides of a table's end: modulation 8 is the last DVB-T row and 9 the
    // first value past it, and both give INVALID. 0x80000000 and 0xFFFFFFFF would be negative as
    // signed ints, so they check that the index is compared unsigned. The DVB-C texts do not
    // follow the last-row rule: inversion 3 gives OFF, while 2 gives AUTO.
    const Case cases[] = {
        {"DVB-T modulation, last row", Row(kDvbTModulation), 8, "INVALID"},
        {"DVB-T modulation, past the end", Row(kDvbTModulation), 9, "INVALID"},
        {"DVB-T modulation 3", Row(kDvbTModulation), 3, "QAM_64 "},
        {"DVB-T mode 4", Row(kDvbTTransmitMode), 4, "INVALID"},
        {"DVB-T guard 5", Row(kDvbTGuard), 5, "INVALID"},
        {"DVB-T hierarchy 4", Row(kDvbTHierarchy), 4, "INVALID"},
        {"DVB-T code rate 7", Row(kDvbTCodeRate), 7, "7/8"},
        {"DVB-T code rate 2^32-1", Row(kDvbTCodeRate), 0xFFFFFFFF, "INVALID"},
        {"T2 L1 constellation 15", Row(kT2L1Constellation), 15, "RSVD12 "},
        {"T2 L1 constellation 17", Row(kT2L1Constellation), 17, "INVALID"},
        {"T2 L1 code rate 3", Row(kT2L1CodeRate), 3, "RSVD3  "},
        {"T2 L1 FEC 5", Row(kT2L1FecType), 5, "INVALID"},
        {"T2 guard 7", Row(kT2Guard), 7, "RSVD1  "},
        {"T2 FFT 2", Row(kT2FftMode), 2, "4K     "},
        {"T2 pilot 15", Row(kT2PilotPattern), 15, "RSVD8  "},
        {"T2 PAPR 40", Row(kT2Papr), 40, "INVALID"},
        {"T2 PLP type 8", Row(kT2PlpType), 8, "INVALID"},
        {"T2 payload 31", Row(kT2PlpPayload), 31, "RSVD28 "},
        {"T2 payload 33", Row(kT2PlpPayload), 33, "INVALID"},
        {"T2 PLP constellation 4", Row(kT2PlpConstellation), 4, "RSVD1  "},
        {"T2 PLP code rate 5", Row(kT2PlpCodeRate), 5, "5/6    "},
        {"T2 PLP FEC 2^31", Row(kT2PlpFecType), 0x80000000, "INVALID"},
        {"DVB-C inversion 3", DvbCInversionText, 3, "OFF"},
        {"DVB-C inversion 2", DvbCInversionText, 2, "AUTO"},
        {"DVB-C modulation 0", DvbCModulationText, 0, "NOT SUPPORTED"},
        {"DVB-C modulation 8", DvbCModulationText, 8, "AUTO"},
        {"DVB-C modulation 5", DvbCModulationText, 5, "QAM256"},
        {"DVB-T2 bandwidth 3", DvbT2BandwidthLine, 3, "Bandwidth: 5MHz"},
        {"DVB-T2 bandwidth 0xFFFFFFFF", DvbT2BandwidthLine, 0xFFFFFFFF, "Bandwidth: NOT SUPPORTED"},
    };
    // The texts are compared by their characters; comparing the pointers would only tell whether
    // they are the same object.
    for (const Case& c : cases)
        EXPECT_STREQ(c.text(c.value), c.expected) << c.what;
}

TEST(RxReportTexts, DvbTBandwidthFromBandwidthAndGroup) {
    struct Case {
        uint32_t bandwidth;
        // Signed, and tested with -3: a group other than 0 counts, not just a positive one.
        int32_t group;
        const char* expected;
    };
    // Only bandwidth 1 has a second meaning: 7MHz in group 0 and 6MHz in another group. Bandwidths
    // 0 and 2 have a text in group 0 alone.
    const Case cases[] = {
        {0, 0, "8MHz"},          {0, 1, "NOT SUPPORTED"}, {1, 0, "7MHz"},
        {1, 1, "6MHz"},          {1, -3, "6MHz"},         {2, 0, "6MHz"},
        {2, 1, "NOT SUPPORTED"}, {3, 0, "NOT SUPPORTED"}, {0xFFFFFFFF, 0, "NOT SUPPORTED"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(DvbTBandwidthText(c.bandwidth, c.group), c.expected) << c.bandwidth << "/" << c.group;
}

} // namespace
