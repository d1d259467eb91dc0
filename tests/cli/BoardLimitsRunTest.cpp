// A board's limits from the command line: option values a modulator cannot produce end the settings
// routine where the front end refuses them, with one line on standard error that names the option, the
// value and the board's range; stored records outside the limits are reset to the defaults with one
// warning, and the run goes on.
#include "cli/CliSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::string kNothingPlayed = "QXPlayRec: the front end could not be set up: nothing was played\n";

struct SRefusalCase {
    const char* name;
    const char* product;
    std::vector<std::string> options;
    const char* routineEnd;  // the last lines of the settings routine on standard output
    const char* explanation; // the line on standard error, without the program name
};

void PrintTo(const SRefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class RefusedValues : public FarmTest, public testing::WithParamInterface<SRefusalCase> {};

TEST_P(RefusedValues, EndTheRoutineAndNameTheOptionTheValueAndTheRange) {
    const SRefusalCase& c = GetParam();
    Add(c.product);
    const std::string stream = Stream("s.ts", {"--rate", "5000000", "--seconds", "1"});
    std::vector<std::string> args{"--play", stream, "-v", "2"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProgramResult r = RunBounded(args);
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_TRUE(r.out.ends_with(c.routineEnd)) << r.out;
    EXPECT_EQ(r.err, std::string("QXPlayRec: ") + c.explanation + "\n" + kNothingPlayed);
}

const char* const kCableModulation = "Set Modulator parameters....\n";
const char* const kCableRf = "Set RF/IF parameters....\nSet Mod Info failed\n";
const char* const kModulation = "Set Modulator....\n";
const char* const kRf = "Set Modulator....\nSet Mod Info failed\n";

INSTANTIATE_TEST_SUITE_P(
    Modulators, RefusedValues,
    testing::Values(
        SRefusalCase{
            "dvbc_rate_0",
            "0x0301",
            {"--symbolrate", "0"},
            kCableModulation,
            "--symbolrate 0 lies outside this board's range of 1000000 to 33000000 symbols per second"},
        SRefusalCase{
            "dvbc_rate_1",
            "0x0301",
            {"--symbolrate", "1"},
            kCableModulation,
            "--symbolrate 1 lies outside this board's range of 1000000 to 33000000 symbols per second"},
        SRefusalCase{"dvbc_rate_40M",
                     "0x0301",
                     {"--symbolrate", "40000000"},
                     kCableModulation,
                     "--symbolrate 40000000 lies outside this board's range of 1000000 to 33000000 symbols "
                     "per second"},
        SRefusalCase{"dvbc_annexb_qam16",
                     "0x0301",
                     {"--ANNEXB", "--modulation", "QAM_16"},
                     kCableModulation,
                     "--ANNEXB does not carry --modulation QAM_16; Annex B modulations: QAM_64, QAM_256"},
        SRefusalCase{"dvbc_1050MHz",
                     "0x0301",
                     {"--frequency", "1050"},
                     kCableRf,
                     "--frequency 1050 lies outside this board's range of 50 to 1000 MHz"},
        SRefusalCase{"dvbc_2150MHz",
                     "0x0301",
                     {"--frequency", "2150"},
                     kCableRf,
                     "--frequency 2150 lies outside this board's range of 50 to 1000 MHz"},
        SRefusalCase{"dvbt_49_999MHz",
                     "0x0302",
                     {"--frequency", "49.999"},
                     kRf,
                     "--frequency 49.999 lies outside this board's range of 50 to 1000 MHz"},
        SRefusalCase{
            "dvbs2_rate_0",
            "0x0331",
            {"--symbolrate", "0"},
            kModulation,
            "--symbolrate 0 lies outside this board's range of 1000000 to 50000000 symbols per second"},
        SRefusalCase{"dvbs2_rate_100M",
                     "0x0331",
                     {"--symbolrate", "100000000"},
                     kModulation,
                     "--symbolrate 100000000 lies outside this board's range of 1000000 to 50000000 symbols "
                     "per second"},
        SRefusalCase{"dvbs2_900MHz",
                     "0x0331",
                     {"--frequency", "900"},
                     kRf,
                     "--frequency 900 lies outside this board's range of 950 to 2150 MHz"},
        SRefusalCase{"dvbs2_2150_5MHz",
                     "0x0331",
                     {"--frequency", "2150.5"},
                     kRf,
                     "--frequency 2150.5 lies outside this board's range of 950 to 2150 MHz"}),
    [](const testing::TestParamInfo<SRefusalCase>& param) { return std::string(param.param.name); });

using BoardLimits = FarmTest;

// The board's own ends are taken: the run plays.
TEST_F(BoardLimits, TheEndsOfTheBoardsRangesArePlayed) {
    Add("0x0301");
    const std::string stream = Stream("s.ts", {"--rate", "5000000", "--seconds", "1"});
    for (const std::vector<std::string>& options :
         {std::vector<std::string>{"--frequency", "1000", "--symbolrate", "1000000"},
          std::vector<std::string>{"--frequency", "50", "--symbolrate", "33000000"},
          std::vector<std::string>{"--ANNEXB", "--modulation", "QAM_256"}}) {
        std::vector<std::string> args{"--play", stream};
        args.insert(args.end(), options.begin(), options.end());
        const ProgramResult r = RunBounded(args);
        EXPECT_EQ(r.status, 0) << options[0] << " " << options[1] << r.out << r.err;
        EXPECT_EQ(WithoutBelowCapacity(r.err), "") << options[0] << " " << options[1];
    }
}

// A stored record under its valid mark with a value outside the board's limits: the run resets it to
// the defaults, says so once, and goes on with the options; the record stays valid afterwards.
struct SResetCase {
    const char* name;
    const char* product;
    std::vector<std::string> run;  // what every run of the case adds to --play or --record
    std::vector<std::string> poke; // qxsim settings that spoil the stored record after a first run
    const char* record;            // how the warning names the record
    const char* showKey;           // the `qxsim show` line of the record after the run
    const char* shown;
};

void PrintTo(const SResetCase& c, std::ostream* os) {
    *os << c.name;
}

class ResetRecords : public FarmTest, public testing::WithParamInterface<SResetCase> {};

std::vector<std::string> WarningLines(const std::string& err) {
    std::vector<std::string> lines;
    std::istringstream text(err);
    for (std::string line; std::getline(text, line);)
        if (line.find("warning: the stored") != std::string::npos)
            lines.push_back(line);
    return lines;
}

TEST_P(ResetRecords, AreResetWithOneWarningAndTheRunGoesOn) {
    const SResetCase& c = GetParam();
    const std::string node = Add(c.product);
    std::vector<std::string> args = c.run;
    const bool record = !args.empty() && args.front() == "--record";
    if (record)
        args[1] = farm + "/" + args[1];
    else
        args.insert(args.begin(), {"--play", Stream("s.ts", {"--rate", "5000000", "--seconds", "1"})});
    args.insert(args.end(), {"-v", "2"});
    const ProgramResult first = RunBounded(args);
    ASSERT_EQ(first.status, 0) << first.out << first.err;
    std::vector<std::string> poke = c.poke;
    poke.push_back("fix-checksum");
    ASSERT_TRUE(CTempFarm::Set(node, poke));

    // A modulator's settings routine is what restores its records: the later runs initialise only.
    if (!record) {
        args.erase(args.begin(), args.begin() + 2);
        args.insert(args.begin(), "--init");
    }
    const ProgramResult r = RunBounded(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.find(record ? "Recording file Done" : "Settings:") != std::string::npos) << r.out;
    EXPECT_EQ(WarningLines(r.err),
              std::vector<std::string>{std::string("QXPlayRec: warning: the stored ") + c.record +
                                       " were invalid and were reset to the defaults"});
    EXPECT_EQ(Show(node, c.showKey), c.shown);
    EXPECT_EQ(Show(node, "eeprom checksum"), "consistent");

    const ProgramResult again = RunBounded(args);
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_TRUE(WarningLines(again.err).empty()) << again.err;
}

const char* const kRfIf = "eeprom rf/if (44)";
const char* const kRfIfShown = "mark valid, RF 700000000 Hz, IF 0 Hz, level -200, RF on 1";

// Device addresses: the RF/IF record at 44 (RF frequency 48, level 56, RF-on byte 60), the DVB-C
// parameters at 104 (symbol rate 108), the DVB-S2 parameters at 76 (symbol rate 80), the ISDB-T tuning
// at 108 (frequency 112).
INSTANTIATE_TEST_SUITE_P(
    StoredRecords, ResetRecords,
    testing::Values(
        SResetCase{
            "rf_4294967295Hz", "0x0301", {}, {"eeprom@48=FFFFFFFF"}, "RF/IF settings", kRfIf, kRfIfShown},
        SResetCase{
            "rf_plus_100dBm", "0x0301", {}, {"eeprom@56=E8030000"}, "RF/IF settings", kRfIf, kRfIfShown},
        SResetCase{"rf_on_byte_7", "0x0301", {}, {"eeprom@60=07"}, "RF/IF settings", kRfIf, kRfIfShown},
        SResetCase{"atsc_rf_plus_100dBm",
                   "0x0303",
                   {},
                   {"eeprom@56=E8030000"},
                   "RF/IF settings",
                   kRfIf,
                   "mark valid, RF 70000000 Hz, IF 0 Hz, level -200, RF on 1"},
        SResetCase{"dvbc_symbol_rate_0",
                   "0x0301",
                   {},
                   {"eeprom@108=00000000"},
                   "modulation settings",
                   "eeprom dvb-c (104)",
                   "mark valid, Annex B 0, symbol rate 5500000, inversion 0, constellation 2, roll-off 2, "
                   "interleaver 15"},
        SResetCase{"dvbs2_symbol_rate_250M",
                   "0x0331",
                   {"--RFLevel", "-20"},
                   {"eeprom@80=80B2E60E"},
                   "modulation settings",
                   "eeprom dvb-s2 (76)",
                   "mark valid, symbol rate 22500000, scrambling 131072, constellation 0, code rate 3, "
                   "roll-off 0, standard 0, inversion 0, short frames 0, pilots 0"},
        SResetCase{"isdbt_4294_967MHz",
                   "0x8241",
                   {"--record", "rec.ts", "--time", "1"},
                   {"eeprom@112=D8FEFFFF"},
                   "tuning settings",
                   "EDT40607 tuned",
                   "474.000 MHz, 6 MHz"}),
    [](const testing::TestParamInfo<SResetCase>& param) { return std::string(param.param.name); });

} // namespace
