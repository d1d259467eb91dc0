// The check of a play against the modulator's capacity, from the command line: the level 3 lines, the
// warning and hint of each problem on standard error, and the closed loop: a rerun with what the hint
// proposes writes nothing there. Also the play summary and the boards that have no capacity to check.
#include "cli/CliSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

// Plain substring search with no pattern characters, so the Bit/s figures and brackets in the
// expected text need no escaping. Callers put "\n" on either side of a part to pin it to whole
// lines.
bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Builds the complete two-line message, warning before hint, each with the program's prefix and a
// final newline. Since the callers compare all of standard error with it, a change of order or an
// extra line fails the test. A warning that comes without a hint, as in dvbt_board_disagrees, has
// to be spelled out by hand.
std::string Warn(const std::string& warning, const std::string& hint) {
    return "QXPlayRec: warning: " + warning + "\nQXPlayRec: hint: " + hint + "\n";
}

// One problem and its cure. The first play uses file with options; the second uses rerunFile with
// options followed by rerunOptions. The name becomes the test's suffix, so it must be unique
// within the table and hold only letters, digits and underscores.
struct CheckCase {
    const char* name;
    const char* product;
    std::vector<std::string> farmSettings;
    const char* file; // a stream of the fixture's files
    std::vector<std::string> options;
    // Held without line breaks: the test adds the newline before it and the text that has to
    // follow it.
    const char* capacityLine; // "Capacity check: ..." at level 3
    std::string err;          // the whole standard error
    // Often the same as file. It differs where no option can cure the problem: a stream of
    // 38000000 Bit/s that no single setting carries is replaced by one of 31668449, and
    // garbage.bin by a real stream.
    const char* rerunFile;
    std::vector<std::string> rerunOptions; // added to options, as the hint says
    // Empty when the hint removes every message. The board's disagreement with the standard stays,
    // because no play option changes what the board reports.
    std::string rerunErr;                  // what standard error still holds then
};

// Turns the short file names of the table into real files and plays them. A new name in the table
// must follow the scheme that File() takes apart.
class PlayCheck : public FarmTest, public testing::WithParamInterface<CheckCase> {
protected:
    // The name carries the recipe: its first letter says whether the stream has a PCR ('n' for
    // none), and the digits up to the dot are the rate in Bit/s.
    std::string File(const std::string& name) {
        // Has to be handled before the rate is cut out of the name, which would otherwise give
        // "arbage" as the rate. The content is 20000 times 'x' (0x78), so the transport stream
        // sync byte 0x47 occurs nowhere in it.
        if (name == "garbage.bin") {
            const std::string path = farm + "/" + name;
            // The stream is a temporary that is destroyed at the end of this statement, so the
            // file is flushed and closed before its path is handed to the player.
            std::ofstream(path, std::ios::binary) << std::string(20000, 'x');
            return path;
        }
        // For "s5000000.ts" the dot is at index 8, so substr(1, 7) gives "5000000".
        const std::string rate = name.substr(1, name.find('.') - 1);
        std::vector<std::string> options{"--rate", rate, "--seconds", "0.5"};
        if (name[0] == 'n')
            options.push_back("--no-pcr");
        return Stream(name, options);
    }
    // Runs at level 3 because the capacity lines are not printed below it. The case's options come
    // last, after the fixed arguments.
    ProgramResult Play(const std::string& file, const std::vector<std::string>& options) {
        std::vector<std::string> args{"--play", File(file), "-v", "3"};
        args.insert(args.end(), options.begin(), options.end());
        return RunBounded(args);
    }
};

// Plays twice on the same board: the first run must give exactly the expected messages, the second
// must reach a match with what the hint proposed.
TEST_P(PlayCheck, WarnsWithAHintAndTheHintSilencesIt) {
    const CheckCase& c = GetParam();
    const std::string node = Add(c.product, c.farmSettings);
    const ProgramResult first = Play(c.file, c.options);
    // A capacity problem is only a warning: the play still runs and the program ends with status
    // 0.
    EXPECT_EQ(first.status, 0) << first.out << first.err;
    // The text on both sides pins the check to a line of its own, directly before the play starts.
    EXPECT_TRUE(Contains(first.out, std::string("\n") + c.capacityLine + "\nPlaying file.....\n"))
        << first.out;
    EXPECT_EQ(first.err, c.err);

    // The rerun options are appended, not substituted, so an option can occur twice:
    // dvbt_output_below passes --o_bitrate 20000000 and then --o_bitrate 31668449. The expected
    // match relies on the later value winning.
    std::vector<std::string> options = c.options;
    options.insert(options.end(), c.rerunOptions.begin(), c.rerunOptions.end());
    const ProgramResult rerun = Play(c.rerunFile, options);
    EXPECT_EQ(rerun.status, 0) << rerun.out << rerun.err;
    // Stops at the bracket, so the deviation printed after it is left open here.
    EXPECT_TRUE(Contains(rerun.out, "Capacity check: match (")) << rerun.out;
    EXPECT_EQ(rerun.err, c.rerunErr);
    simFarm.ExpectNoViolations();
}

// Capacity of the 0x0302 board in Bit/s when no modulation option is given. It is a string because
// it is passed as an option value; the expected messages repeat the digits, so both must change
// together.
const std::string kDvbTDefault = "31668449";

// The percentage is the output rate's distance from the capacity, relative to the capacity:
// 20000000 / 31668449 = 0.6315, so 36.85 % below. Without --o_bitrate the file's measured rate
// counts, as in 16000000 / 14929412 = 1.0717, 7.17 % above; if it cannot be measured, 40000000
// does, which is 26.31 % above. Where a hint lists several alternatives, the rerun takes the
// first. Guard proposals scale with the symbol length: 14929412 * (1 + 1/4) / (1 + 1/8) =
// 16588235.
INSTANTIATE_TEST_SUITE_P(
    Problems, PlayCheck,
    testing::Values(
        CheckCase{
            "dvbt_output_below",
            "0x0302",
            {},
            "s5000000.ts",
            {"--o_bitrate", "20000000"},
            "Capacity check: output below capacity by 36.85 %",
            Warn("the output rate of 20000000 Bit/s is below the modulator's capacity of 31668449 Bit/s: "
                 "the modulator will run short of packets",
                 "add --o_bitrate 31668449"),
            "s5000000.ts",
            {"--o_bitrate", kDvbTDefault},
            ""},
        CheckCase{
            "dvbt_output_above",
            "0x0302",
            {},
            "s5000000.ts",
            {"--o_bitrate", "32000000"},
            "Capacity check: output above capacity by 1.05 %",
            Warn("the output rate of 32000000 Bit/s is above the modulator's capacity of 31668449 Bit/s: "
                 "packets will be lost",
                 "use --o_bitrate 31668449"),
            "s5000000.ts",
            {"--o_bitrate", kDvbTDefault},
            ""},
        CheckCase{
            "dvbt_file_above_three_changes",
            "0x0302",
            {},
            "s16000000.ts",
            {"--fec", "FEC_1_2", "--guard", "4"},
            "Capacity check: output above capacity by 7.17 %",
            Warn("the file's rate of 16000000 Bit/s is above the modulator's capacity of 14929412 Bit/s: "
                 "packets will be lost",
                 "--guard 8 (16588235 Bit/s), --guard 16 (17564014 Bit/s) or --guard 32 (18096257 "
                 "Bit/s), with --o_bitrate set to that capacity"),
            "s16000000.ts",
            {"--guard", "8", "--o_bitrate", "16588235"},
            ""},
        CheckCase{
            "dvbt_file_above_no_change_fits",
            "0x0302",
            {},
            "s38000000.ts",
            {},
            "Capacity check: output above capacity by 19.99 %",
            Warn("the file's rate of 38000000 Bit/s is above the modulator's capacity of 31668449 Bit/s: "
                 "packets will be lost",
                 "no single setting change carries it: remultiplex the file to at most 31668449 Bit/s"),
            "s31668449.ts",
            {"--o_bitrate", kDvbTDefault},
            ""},
        CheckCase{"dvbt_rate_not_measured",
                  "0x0302",
                  {},
                  "n5000000.ts",
                  {},
                  "Capacity check: output above capacity by 26.31 %",
                  Warn("the file's rate could not be measured (no PCR): it is played at 40000000 Bit/s",
                       "give the file's rate with --f_bitrate (the modulator carries 31668449 Bit/s)"),
                  "n5000000.ts",
                  {"--f_bitrate", kDvbTDefault},
                  ""},
        CheckCase{
            "dvbt_not_a_transport_stream",
            "0x0302",
            {},
            "garbage.bin",
            {},
            "Capacity check: output above capacity by 26.31 %",
            Warn("the play file has no sync bytes in its first packets: it is not a transport stream (it "
                 "is played as it is)",
                 "play a transport stream of 188- or 204-byte packets"),
            "s5000000.ts",
            {"--o_bitrate", kDvbTDefault},
            ""},
        CheckCase{"dvbt_board_disagrees",
                  "0x0302",
                  {"rf_bitrate=20000000"},
                  "s5000000.ts",
                  {"--o_bitrate", "10000000"},
                  "Capacity check: output below capacity by 50.00 %",
                  "QXPlayRec: warning: the board reports a capacity of 20000000 Bit/s, the standard gives "
                  "31668449 Bit/s for these settings: the board's figure is used\n" +
                      Warn("the output rate of 10000000 Bit/s is below the modulator's capacity of 20000000 "
                           "Bit/s: the modulator will run short of packets",
                           "add --o_bitrate 20000000"),
                  "s5000000.ts",
                  {"--o_bitrate", "20000000"},
                  "QXPlayRec: warning: the board reports a capacity of 20000000 Bit/s, the standard gives "
                  "31668449 Bit/s for these settings: the board's figure is used\n"},
        CheckCase{
            "dvbc_file_above",
            "0x0301",
            {},
            "s38000000.ts",
            {},
            "Capacity check: output above capacity by 24.95 %",
            Warn("the file's rate of 38000000 Bit/s is above the modulator's capacity of 30411765 Bit/s: "
                 "packets will be lost",
                 "--modulation QAM_256 (40549020 Bit/s), with --o_bitrate set to that capacity"),
            "s38000000.ts",
            {"--modulation", "QAM_256", "--o_bitrate", "40549020"},
            ""},
        CheckCase{
            "dvbc_annexb_output_below",
            "0x0301",
            {},
            "s5000000.ts",
            {"--ANNEXB", "--o_bitrate", "10000000"},
            "Capacity check: output below capacity by 62.92 %",
            Warn("the output rate of 10000000 Bit/s is below the modulator's capacity of 26970350 Bit/s: "
                 "the modulator will run short of packets",
                 "add --o_bitrate 26970350"),
            "s5000000.ts",
            {"--o_bitrate", "26970350"},
            ""},
        CheckCase{
            "dvbs_file_above",
            "0x0331",
            {},
            "s24000000.ts",
            {},
            "Capacity check: output above capacity by 15.74 %",
            Warn("the file's rate of 24000000 Bit/s is above the modulator's capacity of 20735294 Bit/s: "
                 "packets will be lost",
                 "--fec FEC_2_3 (27647059 Bit/s), --fec FEC_3_4 (31102941 Bit/s) or --fec FEC_5_6 "
                 "(34558824 Bit/s), with --o_bitrate set to that capacity"),
            "s24000000.ts",
            {"--fec", "FEC_2_3", "--o_bitrate", "27647059"},
            ""},
        CheckCase{
            "atsc_output_below",
            "0x0303",
            {},
            "s5000000.ts",
            {"--o_bitrate", "10000000"},
            "Capacity check: output below capacity by 48.43 %",
            Warn("the output rate of 10000000 Bit/s is below the modulator's capacity of 19392658 Bit/s: "
                 "the modulator will run short of packets",
                 "add --o_bitrate 19392658"),
            "s5000000.ts",
            {"--o_bitrate", "19392658"},
            ""}),
    [](const testing::TestParamInfo<CheckCase>& param) { return std::string(param.param.name); });

// The satellite core proposes a change of mode where it carries the file, and the rerun with it is
// quiet.
TEST_F(FarmTest, SatelliteProposesAModeChange) {
    Add("0x0331");
    // The rate lies between the capacity of the chosen settings, 41470588, and the smallest
    // proposal, 44564315, so each single change in the hint is enough to carry the file.
    const std::string file = Stream("s.ts", {"--rate", "43000000", "--seconds", "0.5"});
    const std::vector<std::string> dsng{"--play",   file,           "-v",   "3",     "--DvbSMode",
                                        "DVB_DSNG", "--modulation", "8PSK", "--fec", "FEC_2_3"};
    const ProgramResult r = RunBounded(dsng);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // The FEC proposals follow from the code rate: 41470588 * (5/6) / (2/3) = 51838235. FEC_3_4
    // would be fast enough too, but DVB-DSNG does not define it for 8PSK, so it must not be
    // proposed.
    EXPECT_EQ(r.err,
              Warn("the file's rate of 43000000 Bit/s is above the modulator's capacity of 41470588 "
                   "Bit/s: packets will be lost",
                   "--DvbSMode DVB_S2 (44564315 Bit/s), --fec FEC_5_6 (51838235 Bit/s) or --fec FEC_8_9 "
                   "(55294118 Bit/s), with --o_bitrate set to that capacity"));
    std::vector<std::string> s2 = dsng;
    // Repeats --DvbSMode after the first DVB_DSNG and relies on the later value winning. 8PSK and
    // FEC_2_3 stay, so only the mode changes, as the hint says.
    s2.insert(s2.end(), {"--DvbSMode", "DVB_S2", "--o_bitrate", "44564315"});
    const ProgramResult rerun = RunBounded(s2);
    EXPECT_TRUE(Contains(rerun.out, "Capacity check: match (")) << rerun.out;
    EXPECT_EQ(rerun.err, "");
}

// The summary after the play: what left the board over both loops and the flags read again afterwards,
// which the play set: the underflow the core latched during the play is reported after it.
TEST_F(FarmTest, PlaySummaryCountsLoopsAndReadsTheFlagsAgain) {
    const std::string node = Add("0x0302");
    const std::string file = Stream("s.ts", {"--rate", "5000000", "--seconds", "0.5"});
    // The output rate equals the board's capacity, so the check has nothing to warn about and
    // standard error can be expected empty.
    const ProgramResult r = RunBounded({"--play", file, "-v", "3", "--loop", "2", "--o_bitrate", "31668449"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    // Searches only the text after the end of the play, so a similar line printed earlier cannot
    // satisfy the checks. If the marker is absent, substr throws and the test fails there.
    const std::string tail = r.out.substr(r.out.find("Playing file Done\n"));
    // For bytes, duration and average rate only the labels are compared, not the figures; the loop
    // count is the one number pinned.
    EXPECT_TRUE(Contains(tail, "Play summary:\n  Bytes played out: ")) << tail;
    EXPECT_TRUE(Contains(tail, "\n  Loops played: 2\n  Duration: ")) << tail;
    EXPECT_TRUE(Contains(tail, "\n  Average output rate: ")) << tail;
    EXPECT_TRUE(Contains(tail, "\n  Overflow after the play: OK\n  Underflow after the play: OK\n")) << tail;
    EXPECT_EQ(r.err, "");
}

TEST_F(FarmTest, PlaySummaryReportsOverflowSeenAfterThePlay) {
    // The overflow comes from the board's setting, not from the rate: 30411765 is this board's
    // capacity, so the play itself asks for nothing too fast.
    Add("0x0301", {"mod_overflow=1"});
    const std::string file = Stream("s.ts", {"--rate", "5000000", "--seconds", "0.5"});
    const ProgramResult r = RunBounded({"--play", file, "-v", "3", "--o_bitrate", "30411765"});
    EXPECT_TRUE(Contains(r.out, "\n  Overflow after the play: YES ERROR\n")) << r.out;
    // This board's summary must leave the underflow line out altogether, not print it as OK.
    EXPECT_FALSE(Contains(r.out, "Underflow after the play")) << r.out;
}

// An ASI board prints no capacity lines and no warning; the demo board has no capacity to give.
TEST_F(FarmTest, AsiAndDemoBoardsHaveNoCapacityToCheck) {
    const std::string file = Stream("s.ts", {"--rate", "5000000", "--seconds", "0.5"});
    // No board has been added yet, so this play goes to the demo board. It has to stay ahead of
    // the Add below, after which the same command runs on the ASI board.
    const ProgramResult demo = RunBounded({"--play", file, "-v", "3"});
    EXPECT_TRUE(Contains(demo.out, "\nModulator capacity: not available\nCapacity check: not available\n"))
        << demo.out;
    EXPECT_TRUE(Contains(demo.out, "\nPlay summary:\n")) << demo.out;
    EXPECT_EQ(demo.err, "");

    Add("0x0121");
    const ProgramResult asi = RunBounded({"--play", file, "-v", "3"});
    EXPECT_EQ(asi.status, 0) << asi.out << asi.err;
    EXPECT_FALSE(Contains(asi.out, "capacity")) << asi.out;
    // The play summary does not depend on a capacity: both boards print it.
    EXPECT_TRUE(Contains(asi.out, "\nPlay summary:\n")) << asi.out;
    EXPECT_EQ(asi.err, "");
}

// A play at the file's rate below the capacity leaves the modulator short of packets: a warning with
// the output rate to add, and the rerun with it is clean. Below level 3 only the warning shows.
TEST_F(FarmTest, APlayAtTheFileRateBelowCapacityIsWarnedAndTheHintSilencesIt) {
    Add("0x0302");
    const std::string file = Stream("s.ts", {"--rate", "5000000", "--seconds", "0.5"});
    // Without --o_bitrate the output runs at the file's rate: 5000000 / 31668449 = 0.1579, hence
    // 84.21 % below capacity.
    const ProgramResult r = RunBounded({"--play", file, "-v", "3"});
    EXPECT_TRUE(Contains(r.out, "\nModulator capacity: 31668449 Bit/s\n"
                                "Capacity check: output below capacity by 84.21 %\n"))
        << r.out;
    EXPECT_EQ(r.err,
              "QXPlayRec: warning: the output rate of 5000000 Bit/s is below the modulator's capacity of "
              "31668449 Bit/s: the modulator will run short of packets\n"
              "QXPlayRec: hint: add --o_bitrate 31668449\n");
    const ProgramResult quiet = RunBounded({"--play", file, "-v", "2"});
    // The first letter is left out so that both "Modulator capacity" and "Capacity check" would be
    // found.
    EXPECT_FALSE(Contains(quiet.out, "apacity")) << quiet.out;
    EXPECT_FALSE(Contains(quiet.out, "summary")) << quiet.out;
    // Warning and hint must be the same at level 2 as at level 3; only the report on standard
    // output gets shorter.
    EXPECT_EQ(quiet.err, r.err);
    const ProgramResult hinted = RunBounded({"--play", file, "-v", "3", "--o_bitrate", "31668449"});
    // The rate given is exactly the capacity, so the deviation can be pinned to zero here.
    EXPECT_TRUE(Contains(hinted.out, "\nCapacity check: match (+0 ppm)\n")) << hinted.out;
    EXPECT_EQ(hinted.err, "");
}

} // namespace
