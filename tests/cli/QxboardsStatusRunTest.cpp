// qxboards status and watch on simulated farms: every receiver kind's sample against what QXPlayRec
// --init -v 2 prints on the same board, converted by the documented table; the time-out, the lines a
// pipe reader sees while watch runs, and a Ctrl-C that leaves the board free.
#include "cli/CliSupport.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <sstream>
#include <sys/wait.h>

namespace {

class QxboardsStatus : public FarmTest {
protected:
    ProgramResult Boards(const std::vector<std::string>& args) {
        return RunProgram(QXBOARDS_PATH, args, "", {{"QXLDVS_SIM", farm}});
    }
};

// The number after "LABEL: " on the line that starts with label; empty when no such line.
std::optional<double> Figure(const std::string& out, const std::string& label) {
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(label + ": ", 0) == 0)
            return std::stod(line.substr(label.size() + 2));
    }
    return std::nullopt;
}

// The text after "LABEL: ", trailing blanks removed.
std::optional<std::string> Text(const std::string& out, const std::string& label) {
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(label + ": ", 0) == 0) {
            std::string text = line.substr(label.size() + 2);
            text.erase(text.find_last_not_of(' ') + 1);
            return text;
        }
    }
    return std::nullopt;
}

// One line of QXPlayRec's report and the status field it becomes: field = value x scale.
struct SFigure {
    const char* label;
    const char* field;
    double scale;
};
// A YES/NO line and the flag it becomes.
struct SFlag {
    const char* label;
    const char* field;
};

struct SKind {
    const char* product;
    std::vector<SFlag> flags;
    std::vector<SFigure> figures;
    std::vector<std::pair<const char*, const char*>> detected; // report label, detected field
    std::vector<const char*> unreported;                       // fields that stay null
};

const std::vector<SKind>& Kinds() {
    static const std::vector<SKind> kinds{
        // DVB-C, first bus: a relative strength, errors per 10^7 bits.
        {"0x0211",
         {{"In sync", "sync"}, {"Carrier detect", "carrier"}},
         {{"Signal Strength", "strength", 1}, {"Bit error rate", "ber_pre", 1e-7}},
         {},
         {"level_dbm", "snr_db", "ber_post", "uncorrected_blocks"}},
        // ATSC / QAM Annex B: SNR in 1/32 dB, Reed-Solomon block counts.
        {"0x0213",
         {{"In sync", "sync"}, {"Carrier detect", "carrier"}},
         {{"Signal to noise ratio", "snr_db", 1},
          {"Correctable bit error rate", "corrected_blocks", 1},
          {"UnCorrectable bit error rate", "uncorrected_blocks", 1}},
         {},
         {"level_dbm", "ber_pre", "ber_post"}},
        // DVB-C, extended bus: no strength; what it detected.
        {"0x0232",
         {{"In sync", "sync"}, {"Carrier detect", "carrier"}},
         {{"Bit error rate", "ber_pre", 1e-7}},
         {{"Modulation", "modulation"}, {"Inversion", "inversion"}},
         {"level_dbm", "strength", "ber_post"}},
        // DVB-S/S2: dBm, C/N in 0.1 dB, errors per 10^7 bits.
        {"0x0202",
         {{"In sync", "sync"}, {"Carrier detected", "carrier"}},
         {{"Signal Strength", "level_dbm", 1},
          {"Signal to noise ratio", "snr_db", 1},
          {"Bit error rate", "ber_pre", 1e-7}},
         {{"Mode", "standard"}, {"Modulation", "modulation"}, {"Fec", "code_rate"}},
         {"strength", "ber_post"}},
        // DVB-T, first bus: strength, SNR in 1/32 dB.
        {"0x0221",
         {{"In sync", "sync"}, {"Carrier detected", "carrier"}},
         {{"Signal strength", "strength", 1},
          {"Signal to noise ratio", "snr_db", 1},
          {"Bit error rate", "ber_pre", 1e-7}},
         {{"Modulation", "modulation"},
          {"Guard interval", "guard"},
          {"High priority FEC code rate", "code_rate"}},
         {"level_dbm", "ber_post"}},
        // DVB-T, extended bus: SNR in 1/1000 dB, no strength.
        {"0x8232",
         {{"In sync", "sync"}, {"Carrier detected", "carrier"}},
         {{"Signal to noise ratio", "snr_db", 1}, {"Bit error rate", "ber_pre", 1e-7}},
         {{"Modulation", "modulation"}, {"Transmission mode", "transmission_mode"}},
         {"level_dbm", "strength", "ber_post"}},
        // DVB-T2: SNR in 1/1000 dB, frames in error per 10^6 after BCH.
        {"0x0231",
         {{"In sync", "sync"}, {"Lock detected", "lock"}},
         {{"Signal to noise ratio", "snr_db", 1}, {"Bit error rate", "fer_post", 1e-6}},
         {{"PLP Modulation", "modulation"}, {"PLP Code rate", "code_rate"}, {"Guard interval", "guard"}},
         {"level_dbm", "strength", "ber_pre", "ber_post", "carrier"}},
    };
    return kinds;
}

// A signal of the catalogue's default, or one with a lower SNR and some errors.
enum ESignal { kDefault, kNoisy };

class QxboardsStatusKinds : public QxboardsStatus,
                            public testing::WithParamInterface<std::tuple<size_t, ESignal>> {};

TEST_P(QxboardsStatusKinds, SampleEqualsTheProgramsReportConverted) {
    const SKind& kind = Kinds()[std::get<0>(GetParam())];
    const bool noisy = std::get<1>(GetParam()) == kNoisy;
    // The Annex B counts are per interval, so two reads a moment apart differ: errors only elsewhere.
    std::vector<std::string> signal;
    if (noisy) {
        signal = {"rf.snr=25.0"};
        if (std::string(kind.product) != "0x0213")
            signal.push_back("rf.ber=0.0002");
    }
    Add(kind.product, signal);
    const ProgramResult report = Run({"--init", "-v", "2"});
    ASSERT_EQ(report.status, 0) << report.out << report.err;
    const ProgramResult status = Boards({"status", "--device", "0", "--json"});
    ASSERT_EQ(status.status, 0) << status.out << status.err;
    const nlohmann::json sample = nlohmann::json::parse(status.out);
    EXPECT_EQ(sample["v"], 1);
    EXPECT_EQ(sample["device"], 0);
    EXPECT_EQ(sample["lock"], true);
    EXPECT_EQ(sample["frequency_hz"], *Figure(report.out, "Frequency"));
    for (const SFlag& flag : kind.flags) {
        const std::optional<std::string> yes = Text(report.out, flag.label);
        ASSERT_TRUE(yes) << flag.label << "\n" << report.out;
        EXPECT_EQ(sample[flag.field], *yes == "YES") << flag.field;
    }
    for (const SFigure& figure : kind.figures) {
        const std::optional<double> printed = Figure(report.out, figure.label);
        ASSERT_TRUE(printed) << figure.label << "\n" << report.out;
        ASSERT_TRUE(sample[figure.field].is_number()) << figure.field << ": " << sample;
        // The report rounds the SNR to 0.1 dB.
        EXPECT_NEAR(sample[figure.field].get<double>(), *printed * figure.scale,
                    std::string(figure.field) == "snr_db" ? 0.05 : 1e-12)
            << figure.field;
    }
    for (const auto& [label, field] : kind.detected) {
        const std::optional<std::string> printed = Text(report.out, label);
        ASSERT_TRUE(printed) << label;
        EXPECT_EQ(sample["detected"][field], *printed) << field;
    }
    for (const char* field : kind.unreported)
        EXPECT_TRUE(sample[field].is_null()) << field << ": " << sample;
    if (noisy && sample["snr_db"].is_number()) {
        EXPECT_DOUBLE_EQ(sample["snr_db"].get<double>(), 25.0);
    }
    if (noisy && sample["ber_pre"].is_number()) {
        EXPECT_DOUBLE_EQ(sample["ber_pre"].get<double>(), 2.0e-4);
    }
    // Nothing held after the run: QXPlayRec opens the same board again.
    const ProgramResult again = Run({"--init"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
}

INSTANTIATE_TEST_SUITE_P(EveryReceiverKind, QxboardsStatusKinds,
                         testing::Combine(testing::Range<size_t>(0, 7), testing::Values(kDefault, kNoisy)),
                         [](const testing::TestParamInfo<std::tuple<size_t, ESignal>>& p) {
                             return std::string(Kinds()[std::get<0>(p.param)].product).substr(2) +
                                    (std::get<1>(p.param) == kNoisy ? "_noisy" : "_default");
                         });

TEST_F(QxboardsStatus, PeopleSeeNotAvailableWhereTheReceiverHasNoFigure) {
    Add("0x0211");
    const ProgramResult r = Boards({"status", "--device", "0"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Text(r.out, "Lock"), "yes");
    EXPECT_EQ(Text(r.out, "Level"), "n/a");
    EXPECT_EQ(Text(r.out, "SNR"), "n/a");
    EXPECT_EQ(Text(r.out, "BER before FEC"), "0.0e0");
}

TEST_F(QxboardsStatus, ReceiverOptionsAreQXPlayRecsWithItsKeywordsAndMessages) {
    Add("0x0221", {"rf.freq=474000000"});
    // The option reaches the settings routine: tuned elsewhere, no lock.
    const ProgramResult elsewhere = Boards({"status", "--device", "0", "--json"});
    EXPECT_EQ(elsewhere.status, 3) << elsewhere.err;
    const ProgramResult tuned = Boards({"status", "--device", "0", "--frequency", "474", "--json"});
    ASSERT_EQ(tuned.status, 0) << tuned.err;
    EXPECT_EQ(nlohmann::json::parse(tuned.out)["frequency_hz"], 474000000);
    // A bad keyword: QXPlayRec's own message (on standard error here), status 1, nothing on standard output.
    const ProgramResult program = Run({"--init", "--bandwidth", "9MHz"});
    const ProgramResult ours = Boards({"status", "--device", "0", "--bandwidth", "9MHz"});
    EXPECT_EQ(program.status, 1);
    EXPECT_EQ(ours.status, 1);
    EXPECT_EQ(ours.out, "");
    const std::string last = program.out.substr(program.out.rfind('\n', program.out.size() - 2) + 1);
    EXPECT_NE(ours.err.find(last), std::string::npos) << "program: " << last << "ours: " << ours.err;
    // Playing, recording and choosing the board by QXPlayRec's option are not status's.
    EXPECT_EQ(Boards({"status", "--device", "0", "--record", "x.ts"}).status, 1);
    EXPECT_EQ(Boards({"status", "-d", "0"}).status, 1);
}

TEST_F(QxboardsStatus, KindsWithoutStatus) {
    Add("0x0121"); // ASI: no front end
    Add("0x0201"); // DVB-S: QXPlayRec sets none up
    Add("0x8241"); // ISDB-T: nothing tunes it
    const std::map<std::string, int> expected{
        {"ASI input/output", 2}, {"DVB-S receiver", 4}, {"ISDB-T receiver", 4}};
    const ProgramResult list = Boards({"list", "--json"});
    ASSERT_EQ(list.status, 0);
    std::istringstream rows(list.out);
    int seen = 0;
    for (std::string row; std::getline(rows, row);) {
        const nlohmann::json board = nlohmann::json::parse(row);
        const std::string device = std::to_string(board["device"].get<int>());
        const ProgramResult r = Boards({"status", "--device", device});
        EXPECT_EQ(r.status, expected.at(board["kind"])) << board["kind"] << ": " << r.err;
        EXPECT_EQ(r.out, "") << board["kind"];
        seen++;
    }
    EXPECT_EQ(seen, 3);
    EXPECT_EQ(Boards({"status", "--device", "7"}).status, 2);
}

TEST_F(QxboardsStatus, ModulatorGivesItsSettingsAndStatusFlags) {
    Add("0x0302");
    const ProgramResult r =
        Boards({"status", "--device", "0", "--RFLevel", "-25", "--frequency", "474", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    const nlohmann::json sample = nlohmann::json::parse(r.out);
    EXPECT_EQ(sample["kind"], "DVB-T modulator");
    EXPECT_EQ(sample["frequency_hz"], 474000000);
    EXPECT_DOUBLE_EQ(sample["level_dbm"].get<double>(), -25.0);
    EXPECT_EQ(sample["settings"]["rf_output"], true);
    for (const char* flag : {"packet_204", "overflow", "underflow"})
        EXPECT_TRUE(sample["settings"][flag].is_boolean()) << flag;
    EXPECT_TRUE(sample["snr_db"].is_null());
}

double Seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

TEST_F(QxboardsStatus, NoLockWithinTheTimeOutExits3) {
    const std::string node = Add("0x0202", {"rf=off"});
    for (const char* verb : {"status", "watch"}) {
        const auto start = std::chrono::steady_clock::now();
        const ProgramResult r = Boards({verb, "--device", "0", "--timeout", "2"});
        const double took = Seconds(start);
        EXPECT_EQ(r.status, 3) << verb << ": " << r.err;
        EXPECT_GE(took, 1.9) << verb; // it kept trying until the time-out
        EXPECT_LT(took, 6.0) << verb; // generous: the run itself must end near 2 s
    }
}

// watch started with its standard output on a pipe this test reads.
class CPipedWatch {
public:
    CPipedWatch(const std::string& farm, const std::vector<std::string>& args) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            close(fds[0]);
            close(fds[1]);
            setenv("QXLDVS_SIM", farm.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(QXBOARDS_PATH)};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(QXBOARDS_PATH, argv.data());
            _exit(127);
        }
        close(fds[1]);
        m_in = fdopen(fds[0], "r");
    }
    ~CPipedWatch() {
        if (m_in != nullptr)
            fclose(m_in);
        if (m_pid > 0 && !m_reaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }
    CPipedWatch(const CPipedWatch&) = delete;
    CPipedWatch& operator=(const CPipedWatch&) = delete;

    // The next line, without its newline; empty at the end.
    std::string Line() {
        char buffer[4096];
        if (m_in == nullptr || fgets(buffer, sizeof buffer, m_in) == nullptr)
            return {};
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        return line;
    }
    bool Running() { return m_pid > 0 && !m_reaped && waitpid(m_pid, &m_status, WNOHANG) == 0; }
    void Signal(int sig) { kill(m_pid, sig); }
    int Wait() {
        if (!m_reaped && waitpid(m_pid, &m_status, 0) == m_pid)
            m_reaped = true;
        return WIFEXITED(m_status) ? WEXITSTATUS(m_status) : -1;
    }

private:
    pid_t m_pid = -1;
    FILE* m_in = nullptr;
    int m_status = 0;
    bool m_reaped = false;
};

TEST_F(QxboardsStatus, WatchLinesReachAPipeReaderWhileItRuns) {
    Add("0x0202");
    const auto start = std::chrono::steady_clock::now();
    CPipedWatch watch(farm, {"watch", "--device", "0", "--count", "5", "--json"});
    std::vector<nlohmann::json> samples;
    for (int i = 0; i < 5; i++) {
        const std::string line = watch.Line();
        ASSERT_FALSE(line.empty()) << "sample " << i;
        // Each sample is there before the program ends: the last one a second before.
        if (i < 4) {
            EXPECT_TRUE(watch.Running()) << "sample " << i << " arrived only at the end";
        }
        samples.push_back(nlohmann::json::parse(line));
        EXPECT_EQ(samples.back()["lock"], true);
    }
    const nlohmann::json summary = nlohmann::json::parse(watch.Line());
    EXPECT_EQ(watch.Wait(), 0);
    const double took = Seconds(start);
    EXPECT_GE(took, 4.0); // five samples a second apart
    EXPECT_LT(took, 15.0);
    EXPECT_EQ(summary["summary"], true);
    EXPECT_EQ(summary["samples"], 5);
    EXPECT_EQ(summary["lock_losses"], 0);
    // DVB-S2 8PSK 3/4 from the simulator's default signal, at its 30 dB: 30 - 7.91.
    EXPECT_NEAR(summary["margin_db"].get<double>(), 30.0 - 7.91, 1e-9);
    EXPECT_NE(summary["verdict"].get<std::string>().find("margin 22.1 dB above QEF for 8PSK 3/4"),
              std::string::npos)
        << summary["verdict"];
}

TEST_F(QxboardsStatus, CtrlCFinishesTheLineAndFreesTheBoard) {
    const std::string node = Add("0x0221");
    const std::string prom = farm + "/qx.prom";
    CPipedWatch watch(farm, {"watch", "--device", "0", "--interval", "0.5", "--prom", prom});
    const std::string first = watch.Line();
    const std::string second = watch.Line();
    ASSERT_NE(second, "");
    watch.Signal(SIGINT);
    std::vector<std::string> rest;
    for (std::string line = watch.Line(); !line.empty(); line = watch.Line())
        rest.push_back(line);
    EXPECT_EQ(watch.Wait(), 0);
    for (const std::string& line : {first, second})
        EXPECT_NE(line.find("lock yes  level n/a  SNR 30.0 dB"), std::string::npos) << line;
    ASSERT_GE(rest.size(), 3u);
    EXPECT_EQ(rest[rest.size() - 3].rfind("samples ", 0), 0u) << rest[rest.size() - 3];
    EXPECT_NE(rest.back().find("margin 13.5 dB above QEF for 64-QAM 2/3"), std::string::npos) << rest.back();
    // The Prometheus file holds the last sample whole, and no temporary file is left.
    const std::string text = ReadFile(prom);
    EXPECT_NE(text.find("qx_receiver_locked{serial=\""), std::string::npos) << text;
    EXPECT_NE(text.find(",device=\"0\",kind=\"DVB-T receiver\",frequency_hz=\"522000000\"} 1\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("qx_receiver_snr_db{"), std::string::npos);
    EXPECT_EQ(text.find("qx_receiver_mer_db"), std::string::npos); // not reported by this receiver
    EXPECT_NE(text.find("qx_last_update_timestamp_seconds{"), std::string::npos);
    for (const auto& entry : std::filesystem::directory_iterator(farm))
        EXPECT_EQ(entry.path().filename().string().find("qx.prom.tmp"), std::string::npos);
    // The board is free: QXPlayRec opens it, not the demo board.
    const ProgramResult again = Run({"--init"});
    EXPECT_EQ(again.status, 0) << again.out << again.err;
    EXPECT_NE(again.out.find("Board found: QX DVB-T Receiver"), std::string::npos) << again.out;
}

TEST_F(QxboardsStatus, HelpAndReadmeListTheVerbsAndTheirOptions) {
    const ProgramResult help = Boards({"help"});
    EXPECT_EQ(help.status, 0);
    const std::string readme = ReadFile(std::string(CLI_EXPECTED_DIR) + "/../../../README.md");
    for (const char* word :
         {"qxboards status", "qxboards watch", "--interval", "--count", "--timeout", "--prom", "--json"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
        EXPECT_NE(readme.find(word), std::string::npos) << word;
    }
}

TEST_F(QxboardsStatus, WatchSeesTheSignalChangeDuringTheRun) {
    const std::string node = Add("0x0221");
    CPipedWatch watch(farm, {"watch", "--device", "0", "--count", "4", "--json"});
    const nlohmann::json first = nlohmann::json::parse(watch.Line());
    EXPECT_DOUBLE_EQ(first["snr_db"].get<double>(), 30.0);
    const ProgramResult set = RunProgram(QXSIM_PATH, {"set", node, "rf.snr=20.0"});
    ASSERT_EQ(set.status, 0) << set.err;
    // The chip takes the new value within a second: by the second sample after the change at the latest.
    nlohmann::json later = nlohmann::json::parse(watch.Line());
    if (later["snr_db"] != 20.0)
        later = nlohmann::json::parse(watch.Line());
    EXPECT_DOUBLE_EQ(later["snr_db"].get<double>(), 20.0);
    std::string line;
    for (std::string next = watch.Line(); !next.empty(); next = watch.Line())
        line = next;
    EXPECT_EQ(watch.Wait(), 0);
    const nlohmann::json summary = nlohmann::json::parse(line);
    EXPECT_DOUBLE_EQ(summary["snr_db"]["min"].get<double>(), 20.0);
    EXPECT_DOUBLE_EQ(summary["snr_db"]["max"].get<double>(), 30.0);
    EXPECT_NEAR(summary["margin_db"].get<double>(), 20.0 - 16.5, 1e-9); // 64-QAM 2/3
}

TEST_F(QxboardsStatus, ABoardInUseIsLeftAlone) {
    Add("0x0221");
    const std::unique_ptr<CRunningProgram> recording =
        StartRun({"--record", farm + "/rec.ts", "--time", "20"});
    ASSERT_TRUE(WaitForOutput(*recording, "Board found: QX DVB-T Receiver\n")) << recording->OutputSoFar();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"status", "--device", "0"}, {"watch", "--device", "0", "--count", "1"}}) {
        const ProgramResult r = Boards(args);
        EXPECT_EQ(r.status, 3) << args[0] << ": " << r.err;
        EXPECT_NE(r.err.find("in use"), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "");
    }
    recording->Signal(SIGINT);
    EXPECT_EQ(recording->Wait().status, 0);
}

} // namespace
