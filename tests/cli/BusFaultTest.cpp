// Receiver boards whose I2C bus stays busy or loses a transfer: the run never records from a front end
// it could not set up, the lost transfer is named once on standard error with its bus, device and
// chip, and the simulated chips see nothing a driver should not send them afterwards.
#include "cli/CliSupport.h"

#include <algorithm>
#include <memory>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr size_t kBlock = 1048576; // --length 1

struct SReceiver {
    const char* product;
    const char* kind;
    const char* bus;         // as the line names it
    const char* firstDevice; // the device of the run's first transfer, with its chip
};

// Every receiver kind the command line reaches with a simulated bus (the DVB-S receiver is never
// opened, and the USB-bridge bus of device type 32 reaches no chip).
const SReceiver kReceivers[] = {
    {"0x0211", "DVB-C, TDA10021", "I2C bus 1", "device 0x18 (DVB-C demodulator)"},
    {"0x0213", "ATSC/QAM-B", "I2C bus 1", "device 0x14 (ATSC/QAM-B demodulator)"},
    {"0x0232", "DVB-C, CXD2820", "I2C bus 2", "device 0xd8 (DVB-C demodulator)"},
    {"0x0202", "DVB-S2", "I2C bus 1", "device 0xd0 (DVB-S2 demodulator)"},
    {"0x0221", "DVB-T, STV0360", "I2C bus 1", "device 0x38 (DVB-T demodulator)"},
    {"0x8232", "DVB-T, CXD2820", "I2C bus 2", "device 0xd8 (DVB-T demodulator)"},
    {"0x0231", "DVB-T2", "I2C bus 2", "device 0xd8 (DVB-T2 demodulator)"},
    {"0x8241", "ISDB-T", "I2C bus 2", "device 0x20 (ISDB-T module)"},
};

bool StartsWith(const std::string& text, const std::string& start) {
    return text.compare(0, start.size(), start) == 0;
}

class BusFaults : public FarmTest {
protected:
    // A farm of its own under this test's farm, holding one board of the product with settings.
    std::string MakeFarm(const std::string& name, const std::string& product,
                         const std::vector<std::string>& settings) {
        const std::string path = farm + "/" + name;
        EXPECT_EQ(RunProgram(QXSIM_PATH, {"add", path, product}).status, 0);
        std::vector<std::string> set{"set", path + "/qxldvs0"};
        set.insert(set.end(), settings.begin(), settings.end());
        EXPECT_EQ(RunProgram(QXSIM_PATH, set).status, 0);
        return path;
    }
    static std::unique_ptr<CRunningProgram> Record(const std::string& caseFarm) {
        return std::make_unique<CRunningProgram>(
            QXPLAYREC_PATH, std::vector<std::string>{"--record", caseFarm + "/rec.ts", "--length", "1"},
            std::map<std::string, std::string>{{"QXLDVS_SIM", caseFarm}});
    }
};

// A bus whose master never leaves busy: the first transfer gives up, nothing more is started on the
// bus (a command while busy would be a violation), and the run ends with the bus named.
TEST_F(BusFaults, ABusThatStaysBusyEndsTheSetUpWithItsName) {
    std::vector<std::unique_ptr<CRunningProgram>> running;
    for (const SReceiver& r : kReceivers)
        running.push_back(Record(MakeFarm(std::string("stuck-") + r.product, r.product, {"i2c.stuck=1"})));
    for (size_t i = 0; i < running.size(); i++) {
        const SReceiver& r = kReceivers[i];
        SCOPED_TRACE(r.kind);
        const std::string caseFarm = farm + "/stuck-" + r.product;
        const ProgramResult result = running[i]->Wait(60000);
        EXPECT_EQ(result.status, 2) << result.out;
        EXPECT_EQ(result.err,
                  std::string("QXPlayRec: the front end could not be set up: nothing was recorded\n"
                              "QXPlayRec: ") +
                      r.bus + ": the bus stays busy; a transfer with " + r.firstDevice +
                      " did not complete\n");
        EXPECT_EQ(Show(caseFarm + "/qxldvs0", "violations"), "0");
        EXPECT_FALSE(fs::exists(caseFarm + "/rec.ts")) << "nothing is recorded from a front end not set up";
    }
}

// A device that does not answer is named by its address and its chip, whichever chip of the receiver
// it is, and --init ends with status 2 after the routine's lines.
TEST_F(BusFaults, ADeviceThatDoesNotAnswerIsNamedWithItsChip) {
    const struct {
        const char* product;
        const char* address;
        const char* line;
    } cases[] = {
        {"0x0221", "0xc2", "I2C bus 1: no answer from device 0xc2 (DVB-T tuner)"},
        {"0x0211", "0xc2", "I2C bus 1: no answer from device 0xc2 (DVB-C tuner)"},
        {"0x0202", "0x10", "I2C bus 1: no answer from device 0x10 (LNB controller)"},
        {"0x0231", "0xd8", "I2C bus 2: no answer from device 0xd8 (DVB-T2 demodulator)"},
    };
    std::vector<std::unique_ptr<CRunningProgram>> running;
    for (const auto& c : cases) {
        const std::string caseFarm = MakeFarm(std::string("nack-") + c.product + "-" + c.address, c.product,
                                              {std::string("i2c.nack=") + c.address});
        running.push_back(
            std::make_unique<CRunningProgram>(QXPLAYREC_PATH, std::vector<std::string>{"--init"},
                                              std::map<std::string, std::string>{{"QXLDVS_SIM", caseFarm}}));
    }
    for (size_t i = 0; i < running.size(); i++) {
        SCOPED_TRACE(cases[i].line);
        const ProgramResult r = running[i]->Wait(60000);
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_EQ(r.err, std::string("QXPlayRec: the front end could not be set up\nQXPlayRec: ") +
                             cases[i].line + "\n");
    }
}

// One bus fault injected at every command of a record run in turn (at most 32 commands of each kind,
// spread over the run): the run records the whole length with status 0 (only when the fault came after
// the set-up), or ends with status 2, no recording and the transfer named; the chips never see a
// violation.
TEST_F(BusFaults, AFaultAtAnyCommandEndsTheRunCleanly) {
    constexpr size_t kMaxSamples = 32;
    constexpr size_t kParallel = 16; // the runs mostly wait (the settings routine's second after tuning)
    const size_t kinds = std::size(kReceivers);
    for (const SReceiver& r : kReceivers)
        MakeFarm(std::string("pristine-") + r.product, r.product, {"pace=off"});
    const auto copy = [&](const SReceiver& r, const std::string& to, size_t n, bool trace) {
        fs::copy(farm + "/pristine-" + r.product, to, fs::copy_options::recursive);
        // n 0: no fault.
        std::vector<std::string> set{"i2c.fail=" + (n == 0 ? std::string("off") : std::to_string(n))};
        if (trace)
            set.push_back("i2c.trace=" + to + "/trace");
        EXPECT_TRUE(CTempFarm::SetWithQxsim(to + "/qxldvs0", set));
    };

    // How many commands a clean run of each kind sends: the last N whose injected fault is reached (it
    // shows in the trace), found by widening, then halving, a range; all kinds side by side.
    std::vector<size_t> hit(kinds, 0), miss(kinds, 64);
    std::vector<bool> widening(kinds, true);
    for (;;) {
        std::vector<std::pair<size_t, std::unique_ptr<CRunningProgram>>> probes;
        for (size_t i = 0; i < kinds; i++) {
            if (!widening[i] && miss[i] - hit[i] <= 1)
                continue;
            const size_t n = widening[i] ? miss[i] : (hit[i] + miss[i]) / 2;
            const std::string probe = farm + "/probe-" + kReceivers[i].product;
            copy(kReceivers[i], probe, n, true);
            probes.emplace_back(i, Record(probe));
        }
        if (probes.empty())
            break;
        for (auto& [i, program] : probes) {
            program->Wait(60000);
            const std::string probe = farm + "/probe-" + kReceivers[i].product;
            const bool reached = ReadFile(probe + "/trace").find("bus-fault") != std::string::npos;
            const size_t n = widening[i] ? miss[i] : (hit[i] + miss[i]) / 2;
            if (widening[i] && reached) {
                hit[i] = n;
                miss[i] = 2 * n;
            } else if (widening[i]) {
                widening[i] = false;
            } else {
                (reached ? hit[i] : miss[i]) = n;
            }
            fs::remove_all(probe);
        }
    }

    // A lower bound of the commands of each kind's set-up: a clean --init sends its commands as the
    // set-up of a recording does, and each transaction the trace begins with "start " took at least one;
    // less the few a close sends (a chip put to sleep).
    constexpr size_t kCloseCommands = 4;
    std::vector<size_t> setUp(kinds, 0);
    {
        std::vector<std::unique_ptr<CRunningProgram>> inits;
        for (size_t i = 0; i < kinds; i++) {
            const std::string init = farm + "/init-" + kReceivers[i].product;
            copy(kReceivers[i], init, 0, true);
            inits.push_back(
                std::make_unique<CRunningProgram>(QXPLAYREC_PATH, std::vector<std::string>{"--init"},
                                                  std::map<std::string, std::string>{{"QXLDVS_SIM", init}}));
        }
        for (size_t i = 0; i < kinds; i++) {
            EXPECT_EQ(inits[i]->Wait(60000).status, 0) << kReceivers[i].kind;
            for (const std::string& line :
                 Lines(ReadFile(farm + "/init-" + kReceivers[i].product + "/trace")))
                setUp[i] += StartsWith(line, "start ") ? 1 : 0;
            setUp[i] = setUp[i] > kCloseCommands ? setUp[i] - kCloseCommands : 0;
        }
    }

    struct SRun {
        const SReceiver* receiver;
        size_t n;
        size_t setUp;
        std::string farm;
        std::unique_ptr<CRunningProgram> program;
    };
    std::vector<SRun> runs;
    for (size_t i = 0; i < kinds; i++) {
        const size_t commands = hit[i];
        EXPECT_GT(commands, 10u) << kReceivers[i].kind << ": the run uses the bus";
        const size_t samples = std::min(commands, kMaxSamples);
        for (size_t k = 0; k < samples; k++) {
            // Evenly spread from the first command to the last, both included.
            const size_t n = samples == 1 ? 1 : 1 + (k * (commands - 1) + (samples - 1) / 2) / (samples - 1);
            runs.push_back({&kReceivers[i], n, setUp[i],
                            farm + "/fail-" + kReceivers[i].product + "-" + std::to_string(n), nullptr});
        }
    }
    const auto check = [&](SRun& run) {
        SCOPED_TRACE(std::string(run.receiver->kind) + ", i2c.fail=" + std::to_string(run.n));
        const ProgramResult r = run.program->Wait(60000);
        EXPECT_EQ(Show(run.farm + "/qxldvs0", "violations"), "0");
        const std::string file = run.farm + "/rec.ts";
        if (r.status == 0) {
            EXPECT_GT(run.n, run.setUp) << "a transfer lost in the set-up ends the run";
            EXPECT_EQ(fs::exists(file) ? fs::file_size(file) : 0u, kBlock) << "a whole recording";
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.status, 2) << "-1: it hung\n" << r.out;
            EXPECT_FALSE(fs::exists(file)) << "nothing is recorded after a lost set-up transfer";
            // "... with device 0xNN (chip)": the bus, the address and a chip of the receiver.
            const std::string start =
                std::string("QXPlayRec: ") + run.receiver->bus + ": bus fault in a transfer with device 0x";
            const std::vector<std::string> lines = Lines(r.err);
            const auto named = std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                return StartsWith(line, start) && line.size() > start.size() + 5 &&
                       line.compare(start.size() + 2, 2, " (") == 0 && line.back() == ')';
            });
            EXPECT_EQ(named, 1) << "the lost transfer named once\n" << r.err;
        }
        fs::remove_all(run.farm);
    };
    // At most kParallel runs at a time, each checked in the order they started.
    for (size_t next = 0, done = 0; done < runs.size();) {
        if (next < runs.size() && next - done < kParallel) {
            copy(*runs[next].receiver, runs[next].farm, runs[next].n, false);
            runs[next].program = Record(runs[next].farm);
            next++;
        } else {
            check(runs[done++]);
        }
    }
}

} // namespace
