// Runs at the edges of a play or recording: a break before the transfer starts, streams that cannot
// be rewound, readers that go away, slow and stalled inputs and outputs, and exit statuses that tell
// a script what happened.
#include "cli/CliSupport.h"

#include "common/QxDriverApi.h"

#include <array>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdio>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <regex>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

// Statuses the program ends with. A run broken off by a signal also counts as done, so a script
// sees 0 for it. Option errors end with 1, which the tests below write as a plain number.
constexpr int kDone = 0;
constexpr int kFailed = 2;
// The run fell back to the demo board because no board has the number asked for, such as --device
// 9 with boards 0 to 3.
constexpr int kOnTheDemoBoard = 3;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// Makes ftruncate(2) fail with EPERM in this process and in every program it starts from now on.
bool RefuseTruncation() {
    // The jump fields jt and jf count the instructions to skip after this one: 0 goes on with the
    // next, 1 skips one. Instructions that don't jump leave both at 0.
    const auto op = [](uint32_t code, uint32_t k, uint8_t jt = 0, uint8_t jf = 0) {
        return sock_filter{static_cast<uint16_t>(code), jt, jf, k};
    };
    // Loads the number of the system call and compares it with ftruncate. If equal, jt 0 falls
    // through to the return that makes the call fail with EPERM; otherwise jf 1 skips that return
    // and lands on the one that allows the call. Inserting an instruction between them means
    // adjusting the jumps.
    std::array<sock_filter, 4> filter{
        op(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        op(BPF_JMP | BPF_JEQ | BPF_K, __NR_ftruncate, 0, 1),
        op(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        op(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program{static_cast<unsigned short>(filter.size()), filter.data()};
    // The order matters: without privileges the kernel accepts a filter only after no_new_privs is
    // set. Neither setting can be taken back, and both survive fork and exec, so this must be
    // called in a child process and not in the test process itself.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

class EdgeRuns : public FarmTest {
protected:
    // Reads the marker through the board's node. The tests compare it with "1" after a run to see
    // that the program closed the board in the normal way, also after a break or a failure.
    std::string Marker(const std::string& node) { return Show(node, "eeprom close marker"); }
    // Runs a shell command line with the farm as the simulated driver.
    ProgramResult Shell(const std::string& line) {
        // The line needs bash and not a plain sh, because a test below reads PIPESTATUS.
        return RunProgram("/bin/bash", {"-c", line}, "", {{"QXLDVS_SIM", farm}});
    }
    std::string Fifo(const std::string& name) {
        const std::string path = farm + "/" + name;
        // Opening one end of a FIFO blocks until the other end is opened. The tests use this to
        // hold the program at the opening of its file, and give the other end to a thread where
        // data has to flow.
        EXPECT_EQ(mkfifo(path.c_str(), 0600), 0);
        return path;
    }
};

// ---- A break before the transfer ----

TEST_F(EdgeRuns, ABreakBeforeThePlayStartsEndsTheRunWithNothingPlayed) {
    // The play waits for a writer of its FIFO, with the board open, when the signal comes.
    const std::string output = farm + "/output.ts";
    const std::string node = Add("0x0121", {"pace=off", "output=" + output});
    const std::string fifo = Fifo("in.fifo");
    for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(sig));
        auto program = StartRun({"-v", "2", "--play", fifo, "--loop", "1000000"});
        ASSERT_TRUE(WaitForOutput(*program, "Board found: QX ASI PlayRec\n"));
        // The awaited line only shows that the board was found. The pause gives the program time
        // to reach the blocking open of the FIFO, so that the signal interrupts that wait.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        program->Signal(sig);
        const Clock::time_point broken = Clock::now();
        const ProgramResult r = program->Wait(20000);
        // The clock starts after the signal, so start-up time does not count. The limit lies well
        // below the 20000 given to Wait, so a break that is only slowly noticed fails here.
        EXPECT_LT(Seconds(Clock::now() - broken), 5.0);
        EXPECT_EQ(r.status, kDone) << r.out;
        EXPECT_TRUE(
            Contains(r.out, "Closing down.......\nPlay broken off before it started: nothing was played\n"))
            << r.out;
        EXPECT_FALSE(Contains(r.out, "Playing file")) << r.out;
        EXPECT_EQ(Marker(node), "1") << "the board was closed normally";
        // Both no output file and an empty one pass. The existence check comes first because
        // file_size throws for a missing file.
        EXPECT_EQ(fs::exists(output) ? fs::file_size(output) : 0u, 0u);
    }
}

TEST_F(EdgeRuns, ABreakBeforeTheRecordingStartsLeavesAnExistingFileAlone) {
    const std::string node = Add("0x0121", {"rate=38000000", "waits=real"});
    const std::string file = farm + "/rec.ts";
    std::ofstream(file) << "an earlier recording";
    auto program = StartRun({"-v", "2", "--record", file, "--time", "5"});
    // Between the board found and the recording come the initialisation and its 100 ms settling, in
    // real time here.
    ASSERT_TRUE(WaitForOutput(*program, "Board found: QX ASI PlayRec\n", 20000));
    // There is no pause before this signal, unlike in the FIFO tests: it has to arrive during the
    // initialisation. A delay could let the recording start, and then the expected message would
    // not appear.
    program->Signal(SIGINT);
    const ProgramResult r = program->Wait(20000);
    EXPECT_EQ(r.status, kDone) << r.out;
    EXPECT_TRUE(Contains(r.out, "Recording broken off before it started: nothing was recorded\n")) << r.out;
    EXPECT_FALSE(Contains(r.out, "Recording file")) << r.out;
    // The old text survives only if the run does not open the file for truncation before it knows
    // that the recording starts.
    EXPECT_EQ(ReadFile(file), "an earlier recording");
    EXPECT_EQ(Marker(node), "1");
}

TEST_F(EdgeRuns, ABreakWhileARecordingWaitsForItsFifoReaderEndsTheRun) {
    const std::string node = Add("0x0121", {"rate=38000000"});
    const std::string fifo = Fifo("out.fifo");
    auto program = StartRun({"-v", "2", "--record", fifo});
    // The program prints this line before its open of the FIFO returns, so the run already counts
    // as started. That is why the test looks for the absence of an error and not for the "before
    // it started" message.
    ASSERT_TRUE(WaitForOutput(*program, "Recording file.....\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    program->Signal(SIGINT);
    const ProgramResult r = program->Wait(20000);
    EXPECT_EQ(r.status, kDone) << r.out;
    EXPECT_FALSE(Contains(r.out, "terminated with an error")) << r.out;
    EXPECT_EQ(Marker(node), "1");
}

// ---- The recording file ----

TEST_F(EdgeRuns, ARecordingReplacesAnExistingFileOnlyWithRecordedBytes) {
    const std::string file = farm + "/rec.ts";
    // A start that fails: the old file stays as it was.
    Add("0x0121", {"rate=38000000", "fail=0x" + [] {
                       // The request code is formatted from the driver's constant, so the setting
                       // follows a change of that constant. The buffer holds up to seven digits
                       // and the terminating null.
                       char hex[8];
                       snprintf(hex, sizeof hex, "%02x", QXREQ_START_RECORD);
                       return std::string(hex);
                   }()});
    // 3 << 20 is 3145728 bytes, three times the length of the recording made below, so a tail left
    // over from the old file would show in the size.
    std::ofstream(file) << std::string(3 << 20, 'x');
    ProgramResult r = Run({"--record", file, "--time", "1"});
    EXPECT_EQ(r.status, kFailed);
    ExpectOutput("edges/start-fails", r);
    EXPECT_EQ(ReadFile(file), std::string(3 << 20, 'x'));

    // A recording: exactly what was recorded, nothing of the longer old file after it.
    Add("0x0121", {"pace=off"});
    // The failing board stays in the farm as number 0, so the second board has to be picked as
    // device 1. A --length of 1 stands for 1 MiB, the 1048576 bytes checked below.
    r = Run({"--device", "1", "--record", file, "--length", "1"});
    EXPECT_EQ(r.status, kDone) << r.out;
    ExpectOutput("edges/replaces-existing", r);
    const std::string data = ReadFile(file);
    ASSERT_EQ(data.size(), 1048576u);
    // This relies on the simulated input containing no byte equal to 'x'; any hit is then a
    // remnant of the old file.
    EXPECT_EQ(data.find('x'), std::string::npos);
}

// A file the run created is written from its start and never truncated: with truncation refused to the
// program, a recording into a new file still succeeds, while one replacing an existing file cannot.
TEST_F(EdgeRuns, ARecordingIntoAFileItCreatedIsNeverTruncated) {
    Add("0x0121", {"pace=off"});
    const std::string created = farm + "/new.ts";
    const std::string existing = farm + "/old.ts";
    std::ofstream(existing) << std::string(3 << 20, 'x');
    const auto runRefusingTruncation = [&](const std::string& file) {
        // The filter cannot be removed once installed, so each run gets a forked child that
        // installs it and then starts the program. Only the exit status comes back to the test.
        const pid_t child = fork();
        if (child == 0) {
            if (!RefuseTruncation())
                _exit(99);
            // _exit skips the exit handlers and the stdio buffers copied from the test process,
            // which would otherwise run or be written twice. The 99 above lies outside the
            // program's statuses, so a refused filter cannot pass for a result of the run.
            _exit(Run({"--record", file, "--length", "1"}).status);
        }
        int status = 0;
        waitpid(child, &status, 0);
        // A child ended by a signal gives -1, which matches neither expected status.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(runRefusingTruncation(created), kDone);
    EXPECT_EQ(fs::file_size(created), 1048576u);
    EXPECT_EQ(runRefusingTruncation(existing), kFailed);
    // All the old bytes must still be there, so the refused truncation has to come before the
    // first recorded byte is written.
    EXPECT_EQ(ReadFile(existing), std::string(3 << 20, 'x'));
}

TEST_F(EdgeRuns, ARecordingIntoAReaderThatGoesAwayIsAWriteError) {
    const std::string node = Add("0x0121", {"rate=38000000"});
    const std::string fifo = Fifo("out.fifo");
    // The reader needs its own thread because its open blocks until the program opens the writing
    // end. It closes after at least 500000 bytes, and the program's next write then finds a pipe
    // without a reader.
    std::thread reader([&] {
        const int fd = open(fifo.c_str(), O_RDONLY);
        char buf[65536];
        for (size_t total = 0; fd >= 0 && total < 500000;) {
            const ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            total += static_cast<size_t>(n);
        }
        if (fd >= 0)
            close(fd);
    });
    const ProgramResult r = RunBounded({"--record", fifo, "--time", "0"}, 20000);
    reader.join();
    EXPECT_EQ(r.status, kFailed) << "128 + 13: killed by SIGPIPE\n" << r.out;
    EXPECT_TRUE(Contains(r.out, "Record terminated with an error\nError writing the recording file " + fifo +
                                    ": Broken pipe\n"))
        << r.out;
    EXPECT_EQ(Marker(node), "1");

    // The console itself is a pipe whose reader leaves at once.
    const ProgramResult piped =
        Shell(std::string(QXPLAYREC_PATH) + " -v 3 --record " + farm +
              "/rec.ts --time 2 | head -c 10 >/dev/null; echo \"status ${PIPESTATUS[0]}\"");
    // PIPESTATUS[0] is the program's own status, where $? would give that of head. Losing the
    // console is no failure of the run, because the recording goes to a regular file.
    EXPECT_EQ(piped.out, "status 0\n");
    EXPECT_EQ(Marker(node), "1");
}

// ---- Streams ----

TEST_F(EdgeRuns, StreamsThatCannotBeRewoundArePlayedWholeAndOnce) {
    const std::string output = farm + "/output.ts";
    const std::string node = Add("0x0121", {"pace=off", "output=" + output});
    // About 15000000 * 2 / 8 = 3750000 bytes, far more than a pipe holds, so cat and the play have
    // to run side by side.
    const std::string stream = Stream("two.ts", {"--rate", "15000000", "--seconds", "2"});

    // A pipe on standard input, with loops asked for.
    ProgramResult r = Shell("cat " + stream + " | " + QXPLAYREC_PATH + " --play /dev/stdin --loop 3");
    EXPECT_EQ(r.status, kDone) << r.out;
    // Equality also proves the single pass, since a repeated stream would be longer. EXPECT_TRUE
    // keeps megabytes of binary data out of the failure message.
    EXPECT_TRUE(ReadFile(output) == ReadFile(stream)) << "the board got other bytes than the stream";
    // Standard error says the stream is played once.
    ExpectOutput("edges/stdin-pipe", r);

    // A named FIFO with a stream shorter than the measurement reads.
    const std::string small = Stream("small.ts", {"--rate", "1000000", "--seconds", "0.2"});
    const std::string fifo = Fifo("in.fifo");
    // Opening the FIFO for writing blocks until the play opens it, hence the thread. The temporary
    // stream closes at the end of the statement, which gives the play its end of file.
    std::thread writer([&] { std::ofstream(fifo, std::ios::binary) << ReadFile(small); });
    // Removes the output of the first play, so that the comparison below sees only the bytes of
    // this one.
    fs::remove(output);
    r = RunBounded({"--play", fifo}, 20000);
    writer.join();
    EXPECT_EQ(r.status, kDone) << r.out;
    EXPECT_TRUE(ReadFile(output) == ReadFile(small));
    ExpectOutput("edges/named-fifo", r);
    EXPECT_EQ(Marker(node), "1");
}

TEST_F(EdgeRuns, AnEmptyPlayFileEndsAtOnceWhateverTheLoops) {
    Add("0x0121", {"pace=off"});
    const std::string empty = farm + "/empty.ts";
    std::ofstream(empty).close();
    const ProgramResult r = RunBounded({"--play", empty, "--loop", "1000000"}, 20000);
    // The message is cut to 2000 characters because a run that reported each of the million loops
    // would flood the log.
    EXPECT_EQ(r.status, kFailed) << r.out.substr(0, 2000);
    ExpectOutput("edges/empty-play-file", r);
}

// ---- Time limits, progress and stalls ----

TEST_F(EdgeRuns, ATimeLimitHoldsAtALowInputRateWithProgressEverySecond) {
    Add("0x0121", {"rate=100000"});
    const std::string file = farm + "/rec.ts";
    const Clock::time_point start = Clock::now();
    const ProgramResult r = RunBounded({"-v", "3", "--record", file, "--time", "3"}, 60000);
    const double seconds = Seconds(Clock::now() - start);
    EXPECT_EQ(r.status, kDone) << r.out;
    EXPECT_LT(seconds, 8.0) << "a 1 MiB block at 100 kbit/s would take 84 s";
    const size_t size = ReadFile(file).size();
    // 100000 bit/s is 12500 bytes a second, so 3 seconds give about 37500 bytes. The bounds of
    // 25000 and 62500 allow for 2 to 5 seconds of input.
    EXPECT_GE(size, 100000u / 8 * 2);
    EXPECT_LE(size, 100000u / 8 * 5);
    size_t reports = 0;
    for (size_t at = r.out.find("Recording: "); at != std::string::npos;
         at = r.out.find("Recording: ", at + 1))
        reports++;
    // Two reports are enough for 3 seconds, because the last second may end together with the run.
    EXPECT_GE(reports, 2u) << r.out;
    EXPECT_EQ(r.err, "") << "the input did not stop";
}

// The averages of the progress lines, in Mbit/s.
std::vector<double> Averages(const std::string& out, const std::string& label) {
    std::vector<double> rates;
    // The label goes into the pattern unescaped, so it must hold no characters special to regular
    // expressions. A line "Playing: 4750000 bytes, 38.0 Mbit/s average" yields 38.0; text without
    // such lines yields an empty vector, so callers check the size before using an element.
    const std::regex line(label + ": [0-9]+ bytes, ([0-9.]+) Mbit/s average");
    for (std::sregex_iterator it(out.begin(), out.end(), line), end; it != end; ++it)
        rates.push_back(std::stod((*it)[1]));
    return rates;
}

TEST_F(EdgeRuns, PlayProgressCountsWhatLeftTheBoardUntilTheEnd) {
    Add("0x0121");
    // About 14250000 bytes, more than the board's FIFO holds, so the play cannot end by merely
    // queueing the file.
    const std::string stream = Stream("three.ts", {"--rate", "38000000", "--seconds", "3"});
    const ProgramResult r = RunBounded({"-v", "3", "--play", stream}, 30000);
    EXPECT_EQ(r.status, kDone) << r.out;
    const std::vector<double> rates = Averages(r.out, "Playing");
    ASSERT_GE(rates.size(), 2u) << r.out;
    // Counting queued bytes would break this limit of 41.8: filling the 8 MiB FIFO alone adds
    // about 67 Mbit to the first second.
    for (const double rate : rates)
        EXPECT_LT(rate, 38.0 * 1.1) << "faster than the output can send\n" << r.out;
    // The drain at the end is reported too: the last line is after the FIFO's 8 MiB were queued.
    EXPECT_GT(rates.back(), 38.0 * 0.5) << r.out;
}

TEST_F(EdgeRuns, StalledTransfersAreReportedAndAStoppedInputIsWarnedOf) {
    struct Case {
        const char* what;
        std::vector<std::string> settings;
        std::vector<std::string> args;
        const char* stall;
        const char* warning; // on standard error after the run, or null
    };
    // About 23750000 bytes, so that the play still has data left when the output stalls.
    const std::string stream = Stream("long.ts", {"--rate", "38000000", "--seconds", "5"});
    const std::string file = farm + "/rec.ts";
    const Case cases[] = {
        {"output", {"stall-write=2000000"}, {"--play", stream}, "output stalled for ", nullptr},
        {"input",
         {"rate=38000000", "stall-read=1000000"},
         {"--record", file},
         "input stalled for ",
         "QXPlayRec: warning: The input stopped after 1000000 bytes: nothing arrived in the last "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string node = Add("0x0121", c.settings);
        // Each case adds a board, and the last character of its node serves as the device number.
        // This works only while the numbers have a single digit.
        std::vector<std::string> args{"-v", "3", "--device", node.substr(node.size() - 1)};
        args.insert(args.end(), c.args.begin(), c.args.end());
        auto program = StartRun(args);
        EXPECT_TRUE(WaitForOutput(*program, c.stall, 20000)) << program->OutputSoFar();
        // The break is sent only once the stall has been reported. It still ends with status 0, so
        // a stall by itself does not make the run a failure.
        program->Signal(SIGINT);
        const ProgramResult r = program->Wait(20000);
        EXPECT_EQ(r.status, kDone) << r.out;
        if (c.warning != nullptr) {
            EXPECT_TRUE(Contains(r.err, c.warning)) << r.err;
        } else {
            EXPECT_EQ(r.err, "");
        }
        EXPECT_EQ(Marker(node), "1");
    }
}

// ---- What failed, and the exit status ----

TEST_F(EdgeRuns, FailuresAreExplainedAndEndWithStatusTwo) {
    // The order of these calls sets the device numbers that the cases below pass to --device.
    Add("0x0111");                 // 0: record only
    Add("0x0101");                 // 1: play only
    Add("0x0201");                 // 2: DVB-S receiver
    Add("0x0121", {"signal=off"}); // 3: no input
    const std::string stream = Stream("a.ts", {"--rate", "1000000", "--seconds", "0.1"});
    // The name has 303 characters, over the 255 that Linux file systems commonly allow, so opening
    // it fails whatever the directory holds.
    const std::string longName = farm + "/" + std::string(300, 'n') + ".ts";
    struct Case {
        const char* what; // also the expected files' name
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {"missing play file", {"--device", "1", "--play", farm + "/missing.ts"}, kFailed},
        {"play file name too long", {"--device", "1", "--play", longName}, kFailed},
        {"board without a play direction", {"--device", "0", "--play", stream}, kFailed},
        {"board without a record direction", {"--device", "1", "--record", farm + "/r.ts"}, kFailed},
        {"DVB-S receiver", {"--device", "2", "--record", farm + "/r.ts"}, kFailed},
        {"no input", {"--device", "3", "--record", farm + "/r.ts"}, kFailed},
        {"demo board fallback", {"--device", "9", "--play", stream}, kOnTheDemoBoard},
        {"option error", {"--guard", "1/9"}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult r = RunBounded(c.args);
        EXPECT_EQ(r.status, c.status) << r.out;
        ExpectOutput("failures/" + FileName(c.what), r);
    }
    // Three cases name this file, and each is refused before recording, so none may leave even an
    // empty file behind.
    EXPECT_FALSE(fs::exists(farm + "/r.ts"));
}

} // namespace
