// The built program run with command lines, its standard output, standard error and exit status
// compared with the expected text.
#include "cli/RunProgram.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kBanner = std::string(65, '*') + "\n";
const std::string kIncorrect = "  @@@ Incorrect command line option\n\n";
const std::string kNotBuilt =
    "QXPlayRec: board operations are not available in this build; nothing was done.\n";

struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out; // after the banner
    std::string err;
    int status;
};

void Check(const Case& c) {
    const ProgramResult r = RunProgram(QXPLAYREC_PATH, c.args);
    EXPECT_EQ(r.out, kBanner + c.out) << c.what;
    EXPECT_EQ(r.err, c.err) << c.what;
    EXPECT_EQ(r.status, c.status) << c.what;
}

TEST(CommandLine, KeywordErrorsEndWithTheirMessageAndStatusOne) {
    const Case cases[] = {
        {"fec", {"--fec", "FEC_6_7"}, "No FEC-rate specified!\n", "", 1},
        {"bandwidth", {"-b", "9_MHZ"}, "No Bandwidth specified!\n", "", 1},
        {"modulation", {"--modulation", "QAM_512"}, "No modulation specified!\n", "", 1},
        {"tmode", {"--tmode", "1K"}, "No transmission mode specified!\n", "", 1},
        {"guard", {"--guard", "1/8"}, "No guard interval specified!\n", "", 1},
        {"inversion", {"--inversion", "AUTO"}, "No inversion specified!\n", "", 1},
        {"fltrolloff", {"--fltrolloff", "0.35"}, "No rolloff specified!\n", "", 1},
        {"DvbSMode", {"--DvbSMode", "DSS"}, "No DvbSMode specified!\n", "", 1},
        {"interleaver", {"--interleaver", "I64_J1"}, "No interleaver specified!\n", "", 1},
        {"LNBVolt", {"--LNBVolt", "14"}, "LNB voltage not specified!\n", "", 1},
        {"after a play", {"--play", "a.ts", "-m", "x"}, "No modulation specified!\n", "", 1},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(CommandLine, PlayAndRecordTogetherAreRefused) {
    const Case cases[] = {
        {"play then record",
         {"--play", "a.ts", "--record", "b.ts"},
         "Play & Record simultaneously not supported!\n",
         "",
         1},
        {"record then play",
         {"-r", "b.ts", "-p", "a.ts"},
         "Play & Record simultaneously not supported!\n",
         "",
         1},
        {"init then play",
         {"--init", "--play", "a.ts"},
         "Play & Record simultaneously not supported!\n",
         "",
         1},
        {"play then init", {"--play", "a.ts", "--init"}, "", kNotBuilt, 0},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(CommandLine, UndefinedOptionsAndHelpGiveRunModeZero) {
    const Case cases[] = {
        {"no arguments", {}, "", "", 1},
        {"question mark", {"-?"}, kIncorrect, "", 1},
        {"undefined long", {"--nosuch=1"}, kIncorrect, "invalid option `nosuch'.\n", 1},
        {"undefined letter", {"-x"}, kIncorrect, "Unknown option `-x'.\n", 1},
        {"missing letter argument", {"-p"}, kIncorrect, "Missing argument for `-p'.\n", 1},
        {"missing long argument", {"--record"}, kIncorrect, "argument required: `record'.\n", 1},
        {"help with a value", {"--help=x", "--play", "a.ts"}, "", "", 1},
        {"help cluster", {"-hv3"}, "", "", 1},
        {"verbose cluster then help", {"-v3h"}, "", "", 1},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(CommandLine, AbbreviationsNumbersAndOperands) {
    const Case cases[] = {
        {"--pla", {"--pla", "a.ts"}, "", kNotBuilt, 0},
        {"--f is f_bitrate", {"--f", "100", "--init"}, "", kNotBuilt, 0},
        {"--i is inversion", {"--i", "BAD"}, "No inversion specified!\n", "", 1},
        {"--LNB is LNBTone", {"--LNB", "--init"}, "", kNotBuilt, 0},
        {"frequency above 2^31", {"--frequency", "2150", "--init"}, "", kNotBuilt, 0},
        {"fractional RF level", {"--RFLevel", "-9.55", "--init"}, "", kNotBuilt, 0},
        {"device beyond 16 bits", {"--device", "70000", "--init"}, "", kNotBuilt, 0},
        {"two dashes end the options", {"--", "--init"}, "", "", 1},
        {"a lone dash is an operand", {"-", "--init"}, "", "", 1},
        {"options after an operand are not seen", {"--init", "x", "--nosuch"}, "", kNotBuilt, 0},
        {"the file argument may look like an option", {"--play", "--init"}, "", kNotBuilt, 0},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST(CommandLine, ErrorFlushesRedirectedOutput) {
    // Standard output is a file here, so it is fully buffered: the banner and the message must still
    // arrive although the process ends without running exit handlers.
    const ProgramResult r = RunProgram(QXPLAYREC_PATH, {"-v", "2", "--guard", "1/8"});
    EXPECT_EQ(r.out, kBanner + "No guard interval specified!\n");
    EXPECT_EQ(r.status, 1);
}

} // namespace
