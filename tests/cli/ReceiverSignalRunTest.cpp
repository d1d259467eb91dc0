// The signal at a receiver's input changing under a running recording, on every receiver kind that
// records: lost in the middle, the recording keeps every byte that arrived, warns that the input stopped
// and ends at its time limit; coming back, the stream resumes where it stopped; and a fault set with
// qxsim while the recording runs takes effect. The kinds run side by side, each on a farm of its own.
#include "cli/CliSupport.h"
#include "sim/board/SimStream.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Every front-end kind (and number) of receiver the simulator offers chips for.
struct SKind {
    const char* product;
    const char* name;
};
constexpr SKind kKinds[] = {
    {"0x0202", "DVB-S2 (RxSat 2)"},       {"0x0211", "DVB-C (RxCable 1)"}, {"0x0212", "DVB-C (RxCable 3)"},
    {"0x0213", "ATSC/QAM-B (RxCable 2)"}, {"0x0232", "DVB-C (RxCable 4)"}, {"0x0221", "DVB-T (RxTerr 1)"},
    {"0x8232", "DVB-T (RxTerr 4)"},       {"0x0231", "DVB-T2 (RxTerr 5)"}, {"0x8241", "ISDB-T (RxTerr 6)"},
};

// A slower input than the default keeps the files of nine recordings small.
constexpr uint32_t kRate = 10000000;

// qxsim set at a time after the recording started.
struct SStep {
    int atMs;
    std::vector<std::string> settings;
};

struct SRun {
    ProgramResult result;
    double seconds = 0;    // from the recording's start to the program's end
    double offSeconds = 0; // how long the signal was off at least: from its "off" to its "on" being set
    std::string data;      // the recording
    std::vector<std::string> violations;
};

class ReceiverSignalRuns : public FarmTest {
protected:
    // Records for seconds on a fresh board of the kind in a farm of its own, applying the steps.
    static SRun Record(const std::string& caseFarm, const SKind& kind, int seconds,
                       const std::vector<SStep>& steps) {
        SRun run;
        const ProgramResult added = RunProgram(QXSIM_PATH, {"add", caseFarm, kind.product});
        const std::string node = added.out.substr(0, added.out.find('\n'));
        if (added.status != 0 || !CTempFarm::SetWithQxsim(node, {"rate=" + std::to_string(kRate)}))
            return run;
        const std::string file = caseFarm + "/rec.ts";
        CRunningProgram program(QXPLAYREC_PATH,
                                {"--record", file, "--time", std::to_string(seconds), "-v", "2"},
                                {{"QXLDVS_SIM", caseFarm}});
        if (!WaitForOutput(program, "Recording file.....\n"))
            return run;
        const Clock::time_point start = Clock::now();
        Clock::time_point off;
        for (const SStep& step : steps) {
            std::this_thread::sleep_until(start + std::chrono::milliseconds(step.atMs));
            const bool on = step.settings == std::vector<std::string>{"rf=on"};
            if (on)
                run.offSeconds = std::chrono::duration<double>(Clock::now() - off).count();
            CTempFarm::SetWithQxsim(node, step.settings);
            if (step.settings == std::vector<std::string>{"rf=off"})
                off = Clock::now();
        }
        run.result = program.Wait(30000);
        run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
        run.data = ReadFile(file);
        std::string error;
        SimNodeViolations(node, run.violations, error);
        return run;
    }

    // Each kind's run at once; the results in the order of kKinds.
    std::vector<SRun> RecordAll(const std::string& name, int seconds, const std::vector<SStep>& steps) {
        std::vector<SRun> runs(std::size(kKinds));
        std::vector<std::thread> threads;
        for (size_t i = 0; i < runs.size(); i++) {
            const std::string caseFarm = farm + "/" + name + "-" + std::string(kKinds[i].product);
            threads.emplace_back([&, i, caseFarm] { runs[i] = Record(caseFarm, kKinds[i], seconds, steps); });
        }
        for (std::thread& thread : threads)
            thread.join();
        return runs;
    }

    // The recording is whole packets of the input, from its start and without a gap.
    static void ExpectInputPrefix(const std::string& data) {
        ASSERT_FALSE(data.empty());
        EXPECT_EQ(data.size() % 188, 0u) << data.size() << " bytes";
        std::string input(data.size(), '\0');
        CSimInputStream::Generated(kRate, 188)
            ->Fill(0, reinterpret_cast<uint8_t*>(input.data()), input.size());
        EXPECT_TRUE(data == input) << "the recording is not the input as it arrived";
    }
};

TEST_F(ReceiverSignalRuns, ALostSignalEndsAtTheTimeLimitWithEveryByteAndAWarning) {
    const std::vector<SRun> runs = RecordAll("lost", 3, {{600, {"rf=off"}}});
    for (size_t i = 0; i < runs.size(); i++) {
        SCOPED_TRACE(kKinds[i].name);
        const SRun& run = runs[i];
        const ProgramResult& r = run.result;
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(r.out.ends_with("Recording file.....\nRecording file Done\n")) << r.out;
        unsigned long long bytes = 0;
        unsigned quiet = 0;
        EXPECT_EQ(
            sscanf(r.err.c_str(),
                   "QXPlayRec: warning: The input stopped after %llu bytes: nothing arrived in the last %u s "
                   "of the recording\n",
                   &bytes, &quiet),
            2)
            << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
        EXPECT_EQ(bytes, run.data.size()) << "the warning counts the bytes in the file";
        EXPECT_GE(quiet, 1u);
        ExpectInputPrefix(run.data);
        EXPECT_LT(run.data.size(), uint64_t{kRate} / 8 * 2) << "the input went on after the signal was lost";
        EXPECT_GE(run.seconds, 2.9) << "the recording ended before its time limit";
        EXPECT_LT(run.seconds, 8.0) << "the recording did not end at its time limit";
        EXPECT_TRUE(run.violations.empty()) << run.violations.front();
    }
}

// The signal comes back: the stream resumes where it stopped and goes on to the end (no warning, the
// time without signal missing from the recording); a request failing from a fault set during the
// recording ends it as a failure.
TEST_F(ReceiverSignalRuns, AReturningSignalResumesAndAFaultSetMeanwhileTakesEffect) {
    const std::vector<SRun> runs =
        RecordAll("back", 4, {{400, {"rf=off"}}, {1200, {"rf=on"}}, {1500, {"fail=0x0f"}}});
    for (size_t i = 0; i < runs.size(); i++) {
        SCOPED_TRACE(kKinds[i].name);
        const SRun& run = runs[i];
        const ProgramResult& r = run.result;
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_TRUE(r.out.ends_with("Record terminated with an error\nThe board did not stop recording\n"))
            << r.out;
        EXPECT_EQ(r.err.find("input stopped"), std::string::npos) << r.err;
        ExpectInputPrefix(run.data);
        // The board noticed the loss within 100 ms of its setting, the return after its setting: so much
        // time at least had no input.
        EXPECT_GT(run.offSeconds, 0.3);
        EXPECT_LE(static_cast<double>(run.data.size()), kRate / 8.0 * (4.3 - run.offSeconds))
            << "the time without signal arrived in a burst";
        EXPECT_TRUE(run.violations.empty()) << run.violations.front();
    }
}

} // namespace
