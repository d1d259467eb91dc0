// Breaks while a board is being set up: a Ctrl-C that cuts a settings step short ends the run as a
// break, not as a failure, and every wait of the set-up gives way to it at once. A modulator that does
// not answer on its register mailbox ends the set-up at the first time-out and is named.
#include "cli/CliSupport.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kDone = 0;
constexpr int kFailed = 2;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

class BreakRuns : public FarmTest {
protected:
    void SetUp() override {
        FarmTest::SetUp();
        stream = Stream("s.ts", {"--rate", "5000000", "--seconds", "1"});
    }

    std::string stream;
};

struct SBreakCase {
    const char* what;
    const char* product;
    std::vector<std::string> settings; // set before the run
    std::vector<std::string> args;     // after "-v 2"; FILE is the play stream or the recording
    const char* step;                  // the line after which the step that is broken off runs
    int delayMs;                       // how far into that step the signal comes
    const char* brokenOff;             // what the run says instead of a failure
};

// Each case cuts a different kind of wait short: the modulator's settling and lock waits in real time,
// the DVB-C receiver's settling before its lock is read (in real time: on the board's own clock it
// passes at once), the ATSC tuner's lock poll on a slow signal, and a register mailbox that never
// frees. The run ends at once with the break line and status 0, and nothing in it calls the step a
// failure.
TEST_F(BreakRuns, ABreakDuringTheSetUpIsABreakWhateverStepItCutShort) {
    const char* kPlay = "Play broken off before it started: nothing was played";
    const char* kRecord = "Recording broken off before it started: nothing was recorded";
    const SBreakCase cases[] = {
        {"modulator set-up with real waits",
         "0x0302",
         {"waits=real"},
         {"--play", "FILE"},
         "Initializing Modulator DVBT....\n",
         50,
         kPlay},
        {"DVB-C receiver 4 before its lock is read",
         "0x0232",
         {"waits=real"},
         {"--record", "FILE", "--frequency", "658"},
         "Set tuner....\n",
         100,
         kRecord},
        {"ATSC tuner's lock poll on a slow signal",
         "0x0213",
         {"waits=real", "rf.lock-ms=200"},
         {"--record", "FILE"},
         "Set tuner....\n",
         300,
         kRecord},
        {"stuck register mailbox",
         "0x0302",
         {"waits=real", "mbx_busy=stuck"},
         {"--init"},
         "Initializing Modulator DVBT....\n",
         300,
         "Init broken off before it finished: the front end was not set up"},
    };
    for (const SBreakCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string node = Add(c.product);
        // A first run loads the board's image, so that an initialisation keeps it and only the
        // settings routine meets the board's faults.
        const ProgramResult loaded = RunBounded({"--init"});
        ASSERT_EQ(loaded.status, kDone) << loaded.out << loaded.err;
        ASSERT_TRUE(CTempFarm::Set(node, c.settings));
        const std::string file = farm + "/rec.ts";
        std::vector<std::string> args{"-v", "2"};
        for (const std::string& arg : c.args)
            args.push_back(arg == "FILE" ? (c.args[0] == "--play" ? stream : file) : arg);

        auto program = StartRun(args);
        ASSERT_TRUE(WaitForOutput(*program, c.step)) << program->OutputSoFar();
        std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
        program->Signal(SIGINT);
        const Clock::time_point broken = Clock::now();
        const ProgramResult r = program->Wait(60000);
        // Far within what the set-up would have taken: the waits gave way to the break.
        EXPECT_LT(Seconds(Clock::now() - broken), 1.0);
        EXPECT_EQ(r.status, kDone) << r.out << r.err;
        EXPECT_TRUE(Contains(r.out, std::string("Closing down.......\n") + c.brokenOff + "\n")) << r.out;
        for (const char* failure : {"ocked", "failed", "FAILED", "terminated"})
            EXPECT_FALSE(Contains(r.out, failure)) << r.out;
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(Show(node, "eeprom close marker"), "1") << "the board was closed normally";
        EXPECT_FALSE(std::filesystem::exists(file)) << "nothing was recorded";
        RemoveBoard(node);
    }
}

// A modulator whose mailbox stays busy: the first time-out ends the set-up, the run says why on
// standard error, and nothing blames the RF lock. With real waits the whole run takes a few seconds
// (the settling after the upload and one time-out), not one time-out per register.
TEST_F(BreakRuns, AStuckMailboxEndsTheSetUpAtItsFirstTimeOutAndIsNamed) {
    struct SCase {
        const char* product;
        const char* waits;
    };
    const SCase cases[] = {{"0x0302", "real"}, {"0x0331", "real"}, {"0x0301", "board"}, {"0x0303", "board"}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.product) + " waits=" + c.waits);
        const std::string node = Add(c.product, {std::string("waits=") + c.waits, "mbx_busy=stuck"});
        const Clock::time_point start = Clock::now();
        const ProgramResult r = RunBounded({"--play", stream, "-v", "2"}, 60000);
        EXPECT_LT(Seconds(Clock::now() - start), 10.0);
        EXPECT_EQ(r.status, kFailed) << r.out << r.err;
        EXPECT_EQ(r.err, "QXPlayRec: the front end could not be set up: nothing was played\n"
                         "QXPlayRec: the modulator does not answer on its register mailbox\n");
        EXPECT_FALSE(Contains(r.out, "Set Mod Info failed")) << r.out;
        EXPECT_FALSE(Contains(r.out, "Playing file")) << r.out;
        RemoveBoard(node);
    }
}

} // namespace
