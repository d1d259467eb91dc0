// qxboards constellation and QXPlayRec's MER line on simulated receivers: the MER the simulator's noise
// model implies over a table of SNRs and constellations, the plot and the SVG as reviewed, and the
// receivers that deliver no points or are none.
#include "cli/CliSupport.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

namespace {

class QxboardsConstellation : public FarmTest {
protected:
    ProgramResult Boards(const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env = {}) {
        std::map<std::string, std::string> all = env;
        all["QXLDVS_SIM"] = farm;
        return RunProgram(QXBOARDS_PATH, args, "", all);
    }
    // The device number of a node, as qxboards lists it.
    int DeviceOf(const std::string& node) {
        const ProgramResult r = Boards({"list", "--json"});
        std::istringstream in(r.out);
        std::string line;
        while (std::getline(in, line)) {
            const nlohmann::json row = nlohmann::json::parse(line, nullptr, false);
            if (row.is_object() && row["node"] == node)
                return row["device"].get<int>();
        }
        ADD_FAILURE() << "no row for " << node << "\n" << r.out;
        return -1;
    }
};

double Phi(double x) {
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

// Centre of the decision interval of width step that holds v, as the board measures against it.
int64_t Decided(int64_t v, int64_t step) {
    if (v > 0)
        return (v + step) / step * step - step / 2;
    return (v - step) / step * step + step / 2;
}

// The MER the simulator's noise model implies for a square constellation of `levels` per axis with its
// outermost level at the receiver's full scale: Gaussian noise on each axis, of power the mean energy of
// the ideal points over 10^(snr/10), rounded to the port's integer values (lo..hi, scale times those in
// the points), measured against the board's decision grid. Computed by summing over every port value
// with its probability rather than by drawing points.
double ImpliedMer(int levels, int fullScale, int scale, int lo, int hi, double snrDb) {
    const double outer = static_cast<double>(fullScale) / scale;
    std::vector<double> ideal;
    double energy = 0;
    for (int l = 0; l < levels; l++) {
        ideal.push_back((2.0 * l - (levels - 1)) / (levels - 1) * outer);
        energy += 2 * ideal.back() * ideal.back() / levels; // both axes
    }
    const double sigma = std::sqrt(energy / std::pow(10.0, snrDb / 10) / 2);
    const int64_t step = 2 * int64_t{fullScale} / (levels - 1);
    double signal = 0;
    double error = 0;
    for (const double mu : ideal) {
        for (int v = lo; v <= hi; v++) {
            const double upper = v == hi ? 1.0 : Phi((v + 0.5 - mu) / sigma);
            const double lower = v == lo ? 0.0 : Phi((v - 0.5 - mu) / sigma);
            const double p = upper - lower;
            const int64_t x = int64_t{v} * scale;
            const auto d = static_cast<double>(Decided(x, step));
            signal += p * d * d;
            error += p * (static_cast<double>(x) - d) * (static_cast<double>(x) - d);
        }
    }
    return 10 * std::log10(signal / error);
}

// One receiver of the table: the board, how its port scales, and how its signal takes a constellation.
struct SReceiver {
    const char* name;
    const char* product;
    int scale; // port value to point
    int lo;
    int hi;
    bool cable; // constellation given by rf.mod and -m; else terrestrial: by rf.mod (DVB-T) or the PLP
    bool t2;
};

struct SModulation {
    const char* mod;    // rf.mod
    const char* option; // -m
    int levels;
    int plp; // DVB-T2 PLP constellation code
};

TEST_F(QxboardsConstellation, MerFollowsTheNoiseModelOverSnrAndConstellation) {
    static constexpr std::array<SReceiver, 3> kReceivers = {{
        {"DVB-C", "0x0211", 256, -127, 127, true, false},
        {"DVB-T", "0x0221", 256, -127, 127, false, false},
        {"DVB-T2", "0x0231", 64, -512, 511, false, true},
    }};
    static constexpr std::array<SModulation, 4> kModulations = {{
        {"qpsk", "QPSK", 2, 0},
        {"qam16", "QAM_16", 4, 1},
        {"qam64", "QAM_64", 8, 2},
        {"qam256", "QAM_256", 16, 3},
    }};
    static constexpr std::array<double, 4> kSnr = {15, 20, 25, 30};
    struct SBoard {
        const SReceiver* rx;
        double snr;
        std::string node;
        int device;
    };
    std::vector<SBoard> boards;
    for (const SReceiver& rx : kReceivers)
        for (const double snr : kSnr) {
            char setting[32];
            std::snprintf(setting, sizeof setting, "rf.snr=%.1f", snr);
            boards.push_back({&rx, snr, Add(rx.product, {setting, "waits=board"}), -1});
        }
    for (SBoard& b : boards)
        b.device = DeviceOf(b.node);

    for (const SModulation& m : kModulations) {
        // Every board of the round at once: each runs in its own process on its own board.
        std::vector<std::pair<const SBoard*, std::unique_ptr<CRunningProgram>>> runs;
        for (const SBoard& b : boards) {
            // DVB-T has no 256-QAM; the DVB-T2 receiver stands for the terrestrial side there.
            if (!b.rx->cable && !b.rx->t2 && m.levels == 16)
                continue;
            const std::string plp = "rf.plp=0:1:3:" + std::to_string(m.plp) + ":2:1";
            ASSERT_TRUE(CTempFarm::SetWithQxsim(b.node, {b.rx->t2 ? plp : std::string("rf.mod=") + m.mod}));
            std::vector<std::string> args = {"constellation", "--device", std::to_string(b.device), "--json"};
            if (b.rx->cable)
                args.insert(args.end(), {"-m", m.option});
            runs.emplace_back(
                &b, std::make_unique<CRunningProgram>(
                        QXBOARDS_PATH, args, std::map<std::string, std::string>{{"QXLDVS_SIM", farm}}));
        }
        for (auto& [b, run] : runs) {
            const ProgramResult r = run->Wait(30000);
            SCOPED_TRACE(testing::Message() << b->rx->name << " " << m.mod << " at " << b->snr << " dB");
            ASSERT_EQ(r.status, 0) << r.err;
            const nlohmann::json j = nlohmann::json::parse(r.out, nullptr, false);
            ASSERT_TRUE(j.is_object()) << r.out;
            EXPECT_EQ(j["points"], 1000);
            EXPECT_EQ(j["iq"].size(), 1000u);
            const double implied = ImpliedMer(m.levels, j["i_full_scale"].get<int>(), b->rx->scale, b->rx->lo,
                                              b->rx->hi, b->snr);
            EXPECT_NEAR(j["mer_db"].get<double>(), implied, 1.0) << "EVM " << j["evm_pct"];
            // Where decisions are right the model's MER is the SNR.
            if (b->snr - 10 * std::log10(m.levels * m.levels) >= 12) {
                EXPECT_NEAR(implied, b->snr, 0.5);
            }
        }
    }
}

TEST_F(QxboardsConstellation, SvgIsWellFormedHoldsEveryPointAndIsAsReviewed) {
    const std::string node = Add("0x0211", {"rf.snr=20.0"});
    const std::string svg = farm + "/dvbc.svg";
    const ProgramResult r = Boards({"constellation", "--device", "0", "--points", "200", "--svg", svg},
                                   {{"SOURCE_DATE_EPOCH", "1798866000"}});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "DVB-C receiver, 658000000 Hz, QAM64: MER 20.9 dB, EVM 9.01 % (200 points)\n");
    // A real XML parser: the document parses and holds one point element per point.
    const ProgramResult parsed =
        RunProgram("/usr/bin/python3",
                   {"-c",
                    "import sys, xml.etree.ElementTree as E\n"
                    "root = E.parse(sys.argv[1]).getroot()\n"
                    "ns = '{http://www.w3.org/2000/svg}'\n"
                    "assert root.tag == ns + 'svg', root.tag\n"
                    "print(len([c for c in root.iter(ns + 'circle') if c.get('class') == 'point']))\n"
                    "print(root.find(ns + 'title').text)\n",
                    svg});
    ASSERT_EQ(parsed.status, 0) << parsed.err;
    EXPECT_EQ(parsed.out, "200\nDVB-C receiver, 658000000 Hz, QAM64, MER 20.9 dB, EVM 9.01 %, 200 points, "
                          "2027-01-02T05:00:00.000Z\n");
    std::ifstream in(svg);
    std::stringstream text;
    text << in.rdbuf();
    ExpectGolden(CLI_EXPECTED_DIR, "qxboards/constellation-dvbc.svg", text.str());
}

TEST_F(QxboardsConstellation, PlotsWithAxesAndSummary) {
    Add("0x0221", {"rf.snr=25.0", "rf.mod=qpsk"});
    Add("0x0202");
    const ProgramResult qpsk = Boards({"constellation", "--device", "0", "--points", "400"});
    EXPECT_EQ(qpsk.status, 0) << qpsk.err;
    ExpectOutput("qxboards/constellation-dvbt-qpsk", qpsk);
    // A circular constellation is drawn, without MER.
    const ProgramResult psk = Boards({"constellation", "--device", "1", "--points", "400"});
    EXPECT_EQ(psk.status, 0) << psk.err;
    ExpectOutput("qxboards/constellation-dvbs2-8psk", psk);
}

TEST_F(QxboardsConstellation, NoPointsNoReceiverNoLockAndUsage) {
    Add("0x0213"); // its front end hands over no points of its own
    Add("0x0101");
    Add("0x0211", {"rf=off"});
    struct SCase {
        std::vector<std::string> args;
        int status;
        std::string err;
    };
    const std::vector<SCase> cases = {
        {{"--device", "0"}, 4, "qxboards: board 0 (ATSC/QAM-B receiver) delivers no constellation points\n"},
        {{"--device", "1"}, 2, "qxboards: board 1 (ASI output) is not a receiver\n"},
        {{"--device", "2", "--timeout", "2"}, 3, "qxboards: board 2 (DVB-C receiver) did not lock\n"},
        {{"--device", "7"}, 2, ""},
        {{"--device", "0", "--points", "0"}, 1, ""},
        {{"--points", "10"}, 1, ""},
        {{"--device", "0", "--bogus"}, 1, ""},
        {{"--device", "0", "operand"}, 1, ""},
        {{"--device", "0", "-m", "QAM_999"}, 1, "No modulation specified!\n"},
    };
    for (const SCase& c : cases) {
        std::vector<std::string> args = {"constellation"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult r = Boards(args);
        SCOPED_TRACE(testing::Message() << c.args[0] << " " << c.args[1]);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_EQ(r.out, "");
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
    }
    // No exit path leaves a board claimed.
    const ProgramResult list = Boards({"list", "--json"});
    std::istringstream in(list.out);
    std::string row;
    int rows = 0;
    while (std::getline(in, row)) {
        EXPECT_EQ(nlohmann::json::parse(row)["state"], "free") << row;
        rows++;
    }
    EXPECT_EQ(rows, 3);
}

TEST_F(QxboardsConstellation, PlayRecNamesMerAtLevelThreeAsQxboardsMeasuresIt) {
    Add("0x0211", {"rf.snr=22.0"});
    const ProgramResult three = RunBounded({"--init", "-v", "3"});
    ASSERT_EQ(three.status, 0) << three.err;
    const std::regex line(
        R"(\nBit error rate: 0 Bit/s\nMER: (\d+\.\d) dB, EVM: (\d+\.\d\d) % \(200 points\)\n)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(three.out, m, line)) << three.out;
    // The same 200 points in a new process: the simulator repeats them, and qxboards measures alike.
    const ProgramResult j = Boards({"constellation", "--device", "0", "--points", "200", "--json"});
    ASSERT_EQ(j.status, 0) << j.err;
    const nlohmann::json object = nlohmann::json::parse(j.out);
    char mer[16];
    std::snprintf(mer, sizeof mer, "%.1f", object["mer_db"].get<double>());
    EXPECT_EQ(m[1], mer);
    EXPECT_NEAR(object["mer_db"].get<double>(), 22.0, 1.0);

    const ProgramResult two = RunBounded({"--init", "-v", "2"});
    EXPECT_EQ(two.out.find("MER"), std::string::npos) << two.out;

    Add("0x0202");
    const ProgramResult psk = RunBounded({"--init", "-v", "3", "-d", "1"});
    EXPECT_EQ(psk.status, 0) << psk.err;
    EXPECT_NE(psk.out.find("\nMER: not available\n"), std::string::npos) << psk.out;
}

TEST_F(QxboardsConstellation, HelpNamesTheVerbAndItsOptions) {
    const ProgramResult help = Boards({"help"});
    EXPECT_EQ(help.status, 0);
    for (const char* word : {"constellation", "--points N", "--svg FILE", "--timeout S", "SOURCE_DATE_EPOCH"})
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
}

} // namespace
