// The built program run with command lines: option errors, the help it falls back to, and the runs
// that option combinations start. Standard output and error are compared whole with the files of
// expected/GROUP/CASE.out and .err.
#include "cli/CliSupport.h"

namespace {

struct Case {
    const char* what; // also the expected files' name
    std::vector<std::string> args;
    int status;
};

class CommandLine : public FarmTest {
protected:
    void Check(const std::string& group, const Case& c) {
        SCOPED_TRACE(c.what);
        const ProgramResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status);
        ExpectOutput(group + "/" + FileName(c.what), r);
    }
};

TEST_F(CommandLine, KeywordErrorsEndWithTheirMessageAndStatusOne) {
    const Case cases[] = {
        {"fec", {"--fec", "FEC_6_7"}, 1},
        {"bandwidth", {"-b", "9_MHZ"}, 1},
        {"modulation", {"--modulation", "QAM_512"}, 1},
        {"tmode", {"--tmode", "1K"}, 1},
        {"guard", {"--guard", "1/8"}, 1},
        {"inversion", {"--inversion", "AUTO"}, 1},
        {"fltrolloff", {"--fltrolloff", "0.35"}, 1},
        {"DvbSMode", {"--DvbSMode", "DSS"}, 1},
        {"interleaver", {"--interleaver", "I64_J1"}, 1},
        {"LNBVolt", {"--LNBVolt", "14"}, 1},
        {"after a play", {"--play", "a.ts", "-m", "x"}, 1},
    };
    for (const Case& c : cases)
        Check("keyword-errors", c);
}

TEST_F(CommandLine, PlayAndRecordTogetherAreRefused) {
    const Case cases[] = {
        {"play then record", {"--play", "a.ts", "--record", "b.ts"}, 1},
        {"record then play", {"-r", "b.ts", "-p", "a.ts"}, 1},
        {"init then play", {"--init", "--play", "a.ts"}, 1},
        {"play then init", {"--play", "a.ts", "--init"}, 0},
    };
    for (const Case& c : cases)
        Check("play-and-record", c);
}

TEST_F(CommandLine, UndefinedOptionsAndHelpShowTheHelp) {
    const Case cases[] = {
        {"no arguments", {}, 1},
        {"question mark", {"-?"}, 1},
        {"undefined long", {"--nosuch=1"}, 1},
        {"undefined letter", {"-x"}, 1},
        {"missing letter argument", {"-p"}, 1},
        {"missing long argument", {"--record"}, 1},
        {"help with a value", {"--help=x", "--play", "a.ts"}, 1},
        {"help cluster", {"-hv3"}, 1},
        {"two dashes end the options", {"--", "--init"}, 1},
        {"a lone dash is an operand", {"-", "--init"}, 1},
    };
    for (const Case& c : cases)
        Check("help", c);
}

TEST_F(CommandLine, AbbreviationsNumbersAndOperands) {
    const Case cases[] = {
        {"--pla takes the play file", {"--pla", "no-such.ts"}, 2},
        {"--f is f_bitrate", {"--f", "100", "--init"}, 0},
        {"--i is inversion", {"--i", "BAD"}, 1},
        {"--LNB is LNBTone", {"--LNB", "--init"}, 0},
        {"frequency above 2^31", {"--frequency", "2150", "--init"}, 0},
        {"fractional RF level", {"--RFLevel", "-9.55", "--init"}, 0},
        {"device beyond 16 bits", {"--device", "70000", "--init"}, 3},
        {"options after an operand are not seen", {"--init", "x", "--nosuch"}, 0},
        {"the file argument may look like an option", {"--play", "--init"}, 2},
    };
    for (const Case& c : cases)
        Check("abbreviations", c);
}

TEST_F(CommandLine, ErrorFlushesRedirectedOutput) {
    // Standard output is a file here: the banner and the message must arrive although the process
    // ends without running exit handlers.
    const ProgramResult r = Run({"-v", "2", "--guard", "1/8"});
    EXPECT_EQ(r.status, 1);
    ExpectOutput("error-flushes-redirected-output", r);
}

} // namespace
