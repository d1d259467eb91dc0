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
    static std::vector<std::string> Journal(const std::string& node) { return CTempFarm::Journal(node); }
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
        {"options after an operand are not seen", {"--init", "x", "--nosuch"}, 0},
        {"the file argument may look like an option", {"--play", "--init"}, 2},
    };
    for (const Case& c : cases)
        Check("abbreviations", c);
}

// A number that does not fit its field, or an integer option without a digit, used to wrap (or read as
// 0) and reach the board; now it ends the program before any board is opened, naming the option, the
// value and the range.
TEST_F(CommandLine, NumbersThatDoNotFitTheirFieldAreOptionErrors) {
    const std::string node = Add("0x0302");
    const std::string eeprom = ReadFile(node + "/eeprom.bin");
    struct NumberCase {
        std::vector<std::string> args;
        const char* message;
    };
    const NumberCase cases[] = {
        {{"--init", "--frequency", "5000"}, "--frequency 5000: out of range (0 to 4294.967295 MHz)"},
        {{"-f", "99999999999", "--init"}, "--frequency 99999999999: out of range (0 to 4294.967295 MHz)"},
        {{"--init", "--frequency", "4294.967296"},
         "--frequency 4294.967296: out of range (0 to 4294.967295 MHz)"},
        {{"--init", "--CellId", "99999999"}, "--CellId 99999999: out of range (0 to 65535)"},
        {{"--init", "--CellId", "-1"}, "--CellId -1: out of range (0 to 65535)"},
        {{"--init", "--PLPID", "256"}, "--PLPID 256: out of range (0 to 255)"},
        {{"--init", "--device", "70000"}, "--device 70000: out of range (-32768 to 32767)"},
        {{"--init", "-d", "9999999999999999999"},
         "--device 9999999999999999999: out of range (-32768 to 32767)"},
        {{"--init", "--device", "abc"}, "--device abc: not a number (-32768 to 32767)"},
        {{"--record", "r.ts", "--time", "abc"}, "--time abc: not a number (0 to 4294967295)"},
        {{"--record", "r.ts", "--l", "-1"}, "--length -1: out of range (0 to 4294967295)"},
        {{"--play", "a.ts", "--f_bitrate", "x38000000"},
         "--f_bitrate x38000000: not a number (0 to 4294967295)"},
        {{"--play", "a.ts", "-c", "2147483648"},
         "--loop 2147483648: out of range (-2147483648 to 2147483647)"},
        {{"--init", "-s", "-1"}, "--symbolrate -1: out of range (0 to 4294967295)"},
        {{"--init", "--RFLevel", "dB"}, "--RFLevel dB: not a number (-214748364.8 to 214748364.7 dB)"},
    };
    for (const NumberCase& c : cases) {
        SCOPED_TRACE(c.message);
        const ProgramResult r = Run(c.args);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, kBannerLine + c.message + "\n");
        EXPECT_EQ(r.err, "");
    }
    EXPECT_TRUE(Journal(node).empty()) << "a refused command line reached the board";
    EXPECT_EQ(ReadFile(node + "/eeprom.bin"), eeprom);
    EXPECT_FALSE(std::filesystem::exists(farm + "/r.ts"));
}

TEST_F(CommandLine, ErrorFlushesRedirectedOutput) {
    // Standard output is a file here: the banner and the message must arrive although the process
    // ends without running exit handlers.
    const ProgramResult r = Run({"-v", "2", "--guard", "1/8"});
    EXPECT_EQ(r.status, 1);
    ExpectOutput("error-flushes-redirected-output", r);
}

} // namespace
