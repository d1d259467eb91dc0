/*
 * Checks how command lines become settings, by parsing them and then reading the process-wide
 * option records. A snapshot taken after a reset is edited to what the option should write and
 * compared whole with the state after the parse, so a stray write shows as well as a missing one.
 * Input that ends the program is parsed in a child process, whose exit status is checked. Further
 * tests pin the values and the order of the keyword and option tables, on which abbreviations
 * depend. The records outlive a test, so tests that parse reset them first and again at the end.
 */
#include "app/ParseArgs.h"
#include "app/QXDemoOptions.h"
#include "app/msg.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Everything ProcessCommandline writes.
struct Records {
    _SPlayOpt play;
    _SRecOpt rec;
    _SModDVBCOpt modC;
    _SModDVBTOpt modT;
    _SModDVBS2Opt modS2;
    _SModDVBATSCOpt modAtsc;
    _STunDVBCAnnexAOpt tunA;
    _STunDVBCAnnexBOpt tunB;
    _STunDVBTOpt tunT;
    _STunDVBT2Opt tunT2;
    _STunDVBSS2Opt tunS2;
    int verbose = 0;
    // Empty when no file name is set, so a null name and an empty one compare equal.
    std::string file;
    // Compares member by member, which needs an equality operator in each record type. A record
    // that is not a member here is not watched: an option could write to it unnoticed.
    bool operator==(const Records&) const = default;
};

// Returns copies, so a snapshot stays as it was while later parses change the globals. The values
// are matched to the members of Records by position; a new member needs its value at the same
// place in this list.
Records Current() {
    return {POptions,
            ROptions,
            ModDVBCOptions,
            ModDVBTOptions,
            ModDVBS2Options,
            ModDVBATSCOptions,
            TunDVBCAnnexAOptions,
            TunDVBCAnnexBOptions,
            TunDVBTOptions,
            TunDVBT2Options,
            TunDVBSS2Options,
            GetVerboseLevel(),
            s_pFilename != nullptr ? s_pFilename : ""};
}

// Takes the arguments by value, so the case tables keep theirs for the failure messages while this
// copy is moved on. The file name must stay readable after the call, because Current reads it
// through s_pFilename only later.
int Parse(std::vector<std::string> args) {
    return ParseProgramArgs(std::move(args));
}

TEST(Options, DefaultsOfTheRecords) {
    // Another test may have run before this one in the same process, so the defaults are put back
    // before they are read.
    ResetCommandline();
    EXPECT_EQ(POptions.bRemux, 1);
    EXPECT_EQ(POptions.nFileBitrate, 0u);
    EXPECT_EQ(POptions.nLoops, 1);
    // Also a number that --device accepts, so the value alone does not tell whether the option was
    // given; OptionGiven does.
    EXPECT_EQ(POptions.nDevice, -1);
    EXPECT_EQ(ROptions.nLengthMB, 0u);
    EXPECT_EQ(ROptions.nTimeSec, 60u) << "a recording without --time stops after 60 seconds";
    EXPECT_EQ(ModDVBCOptions.nRfFrequency, 700000000u);
    // Levels are held in tenths, so -200 stands for -20 dBm; the DVB-S2 default of -20 further
    // down is only -2 dBm.
    EXPECT_EQ(ModDVBCOptions.nRfLevel, -200);
    EXPECT_EQ(ModDVBCOptions.eModulation, QAM_64);
    EXPECT_EQ(ModDVBCOptions.eRollOff, 2u);
    EXPECT_EQ(ModDVBCOptions.eInterleaver, 12u);
    EXPECT_EQ(ModDVBCOptions.nSymbolRate, 5500000u);
    EXPECT_EQ(ModDVBTOptions.nRfFrequency, 70000000u);
    // Expected values written as plain numbers can be looked up in the keyword tables: 2 is what
    // TransmissionModeItems gives for 8k, as 6 is the roll-off 35 and 2 the LNB voltage
    // LNB_VOLT_OFF below.
    EXPECT_EQ(ModDVBTOptions.eTransmitMode, 2u);
    EXPECT_EQ(ModDVBTOptions.eCodeRate, 7u);
    EXPECT_EQ(ModDVBS2Options.nRfFrequency, 1000000000u);
    EXPECT_EQ(ModDVBS2Options.nRfLevel, -20);
    EXPECT_EQ(ModDVBS2Options.eCodeRate, 1u);
    EXPECT_EQ(ModDVBS2Options.eRollOff, 6u);
    EXPECT_EQ(ModDVBS2Options.nSymbolRate, 22500000u);
    EXPECT_EQ(ModDVBATSCOptions.nRfFrequency, 70000000u);
    EXPECT_EQ(ModDVBATSCOptions.nRfLevel, -200);
    EXPECT_EQ(TunDVBCAnnexAOptions.nFrequency, 658000000u);
    EXPECT_EQ(TunDVBCAnnexAOptions.nSymbolRate, 6900000u);
    EXPECT_EQ(TunDVBCAnnexAOptions.eInversion, 2u);
    EXPECT_EQ(TunDVBCAnnexAOptions.eModulation, 8u);
    EXPECT_EQ(TunDVBCAnnexBOptions.nFrequency, 70000000u);
    EXPECT_EQ(TunDVBCAnnexBOptions.eModulation, 3u);
    EXPECT_EQ(TunDVBTOptions.nFrequency, 522000000u);
    EXPECT_EQ(TunDVBT2Options.nFrequency, 522000000u);
    EXPECT_EQ(TunDVBSS2Options.nFrequency, 1500000000u);
    EXPECT_EQ(TunDVBSS2Options.nSymbolRate, 22500000u);
    EXPECT_EQ(TunDVBSS2Options.eTone, 1u);
    EXPECT_EQ(TunDVBSS2Options.eVoltage, 2u);
    EXPECT_EQ(TunDVBSS2Options.bHighVoltage, 0);
}

// Every option of the table: the run mode it gives and exactly the fields it writes (all other fields
// keep their defaults).
TEST(Options, EachOptionWritesItsFieldsAndNoOthers) {
    struct Case {
        std::vector<std::string> args;
        int mode;
        // Edits a snapshot of the defaults into the expected state; whatever it leaves alone must
        // still have its default after the parse.
        std::function<void(Records&)> expect;
    };
    // One --frequency reaches three modulator and five receiver records. The ATSC modulator's
    // record is left out on purpose of the comparison: it must keep its 70 MHz. The value is
    // captured by copy because the returned function outlives this call.
    auto frequency = [](uint32_t hz) {
        return [hz](Records& r) {
            r.modC.nRfFrequency = r.modT.nRfFrequency = r.modS2.nRfFrequency = hz;
            r.tunA.nFrequency = r.tunB.nFrequency = r.tunT.nFrequency = r.tunT2.nFrequency =
                r.tunS2.nFrequency = hz;
        };
    };
    // Expects the level in three modulator records and, as with the frequency, none in the ATSC
    // one. Tenths are cut toward zero: -9.55 becomes -95 and -0.05 becomes 0.
    auto rfLevel = [](int32_t tenths) {
        return [tenths](Records& r) { r.modC.nRfLevel = r.modT.nRfLevel = r.modS2.nRfLevel = tenths; };
    };
    // RUN_HELP is the mode of a command line that names no run mode, so it stands in most rows.
    // Integers allow leading blanks, a sign and trailing text: " +7x" is 7. Frequencies are given
    // in MHz and stored in whole Hz with the rest cut off: 474.0000009 becomes 474000000, and
    // 4294.9672959 still fits as 4294967295. A verbosity of 9 is stored as 4.
    const Case cases[] = {
        {{"--help"}, RUN_HELP, [](Records&) {}},
        {{"--verbose", "3"}, RUN_HELP, [](Records& r) { r.verbose = 3; }},
        {{"-v9"}, RUN_HELP, [](Records& r) { r.verbose = 4; }},
        {{"--play", "a.ts"}, RUN_PLAY, [](Records& r) { r.file = "a.ts"; }},
        {{"-r", "b.ts"}, RUN_RECORD, [](Records& r) { r.file = "b.ts"; }},
        {{"--f_bitrate", "38000000"}, RUN_HELP, [](Records& r) { r.play.nFileBitrate = 38000000; }},
        {{"--o_bitrate", "4000000000"}, RUN_HELP, [](Records& r) { r.play.nOutBitrate = 4000000000u; }},
        {{"--length", "12"}, RUN_HELP, [](Records& r) { r.rec.nLengthMB = 12; }},
        {{"-c", "-3"}, RUN_HELP, [](Records& r) { r.play.nLoops = -3; }},
        {{"--loop", " +7x"}, RUN_HELP, [](Records& r) { r.play.nLoops = 7; }},
        {{"--time", "0"}, RUN_HELP, [](Records& r) { r.rec.nTimeSec = 0; }},
        {{"--time", "4294967295"}, RUN_HELP, [](Records& r) { r.rec.nTimeSec = 4294967295u; }},
        {{"-c", "-2147483648"}, RUN_HELP, [](Records& r) { r.play.nLoops = -2147483648; }},
        {{"--frequency", "522"}, RUN_HELP, frequency(522000000)},
        {{"-f", "2150"}, RUN_HELP, frequency(2150000000u)},
        {{"--frequency", "64.002"}, RUN_HELP, frequency(64002000)},
        {{"--frequency", "4161.113721"}, RUN_HELP, frequency(4161113721u)},
        {{"--frequency", "474.0000009"}, RUN_HELP, frequency(474000000)},
        {{"--frequency", "4294.967295"}, RUN_HELP, frequency(4294967295u)},
        {{"--frequency", "4294.9672959"}, RUN_HELP, frequency(4294967295u)},
        {{"--frequency", "-0.0000009"}, RUN_HELP, frequency(0)},
        {{"--frequency", "1.5e3"}, RUN_HELP, frequency(1500000000)},
        {{"--frequency", " 474MHz"}, RUN_HELP, frequency(474000000)},
        {{"--symbolrate", "27500000"},
         RUN_HELP,
         [](Records& r) {
             // The DVB-T modulator is not among the four records written, nor are the Annex B,
             // DVB-T and DVB-T2 receivers.
             r.modC.nSymbolRate = r.modS2.nSymbolRate = r.tunS2.nSymbolRate = r.tunA.nSymbolRate = 27500000;
         }},
        {{"--fec", "fec_3_4"}, RUN_HELP, [](Records& r) { r.modT.eCodeRate = r.modS2.eCodeRate = FEC_3_4; }},
        {{"-b", "6_MHZ"},
         RUN_HELP,
         [](Records& r) { r.modT.eBandwidth = r.tunT.eBandwidth = r.tunT2.eBandwidth = BANDWIDTH_6_MHZ; }},
        {{"--modulation", "qam_64"},
         RUN_HELP,
         [](Records& r) {
             // One keyword goes to five records whether or not the standard concerned has such a
             // modulation; the parse does not look at the board.
             r.modC.eModulation = r.modT.eModulation = r.modS2.eModulation = r.tunA.eModulation =
                 r.tunB.eModulation = QAM_64;
         }},
        {{"-m", "32APSK"},
         RUN_HELP,
         [](Records& r) {
             // The keyword 32APSK and the enumerator APSK_32 order their parts differently, so the
             // text cannot be derived from the constant's name.
             r.modC.eModulation = r.modT.eModulation = r.modS2.eModulation = r.tunA.eModulation =
                 r.tunB.eModulation = APSK_32;
         }},
        {{"-m", "8vsb"},
         RUN_HELP,
         [](Records& r) {
             // 6 is the value ModulationItems holds for 8VSB; the cast is needed because C++ does
             // not convert an integer to an enumeration by itself.
             r.modC.eModulation = r.modT.eModulation = r.modS2.eModulation = r.tunA.eModulation =
                 r.tunB.eModulation = static_cast<src_modulation>(6);
         }},
        {{"-t", "2K"}, RUN_HELP, [](Records& r) { r.modT.eTransmitMode = TRANSMISSION_MODE_2K; }},
        {{"--guard", "8"}, RUN_HELP, [](Records& r) { r.modT.eGuard = GUARD_INTERVAL_1_8; }},
        {{"--inversion", "on"},
         RUN_HELP,
         [](Records& r) {
             // Of the receivers only the Annex A one takes the inversion; the other three are the
             // modulators for DVB-C, DVB-T and DVB-S2.
             r.tunA.eInversion = r.modC.eInversion = r.modT.eInversion = r.modS2.eInversion = INVERSION_ON;
         }},
        {{"--DVBH"}, RUN_HELP, [](Records& r) { r.modT.bDvbH = 1; }},
        {{"--ANNEXB"}, RUN_HELP, [](Records& r) { r.modC.bAnnexB = 1; }},
        {{"--fltrolloff", "20"}, RUN_HELP, [](Records& r) { r.modS2.eRollOff = ROLLOFF_20; }},
        {{"--DvbSMode", "DVB_S2"}, RUN_HELP, [](Records& r) { r.modS2.eDvbSMode = DVBS_MODE_DVB_S2; }},
        {{"--CellId", "65535"}, RUN_HELP, [](Records& r) { r.modT.nCellId = 65535; }},
        {{"--IF"}, RUN_HELP, [](Records& r) { r.modC.bRfOutput = r.modT.bRfOutput = r.modS2.bRfOutput = 0; }},
        {{"--RFLevel", "-9.55"}, RUN_HELP, rfLevel(-95)},
        {{"--RFLevel", "-9.5"}, RUN_HELP, rfLevel(-95)},
        {{"--RFLevel", "2"}, RUN_HELP, rfLevel(20)},
        {{"--RFLevel", "-0.05"}, RUN_HELP, rfLevel(0)},
        {{"--interleaver", "I128_J1"}, RUN_HELP, [](Records& r) { r.modC.eInterleaver = I128_J1; }},
        {{"--device", "-32768"}, RUN_HELP, [](Records& r) { r.play.nDevice = -32768; }},
        {{"--device", "32767"}, RUN_HELP, [](Records& r) { r.play.nDevice = 32767; }},
        {{"--device", " 12x"}, RUN_HELP, [](Records& r) { r.play.nDevice = 12; }},
        {{"-d", "1"}, RUN_HELP, [](Records& r) { r.play.nDevice = 1; }},
        {{"--init"}, RUN_INIT, [](Records&) {}},
        {{"--LNBTone"}, RUN_HELP, [](Records& r) { r.tunS2.eTone = SEC_TONE_ON; }},
        {{"--LNBVolt", "LNB_VOLT_18"}, RUN_HELP, [](Records& r) { r.tunS2.eVoltage = SEC_VOLTAGE_18; }},
        {{"--LNBHighVolt"}, RUN_HELP, [](Records& r) { r.tunS2.bHighVoltage = 1; }},
        {{"--PLPID", "255"}, RUN_HELP, [](Records& r) { r.tunT2.nPlpId = 255; }},
        // Abbreviations take the first entry in table order.
        {{"--f", "100"}, RUN_HELP, [](Records& r) { r.play.nFileBitrate = 100; }},
        {{"--i", "ON"},
         RUN_HELP,
         [](Records& r) {
             // The text --i also begins --interleaver and --init, so this row fails if one of them
             // moves ahead of --inversion in the table.
             r.tunA.eInversion = r.modC.eInversion = r.modT.eInversion = r.modS2.eInversion = INVERSION_ON;
         }},
        {{"--l", "5"}, RUN_HELP, [](Records& r) { r.rec.nLengthMB = 5; }},
        {{"--t", "5"}, RUN_HELP, [](Records& r) { r.rec.nTimeSec = 5; }},
        {{"--LNB"}, RUN_HELP, [](Records& r) { r.tunS2.eTone = SEC_TONE_ON; }},
        {{"--pla", "a.ts"}, RUN_PLAY, [](Records& r) { r.file = "a.ts"; }},
        // Later options overwrite earlier ones; --init overrides a play.
        {{"-c", "2", "--loop", "5"}, RUN_HELP, [](Records& r) { r.play.nLoops = 5; }},
        {{"--play", "a.ts", "--init"}, RUN_INIT, [](Records& r) { r.file = "a.ts"; }},
        {{"-?"}, RUN_HELP, [](Records&) {}},
    };
    for (const Case& c : cases) {
        ResetCommandline();
        // Has to come after the reset and before the parse: the snapshot is the baseline that the
        // row's function changes.
        Records expected = Current();
        c.expect(expected);
        // Keeps what the parse prints out of the test log. GoogleTest allows one capture per
        // stream at a time, so both are ended in every round.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const int mode = Parse(c.args);
        // Ended before the checks, since a failure message printed during a capture would be
        // swallowed with the rest.
        testing::internal::GetCapturedStdout();
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(mode, c.mode) << c.args.front();
        // A failure names the option and its first value but not the field that differs. Options
        // without a value have one argument only, hence the size test.
        EXPECT_TRUE(Current() == expected) << c.args.front() << " " << (c.args.size() > 1 ? c.args[1] : "");
    }
    ResetCommandline();
}

// A number that its field cannot hold, or an integer option's text without a digit, ends the program
// through Error (status 1) with the option, the text and the range; nothing is stored.
TEST(Options, NumbersOutsideTheirFieldEndTheProgram) {
    struct Case {
        std::vector<std::string> args;
        // The complete output expected from the child, less the final newline; since it is
        // compared for equality, any additional line fails the case.
        std::string message;
    };
    // The limits are tried at the first value beyond them: 4294.967296 MHz is 2^32 Hz, one more
    // than 32 bits hold, and -0.000001 MHz is -1 Hz, whereas -0.0000009 is cut to 0 and accepted
    // above. The level's range is that of a signed 32-bit count of tenths. A short option is
    // reported under its long name, so -f 5000 complains about --frequency.
    const Case cases[] = {
        {{"--frequency", "4294.967296"}, "--frequency 4294.967296: out of range (0 to 4294.967295 MHz)"},
        {{"-f", "5000"}, "--frequency 5000: out of range (0 to 4294.967295 MHz)"},
        {{"--frequency", "99999999999"}, "--frequency 99999999999: out of range (0 to 4294.967295 MHz)"},
        {{"--frequency", "-0.000001"}, "--frequency -0.000001: out of range (0 to 4294.967295 MHz)"},
        {{"--frequency", "MHz"}, "--frequency MHz: not a number (0 to 4294.967295 MHz)"},
        {{"--CellId", "65536"}, "--CellId 65536: out of range (0 to 65535)"},
        {{"--CellId", "-1"}, "--CellId -1: out of range (0 to 65535)"},
        {{"--PLPID", "256"}, "--PLPID 256: out of range (0 to 255)"},
        {{"--device", "-32769"}, "--device -32769: out of range (-32768 to 32767)"},
        {{"-d", "9999999999999999999"}, "--device 9999999999999999999: out of range (-32768 to 32767)"},
        {{"--device", "abc"}, "--device abc: not a number (-32768 to 32767)"},
        {{"--time", "abc"}, "--time abc: not a number (0 to 4294967295)"},
        {{"--time", "4294967296"}, "--time 4294967296: out of range (0 to 4294967295)"},
        {{"--length", "-1"}, "--length -1: out of range (0 to 4294967295)"},
        {{"--f_bitrate", "+"}, "--f_bitrate +: not a number (0 to 4294967295)"},
        {{"--o_bitrate="}, "--o_bitrate \"\": not a number (0 to 4294967295)"},
        {{"--symbolrate", "-6900000"}, "--symbolrate -6900000: out of range (0 to 4294967295)"},
        {{"-c", "2147483648"}, "--loop 2147483648: out of range (-2147483648 to 2147483647)"},
        {{"-v", "x"}, "--verbose x: not a number (-2147483648 to 2147483647)"},
        {{"--RFLevel", "-"}, "--RFLevel -: not a number (-214748364.8 to 214748364.7 dB)"},
        {{"--RFLevel", "1e9"}, "--RFLevel 1e9: out of range (-214748364.8 to 214748364.7 dB)"},
        // A long text is cut so that the range still shows.
        {{"--PLPID", std::string(70, '9')},
         "--PLPID 9999999999999999999999999999999999999999999999999999999999999999...: "
         "out of range (0 to 255)"},
        // Abbreviated: the message names the option by its full name.
        {{"--PL", "300"}, "--PLPID 300: out of range (0 to 255)"},
    };
    for (const Case& c : cases) {
        // The parse runs in a child process, which starts from these defaults; what it does to the
        // records never reaches the test's own process.
        ResetCommandline();
        // The child's standard output is its standard error, which the death test compares.
        EXPECT_EXIT(
            {
                dup2(STDERR_FILENO, STDOUT_FILENO);
                Parse(c.args);
            },
            testing::ExitedWithCode(1), testing::Eq(c.message + "\n"))
            << c.args.front();
    }
    ResetCommandline();
}

// The given options are known by their long names whichever form the command line used, until the
// next command line.
TEST(Options, OptionGivenInAnyForm) {
    ResetCommandline();
    testing::internal::CaptureStdout();
    // Covers a short letter, an abbreviation (--LNBH for LNBHighVolt), an abbreviation with its
    // value after an equals sign, and a full name.
    Parse({"-f", "474", "--LNBH", "--inv=ON", "-m", "QAM_16", "--init"});
    testing::internal::GetCapturedStdout();
    for (const char* name : {"frequency", "LNBHighVolt", "inversion", "modulation", "init"})
        EXPECT_TRUE(OptionGiven(name)) << name;
    // LNBTone and LNBVolt share their first letters with the abbreviated option that was given,
    // yet must not count as given; a name outside the table is simply false.
    for (const char* name : {"RFLevel", "LNBTone", "LNBVolt", "play", "no such option"})
        EXPECT_FALSE(OptionGiven(name)) << name;
    ResetCommandline();
    // The reset forgets the given options along with the values, so nothing carries over to the
    // next command line.
    EXPECT_FALSE(OptionGiven("frequency"));
}

// The result is the value stored with the keyword, and -1 when none matches. The whole keyword has
// to match: unlike option names, keywords are not abbreviated in these checks.
TEST(Options, GetItemValueIsCaseInsensitiveFirstMatch) {
    EXPECT_EQ(GetItemValue(ModulationItems, "qam_64"), 3);
    EXPECT_EQ(GetItemValue(ModulationItems, "QAM_32"), 2);
    EXPECT_EQ(GetItemValue(ModulationItems, "QAM_512"), -1);
    EXPECT_EQ(GetItemValue(ModulationItems, "8vsb"), 6);
    EXPECT_EQ(GetItemValue(ModulationItems, ""), -1);
    // The guard interval 1/8 is asked for with the keyword 8, as in the --guard row above; the
    // fraction itself is no keyword.
    EXPECT_EQ(GetItemValue(GuardItervalItems, "1/8"), -1);
    EXPECT_EQ(GetItemValue(LNBVoltItems, "lnb_volt_off"), 2);
    EXPECT_EQ(GetItemValue(FecItems, "FEC_9_10"), 14);
    EXPECT_EQ(GetItemValue(FilterRollOffItems, "35"), 6);
    EXPECT_EQ(GetItemValue(TransmissionModeItems, "8k"), 2);
    EXPECT_EQ(GetItemValue(DvbSModeItems, "dvb_dsng"), 1);
    EXPECT_EQ(GetItemValue(InterleaverItems, "i8_j16"), 11);
    EXPECT_EQ(GetItemValue(BandwidthItems, "5_mhz"), 3);
    EXPECT_EQ(GetItemValue(InversionItems, "Off"), 0);
    // A null name ends a keyword table. The two entries differ only in case, so both match "x" and
    // the earlier one must win, giving 1.
    const CItemValue duplicate[] = {{"X", 1}, {"x", 2}, {nullptr, -1}};
    EXPECT_EQ(GetItemValue(duplicate, "x"), 1);
}

// The order is part of the behaviour, because an abbreviation takes the first entry it fits: --f
// means f_bitrate and --LNB means LNBTone. A new option has to be placed with that in mind and
// changes the count and possibly the indexes here.
TEST(Options, LongOptionTableHasThirtyOneEntriesInOrder) {
    int n = 0;
    // The entry with a null name ends the table and is not counted, so the last option has index
    // 30.
    while (LongOptions[n].name != nullptr)
        n++;
    EXPECT_EQ(n, 31);
    EXPECT_STREQ(LongOptions[0].name, "help");
    EXPECT_STREQ(LongOptions[4].name, "f_bitrate");
    EXPECT_STREQ(LongOptions[27].name, "LNBTone");
    EXPECT_STREQ(LongOptions[30].name, "PLPID");
    // By the getopt_long convention a null flag makes the call return the entry's value instead of
    // storing it through a pointer.
    for (int i = 0; i < n; i++)
        EXPECT_EQ(LongOptions[i].flag, nullptr) << LongOptions[i].name;
    // A colon marks a letter that needs a value, so only h and ? stand alone.
    EXPECT_STREQ(ShortOptions, "h?p:r:l:c:v:f:s:m:b:t:d:");
}

} // namespace

// The keyword table named for an option is the one the option reads: each of its keywords is taken,
// and a word outside it ends the program with the option's message (the completion offers these).
TEST(Options, OptionKeywordsNameTheTableEachOptionReads) {
    int options = 0;
    // Walks two nested tables, the options and the keywords of each, both ended by a null name.
    for (const COptionKeywords* k = OptionKeywords; k->option != nullptr; k++, options++) {
        const std::string option = std::string("--") + k->option;
        for (const CItemValue* item = k->items; item->name != nullptr; item++) {
            // Reset for each keyword, so that OptionGiven below can only be true because of this
            // parse.
            ResetCommandline();
            testing::internal::CaptureStdout();
            EXPECT_EQ(Parse({option, item->name}), RUN_HELP) << option << " " << item->name;
            testing::internal::GetCapturedStdout();
            EXPECT_TRUE(OptionGiven(k->option)) << option;
        }
        ResetCommandline();
        // Parsed in a child because the rejected word ends the process; the status must be 1.
        EXPECT_EXIT(Parse({option, "NOT_A_KEYWORD"}), testing::ExitedWithCode(1), "") << option;
    }
    // Without the count an empty or shortened table would pass, as the loop would merely check
    // less.
    EXPECT_EQ(options, 10);
    ResetCommandline();
}
