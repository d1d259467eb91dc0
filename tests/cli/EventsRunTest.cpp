// The event stream for scripts: every line is a JSON object with its version, time and event; the
// fields of each event are pinned by expected files; "-" writes to standard error; a stream that cannot
// be written is named once and changes nothing else; and the console output is the same with and
// without it.
#include "cli/CliSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Json = nlohmann::ordered_json;

std::string TypeName(const Json& value) {
    if (value.is_null())
        return "null";
    if (value.is_boolean())
        return "boolean";
    if (value.is_number_float())
        return "float";
    if (value.is_number())
        return "integer";
    if (value.is_string())
        return "string";
    return value.is_array() ? "array" : "object";
}

// Parses every line as an event, checking the fields every event starts with; empty on a failure.
std::vector<Json> ParseEvents(const std::string& text) {
    static const std::regex kTime(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)");
    std::vector<Json> events;
    for (const std::string& line : Lines(text)) {
        Json event = Json::parse(line, nullptr, false);
        EXPECT_FALSE(event.is_discarded()) << line;
        EXPECT_TRUE(event.is_object()) << line;
        if (event.is_discarded() || !event.is_object() || event.size() < 3)
            return {};
        auto field = event.begin();
        EXPECT_EQ(field.key(), "v") << line;
        EXPECT_EQ(field.value(), 1) << line;
        ++field;
        EXPECT_EQ(field.key(), "t") << line;
        EXPECT_TRUE(field.value().is_string() && std::regex_match(field.value().get<std::string>(), kTime))
            << line;
        ++field;
        EXPECT_EQ(field.key(), "event") << line;
        EXPECT_TRUE(field.value().is_string()) << line;
        events.push_back(std::move(event));
    }
    return events;
}

// One line per event: its name and its fields with their JSON types; a line that repeats the one
// before (the progress of each second) is written once.
std::string FieldSets(const std::vector<Json>& events) {
    std::string text;
    std::string last;
    for (const Json& event : events) {
        std::string line = event["event"].get<std::string>() + ":";
        for (const auto& [key, value] : event.items()) {
            if (key != "v" && key != "t" && key != "event")
                line += " " + key + "=" + TypeName(value);
        }
        if (line != last)
            text += line + "\n";
        last = line;
    }
    return text;
}

class EventRuns : public FarmTest {
protected:
    ProgramResult RunWithEvents(const std::vector<std::string>& args, const std::string& events) {
        CRunningProgram program(QXPLAYREC_PATH, args, {{"QXLDVS_SIM", farm}, {"QXPLAYREC_EVENTS", events}});
        return program.Wait(30000);
    }
    std::string EventFile() const { return farm + "/events.jsonl"; }
};

// The field sets of each kind of run; the exit event gives the run's own status.
struct FieldCase {
    const char* name;
    const char* product; // nullptr: no board, the demo board plays
    std::vector<std::string> args;
    int status;
};

class EventFieldSets : public EventRuns, public testing::WithParamInterface<FieldCase> {};

TEST_P(EventFieldSets, EveryLineParsesAndTheFieldsArePinned) {
    const FieldCase& c = GetParam();
    if (c.product != nullptr)
        Add(c.product);
    const std::string stream = Stream("s.ts", {"--rate", "5000000", "--seconds", "3"});
    std::vector<std::string> args;
    for (const std::string& arg : c.args)
        args.push_back(arg == "STREAM" ? stream : arg == "FILE" ? farm + "/rec.ts" : arg);
    const ProgramResult r = RunWithEvents(args, EventFile());
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    const std::vector<Json> events = ParseEvents(ReadFile(EventFile()));
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front()["event"], "start");
    EXPECT_EQ(events.back()["event"], "exit");
    EXPECT_EQ(events.back()["status"], c.status);
    ExpectGolden(CLI_EXPECTED_DIR, std::string("events/") + c.name + ".fields", FieldSets(events));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, EventFieldSets,
    testing::Values(FieldCase{"dvbt_modulator_play", "0x0302", {"--play", "STREAM"}, 0},
                    FieldCase{"dvbc_receiver_record", "0x0211", {"--record", "FILE", "--time", "2"}, 0},
                    FieldCase{"dvbc_receiver_init", "0x0211", {"--init"}, 0},
                    FieldCase{"demo_board_play", nullptr, {"--play", "STREAM"}, 0},
                    FieldCase{"dvbc_receiver_no_lock", "0x0212", {"--record", "FILE", "-m", "QAM_256"}, 2},
                    // The settings of every other front end.
                    FieldCase{"dvbc_modulator_init", "0x0301", {"--init"}, 0},
                    FieldCase{"annexb_modulator_init", "0x0301", {"--init", "--ANNEXB"}, 0},
                    FieldCase{"atsc_modulator_init", "0x0303", {"--init"}, 0},
                    FieldCase{"dvbs2_modulator_init", "0x0331", {"--init"}, 0},
                    FieldCase{"dvbc_detecting_receiver_init", "0x0232", {"--init"}, 0},
                    FieldCase{"annexb_receiver_init", "0x0213", {"--init"}, 0},
                    FieldCase{"dvbt_receiver_init", "0x0221", {"--init"}, 0},
                    FieldCase{"dvbt2_receiver_init", "0x0231", {"--init"}, 0},
                    FieldCase{"dvbs2_receiver_init", "0x0202", {"--init"}, 0}),
    [](const testing::TestParamInfo<FieldCase>& param) { return std::string(param.param.name); });

// The capacity of the DVB-T modulator's default settings: a play at this output rate is clean.
const char kDvbTFill[] = "31668449";

TEST_F(EventRuns, ValuesFollowTheRun) {
    const std::string node = Add("0x0302");
    const std::string stream = Stream("s.ts", {"--rate", "20000000", "--seconds", "3"});
    // The output rate fills the channel (DVB-T 8 MHz, 64-QAM 7/8, 1/32), so the one warning is the level's.
    const ProgramResult r = RunWithEvents(
        {"--play", stream, "--RFLevel", "30", "-f", "474", "--o_bitrate", kDvbTFill}, EventFile());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<Json> events = ParseEvents(ReadFile(EventFile()));
    ASSERT_FALSE(events.empty());

    const Json& start = events.front();
    EXPECT_EQ(start["board"], node);
    EXPECT_EQ(start["kind"], "DVB-T modulator");
    EXPECT_EQ(start["operation"], "play");
    EXPECT_EQ(start["file"], stream);

    // The clamped level is the one in force, and its warning is the standard error line.
    size_t warnings = 0;
    uint64_t lastBytes = 0;
    for (const Json& event : events) {
        if (event["event"] == "settings") {
            EXPECT_EQ(event["frequency_hz"], 474000000);
            EXPECT_EQ(event["rf_level_dbm"], -15.0);
            EXPECT_EQ(event["modulation"], "QAM_64");
            EXPECT_EQ(event["bandwidth_hz"], 8000000);
        } else if (event["event"] == "warning") {
            warnings++;
            EXPECT_EQ(event["kind"], "warning");
            EXPECT_EQ(event["name"], "rf_level_clamped");
            EXPECT_EQ("QXPlayRec: warning: " + event["text"].get<std::string>() + "\n", r.err);
        } else if (event["event"] == "progress") {
            const uint64_t bytes = event["bytes"].get<uint64_t>();
            EXPECT_GT(bytes, lastBytes);
            lastBytes = bytes;
            // The board puts the file out at the channel's rate.
            EXPECT_NEAR(event["rate_bps"].get<double>(), 31668449.0, 3e6) << event.dump();
            EXPECT_LE(event["fifo_fill_bytes"].get<uint64_t>(), event["fifo_size_bytes"].get<uint64_t>());
        }
    }
    EXPECT_EQ(warnings, 1u);
    EXPECT_GT(lastBytes, 0u) << "no progress event";
    EXPECT_EQ(events.back()["reason"], "done");
}

// The console output at levels 0 to 2 is the same byte for byte with the event stream on, and a clean
// run with events in a file writes nothing on standard error.
TEST_F(EventRuns, ConsoleOutputIsUnchanged) {
    Add("0x0302");
    const std::string stream = Stream("s.ts", {"--rate", "5000000", "--seconds", "1"});
    for (const char* level : {"0", "1", "2"}) {
        const std::vector<std::string> args{"--play", stream, "-v", level, "--o_bitrate", kDvbTFill};
        const ProgramResult plain = RunBounded(args);
        const ProgramResult withEvents = RunWithEvents(args, EventFile());
        EXPECT_EQ(withEvents.out, plain.out) << "-v " << level;
        EXPECT_EQ(withEvents.err, "") << "-v " << level;
        EXPECT_EQ(withEvents.status, plain.status) << "-v " << level;
    }
    EXPECT_FALSE(ParseEvents(ReadFile(EventFile())).empty());
}

TEST_F(EventRuns, DashWritesTheEventsToStandardError) {
    Add("0x0211");
    const std::vector<std::string> args{"--init", "-v", "2"};
    const ProgramResult plain = RunBounded(args);
    const ProgramResult r = RunWithEvents(args, "-");
    EXPECT_EQ(r.out, plain.out);
    EXPECT_EQ(r.status, 0) << r.err;
    const std::vector<Json> events = ParseEvents(r.err);
    ASSERT_GE(events.size(), 3u) << r.err;
    EXPECT_EQ(events.front()["event"], "start");
    EXPECT_EQ(events.back()["event"], "exit");
    EXPECT_FALSE(std::filesystem::exists(farm + "/-"));
}

// A stream that cannot be opened (a path under a regular file) or written (a full device) is named in
// one warning; the run itself prints and ends as it does without events.
TEST_F(EventRuns, AnUnwritableStreamWarnsOnceAndChangesNothingElse) {
    Add("0x0302");
    const std::string stream = Stream("s.ts", {"--rate", "5000000", "--seconds", "2"});
    const std::string regular = farm + "/regular";
    std::ofstream(regular) << "x";
    const std::vector<std::string> args{"--play",    stream, "-v",          "2",
                                        "--RFLevel", "30",   "--o_bitrate", kDvbTFill};
    const ProgramResult plain = RunBounded(args);
    ASSERT_EQ(plain.status, 0) << plain.err;
    for (const std::string& path : {regular + "/events.jsonl", std::string("/dev/full")}) {
        const ProgramResult r = RunWithEvents(args, path);
        EXPECT_EQ(r.out, plain.out) << path;
        EXPECT_EQ(r.status, plain.status) << path;
        // The run's own warning stays; the stream's comes once, before it.
        const std::vector<std::string> lines = Lines(r.err);
        ASSERT_EQ(lines.size(), 2u) << r.err;
        EXPECT_EQ(lines[0].rfind("QXPlayRec: warning: the event file " + path + " cannot be", 0), 0u)
            << r.err;
        EXPECT_EQ(lines[1] + "\n", plain.err);
    }
}

TEST_F(EventRuns, HelpAndOptionErrorsEndWithAnExitEvent) {
    const ProgramResult help = RunWithEvents({}, EventFile());
    EXPECT_EQ(help.status, 1);
    const ProgramResult bad = RunWithEvents({"--init", "--RFLevel", "dB"}, EventFile());
    EXPECT_EQ(bad.status, 1);
    EXPECT_EQ(bad.err, "");
    const std::vector<Json> events = ParseEvents(ReadFile(EventFile()));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0]["event"], "exit");
    EXPECT_EQ(events[0]["reason"], "help");
    EXPECT_EQ(events[1]["status"], 1);
    EXPECT_EQ(events[1]["reason"], "--RFLevel dB: not a number (-214748364.8 to 214748364.7 dB)");
}

TEST_F(EventRuns, ABreakEndsAsBrokenOff) {
    Add("0x0302");
    const std::string stream = Stream("s.ts", {"--rate", "5000000", "--seconds", "20"});
    CRunningProgram program(QXPLAYREC_PATH, {"--play", stream, "-v", "2"},
                            {{"QXLDVS_SIM", farm}, {"QXPLAYREC_EVENTS", EventFile()}});
    ASSERT_TRUE(WaitForOutput(program, "Playing file.....")) << program.OutputSoFar();
    program.Signal(SIGINT);
    const ProgramResult r = program.Wait(30000);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<Json> events = ParseEvents(ReadFile(EventFile()));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["event"], "exit");
    EXPECT_EQ(events.back()["reason"], "broken off");
}

// A failed run gives the failure text as its reason.
TEST_F(EventRuns, AFailureIsTheExitReason) {
    Add("0x0212");
    const ProgramResult r = RunWithEvents({"--init", "-m", "QAM_256"}, EventFile());
    EXPECT_EQ(r.status, 2);
    const std::vector<Json> events = ParseEvents(ReadFile(EventFile()));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["reason"], "the receiver did not lock on 658000000 Hz");
    EXPECT_EQ(events.back()["status"], 2);
}

} // namespace
