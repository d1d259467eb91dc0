/*
 * Checks the text that names the front-end options a user gave but the chosen board does not use.
 * Each test puts a command line through the real parser, whose result stays behind as shared
 * state, and then asks for the warning by controller, board kind and board name. The text is
 * compared whole, so the order of the options and the values given in brackets count as well.
 * Because the parsed options outlast a test, they are reset before every parse and again at the
 * end of each test.
 */
#include "app/ParseArgs.h"
#include "app/QXDemoOptions.h"
#include "app/QXDemoUnusedOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The reset comes first so that options of an earlier call do not add to this one. What the parser
// prints is captured and dropped, to keep it out of the test output.
void Parse(std::vector<std::string> args) {
    ResetCommandline();
    testing::internal::CaptureStdout();
    ParseProgramArgs(std::move(args));
    testing::internal::GetCapturedStdout();
}

// Every option that sets up a front end, once.
const std::vector<std::string> kAllFrontEndOptions{"-f",
                                                   "474",
                                                   "-s",
                                                   "6900000",
                                                   "--fec",
                                                   "FEC_2_3",
                                                   "-b",
                                                   "7_MHZ",
                                                   "-m",
                                                   "QAM_16",
                                                   "-t",
                                                   "2K",
                                                   "--guard",
                                                   "8",
                                                   "--inversion",
                                                   "ON",
                                                   "--DVBH",
                                                   "--ANNEXB",
                                                   "--fltrolloff",
                                                   "20",
                                                   "--DvbSMode",
                                                   "DVB_S2",
                                                   "--CellId",
                                                   "3",
                                                   "--IF",
                                                   "--RFLevel",
                                                   "-10",
                                                   "--interleaver",
                                                   "I64_J2",
                                                   "--LNBTone",
                                                   "--LNBVolt",
                                                   "LNB_VOLT_13",
                                                   "--LNBHighVolt",
                                                   "--PLPID",
                                                   "1"};

// The 20 options given above under their long names, in the order in which the warning lists them.
// Short forms such as -f or -b are reported as --frequency or --bandwidth.
constexpr const char* kAll =
    "--frequency, --symbolrate, --fec, --bandwidth, --modulation, --tmode, --guard, "
    "--inversion, --DVBH, --ANNEXB, --fltrolloff, --DvbSMode, --CellId, --IF, --RFLevel, "
    "--interleaver, --LNBTone, --LNBVolt, --LNBHighVolt, --PLPID";

// Each settings routine against every option: what it leaves out is exactly what it never reads, and
// the values it runs at of its own are named beside the options they replace.
TEST(UnusedOptions, EachControllerAgainstEveryOption) {
    struct Case {
        EController controller;
        // The controller alone does not decide: TunDVBCAnnexA uses the symbol rate, modulation and
        // inversion as RxCable, but not as RxCableExtended.
        EQxKind kind;
        // The text expected after "B does not use ". Options the board replaces with values of its
        // own come with those values in brackets.
        const char* unused;
    };
    // The rows depend on the values given above as well as on the board. With --ANNEXB and QAM_16
    // the cable modulator runs at a fixed rate, so --symbolrate is reported; with --LNBVolt at 13
    // V the satellite receiver's supply is on, so --LNBHighVolt is not. An option missing from a
    // row is one that the board uses.
    const Case cases[] = {
        {EController::ModDVBC, EQxKind::ModCable,
         "--symbolrate (Annex B runs at 5360537 sym/s), --fec, --bandwidth, --tmode, --guard, --DVBH, "
         "--fltrolloff, --DvbSMode, --CellId, --LNBTone, --LNBVolt, --LNBHighVolt, --PLPID"},
        {EController::ModDVBT, EQxKind::ModTerr,
         "--symbolrate, --ANNEXB, --fltrolloff, --DvbSMode, --interleaver, --LNBTone, --LNBVolt, "
         "--LNBHighVolt, "
         "--PLPID"},
        {EController::ModDVBS2, EQxKind::ModSat,
         "--bandwidth, --tmode, --guard, --DVBH, --ANNEXB, --CellId, --interleaver, --LNBTone, --LNBVolt, "
         "--LNBHighVolt, --PLPID"},
        {EController::ModDVBATSC, EQxKind::ModAtsc,
         "--frequency, --modulation, --inversion, --IF, --RFLevel (it sends 8-VSB at 70 MHz, -20.0 dBm, "
         "inversion OFF), --symbolrate, --fec, --bandwidth, --tmode, --guard, --DVBH, --ANNEXB, "
         "--fltrolloff, "
         "--DvbSMode, --CellId, --interleaver, --LNBTone, --LNBVolt, --LNBHighVolt, --PLPID"},
        {EController::TunDVBCAnnexA, EQxKind::RxCable,
         "--fec, --bandwidth, --tmode, --guard, --DVBH, --ANNEXB, --fltrolloff, --DvbSMode, --CellId, --IF, "
         "--RFLevel, --interleaver, --LNBTone, --LNBVolt, --LNBHighVolt, --PLPID"},
        {EController::TunDVBCAnnexA, EQxKind::RxCableExtended,
         "--symbolrate, --modulation, --inversion (it detects the symbol rate, inversion and constellation "
         "itself), --fec, --bandwidth, --tmode, --guard, --DVBH, --ANNEXB, --fltrolloff, --DvbSMode, "
         "--CellId, "
         "--IF, --RFLevel, --interleaver, --LNBTone, --LNBVolt, --LNBHighVolt, --PLPID"},
        {EController::TunDVBCAnnexB, EQxKind::RxAnnexB,
         "--symbolrate, --fec, --bandwidth, --tmode, --guard, --inversion, --DVBH, --ANNEXB, --fltrolloff, "
         "--DvbSMode, --CellId, --IF, --RFLevel, --interleaver, --LNBTone, --LNBVolt, --LNBHighVolt, "
         "--PLPID"},
        {EController::TunDVBT, EQxKind::RxTerr,
         "--symbolrate, --fec, --modulation, --tmode, --guard, --inversion, --DVBH, --ANNEXB, --fltrolloff, "
         "--DvbSMode, --CellId, --IF, --RFLevel, --interleaver, --LNBTone, --LNBVolt, --LNBHighVolt, "
         "--PLPID"},
        {EController::TunDVBT2, EQxKind::RxTerr2,
         "--symbolrate, --fec, --modulation, --tmode, --guard, --inversion, --DVBH, --ANNEXB, --fltrolloff, "
         "--DvbSMode, --CellId, --IF, --RFLevel, --interleaver, --LNBTone, --LNBVolt, --LNBHighVolt"},
        {EController::TunDVBSS2, EQxKind::RxSat2,
         "--fec, --bandwidth, --modulation, --tmode, --guard, --inversion, --DVBH, --ANNEXB, --fltrolloff, "
         "--DvbSMode, --CellId, --IF, --RFLevel, --interleaver, --PLPID"},
        {EController::PlayRec, EQxKind::Asi, kAll},
        {EController::PlayRec, EQxKind::RxIsdbT, kAll},
    };
    // Parsed once for all rows: the warning is asked for again and again from the same options, so
    // asking must not change them.
    Parse(kAllFrontEndOptions);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unused);
        EXPECT_EQ(UnusedOptionsWarning(c.controller, c.kind, "B"), std::string("B does not use ") + c.unused);
    }
    ResetCommandline();
}

TEST(UnusedOptions, WhatTheBoardRunsAtFollowsTheOtherOptions) {
    // Annex B at 64-QAM has its own rate.
    Parse({"--ANNEXB", "-s", "1000000", "-m", "QAM_64"});
    // The rate follows the constellation: 5056941 here at 64-QAM, against 5360537 in the table
    // above, where QAM_16 was given. The 1000000 from the command line is not used.
    EXPECT_EQ(UnusedOptionsWarning(EController::ModDVBC, EQxKind::ModCable, "B"),
              "B does not use --symbolrate (Annex B runs at 5056941 sym/s)");
    // Annex A uses the symbol rate.
    Parse({"-s", "1000000"});
    // An empty text means there is nothing to warn about. Without --ANNEXB the same board does use
    // the symbol rate.
    EXPECT_EQ(UnusedOptionsWarning(EController::ModDVBC, EQxKind::ModCable, "B"), "");
    // One volt more of a supply that is off, in any form of the option.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--LNBHighVolt"}, {"--LNBH"}, {"--LNBVolt", "LNB_VOLT_OFF", "--LNBHighVolt"}}) {
        // The supply is off when --LNBVolt is left out and also when it is given as LNB_VOLT_OFF.
        // The short form --LNBH is reported under its full name.
        Parse(args);
        EXPECT_EQ(UnusedOptionsWarning(EController::TunDVBSS2, EQxKind::RxSat2, "B"),
                  "B does not use --LNBHighVolt (the LNB supply is off)")
            << args.front();
    }
    Parse({"--LNBVolt", "LNB_VOLT_18", "--LNBHighVolt"});
    // With the supply on at 18 V the extra volt has an effect, so the same option now passes
    // without a warning.
    EXPECT_EQ(UnusedOptionsWarning(EController::TunDVBSS2, EQxKind::RxSat2, "B"), "");
    // A board without a name.
    Parse({"--PLPID", "1"});
    // With an empty name the sentence starts with "this board" instead.
    EXPECT_EQ(UnusedOptionsWarning(EController::TunDVBT, EQxKind::RxTerr, ""),
              "this board does not use --PLPID");
    ResetCommandline();
}

// Only front-end options given on the command line count: defaults, and the options of the run itself,
// never warn.
TEST(UnusedOptions, NoWarningWithoutFrontEndOptions) {
    // These options belong to the run: the file to play, the verbosity, the loops, the file's bit
    // rate and the device. None of them sets up a front end.
    Parse({"--play", "a.ts", "-v", "2", "--loop", "3", "--f_bitrate", "5000000", "-d", "0"});
    // All the controllers are asked with the kind RxCableExtended, which in the table above has a
    // bracketed text of its own. That text must not appear when the options it speaks of were not
    // given.
    for (EController controller :
         {EController::PlayRec, EController::ModDVBC, EController::ModDVBT, EController::ModDVBS2,
          EController::ModDVBATSC, EController::TunDVBCAnnexA, EController::TunDVBCAnnexB,
          EController::TunDVBT, EController::TunDVBT2, EController::TunDVBSS2})
        EXPECT_EQ(UnusedOptionsWarning(controller, EQxKind::RxCableExtended, "B"), "");
    ResetCommandline();
}

} // namespace
