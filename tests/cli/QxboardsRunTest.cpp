// qxboards on simulated farms: its board list against QXPlayRec's own, serial numbers resolved to the
// board numbers QXPlayRec uses, and the look-ups that fail (missing, duplicated, held) starting nothing.
#include "cli/CliSupport.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <random>
#include <regex>
#include <sstream>

namespace {

using Qxboards = FarmTest;

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

// The board models of the farm, by role.
enum ERole { kDual, kUnreadable, kAsi, kModulator };
struct SRole {
    ERole role;
    const char* product;
    std::vector<std::string> settings;
};

// The rows of QXPlayRec's own board list (its help): number and name.
std::vector<std::pair<int, std::string>> ProgramList(const std::string& out) {
    std::vector<std::pair<int, std::string>> rows;
    const std::regex row(R"(^ ?(\d+) : (.*) \t\((Available|In use)\)$)");
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (std::regex_match(line, m, row))
            rows.emplace_back(std::stoi(m[1]), m[2]);
    }
    return rows;
}

// Every line of out parsed as one JSON object (a test failure for a line that does not parse).
std::vector<nlohmann::json> JsonLines(const std::string& out) {
    std::vector<nlohmann::json> objects;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        const nlohmann::json object = nlohmann::json::parse(line, nullptr, false);
        EXPECT_TRUE(object.is_object()) << line;
        if (object.is_object())
            objects.push_back(object);
    }
    return objects;
}

class QxboardsFarm : public Qxboards {
protected:
    ProgramResult Boards(const std::vector<std::string>& args) {
        return RunProgram(QXBOARDS_PATH, args, "", {{"QXLDVS_SIM", farm}});
    }
    std::unique_ptr<CRunningProgram> StartBoards(const std::vector<std::string>& args) {
        return std::make_unique<CRunningProgram>(QXBOARDS_PATH, args,
                                                 std::map<std::string, std::string>{{"QXLDVS_SIM", farm}});
    }
    // The list objects, after checking that each names the schema and a UTC time.
    std::vector<nlohmann::json> ListJson() {
        const ProgramResult r = Boards({"list", "--json"});
        EXPECT_EQ(r.status, 0) << r.err;
        std::vector<nlohmann::json> rows = JsonLines(r.out);
        for (const nlohmann::json& row : rows) {
            EXPECT_EQ(row["v"], 1);
            EXPECT_TRUE(std::regex_match(row["t"].get<std::string>(),
                                         std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")))
                << row["t"];
        }
        return rows;
    }
    // run SELECTION -- touch FILE: the look-up's status, and whether anything was started.
    std::pair<int, bool> RunTouch(const std::string& selection) {
        const std::string marker = farm + "/started";
        std::filesystem::remove(marker);
        const ProgramResult r = Boards({"run", selection, "--", "touch", marker});
        return {r.status, std::filesystem::exists(marker)};
    }
};

TEST_F(QxboardsFarm, SerialNumbersResolveToQxPlayRecsBoardNumbersInEveryOrderOfTheFarm) {
    const std::vector<SRole> roles = {
        {kDual, "0x0131", {"serial=1111"}},             // two sub-devices, one serial number
        {kUnreadable, "0x0101", {"eeprom=unreadable"}}, // an EEPROM that cannot be read
        {kAsi, "0x0121", {"serial=3333"}},
        {kModulator, "0x0302", {"serial=4444"}},
    };
    int resolutions = 0;
    for (unsigned seed = 0; seed < 4; seed++) {
        std::vector<SRole> order = roles;
        std::shuffle(order.begin(), order.end(), std::mt19937(seed));
        // A farm of its own for each order; the runs below go to it.
        CTempFarm orderFarm{"qxboards"};
        ASSERT_TRUE(orderFarm.Made());
        farm = orderFarm.Path();
        std::map<ERole, std::string> nodes;
        std::string what;
        for (const SRole& r : order) {
            nodes[r.role] = orderFarm.AddWithQxsim(r.product, r.settings);
            what += std::string(r.product) + " ";
        }
        SCOPED_TRACE("farm " + what);

        // The same numbers and names as QXPlayRec's own list, in its order.
        const std::vector<nlohmann::json> rows = ListJson();
        const auto programRows = ProgramList(Run({}).out);
        ASSERT_EQ(rows.size(), programRows.size());
        ASSERT_EQ(rows.size(), 5u) << "the dual board has two rows, and no demo row with free boards";
        for (size_t i = 0; i < rows.size(); i++) {
            EXPECT_EQ(rows[i]["device"], programRows[i].first);
            EXPECT_EQ(rows[i]["name"], programRows[i].second);
            EXPECT_EQ(rows[i]["state"], "free");
        }

        // Every serial number, with and without a sub-device, names the board QXPlayRec then opens.
        std::map<std::string, std::string> serialOfNode;
        for (const SRole& r : roles) {
            if (r.role != kUnreadable)
                serialOfNode[nodes[r.role]] = r.settings[0].substr(7);
        }
        for (const nlohmann::json& row : rows) {
            const std::string node = row["node"];
            if (serialOfNode.count(node) == 0) {
                EXPECT_TRUE(row["serial"].is_null()) << row;
                // A board without a serial number is run by its number; the log says so.
                const ProgramResult r = Boards({"run", "--device", std::to_string(row["device"].get<int>()),
                                                "--", QXPLAYREC_PATH, "--init", "-v", "3"});
                EXPECT_TRUE(Contains(r.out, "Board serial number: not available\n")) << r.out;
                continue;
            }
            const std::string serial = serialOfNode[node];
            EXPECT_EQ(row["serial"], std::stoll(serial)) << row;
            if (node == nodes[kModulator]) {
                EXPECT_EQ(row["kind"], "DVB-T modulator");
            }
            std::vector<std::string> selections = {serial + "/" + std::to_string(row["sub"].get<int>())};
            if (row["sub"] == 1)
                selections.push_back(serial); // the first free sub-device
            for (const std::string& selection : selections) {
                const ProgramResult found = Boards({"find", selection});
                EXPECT_EQ(found.status, 0) << selection << ": " << found.err;
                EXPECT_EQ(found.out, std::to_string(row["device"].get<int>()) + "\n") << selection;
                resolutions += found.out == std::to_string(row["device"].get<int>()) + "\n" ? 1 : 0;
                // One run for each sub-device is enough to see the program open it (a modulator's set-up
                // takes a second).
                if (selection != selections[0] && row["subs"] == 1)
                    continue;
                const ProgramResult r = Boards({"run", selection, "--", QXPLAYREC_PATH, "--init", "-v", "3"});
                EXPECT_EQ(r.status, 0) << selection << ": " << r.out << r.err;
                EXPECT_TRUE(Contains(r.out, "Board found: " + row["name"].get<std::string>() + "\n" +
                                                "Board serial number: " + serial + "\n"))
                    << selection << ": " << r.out;
            }
        }

        // A missing serial number, and a sub-device the board does not have: 2, nothing started.
        for (const char* missing : {"9999", "1111/3"}) {
            EXPECT_EQ(RunTouch(missing), std::make_pair(2, false)) << missing;
            const ProgramResult r = Boards({"find", missing});
            EXPECT_EQ(r.status, 2) << missing;
            EXPECT_EQ(r.out, "");
        }
        EXPECT_TRUE(Contains(Boards({"find", "9999"}).err, "serial numbers present: ")) << "the candidates";

        // A board held by a running recording: 3, and the holder named in the list.
        auto holder = StartBoards(
            {"run", "3333", "--", QXPLAYREC_PATH, "-v", "2", "--record", farm + "/held.ts", "--time", "0"});
        ASSERT_TRUE(WaitForOutput(*holder, "Recording file.....\n")) << holder->OutputSoFar();
        EXPECT_EQ(RunTouch("3333"), std::make_pair(3, false));
        for (const nlohmann::json& row : ListJson()) {
            if (row["node"] == nodes[kAsi]) {
                // run replaced itself with the program, so the holder has run's process id.
                EXPECT_EQ(row["state"], "in use by PID " + std::to_string(holder->Pid()));
                EXPECT_EQ(row["pid"], holder->Pid());
            }
        }
        holder->Signal(SIGINT);
        EXPECT_EQ(holder->Wait(20000).status, 0);
        EXPECT_EQ(Boards({"find", "3333"}).status, 0) << "free again";

        // Two boards with one serial number (a copied EEPROM): 4, both named.
        ASSERT_TRUE(CTempFarm::SetWithQxsim(nodes[kModulator], {"serial=3333"}));
        EXPECT_EQ(RunTouch("3333"), std::make_pair(4, false));
        const ProgramResult r = Boards({"find", "3333"});
        EXPECT_EQ(r.status, 4);
        EXPECT_TRUE(Contains(r.err, nodes[kAsi]) && Contains(r.err, nodes[kModulator])) << r.err;
        resolutions += 4;
        orderFarm.Finish();
    }
    farm = simFarm.Path();
    // Four orders, each with 1111, 1111/1, 1111/2, 3333, 3333/1, 4444, 4444/1 and the duplicate's four.
    EXPECT_EQ(resolutions, 4 * (7 + 4));
}

TEST_F(QxboardsFarm, TheDemoBoardsRowShowsWhenQxPlayRecWouldFallBackToIt) {
    std::vector<nlohmann::json> rows = ListJson();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_TRUE(rows[0]["demo"].get<bool>());
    EXPECT_TRUE(rows[0]["device"].is_null());
    EXPECT_EQ(rows[0]["name"], "QX Demo Device");
    EXPECT_EQ(Boards({"find", "1"}).status, 2);

    Add("0x0121", {"serial=77"});
    rows = ListJson();
    ASSERT_EQ(rows.size(), 1u) << "a free board: no demo row";
    EXPECT_FALSE(rows[0]["demo"].get<bool>());
    EXPECT_EQ(rows[0]["location"], "PCI slot 1 (00:00.0)");
    auto holder = StartRun({"-v", "2", "--record", farm + "/held.ts", "--time", "0"});
    ASSERT_TRUE(WaitForOutput(*holder, "Recording file.....\n"));
    rows = ListJson();
    ASSERT_EQ(rows.size(), 2u) << "the only board is held";
    EXPECT_TRUE(rows[1]["demo"].get<bool>());
    // The table for people says the same.
    const ProgramResult table = Boards({});
    EXPECT_EQ(table.status, 0);
    EXPECT_TRUE(Contains(table.out, "in use by PID " + std::to_string(holder->Pid()))) << table.out;
    EXPECT_TRUE(Contains(table.out, "QX Demo Device")) << table.out;
    holder->Signal(SIGINT);
    EXPECT_EQ(holder->Wait(20000).status, 0);
}

TEST_F(QxboardsFarm, UsageErrorsExitWithStatusOneAndStartNothing) {
    Add("0x0121", {"serial=77"});
    const std::string marker = farm + "/started";
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    const Case cases[] = {
        {{"frobnicate"}, "unknown verb"},
        {{"find"}, "needs a serial number"},
        {{"find", "12ab"}, "bad serial number"},
        {{"find", "77/0"}, "bad sub-device"},
        {{"find", "77", "78"}, "give one"},
        {{"list", "--device", "x"}, "bad value for --device"},
        {{"run", "77", "touch", marker}, "needs \"--\""},
        {{"run", "77", "--"}, "the program to start"},
        {{"run", "77", "--", "touch", "-d", "1", marker}, "choose a board already (\"-d\")"},
        {{"run", "77", "--", "touch", "--dev=1", marker}, "(\"--dev=1\")"},
        {{"run", "77", "--", "touch", "-hd1", marker}, "(\"-hd1\")"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = Boards(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.out, "") << c.message;
        EXPECT_TRUE(Contains(r.err, c.message)) << r.err;
        EXPECT_TRUE(Contains(r.err, "usage: qxboards")) << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
    // The program gets --device first and its arguments as given, no shell between; a value that only
    // looks like the option is the program's own.
    const ProgramResult echoed = Boards({"run", "77", "--", "echo", "-v3d", "a  b", "$HOME"});
    EXPECT_EQ(echoed.status, 0) << echoed.err;
    EXPECT_EQ(echoed.out, "--device 0 -v3d a  b $HOME\n");

    const ProgramResult help = Boards({"help"});
    EXPECT_EQ(help.status, 0);
    for (const char* verb : {"list", "find", "run", "help", "--version", "--json", "$(qxboards find S)"})
        EXPECT_TRUE(Contains(help.out, verb)) << verb;
    const ProgramResult version = Boards({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_TRUE(std::regex_match(
        version.out, std::regex(R"(qxboards [\d.]+ \(QXPlayRec [\d.]+, driver API \d+, JSON schema 1\)\n)")))
        << version.out;
}

} // namespace
