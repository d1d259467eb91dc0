// The built program run with command lines: option errors, the help it falls back to, and the runs
// that option combinations start, compared with the expected text.
#include "cli/CliSupport.h"

namespace {

const std::string kIncorrect = "  @@@ Incorrect command line option\n\n";

struct Case {
    const char* what;
    std::vector<std::string> args;
    std::string out; // after the banner
    std::string err;
    int status;
};

class CommandLine : public FarmTest {
protected:
    void Check(const Case& c) {
        const ProgramResult r = Run(c.args);
        EXPECT_EQ(r.out, kBannerLine + c.out) << c.what;
        EXPECT_EQ(r.err, c.err) << c.what;
        EXPECT_EQ(r.status, c.status) << c.what;
    }
    // What a run on the demo board prints at message level 0 before its operation.
    const std::string demo =
        "No (free) device(s) found. Using demo board.\n" + kDemoOpen + "Board found: QX Demo Device\n";
};

TEST_F(CommandLine, KeywordErrorsEndWithTheirMessageAndStatusOne) {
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

TEST_F(CommandLine, PlayAndRecordTogetherAreRefused) {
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
        {"play then init", {"--play", "a.ts", "--init"}, demo, "", 0},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST_F(CommandLine, UndefinedOptionsAndHelpShowTheHelp) {
    const std::string help = HelpWithoutBoards();
    const Case cases[] = {
        {"no arguments", {}, help, "", 1},
        {"question mark", {"-?"}, kIncorrect + help, "", 1},
        {"undefined long", {"--nosuch=1"}, kIncorrect + help, "invalid option `nosuch'.\n", 1},
        {"undefined letter", {"-x"}, kIncorrect + help, "Unknown option `-x'.\n", 1},
        {"missing letter argument", {"-p"}, kIncorrect + help, "Missing argument for `-p'.\n", 1},
        {"missing long argument", {"--record"}, kIncorrect + help, "argument required: `record'.\n", 1},
        {"help with a value", {"--help=x", "--play", "a.ts"}, help, "", 1},
        {"help cluster", {"-hv3"}, help, "", 1},
        {"two dashes end the options", {"--", "--init"}, help, "", 1},
        {"a lone dash is an operand", {"-", "--init"}, help, "", 1},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST_F(CommandLine, AbbreviationsNumbersAndOperands) {
    const auto failedPlay = [&](const std::string& file) {
        return demo + "Play terminated with an error\nCannot open the play file " + file +
               ": No such file or directory\n";
    };
    const Case cases[] = {
        {"--pla takes the play file", {"--pla", "no-such.ts"}, failedPlay("no-such.ts"), "", 2},
        {"--f is f_bitrate", {"--f", "100", "--init"}, demo, "", 0},
        {"--i is inversion", {"--i", "BAD"}, "No inversion specified!\n", "", 1},
        {"--LNB is LNBTone", {"--LNB", "--init"}, demo, "", 0},
        {"frequency above 2^31", {"--frequency", "2150", "--init"}, demo, "", 0},
        {"fractional RF level", {"--RFLevel", "-9.55", "--init"}, demo, "", 0},
        {"device beyond 16 bits", {"--device", "70000", "--init"}, demo, "", 0},
        {"options after an operand are not seen", {"--init", "x", "--nosuch"}, demo, "", 0},
        {"the file argument may look like an option", {"--play", "--init"}, failedPlay("--init"), "", 2},
    };
    for (const Case& c : cases)
        Check(c);
}

TEST_F(CommandLine, ErrorFlushesRedirectedOutput) {
    // Standard output is a file here: the banner and the message must arrive although the process
    // ends without running exit handlers.
    const ProgramResult r = Run({"-v", "2", "--guard", "1/8"});
    EXPECT_EQ(r.out, kBannerLine + "No guard interval specified!\n");
    EXPECT_EQ(r.status, 1);
}

} // namespace
