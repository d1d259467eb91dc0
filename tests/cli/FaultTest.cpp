// Runs of QXPlayRec on simulated boards with injected faults: every failure is explained, nothing
// hangs, nothing received is lost, and the board is closed afterwards.
#include "cli/CliSupport.h"

// The request numbers; the header has no dependencies beyond the standard library.
#include "common/QxDriverApi.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <thread>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kRate = 38000000;
constexpr size_t kBlock = 1048576; // the program's transfer block, and the unit of --length

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string Hex2(uint32_t n) {
    char buf[8];
    snprintf(buf, sizeof buf, "0x%02x", n);
    return buf;
}

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Every complete packet of a recording starts with the sync byte.
void ExpectPackets(const std::string& data) {
    for (size_t i = 0; i + 188 <= data.size(); i += 188)
        ASSERT_EQ(static_cast<uint8_t>(data[i]), 0x47) << "packet " << i / 188;
}

constexpr int kDone = 0;   // the operation completed, or the user broke it off
constexpr int kFailed = 2; // the operation failed

// A run that ended on its own with the status given, never by a signal and never by the time-out.
void ExpectEnded(const ProgramResult& r, int status = kDone) {
    EXPECT_EQ(r.status, status) << "-1: it hung; 128 + n: signal n\n" << r.out;
}

class Faults : public FarmTest {
protected:
    // The farm's only board, made anew: any board before it is removed, so it takes the first node.
    std::string FreshBoard(const std::vector<std::string>& settings = {}) {
        for (const auto& entry : fs::directory_iterator(farm)) {
            if (entry.path().filename().string().compare(0, 6, "qxldvs") == 0)
                fs::remove_all(entry.path());
        }
        return Add("0x0121", settings);
    }
    std::string Marker(const std::string& node) { return Show(node, "eeprom close marker"); }
    // The first mib MiB of the generated input stream at kRate, recorded unpaced from a board of a
    // farm of its own (the stream depends only on the rate and the packet size).
    const std::string& Reference(unsigned mib) {
        if (m_reference.size() < mib * kBlock) {
            const std::string refFarm = farm + "/reference";
            if (!fs::exists(refFarm)) {
                EXPECT_EQ(RunProgram(QXSIM_PATH, {"add", refFarm, "0x0121"}).status, 0);
                EXPECT_EQ(RunProgram(QXSIM_PATH, {"set", refFarm + "/qxldvs0", "pace=off",
                                                  "rate=" + std::to_string(kRate)})
                              .status,
                          0);
            }
            const std::string file = farm + "/reference.ts";
            const ProgramResult r =
                RunProgram(QXPLAYREC_PATH, {"--record", file, "--length", std::to_string(mib)}, "",
                           {{"QXLDVS_SIM", refFarm}});
            EXPECT_EQ(r.status, 0) << r.out;
            m_reference = ReadFile(file);
            EXPECT_EQ(m_reference.size(), mib * kBlock);
        }
        return m_reference;
    }
    // The recording is the start of the input stream: nothing lost, doubled or reordered.
    void ExpectStreamStart(const std::string& data) {
        const std::string& ref = Reference(static_cast<unsigned>(data.size() / kBlock + 1));
        ASSERT_LE(data.size(), ref.size());
        EXPECT_TRUE(data == ref.substr(0, data.size())) << "the recording is not the stream as it arrived";
    }

    std::string m_reference;
};

// ---- Every driver request failing in turn ----

enum class Outcome {
    Ok,    // the run succeeds on the board
    Fails, // the run fails with its message
    Demo,  // the board is not listed: the run uses the demo board
};

struct RequestCase {
    uint32_t number;
    Outcome init; // --init: opens the board without loading its configuration
    Outcome play;
    Outcome record;
    const char* explanation; // the board's text after the failure message, or null when it has none
};

// The enumeration asks for identification, hardware information and bus type; the register transfers,
// the FPGA status and the upload disable the device; the start and stop requests fail their own
// direction; requests these runs do not make, and a failing EEPROM, leave the runs working.
const RequestCase kRequests[] = {
    {QXREQ_RESET_DEVICE, Outcome::Ok, Outcome::Ok, Outcome::Ok, nullptr},
    {QXREQ_HW_INFO, Outcome::Demo, Outcome::Demo, Outcome::Demo, nullptr},
    {QXREQ_IDENTIFICATION, Outcome::Demo, Outcome::Demo, Outcome::Demo, nullptr},
    {QXREQ_USB_SPEED, Outcome::Ok, Outcome::Ok, Outcome::Ok, nullptr},
    {QXREQ_FPGA_STATUS, Outcome::Fails, Outcome::Fails, Outcome::Fails, nullptr},
    {QXREQ_REG_STATUS, Outcome::Fails, Outcome::Fails, Outcome::Fails, "Error check writing FPGA register"},
    {QXREQ_FIFO_STATUS, Outcome::Ok, Outcome::Ok, Outcome::Ok, nullptr},
    {QXREQ_REG_START, Outcome::Fails, Outcome::Fails, Outcome::Fails, nullptr},
    {QXREQ_REG_WRITE, Outcome::Fails, Outcome::Fails, Outcome::Fails, "Error writing FPGA register."},
    {QXREQ_REG_READ, Outcome::Fails, Outcome::Fails, Outcome::Fails, nullptr},
    {QXREQ_START_PLAY, Outcome::Ok, Outcome::Fails, Outcome::Ok, nullptr},
    {QXREQ_STOP_PLAY, Outcome::Ok, Outcome::Fails, Outcome::Ok, nullptr},
    {QXREQ_START_RECORD, Outcome::Ok, Outcome::Ok, Outcome::Fails, nullptr},
    {QXREQ_STOP_RECORD, Outcome::Ok, Outcome::Ok, Outcome::Fails, nullptr},
    {QXREQ_LOAD_FPGA, Outcome::Ok, Outcome::Fails, Outcome::Fails, "Error loading FPGA file:\r\n"},
    {QXREQ_EEPROM_WRITE, Outcome::Ok, Outcome::Ok, Outcome::Ok, nullptr},
    {QXREQ_EEPROM_READ, Outcome::Ok, Outcome::Ok, Outcome::Ok, nullptr},
    {QXREQ_RESET_PLAY_FIFO, Outcome::Ok, Outcome::Ok, Outcome::Ok, nullptr},
    {QXREQ_LOCATION, Outcome::Ok, Outcome::Ok, Outcome::Ok, nullptr},
    {QXREQ_EEPROM_ADDRESS, Outcome::Ok, Outcome::Ok, Outcome::Ok, nullptr},
    {QXREQ_BUS_TYPE, Outcome::Demo, Outcome::Demo, Outcome::Demo, nullptr},
};

bool EepromRequest(uint32_t number) {
    return number == QXREQ_EEPROM_WRITE || number == QXREQ_EEPROM_READ || number == QXREQ_EEPROM_ADDRESS;
}

// Each case has a farm of its own holding a copy of one board, initialised once by a clean run (so its
// EEPROM is closed), with the case's request failing. The cases of a run mode run side by side.
class RequestSweep : public Faults {
protected:
    void SetUp() override {
        Faults::SetUp();
        pristine = farm + "/pristine";
        ASSERT_EQ(RunProgram(QXSIM_PATH, {"add", pristine, "0x0121"}).status, 0);
        ASSERT_EQ(RunProgram(QXPLAYREC_PATH, {"--init"}, "", {{"QXLDVS_SIM", pristine}}).status, 0);
        ASSERT_EQ(Marker(pristine + "/qxldvs0"), "1");
    }
    static std::string CaseFarm(const std::string& parent, const RequestCase& c) {
        return parent + "/fail-" + Hex2(c.number);
    }
    // Runs QXPlayRec with the arguments args gives for each case's farm, all cases at once; the results
    // in the order of kRequests.
    std::vector<ProgramResult>
    RunAll(const std::vector<std::string>& settings,
           const std::function<std::vector<std::string>(const std::string&)>& args) {
        std::vector<std::unique_ptr<CRunningProgram>> running;
        for (const RequestCase& c : kRequests) {
            const std::string caseFarm = CaseFarm(farm, c);
            fs::copy(pristine, caseFarm, fs::copy_options::recursive);
            std::vector<std::string> set{"set", caseFarm + "/qxldvs0", "fail=" + Hex2(c.number)};
            for (const std::string& setting : settings)
                set.push_back(setting == "output" ? "output=" + caseFarm + "/output.ts" : setting);
            EXPECT_EQ(RunProgram(QXSIM_PATH, set).status, 0);
            running.push_back(std::make_unique<CRunningProgram>(
                QXPLAYREC_PATH, args(caseFarm),
                std::map<std::string, std::string>{{"QXLDVS_SIM", caseFarm}}));
        }
        std::vector<ProgramResult> results;
        for (const auto& program : running)
            results.push_back(program->Wait(30000));
        return results;
    }
    // The run ended by itself on the board (or the demo board) the case expects, and the board was
    // closed normally, wherever the EEPROM itself still answers.
    void ExpectRun(const RequestCase& c, Outcome outcome, const ProgramResult& r) {
        ExpectEnded(r, outcome == Outcome::Fails ? kFailed : kDone);
        EXPECT_TRUE(Contains(r.out, outcome == Outcome::Demo ? "Board found: QX Demo Device\n"
                                                             : "Board found: QX ASI PlayRec\n"))
            << r.out;
        if (EepromRequest(c.number))
            return;
        const std::string shown = RunProgram(QXSIM_PATH, {"show", CaseFarm(farm, c) + "/qxldvs0"}).out;
        EXPECT_TRUE(Contains(shown, "\neeprom close marker: 1\neeprom checksum: consistent\n")) << shown;
    }
    static void ExpectFailure(const ProgramResult& r, const std::string& what, const RequestCase& c) {
        const std::string message = what + " terminated with an error\n";
        EXPECT_TRUE(Contains(r.out, message + (c.explanation != nullptr ? c.explanation : ""))) << r.out;
    }

    std::string pristine;
};

// --init lists and opens the board as a play does.
TEST_F(RequestSweep, Init) {
    const std::vector<ProgramResult> results = RunAll({}, [](const std::string&) {
        return std::vector<std::string>{"-v", "2", "--init"};
    });
    for (size_t i = 0; i < results.size(); i++) {
        SCOPED_TRACE("fail=" + Hex2(kRequests[i].number));
        ExpectRun(kRequests[i], kRequests[i].init, results[i]);
        if (kRequests[i].init == Outcome::Fails) {
            EXPECT_TRUE(Contains(results[i].out, "Init terminated with an error\n")) << results[i].out;
        }
    }
}

TEST_F(RequestSweep, Play) {
    const std::string stream = Stream("play.ts", {"--rate", std::to_string(kRate), "--seconds", "1"});
    const std::string sent = ReadFile(stream);
    const std::vector<ProgramResult> results = RunAll({"pace=off", "output"}, [&](const std::string&) {
        return std::vector<std::string>{"-v", "2", "--play", stream};
    });
    for (size_t i = 0; i < results.size(); i++) {
        const RequestCase& c = kRequests[i];
        const ProgramResult& r = results[i];
        SCOPED_TRACE("fail=" + Hex2(c.number));
        ExpectRun(c, c.play, r);
        const std::string played = ReadFile(CaseFarm(farm, c) + "/output.ts");
        if (c.play == Outcome::Fails) {
            ExpectFailure(r, "Play", c);
            EXPECT_TRUE(played == sent.substr(0, played.size())) << "the board received other bytes";
        } else {
            EXPECT_TRUE(Contains(r.out, "Playing file Done\n")) << r.out;
            EXPECT_FALSE(Contains(r.out, "terminated with an error")) << r.out;
            EXPECT_TRUE(played == (c.play == Outcome::Ok ? sent : std::string()))
                << played.size() << " bytes";
        }
    }
}

TEST_F(RequestSweep, Record) {
    const std::vector<ProgramResult> results =
        RunAll({"rate=" + std::to_string(kRate)}, [](const std::string& caseFarm) {
            return std::vector<std::string>{"-v", "2", "--record", caseFarm + "/rec.ts", "--time", "1"};
        });
    for (size_t i = 0; i < results.size(); i++) {
        const RequestCase& c = kRequests[i];
        const ProgramResult& r = results[i];
        SCOPED_TRACE("fail=" + Hex2(c.number));
        ExpectRun(c, c.record, r);
        const std::string data = ReadFile(CaseFarm(farm, c) + "/rec.ts");
        ExpectPackets(data);
        if (c.record == Outcome::Fails) {
            ExpectFailure(r, "Record", c);
        } else {
            EXPECT_TRUE(Contains(r.out, "Recording file Done\n")) << r.out;
            EXPECT_FALSE(Contains(r.out, "terminated with an error")) << r.out;
            // A second of the board's input; the demo board records at a rate of its own.
            EXPECT_GE(data.size(), c.record == Outcome::Ok ? kRate / 8 * 99 / 100 : 1u);
        }
    }
}

// ---- Register access status, configuration files ----

TEST_F(Faults, RegisterAccessErrorsDisableTheDeviceWithTheirExplanation) {
    const std::string stream = Stream("play.ts", {"--rate", std::to_string(kRate), "--seconds", "1"});
    const std::string file = farm + "/rec.ts";
    struct Case {
        const char* fault;
        const char* explanation;
    };
    const Case cases[] = {{"regstatus=4", "Error reading FPGA\n"}, {"regstatus=8", "Error writing FPGA\n"}};
    for (const Case& c : cases) {
        for (const bool play : {true, false}) {
            SCOPED_TRACE(std::string(c.fault) + (play ? " play" : " record"));
            const std::string node = FreshBoard({c.fault});
            const ProgramResult r = RunBounded(play ? std::vector<std::string>{"-v", "2", "--play", stream}
                                                    : std::vector<std::string>{"-v", "2", "--record", file});
            ExpectEnded(r, kFailed);
            EXPECT_TRUE(
                Contains(r.out, play ? "Initializing Play failed\nPlay terminated with an error\n"
                                     : "Initializing Record failed\nRecord terminated with an error\n"))
                << r.out;
            EXPECT_TRUE(Contains(r.out, std::string(" terminated with an error\n") + c.explanation)) << r.out;
            EXPECT_FALSE(fs::exists(file)) << "a recording file without a recording";
            EXPECT_EQ(Marker(node), "1");
        }
    }
}

TEST_F(Faults, RefusedUploadAndMissingConfigurationFileAreExplained) {
    const std::string stream = Stream("play.ts", {"--rate", std::to_string(kRate), "--seconds", "1"});
    struct Case {
        const char* what;
        const char* explanation;
        const char* fpgaStatus; // what the board holds afterwards
    };
    const Case cases[] = {
        {"upload=fail", "Error loading FPGA file:", "empty"},
        {"missing file", "FPGA file not found: ", "configured"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string node = FreshBoard();
        const std::string image = farm + "/" + Show(node, "fpga") + "_DVB_PLAY.dv3cfg";
        const std::string before = Show(node, "fpga image");
        if (std::string(c.what) == "upload=fail") {
            ASSERT_EQ(RunProgram(QXSIM_PATH, {"set", node, "upload=fail"}).status, 0);
        } else {
            ASSERT_TRUE(fs::remove(image));
        }
        const ProgramResult r = RunBounded({"-v", "2", "--play", stream});
        ExpectEnded(r, kFailed);
        EXPECT_TRUE(Contains(r.out, "Initializing Play failed\nPlay terminated with an error\n" +
                                        std::string(c.explanation) + "\r\n" + image + "\n"))
            << r.out;
        EXPECT_EQ(Show(node, "fpga status"), c.fpgaStatus);
        if (std::string(c.what) != "upload=fail") {
            EXPECT_EQ(Show(node, "fpga image"), before) << "nothing reached the board";
        }
        EXPECT_EQ(Marker(node), "1");
    }
}

// ---- Short and failing transfers ----

TEST_F(Faults, ShortReadsAndWritesStillMoveEveryByte) {
    const std::string& reference = Reference(1);
    const std::string file = farm + "/rec.ts";
    for (const char* count : {"1000", "65537"}) {
        SCOPED_TRACE(std::string("short-read=") + count);
        const std::string node = FreshBoard({"pace=off", std::string("short-read=") + count});
        const ProgramResult r = RunBounded({"--record", file, "--length", "1"});
        ExpectEnded(r);
        EXPECT_FALSE(Contains(r.out, "terminated with an error")) << r.out;
        const std::string data = ReadFile(file);
        EXPECT_EQ(data.size(), kBlock);
        ExpectPackets(data);
        EXPECT_TRUE(data == reference) << "the short reads lost or repeated bytes";
        EXPECT_EQ(Marker(node), "1");
    }

    const std::string stream = Stream("play.ts", {"--rate", std::to_string(kRate), "--seconds", "1"});
    const std::string output = farm + "/output.ts";
    for (const char* count : {"1000", "70001"}) {
        SCOPED_TRACE(std::string("short-write=") + count);
        const std::string node =
            FreshBoard({"pace=off", std::string("short-write=") + count, "output=" + output});
        fs::remove(output);
        const ProgramResult r = RunBounded({"--play", stream});
        ExpectEnded(r);
        EXPECT_FALSE(Contains(r.out, "terminated with an error")) << r.out;
        EXPECT_TRUE(ReadFile(output) == ReadFile(stream)) << "the board did not receive the file whole";
        EXPECT_EQ(Marker(node), "1");
    }
}

// A board once known to be gone is asked nothing more: no request fails after the one that found it
// gone, and the close neither looks for it again nor writes to it, so its cause is the last line.
void ExpectNothingAfterTheCause(const ProgramResult& r) {
    const std::string cause = ": No such device\n";
    EXPECT_TRUE(r.out.size() >= cause.size() &&
                r.out.compare(r.out.size() - cause.size(), cause.size(), cause) == 0)
        << r.out;
    for (const char* retry : {"Couldn't open device", "ioctl error", "Error with SetFpgaRegs"})
        EXPECT_FALSE(Contains(r.out, retry)) << r.out;
}

TEST_F(Faults, BoardThatVanishesMidTransferEndsTheRunKeepingWhatArrived) {
    constexpr size_t kVanish = 3000000;
    const std::string vanish = "vanish=" + std::to_string(kVanish);

    // A recording without limits: only the board going can end it.
    const std::string file = farm + "/rec.ts";
    std::string node = FreshBoard({"rate=" + std::to_string(kRate), vanish});
    ProgramResult r = RunBounded({"-v", "2", "--record", file}, 20000);
    ExpectEnded(r, kFailed);
    // The board going is the cause given, not the stop request that failed after it.
    EXPECT_TRUE(Contains(r.out, "Recording file failed\nRecord terminated with an error\nThe board " + node +
                                    " disappeared after " + std::to_string(kVanish) + " bytes: "))
        << r.out;
    EXPECT_FALSE(Contains(r.out, "did not stop recording")) << r.out;
    ExpectNothingAfterTheCause(r);
    const std::string data = ReadFile(file);
    EXPECT_EQ(data.size(), kVanish) << "every byte received before the board went is in the file";
    ExpectStreamStart(data);
    EXPECT_EQ(Marker(node), "255") << "nothing reached the board after it went";
    EXPECT_TRUE(fs::exists(node + "/board.conf"));

    const std::string stream = Stream("long.ts", {"--rate", std::to_string(kRate), "--seconds", "2"});
    const std::string output = farm + "/output.ts";
    node = FreshBoard({"pace=off", "output=" + output, vanish});
    r = RunBounded({"-v", "2", "--play", stream, "-c", "3"}, 20000);
    ExpectEnded(r, kFailed);
    EXPECT_TRUE(Contains(r.out, "Playing file failed\nPlay terminated with an error\nThe board " + node +
                                    " disappeared after "))
        << r.out;
    ExpectNothingAfterTheCause(r);
    EXPECT_TRUE(ReadFile(output) == ReadFile(stream).substr(0, kVanish))
        << "the board received other bytes than the start of the file";
    EXPECT_EQ(Marker(node), "255");

    // A receiver, whose front end sends its chips to sleep when the board is closed.
    fs::remove_all(node);
    node = Add("0x0231", {"rate=" + std::to_string(kRate), vanish});
    fs::remove(file);
    r = RunBounded({"--record", file}, 20000);
    ExpectEnded(r, kFailed);
    EXPECT_TRUE(Contains(r.out, "Record terminated with an error\nThe board " + node + " disappeared after " +
                                    std::to_string(kVanish) + " bytes: "))
        << r.out;
    ExpectNothingAfterTheCause(r);
    EXPECT_EQ(ReadFile(file).size(), kVanish);
    EXPECT_EQ(Marker(node), "255");
}

TEST_F(Faults, NodeRemovedDuringARecordingEndsItKeepingWhatArrived) {
    const std::string node = FreshBoard({"rate=" + std::to_string(kRate)});
    const std::string file = farm + "/rec.ts";
    auto program = StartRun({"-v", "2", "--record", file});
    ASSERT_TRUE(WaitForOutput(*program, "Recording file.....\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    std::error_code ec;
    for (int i = 0; i < 10 && fs::exists(node); i++)
        fs::remove_all(node, ec); // a file the board was writing meanwhile can make one pass fail
    ASSERT_FALSE(fs::exists(node));
    const Clock::time_point removed = Clock::now();
    const ProgramResult r = program->Wait(20000);
    EXPECT_LT(Seconds(Clock::now() - removed), 10.0) << "the recording outlived its board";
    ExpectEnded(r, kFailed);
    EXPECT_TRUE(Contains(r.out, "Recording file failed\nRecord terminated with an error\n")) << r.out;
    const std::string data = ReadFile(file);
    EXPECT_GT(data.size(), kRate / 8 / 4) << "what arrived before the removal";
    ExpectStreamStart(data);
    EXPECT_FALSE(fs::exists(node)) << "the node folder was made again";
}

// ---- Stalls ended by a break ----

TEST_F(Faults, StalledTransfersEndOnABreakKeepingEveryByte) {
    // The output drains 2,000,000 bytes and stops; the play FIFO takes 4 MiB more, then refuses.
    {
        const std::string output = farm + "/output.ts";
        const std::string node = FreshBoard({"stall-write=2000000", "output=" + output});
        const std::string stream = Stream("long.ts", {"--rate", std::to_string(kRate), "--seconds", "5"});
        auto program = StartRun({"-v", "2", "--play", stream});
        ASSERT_TRUE(WaitForOutput(*program, "Playing file.....\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        program->Signal(SIGINT);
        const Clock::time_point broken = Clock::now();
        const ProgramResult r = program->Wait(20000);
        EXPECT_LT(Seconds(Clock::now() - broken), 8.0);
        ExpectEnded(r);
        EXPECT_TRUE(Contains(r.out, "Closing down.......\n")) << r.out;
        EXPECT_TRUE(Contains(r.out, "Playing file Done\n")) << r.out;
        const std::string played = ReadFile(output);
        EXPECT_EQ(played.size(), 2000000u + 4u * kBlock) << "what the board accepted before the break";
        EXPECT_TRUE(played == ReadFile(stream).substr(0, played.size()));
        EXPECT_EQ(Marker(node), "1") << "the board was closed normally";
    }
    // A length limit the stalled input never reaches.
    {
        const std::string file = farm + "/rec.ts";
        const std::string node = FreshBoard({"rate=" + std::to_string(kRate), "stall-read=1000000"});
        auto program = StartRun({"-v", "2", "--record", file, "--length", "4"});
        ASSERT_TRUE(WaitForOutput(*program, "Recording file.....\n"));
        std::this_thread::sleep_for(std::chrono::milliseconds(800));
        program->Signal(SIGINT);
        const ProgramResult r = program->Wait(20000);
        ExpectEnded(r);
        EXPECT_TRUE(Contains(r.out, "Closing down.......\n")) << r.out;
        EXPECT_TRUE(Contains(r.out, "Recording file Done\n")) << r.out;
        const std::string data = ReadFile(file);
        EXPECT_EQ(data.size(), 1000000u);
        ExpectStreamStart(data);
        EXPECT_EQ(Marker(node), "1");
    }
}

// ---- Hygiene ----

size_t OpenDescriptors(int pid) {
    std::error_code ec;
    size_t count = 0;
    for (fs::directory_iterator it("/proc/" + std::to_string(pid) + "/fd", ec), end; !ec && it != end;
         it.increment(ec))
        count++;
    return count;
}

TEST_F(Faults, OpenDescriptorsStayConstantWhileRecording) {
    FreshBoard({"rate=" + std::to_string(kRate)});
    const std::string file = farm + "/rec.ts";
    auto program = StartRun({"-v", "3", "--record", file, "--time", "5"});
    ASSERT_GT(program->Pid(), 0);
    ASSERT_TRUE(WaitForOutput(*program, "Recording file.....\n"));
    // The recording file is opened when the first bytes arrive, which a slow build may reach only after
    // the first sample: count from then on.
    const auto recorded = [&] {
        std::error_code ec;
        const auto size = fs::file_size(file, ec);
        return !ec && size > 0;
    };
    for (int waited = 0; waited < 10000 && !recorded(); waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(recorded()) << "nothing was recorded";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::vector<size_t> counts;
    for (int i = 0; i < 6; i++) {
        counts.push_back(OpenDescriptors(program->Pid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
    }
    const ProgramResult r = program->Wait(30000);
    ExpectEnded(r); // a sanitizer build's leak check fails the run here
    EXPECT_TRUE(Contains(r.out, "Recording file Done\n")) << r.out;
    ASSERT_GT(counts.front(), 2u) << "/proc gave no descriptors";
    // Each thread that first waits on the simulated board gets its wake-up channel then (one per thread,
    // closed with it), which under load can fall after the first sample: from the second on the count
    // must not move.
    EXPECT_LE(counts[1], counts.front() + 1);
    for (size_t i = 2; i < counts.size(); i++)
        EXPECT_EQ(counts[i], counts[1]) << "descriptors opened and not closed while recording";
}

} // namespace
