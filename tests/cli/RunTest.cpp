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
    const size_t at = out.find("Bitrate calculated: ");
    return at == std::string::npos ? -1.0 : atof(out.c_str() + at + 20);
}

// Waits until the running program has printed text (at most 20 s).
bool WaitFor(const CRunningProgram& program, const std::string& text) {
    for (int i = 0; i < 2000; i++) {
        if (Contains(program.OutputSoFar(), text))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(Runs, HelpListsTheBoardsAndShowsAPage) {
    Add("0x0121");
    Add("0x0101");
    const ProgramResult r = Run({"--help"}, "1\n9");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(Contains(r.out, "Connected devices\n 0 : QX ASI PlayRec \t(Available)\n"
                                " 1 : QX ASI Play \t(Available)\n\nHelp on command line options:\n"))
        << r.out;
    EXPECT_TRUE(
        Contains(r.out, "Example:\n QXPlayRec --play teststream.ts --o_bitrate 16000000 -c 10\n\r==> \r==> "))
        << r.out;
}

TEST_F(Runs, BoardChoice) {
    Add("0x0121");
    Add("0x0101");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string expected;
    };
    const Case cases[] = {
        {"first free", {"-v", "1", "--init"}, "Connecting to first free board found.\n"},
        {"first free is board 0", {"--init"}, "Board found: QX ASI PlayRec\n"},
        {"device found", {"--device", "1", "--init"}, "Board found: QX ASI Play\n"},
        {"device missing",
         {"--device", "5", "--init"},
         "Requested device could not be found or is in use. Using demo board.\n"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = Run(c.args);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_TRUE(Contains(r.out, c.expected)) << c.what << "\n" << r.out;
    }

    const std::string empty = farm + "/empty";
    std::filesystem::create_directory(empty);
    ProgramResult r = RunProgram(QXPLAYREC_PATH, {"--init"}, "", {{"QXLDVS_SIM", empty}});
    EXPECT_TRUE(Contains(r.out, "No (free) device(s) found. Using demo board.\n" + kDemoOpen +
                                    "Board found: QX Demo Device\n"))
        << r.out;
    r = RunProgram(QXPLAYREC_PATH, {"--init"}, "", {{"QXLDVS_SIM", farm + "/no-such-farm"}});
    // Once for each refresh of the board list: at the start, at the open and at the close.
    EXPECT_EQ(r.err, "qxldvs-sim: cannot read farm " + farm +
                         "/no-such-farm (QXLDVS_SIM): No such file or directory\n"
                         "SysFunc:SysEnumerateDevices: CRITICAL\nSysFunc:SysEnumerateDevices: CRITICAL\n"
                         "SysFunc:SysEnumerateDevices: CRITICAL\n");
    EXPECT_TRUE(Contains(r.out, "Board found: QX Demo Device\n"));
}

TEST_F(Runs, ABoardAnotherProcessHoldsIsInUseUntilThatProcessEnds) {
    Add("0x0121");
    Add("0x0101");
    CRunningProgram holder(QXPLAYREC_PATH,
                           {"-v", "2", "--device", "0", "--record", farm + "/held.ts", "--time", "0"},
                           {{"QXLDVS_SIM", farm}});
    ASSERT_TRUE(WaitFor(holder, "Recording file.....\n"));

    ProgramResult r = Run({"--device", "0", "--init"});
    EXPECT_TRUE(Contains(r.out, "Requested device could not be found or is in use. Using demo board.\n"))
        << r.out;
    r = Run({"--init"});
    EXPECT_TRUE(Contains(r.out, "Board found: QX ASI Play\n")) << "the first free board is the other one\n"
                                                               << r.out;
    r = Run({});
    EXPECT_TRUE(Contains(r.out, " 0 : QX ASI PlayRec \t(In use)\n 1 : QX ASI Play \t(Available)\n")) << r.out;

    // A holder that dies leaves nothing locked.
    holder.Signal(SIGKILL);
    holder.Wait(20000);
    r = Run({"--device", "0", "--init"});
    EXPECT_TRUE(Contains(r.out, "Board found: QX ASI PlayRec\n")) << r.out;
}

TEST_F(Runs, PlayBitratesAndLoops) {
    Add("0x0121");
    const std::string stream = Stream("a.ts", {"--rate", "14900000", "--seconds", "1"});
    const std::string measured = "Bitrate calculated: 14900000.000000\n";
    // Between the measured rate and the rates used come the configuration file lines.
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string expected;
    };
    const Case cases[] = {
        {"measured",
         {},
         "File bitrate: 14900000 Bit/s\nOutput bitrate: 14900000 Bit/s\nBitrate remultiplexing: Off\n"},
        {"given",
         {"--f_bitrate", "20000000"},
         "File bitrate: 20000000 Bit/s\nOutput bitrate: 20000000 Bit/s\nBitrate remultiplexing: Off\n"},
        {"output above",
         {"--o_bitrate", "16000000"},
         "File bitrate: 14900000 Bit/s\nOutput bitrate: 16000000 Bit/s\nBitrate remultiplexing: On\n"},
        {"output below",
         {"--o_bitrate", "14000000"},
         "File bitrate: 14900000 Bit/s\nOutput bitrate: 14900000 Bit/s\nBitrate remultiplexing: Off\n"},
        {"loops", {"-c", "3"}, "Bitrate remultiplexing: Off\nLoops left: 2     \nLoops left: 1     \n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"--play", stream};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramResult r = Run(args);
        EXPECT_EQ(r.status, 0) << c.what;
        EXPECT_TRUE(Contains(r.out, measured)) << c.what << "\n" << r.out;
        EXPECT_TRUE(Contains(r.out, c.expected)) << c.what << "\n" << r.out;
        EXPECT_FALSE(Contains(r.out, "terminated with an error")) << c.what;
    }
    const ProgramResult missing = Run({"-v", "2", "--play", farm + "/missing.ts"});
    EXPECT_TRUE(Contains(missing.out, "Error opening input file.\nPlay terminated with an error\n"))
        << missing.out;
}

TEST_F(Runs, APlayEndsWhenTheBoardHasSentTheWholeFile) {
    Add("0x0121");
    const std::string stream = Stream("two.ts", {"--rate", "38000000", "--seconds", "2"});
    const auto start = std::chrono::steady_clock::now();
    const ProgramResult r = Run({"-v", "2", "--play", stream});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_TRUE(Contains(r.out, "Playing file Done\n")) << r.out;
    // The output sends at the file's rate: stopping before 2 s would drop what the FIFO still held.
    EXPECT_GE(seconds, 1.9);
}

TEST_F(Runs, RecordLimitsAndNoSignal) {
    const std::string fast = Add("0x0121", {"pace=off"});
    const std::string file = farm + "/rec.ts";
    ProgramResult r = Run({"--record", file, "--length", "1"});
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(Contains(r.out, "terminated with an error")) << r.out;
    const std::string data = ReadFile(file);
    ASSERT_EQ(data.size(), 1048576u);
    for (size_t i = 0; i < data.size(); i += 188)
        ASSERT_EQ(static_cast<uint8_t>(data[i]), 0x47) << "packet " << i / 188;

    const ProgramResult set = RunProgram(QXSIM_PATH, {"set", fast, "pace=on", "rate=38000000"});
    ASSERT_EQ(set.status, 0);
    const auto start = std::chrono::steady_clock::now();
    r = Run({"--record", file, "--time", "2"});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(r.status, 0);
    const double twoSeconds = 38000000.0 / 8 * 2;
    const double size = static_cast<double>(std::filesystem::file_size(file));
    EXPECT_GE(size, twoSeconds * 0.9);
    EXPECT_LE(size, twoSeconds + 1048576 + 65536) << "at most one block after the time limit";
    EXPECT_GE(seconds, 2.0);

    Add("0x0121", {"signal=off"});
    const std::string none = farm + "/none.ts";
    r = Run({"-v", "2", "--device", "1", "--record", none});
    EXPECT_TRUE(Contains(r.out,
                         "Packet size: 188\nInSync: NO\nCarrier Detect: NO\nLocked: NO\nBitrate: 0 Bit/s\n"
                         "No valid input transport stream detected: can't start recording\n"
                         "Record terminated with an error\n"))
        << r.out;
    EXPECT_FALSE(std::filesystem::exists(none)) << "no file without an input";
}

TEST_F(Runs, BreakEndsARecordingAndClosesTheBoard) {
    const std::string node = Add("0x0121", {"rate=20000000"});
    const std::string file = farm + "/rec.ts";
    CRunningProgram program(QXPLAYREC_PATH, {"-v", "2", "--record", file, "--time", "0"},
                            {{"QXLDVS_SIM", farm}});
    ASSERT_TRUE(WaitFor(program, "Recording file.....\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    program.Signal(SIGINT);
    const ProgramResult r = program.Wait(20000);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(Contains(r.out, "Recording file.....\nClosing down.......\nRecording file Done\n")) << r.out;
    EXPECT_GT(std::filesystem::file_size(file), 0u);
    EXPECT_EQ(Show(node, "eeprom close marker"), "1") << "the board was closed normally";
}

TEST_F(Runs, BreakEndsAPlayAndClosesTheBoard) {
    const std::string node = Add("0x0121");
    const std::string stream = Stream("long.ts", {"--rate", "38000000", "--seconds", "1"});
    CRunningProgram program(QXPLAYREC_PATH, {"-v", "2", "--play", stream, "-c", "1000"},
                            {{"QXLDVS_SIM", farm}});
    ASSERT_TRUE(WaitFor(program, "Playing file.....\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    program.Signal(SIGINT);
    const ProgramResult r = program.Wait(20000);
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
    EXPECT_FALSE(Contains(timed.out, "terminated with an error")) << timed.out;
    EXPECT_EQ(std::filesystem::file_size(file), 2000000u) << "every byte received is in the file";

    CRunningProgram program(QXPLAYREC_PATH, {"-v", "2", "--record", file, "--time", "0"},
                            {{"QXLDVS_SIM", farm}});
    ASSERT_TRUE(WaitFor(program, "Recording file.....\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    program.Signal(SIGINT);
    const ProgramResult broken = program.Wait(20000);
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
    ASSERT_EQ(ReadFile(played), ReadFile(stream)) << "the board received the file as it is";

    Add("0x0111", {"input=" + played, "rate=9000000"});
    const std::string recorded = farm + "/recorded.ts";
    r = Run({"--device", "1", "--record", recorded, "--time", "1"});
    ASSERT_EQ(r.status, 0);
    EXPECT_FALSE(Contains(r.out, "terminated with an error")) << r.out;

    // Measured back by playing the recording on the demo board.
    r = RunProgram(QXPLAYREC_PATH, {"--play", recorded, "--device", "9"}, "",
                   {{"QXLDVS_SIM", farm + "/none"}});
    EXPECT_NEAR(MeasuredRate(r.out), 9000000.0, 9000.0) << r.out;
}

} // namespace
