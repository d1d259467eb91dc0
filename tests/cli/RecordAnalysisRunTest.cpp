// Recordings analysed as they are written, on simulated boards: the summary at level 3, the warning on
// standard error at every level, for the board's own stream, for crafted fixture files and for whole
// runs of generated fixtures with known faults, on an ASI input and a DVB-C receiver.
#include "app/TsCraft.h"
#include "cli/CliSupport.h"

#include <nlohmann/json.hpp>

#include <cinttypes>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <vector>

namespace {

constexpr int kDone = 0;
constexpr double kInputRate = 38000000;

class RecordAnalysis : public FarmTest {
protected:
    // The number after "prefix" in the run's output; NaN when the text is missing.
    static double After(const std::string& out, const std::string& prefix) {
        const size_t at = out.find(prefix);
        return at == std::string::npos ? NAN : std::strtod(out.c_str() + at + prefix.size(), nullptr);
    }
    static std::string Line(const std::string& out, const std::string& start) {
        const size_t at = out.find(start);
        return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
    }
    void WriteFixture(const std::string& path, const CTsCraft& c) {
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(c.bytes.data()),
                   static_cast<std::streamsize>(c.bytes.size()));
    }
};

const std::string kCleanPriority1 = "  Priority 1: ts_sync_loss 0, sync_byte_error 0, pat_error 0, "
                                    "continuity_count_error 0, pmt_error 0, pid_error 0";

// A program of 12000 packets at 38 Mbit/s: PAT and PMT every 1000 packets (40 ms), a PCR on 0x0100
// every 500 (20 ms) that follows the byte position at pcrRate, stream 0x0101 every 10th packet and
// the unnamed 0x0102 every 50th, nulls otherwise. faults breaks it in known places.
CTsCraft Fixture(double pcrRate, bool faults) {
    CTsCraft c;
    uint8_t cc101 = 0;
    uint8_t cc102 = 0;
    for (int i = 0; i < 12000; i++) {
        const auto block = static_cast<uint8_t>((i / 1000) & 0x0F);
        if (i % 1000 == 0) {
            c.Pat(0x1000, block);
        } else if (i % 1000 == 1) {
            c.Pmt(0x1000, block, 0x100, 0x101);
        } else if (i % 500 == 2) {
            const double seconds = i * 188.0 * 8 / pcrRate;
            c.Pcr(0x100, static_cast<uint64_t>(std::llround(seconds * 27e6)));
        } else if (i % 10 == 5) {
            // Continuity errors: two on 0x0101, one on 0x0102 (the counter skips one).
            if (faults && (i == 3005 || i == 7005))
                cc101++;
            c.Packet(0x101, cc101++ & 0x0F);
            if (faults && (i == 4005 || i == 8005))
                ts_set_transporterror(&c.bytes[c.bytes.size() - 188]);
        } else if (i % 50 == 7) {
            if (faults && i == 5007)
                cc102++;
            c.Packet(0x102, cc102++ & 0x0F);
        } else {
            c.Null();
        }
    }
    if (faults) {
        // An isolated bad sync byte, then two in a row that lose the sync (regained five packets on).
        for (const int i : {2003, 6003, 6004})
            c.bytes[static_cast<size_t>(i) * 188] = 0x00;
    }
    return c;
}

TEST_F(RecordAnalysis, ACleanRecordingReportsNothingWrong) {
    Add("0x0111");
    const ProgramResult r = Run({"-v", "3", "--record", farm + "/r.ts", "--length", "4"});
    ASSERT_EQ(r.status, kDone) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Recording file Done\nRecording summary:\n"
                         "  Bytes written: 4194304 (22310 packets of 188 bytes)\n"),
              std::string::npos)
        << r.out;
    EXPECT_NEAR(After(r.out, "  Rate from PCRs: "), kInputRate, kInputRate * 1e-6);
    EXPECT_NE(Line(r.out, "  Rate from PCRs: ").find("(PID 0x0100, "), std::string::npos);
    EXPECT_EQ(Line(r.out, "  Priority 1: "), kCleanPriority1);
    EXPECT_TRUE(
        std::regex_match(Line(r.out, "  Priority 2: "),
                         std::regex("  Priority 2: transport_error 0, crc_error 0, pcr_repetition_error 0, "
                                    "pcr_discontinuity_indicator_error 0, pcr_accuracy_error 0 "
                                    "\\(max 0\\.0[0-4] us\\), pts_error 0")))
        << r.out;
    EXPECT_GT(After(r.out, "  Null packets: "), 90.0);
    EXPECT_GT(After(r.out, "  Duration: "), 0.5);
}

TEST_F(RecordAnalysis, AFixtureWithFaultsReportsExactlyThemAtEveryLevel) {
    const std::string fixture = farm + "/faults.ts";
    WriteFixture(fixture, Fixture(kInputRate, true));
    Add("0x0111", {"input=" + fixture});
    const std::string warning =
        "QXPlayRec: warning: the recording has 3 sync_byte_error, 3 continuity_count_error, "
        "2 transport_error and 1 ts_sync_loss (details with -v 3)\n";
    // 2 MiB: the first 11155 packets of the file, whose faults all come before.
    ProgramResult r = Run({"-v", "3", "--record", farm + "/r.ts", "--length", "2"});
    ASSERT_EQ(r.status, kDone) << r.out << r.err;
    EXPECT_EQ(r.err, warning);
    EXPECT_EQ(Line(r.out, "  Priority 1: "),
              "  Priority 1: ts_sync_loss 1, sync_byte_error 3, pat_error 0, continuity_count_error 3 "
              "(PID 0x0101: 2, 0x0102: 1), pmt_error 0, pid_error 0");
    EXPECT_TRUE(
        std::regex_match(Line(r.out, "  Priority 2: "),
                         std::regex("  Priority 2: transport_error 2 \\(PID 0x0101: 2\\), crc_error 0, "
                                    "pcr_repetition_error 0, pcr_discontinuity_indicator_error 0, "
                                    "pcr_accuracy_error 0 \\(max 0\\.0[0-4] us\\), pts_error 0")))
        << r.out;
    EXPECT_NEAR(After(r.out, "  Rate from PCRs: "), kInputRate, kInputRate * 1e-6);
    // The warning does not wait for the summary's level; standard output at level 2 stays as it was.
    r = Run({"-v", "2", "--record", farm + "/r2.ts", "--length", "2"});
    EXPECT_EQ(r.status, kDone);
    EXPECT_EQ(r.err, warning);
    EXPECT_EQ(r.out.find("Recording summary:"), std::string::npos);
    EXPECT_NE(r.out.find("Recording file Done\n"), std::string::npos);
}

TEST_F(RecordAnalysis, PcrsOffTheInputRateAreWarnedAbout) {
    // The PCRs say 40 Mbit/s while the board delivers 38: bytes went missing on the way to the file.
    const std::string fixture = farm + "/fast.ts";
    WriteFixture(fixture, Fixture(40000000, false));
    Add("0x0111", {"input=" + fixture});
    const ProgramResult r = Run({"-v", "3", "--record", farm + "/r.ts", "--length", "2"});
    ASSERT_EQ(r.status, kDone) << r.out << r.err;
    EXPECT_EQ(r.err,
              "QXPlayRec: warning: the rate from PCRs, 40000000 Bit/s, differs from the board's input rate, "
              "38000000 Bit/s, by +5.26 %: bytes may have been lost between the board and the file\n");
    EXPECT_EQ(Line(r.out, "  Priority 1: "), kCleanPriority1);
}

TEST_F(RecordAnalysis, A204ByteInputIsAnalysedInItsStride) {
    Add("0x0111", {"packet=204"});
    const ProgramResult r = Run({"-v", "3", "--record", farm + "/r.ts", "--length", "2"});
    ASSERT_EQ(r.status, kDone) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Packet size: 204\n"), std::string::npos);
    EXPECT_NE(r.out.find("  Bytes written: 2097152 (10280 packets of 204 bytes)\n"), std::string::npos)
        << r.out;
    EXPECT_EQ(Line(r.out, "  Priority 1: "), kCleanPriority1);
    EXPECT_NEAR(After(r.out, "  Rate from PCRs: "), kInputRate, kInputRate * 1e-6);
}

TEST_F(RecordAnalysis, ABrokenOffOrFailedRecordingIsSummedUpForWhatReachedTheFile) {
    // The board goes away after 3000000 bytes: the summary covers exactly those.
    const std::string node = Add("0x0111", {"vanish=3000000"});
    ProgramResult r = Run({"-v", "3", "--record", farm + "/gone.ts", "--time", "5"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_NE(r.out.find("Recording file failed\nRecording summary:\n"
                         "  Bytes written: 3000000 (15957 packets of 188 bytes)\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(Line(r.out, "  Priority 1: "), kCleanPriority1);
    // A break: the summary of the file as it was left.
    ASSERT_TRUE(CTempFarm::Set(node, {"vanish=off"}));
    const std::string file = farm + "/broken.ts";
    auto program = StartRun({"-v", "3", "--record", file, "--time", "0"});
    ASSERT_TRUE(WaitForOutput(*program, "Recording: ")) << program->OutputSoFar();
    program->Signal(SIGINT);
    r = program->Wait(30000);
    EXPECT_EQ(r.status, kDone) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    const size_t size = ReadFile(file).size();
    EXPECT_GT(size, 0u);
    EXPECT_NE(r.out.find("Recording file Done\nRecording summary:\n  Bytes written: " + std::to_string(size) +
                         " ("),
              std::string::npos)
        << r.out;
    EXPECT_EQ(Line(r.out, "  Priority 1: "), kCleanPriority1);
}

// ---- Whole runs of generated fixtures ----

// The counters as the summary names them, in its order.
const char* const kCounters[] = {"ts_sync_loss",
                                 "sync_byte_error",
                                 "pat_error",
                                 "continuity_count_error",
                                 "pmt_error",
                                 "pid_error",
                                 "transport_error",
                                 "crc_error",
                                 "pcr_repetition_error",
                                 "pcr_discontinuity_indicator_error",
                                 "pcr_accuracy_error",
                                 "pts_error"};

// A qxtsgen fixture fed to a board and recorded whole. The board loops its input file, so the fixture
// holds the whole packets of exactly --length MiB: the recording is one pass of it and the few bytes
// of the next pass that complete the MiB, a partial packet the analysis leaves out.
struct SWholeRun {
    const char* name;
    const char* product; // 0x0111 ASI input, 0x0211 DVB-C receiver
    uint32_t packet;
    std::vector<std::string> generate; // qxtsgen options besides the rate and duration
    unsigned lengthMiB;
    std::map<std::string, uint64_t> counts; // counters above 0; kEveryPcr: as many as the fixture's PCRs
    double accuracyMaxUs;                   // the largest PCR distance reported, within 0.15 us
};

constexpr uint64_t kEveryPcr = UINT64_MAX;

void PrintTo(const SWholeRun& run, std::ostream* os) {
    *os << run.name;
}

const SWholeRun kWholeRuns[] = {
    {"clean", "0x0111", 188, {}, 2, {}, 0},
    {"cc_errors", "0x0111", 188, {"--cc-errors", "3"}, 4, {{"continuity_count_error", 3}}, 0},
    {"tei", "0x0111", 188, {"--tei", "4"}, 2, {{"transport_error", 4}}, 0},
    {"sync_errors", "0x0111", 188, {"--sync-errors", "3"}, 2, {{"sync_byte_error", 3}}, 0},
    {"sync_loss", "0x0111", 188, {"--sync-loss", "2"}, 2, {{"ts_sync_loss", 2}, {"sync_byte_error", 4}}, 0},
    {"crc_errors", "0x0111", 188, {"--crc-errors", "3"}, 2, {{"crc_error", 3}}, 0},
    // The fit finds its own rate, which alternating errors tilt a little over a short window.
    {"pcr_jitter", "0x0111", 188, {"--pcr-jitter", "2us"}, 4, {{"pcr_accuracy_error", kEveryPcr}}, 2.0},
    // PATs 1.3 s apart: two half seconds without one.
    {"drop_pat", "0x0111", 188, {"--drop-pat", "1.2"}, 12, {{"pat_error", 2}}, 0},
    {"programs_33", "0x0111", 188, {"--programs", "33"}, 2, {}, 0},
    {"mix",
     "0x0111",
     188,
     {"--programs", "3", "--cc-errors", "3", "--tei", "3", "--sync-errors", "2", "--sync-loss", "1",
      "--crc-errors", "2", "--pcr-jitter", "300ns"},
     4,
     {{"continuity_count_error", 3},
      {"transport_error", 3},
      {"sync_byte_error", 4},
      {"ts_sync_loss", 1},
      {"crc_error", 2}},
     0.3},
    {"dvbc_clean", "0x0211", 204, {}, 2, {}, 0},
    {"dvbc_mix",
     "0x0211",
     204,
     {"--cc-errors", "2", "--tei", "2", "--sync-errors", "1", "--sync-loss", "1", "--crc-errors", "2"},
     4,
     {{"continuity_count_error", 2},
      {"transport_error", 2},
      {"sync_byte_error", 3},
      {"ts_sync_loss", 1},
      {"crc_error", 2}},
     0},
};

class WholeRuns : public RecordAnalysis, public testing::WithParamInterface<SWholeRun> {
protected:
    // The counter's value in the summary's priority lines; -1 when it is missing.
    static int64_t Counter(const std::string& out, const std::string& name) {
        for (const char* line : {"  Priority 1: ", "  Priority 2: "}) {
            const std::string text = Line(out, line) + ",";
            for (const char* before : {": ", ", "}) {
                const size_t at = text.find(before + name + " ");
                if (at != std::string::npos)
                    return std::strtoll(text.c_str() + at + strlen(before) + name.size() + 1, nullptr, 10);
            }
        }
        return -1;
    }
    // PCRs in the first packets of a fixture, counted from its bytes.
    static uint64_t Pcrs(const std::string& data, uint32_t packet, uint64_t packets) {
        uint64_t pcrs = 0;
        for (uint64_t n = 0; n < packets; n++) {
            const auto* p = reinterpret_cast<const uint8_t*>(data.data()) + n * packet;
            pcrs += ts_has_adaptation(p) && ts_get_adaptation(p) > 0 && tsaf_has_pcr(p);
        }
        return pcrs;
    }
};

TEST_P(WholeRuns, TheRecordingReportsExactlyWhatTheFixtureHolds) {
    const SWholeRun& c = GetParam();
    const uint64_t packets = (uint64_t{c.lengthMiB} << 20) / c.packet;
    // Just long enough for those packets at the board's rate (nanoseconds rounded up).
    const uint64_t bits = packets * c.packet * 8;
    const uint64_t ns =
        (bits * 1000000000 + static_cast<uint64_t>(kInputRate) - 1) / static_cast<uint64_t>(kInputRate);
    char seconds[32];
    snprintf(seconds, sizeof seconds, "%" PRIu64 ".%09" PRIu64, ns / 1000000000, ns % 1000000000);
    std::vector<std::string> generate{"--rate", "38000000", "--seconds",
                                      seconds,  "--packet", std::to_string(c.packet)};
    generate.insert(generate.end(), c.generate.begin(), c.generate.end());
    const std::string fixture = Stream("fixture.ts", generate);
    const std::string data = ReadFile(fixture);
    ASSERT_EQ(data.size(), packets * c.packet);
    Add(c.product, {"input=" + fixture, "packet=" + std::to_string(c.packet)});

    const std::string events = farm + "/ev.jsonl";
    const ProgramResult r = RunProgram(
        QXPLAYREC_PATH, {"-v", "3", "--record", farm + "/r.ts", "--length", std::to_string(c.lengthMiB)}, "",
        {{"QXLDVS_SIM", farm}, {"QXPLAYREC_EVENTS", events}});
    ASSERT_EQ(r.status, kDone) << r.out << r.err;
    EXPECT_NE(r.out.find("  Bytes written: " + std::to_string(uint64_t{c.lengthMiB} << 20) + " (" +
                         std::to_string(packets) + " packets of " + std::to_string(c.packet) + " bytes)\n"),
              std::string::npos)
        << r.out;

    std::map<std::string, uint64_t> expected = c.counts;
    if (expected.count("pcr_accuracy_error") != 0 && expected["pcr_accuracy_error"] == kEveryPcr)
        expected["pcr_accuracy_error"] = Pcrs(data, c.packet, packets);
    nlohmann::json summary;
    std::ifstream in(events);
    for (std::string line; std::getline(in, line);) {
        const nlohmann::json event = nlohmann::json::parse(line, nullptr, false);
        if (!event.is_discarded() && event.value("event", "") == "summary")
            summary = event;
    }
    ASSERT_TRUE(summary.is_object()) << ReadFile(events);
    for (const char* name : kCounters) {
        const auto want = static_cast<int64_t>(expected.count(name) != 0 ? expected[name] : 0);
        EXPECT_EQ(Counter(r.out, name), want) << name << "\n" << r.out;
        EXPECT_EQ(summary.value(name, int64_t{-1}), want) << name << " in the summary event";
    }
    // One warning line when something was found, nothing otherwise.
    if (c.counts.empty())
        EXPECT_EQ(r.err, "");
    else
        EXPECT_TRUE(std::regex_match(
            r.err, std::regex("QXPlayRec: warning: the recording has [^\n]+ \\(details with -v 3\\)\n")))
            << r.err;
    EXPECT_NEAR(After(r.out, "  Rate from PCRs: "), kInputRate, kInputRate * 1e-6) << r.out;
    const double maxUs = After(Line(r.out, "  Priority 2: "), "(max ");
    if (c.accuracyMaxUs > 0)
        EXPECT_NEAR(maxUs, c.accuracyMaxUs, 0.15) << r.out;
    else
        EXPECT_LE(maxUs, 0.04) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Fixtures, WholeRuns, testing::ValuesIn(kWholeRuns),
                         [](const testing::TestParamInfo<SWholeRun>& run) {
                             return std::string(run.param.name);
                         });

} // namespace
