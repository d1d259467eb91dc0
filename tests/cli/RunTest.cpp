// Whole runs of QXPlayRec on simulated farms: the board list, board choice, play and record with their
// limits, the console break, stalled inputs, and a stream carried from one board to another.
#include "cli/CliSupport.h"

#include <csignal>
#include <thread>

namespace {

using Runs = FarmTest;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The value printed after "Bitrate calculated: " (the file's measured rate).
double MeasuredRate(const std::string& out) {
    // The label searched for is 20 characters long, so at + 20 is the first character of the
    // number and atof stops at whatever follows it. When the label is missing, -1.0 comes back,
    // far from a real rate, so a comparison with the expected rate fails instead of passing by
    // chance.
    const size_t at = out.find("Bitrate calculated: ");
    return at == std::string::npos ? -1.0 : atof(out.c_str() + at + 20);
}

// Waits until the running program has printed text (at most 20 s).
bool WaitFor(const CRunningProgram& program, const std::string& text) {
    // 2000 polls 10 ms apart make up the 20 s. Each poll searches the whole output from its start,
    // so text that arrived in pieces is still found.
    for (int i = 0; i < 2000; i++) {
        if (Contains(program.OutputSoFar(), text))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Runs QXPlayRec on the farm with args and sends it a break afterMs after it printed text; its result
// (at most 20 s after the break).
ProgramResult BreakAfter(const std::string& farm, const std::vector<std::string>& args,
                         const std::string& text, int afterMs) {
    CRunningProgram program(QXPLAYREC_PATH, args, {{"QXLDVS_SIM", farm}});
    EXPECT_TRUE(WaitFor(program, text)) << text;
    std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
    program.Signal(SIGINT);
    return program.Wait(20000);
}

TEST_F(Runs, HelpListsTheBoardsAndShowsAPage) {
    Add("0x0121");
    Add("0x0101");
    // Asking for help ends with status 1, where the --init runs in the next test end with 0.
    const ProgramResult r = Run({"--help"}, "1\n9");
    EXPECT_EQ(r.status, 1);
    ExpectOutput("runs/help-with-boards", r);
}

TEST_F(Runs, BoardChoice) {
    Add("0x0121");
    Add("0x0101");
    struct Case {
        const char* what; // also the expected files' name
        std::vector<std::string> args;
        int status;
    };
    const Case cases[] = {
        {"first free", {"-v", "1", "--init"}, 0},
        {"first free is board 0", {"--init"}, 0},
        {"device found", {"--device", "1", "--init"}, 0},
        // The demo board stands in for the board asked for: said on standard error, status 3.
        {"device missing", {"--device", "5", "--init"}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ProgramResult r = Run(c.args);
        EXPECT_EQ(r.status, c.status);
        ExpectOutput("board-choice/" + FileName(c.what), r);
    }

    // Without any board the demo board is the expected choice: status 0, nothing on standard error; a
    // board asked for is missing all the same.
    const std::string empty = farm + "/empty";
    std::filesystem::create_directory(empty);
    ProgramResult r = RunProgram(QXPLAYREC_PATH, {"--init"}, "", {{"QXLDVS_SIM", empty}});
    EXPECT_EQ(r.status, 0);
    ExpectOutput("board-choice/empty-farm", r);
    r = RunProgram(QXPLAYREC_PATH, {"--device", "0", "--init"}, "", {{"QXLDVS_SIM", empty}});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "QXPlayRec: board 0 is not present; ran on the demo board instead\n");
    r = RunProgram(QXPLAYREC_PATH, {"--init"}, "", {{"QXLDVS_SIM", farm + "/no-such-farm"}});
    // The farm is named once; a critical line for each refresh of the board list: at the start, at the
    // open and at the close.
    ExpectOutput("board-choice/no-such-farm", r);
}

TEST_F(Runs, ABoardAnotherProcessHoldsIsInUseUntilThatProcessEnds) {
    Add("0x0121");
    Add("0x0101");
    CRunningProgram holder(QXPLAYREC_PATH,
                           {"-v", "2", "--device", "0", "--record", farm + "/held.ts", "--time", "0"},
                           {{"QXLDVS_SIM", farm}});
    ASSERT_TRUE(WaitFor(holder, "Recording file.....\n"));

    // The holder is named by its process id, which the claim on the node tells.
    const ScrubList holderPid{{"process " + std::to_string(holder.Pid()), "process HOLDER"}};
    ProgramResult r = Run({"--device", "0", "--init"});
    EXPECT_EQ(r.status, 3);
    ExpectOutput("board-in-use/device-0-held", r, holderPid);
    r = Run({"--init"});
    EXPECT_EQ(r.status, 0);
    ExpectOutput("board-in-use/first-free-is-the-other", r);
    r = Run({});
    ExpectOutput("board-in-use/list", r);

    // A holder that dies leaves nothing locked.
    holder.Signal(SIGKILL);
    holder.Wait(20000);
    r = Run({"--device", "0", "--init"});
    EXPECT_EQ(r.status, 0);
    ExpectOutput("board-in-use/released", r);
}

TEST_F(Runs, WhenEveryBoardIsInUseTheDemoBoardStandsInAndEachHolderIsNamed) {
    Add("0x0121");
    Add("0x0121");
    std::vector<std::unique_ptr<CRunningProgram>> holders;
    for (const char* device : {"0", "1"}) {
        holders.push_back(StartRun(
            {"-v", "2", "--device", device, "--record", farm + "/held" + device + ".ts", "--time", "0"}));
        ASSERT_TRUE(WaitFor(*holders.back(), "Recording file.....\n"));
    }
    const ProgramResult r = Run({"--init"});
    EXPECT_EQ(r.status, 3);
    EXPECT_EQ(r.err, "QXPlayRec: no board is free: board 0 (QX ASI PlayRec) is in use by process " +
                         std::to_string(holders[0]->Pid()) +
                         ", board 1 (QX ASI PlayRec) is in use by process " +
                         std::to_string(holders[1]->Pid()) + "; ran on the demo board instead\n");
    EXPECT_TRUE(Contains(r.out, "No (free) device(s) found. Using demo board.\n")) << r.out;
    for (const auto& holder : holders) {
        holder->Signal(SIGINT);
        EXPECT_EQ(holder->Wait(20000).status, 0);
    }
}

TEST_F(Runs, PlayBitratesAndLoops) {
    Add("0x0121");
    // The stream's 14900000 bit/s lies between the two --o_bitrate cases: 16000000 is above it and
    // 14000000 below it. Changing this rate can turn one case into the other.
    const std::string stream = Stream("a.ts", {"--rate", "14900000", "--seconds", "1"});
    // The file's measured rate, the rates used and whether the board remultiplexes.
    struct Case {
        const char* what; // also the expected files' name
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {"measured", {}},
        {"given", {"--f_bitrate", "20000000"}},
        {"output above", {"--o_bitrate", "16000000"}},
        {"output below", {"--o_bitrate", "14000000"}},
        {"loops", {"-c", "3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"--play", stream};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramResult r = Run(args);
        EXPECT_EQ(r.status, 0);
        ExpectOutput("play-bitrates/" + FileName(c.what), r);
    }
    const ProgramResult missing = Run({"-v", "2", "--play", farm + "/missing.ts"});
    ExpectOutput("play-bitrates/missing-file", missing);
}

TEST_F(Runs, APlayEndsWhenTheBoardHasSentTheWholeFile) {
    Add("0x0121");
    const std::string stream = Stream("two.ts", {"--rate", "38000000", "--seconds", "2"});
    // The steady clock is not moved by changes to the system time. The measured span also includes
    // starting and ending the program, so it can only serve for a lower bound.
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult r = Run({"-v", "2", "--play", stream});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ExpectOutput("runs/play-whole-file", r);
    // The output sends at the file's rate: stopping before 2 s would drop what the FIFO still held.
    EXPECT_GE(seconds, 1.9);
}

TEST_F(Runs, RecordLimitsAndNoSignal) {
    const std::string fast = Add("0x0121", {"pace=off"});
    const std::string file = farm + "/rec.ts";
    // A length of 1 means 1048576 bytes. That is no multiple of 188: 5577 whole packets take
    // 1048476 bytes and the last 100 belong to a cut packet, whose first byte the loop below still
    // checks.
    ProgramResult r = Run({"--record", file, "--length", "1"});
    EXPECT_EQ(r.status, 0);
    ExpectOutput("record-limits/length", r);
    const std::string data = ReadFile(file);
    ASSERT_EQ(data.size(), 1048576u);
    for (size_t i = 0; i < data.size(); i += 188)
        ASSERT_EQ(static_cast<uint8_t>(data[i]), 0x47) << "packet " << i / 188;

    // The same board is switched to a paced input between two runs, because the size of a timed
    // recording can be predicted only when the rate is fixed.
    const ProgramResult set = RunProgram(QXSIM_PATH, {"set", fast, "pace=on", "rate=38000000"});
    ASSERT_EQ(set.status, 0);
    const auto start = std::chrono::steady_clock::now();
    r = Run({"--record", file, "--time", "2"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 0);
    ExpectOutput("record-limits/time", r);
    // 38000000 / 8 * 2 gives 9500000 bytes. The recording may therefore have from 8550000 bytes,
    // which allows for a slow start, up to 10614112.
    const double twoSeconds = 38000000.0 / 8 * 2;
    const double size = static_cast<double>(std::filesystem::file_size(file));
    EXPECT_GE(size, twoSeconds * 0.9);
    EXPECT_LE(size, twoSeconds + 1048576 + 65536) << "at most one block after the time limit";
    EXPECT_GE(seconds, 2.0);

    // This becomes board 1, while board 0 keeps its good signal. The run must name --device 1, or
    // it would record from the first board.
    Add("0x0121", {"signal=off"});
    const std::string none = farm + "/none.ts";
    r = Run({"-v", "2", "--device", "1", "--record", none});
    ExpectOutput("record-limits/no-signal", r);
    EXPECT_FALSE(std::filesystem::exists(none)) << "no file without an input";
}

TEST_F(Runs, BreakEndsARecordingAndClosesTheBoard) {
    const std::string node = Add("0x0121", {"rate=20000000"});
    const std::string file = farm + "/rec.ts";
    const ProgramResult r =
        BreakAfter(farm, {"-v", "2", "--record", file, "--time", "0"}, "Recording file.....\n", 500);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Contains(r.out, "Recording file.....\nClosing down.......\nRecording file Done\n")) << r.out;
    EXPECT_GT(std::filesystem::file_size(file), 0u);
    EXPECT_EQ(Show(node, "eeprom close marker"), "1") << "the board was closed normally";
}

TEST_F(Runs, BreakEndsAPlayAndClosesTheBoard) {
    const std::string node = Add("0x0121");
    const std::string stream = Stream("long.ts", {"--rate", "38000000", "--seconds", "1"});
    const ProgramResult r =
        BreakAfter(farm, {"-v", "2", "--play", stream, "-c", "1000"}, "Playing file.....\n", 500);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Contains(r.out, "Closing down.......\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "Playing file Done\n")) << r.out;
    EXPECT_EQ(Show(node, "eeprom close marker"), "1");
}

TEST_F(Runs, StalledInputEndsAtTheTimeLimitAndOnABreak) {
    const std::string node = Add("0x0121", {"rate=38000000", "stall-read=2000000"});
    const std::string file = farm + "/rec.ts";
    const ProgramResult timed = Run({"--record", file, "--time", "2"});
    EXPECT_EQ(timed.status, 0);
    ExpectOutput("runs/stalled-input-timed", timed);
    EXPECT_EQ(std::filesystem::file_size(file), 2000000u) << "every byte received is in the file";

    const ProgramResult broken =
        BreakAfter(farm, {"-v", "2", "--record", file, "--time", "0"}, "Recording file.....\n", 1000);
    EXPECT_EQ(broken.status, 0);
    EXPECT_TRUE(Contains(broken.out, "Recording file Done\n")) << broken.out;
    EXPECT_EQ(std::filesystem::file_size(file), 2000000u);
    EXPECT_EQ(Show(node, "eeprom close marker"), "1");
}

TEST_F(Runs, StreamPlayedToOneBoardRecordsBackAtItsRate) {
    const std::string played = farm + "/played.ts";
    Add("0x0101", {"pace=off", "output=" + played});
    const std::string stream = Stream("source.ts", {"--rate", "9000000", "--seconds", "2"});
    ProgramResult r = Run({"--device", "0", "--play", stream});
    ASSERT_EQ(r.status, 0);
    ExpectOutput("carried/play", r);
    ASSERT_EQ(ReadFile(played), ReadFile(stream)) << "the board received the file as it is";

    // The second board is added only after the play has finished, because its input is the file
    // that the first board's output wrote.
    Add("0x0111", {"input=" + played, "rate=9000000"});
    const std::string recorded = farm + "/recorded.ts";
    // One second at 9000000 bit/s needs about 1125000 bytes, half of the 2250000 that were played.
    r = Run({"--device", "1", "--record", recorded, "--time", "1"});
    ASSERT_EQ(r.status, 0);
    ExpectOutput("carried/record", r);

    // Measured back by playing the recording on the demo board.
    r = RunProgram(QXPLAYREC_PATH, {"--play", recorded, "--device", "9"}, "",
                   {{"QXLDVS_SIM", farm + "/none"}});
    // The tolerance of 9000 is 0.1 % of the rate. If no rate was printed, MeasuredRate gives -1
    // and the check fails.
    EXPECT_NEAR(MeasuredRate(r.out), 9000000.0, 9000.0) << r.out;
}

} // namespace
