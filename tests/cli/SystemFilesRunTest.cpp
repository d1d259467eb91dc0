// The udev rule and the recording unit, read as udev and systemd read them and carried out on simulated
// boards: the rule's syntax, the group, mode and by-serial links it gives each node (from qxboards
// udev-id), and the unit's command line recording from the board its instance names until its stop
// signal.
#include "cli/CliSupport.h"

#include <csignal>
#include <cstring>
#include <fnmatch.h>
#include <regex>
#include <set>
#include <sstream>

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::vector<std::string> Words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string w; in >> w;)
        words.push_back(w);
    return words;
}

std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

// The folder of the built programs: what @QX_BINDIR@ of a template stands for here.
std::string BuiltPrograms() {
    return std::filesystem::path(QXBOARDS_PATH).parent_path().string();
}

// One KEY{ATTR}OP"VALUE" of a rule.
struct SUdevPair {
    std::string key, attr, op, value;
};
using UdevRule = std::vector<SUdevPair>;

// Reads rules as udev does: one rule a line (a backslash at the end continues it), '#' lines are
// comments, pairs separated by commas. Keys that only match take == and !=, keys that only assign take
// =, += , -= and :=. False with why (the line number) at the first thing udev would refuse.
bool ParseUdevRules(const std::string& text, std::vector<UdevRule>& rules, std::string& why) {
    static const std::set<std::string> kMatchOnly = {
        "ACTION", "DEVPATH", "KERNEL", "KERNELS", "SUBSYSTEM", "SUBSYSTEMS", "DRIVER", "DRIVERS",
        "ATTRS",  "TAGS",    "TEST",   "PROGRAM", "RESULT",    "SYSCTL",     "CONST"};
    static const std::set<std::string> kAssignOnly = {"OWNER", "GROUP", "MODE",   "SECLABEL", "RUN",
                                                      "LABEL", "GOTO",  "IMPORT", "OPTIONS"};
    static const std::set<std::string> kBoth = {"ENV", "ATTR", "TAG", "SYMLINK", "NAME"};
    static const std::set<std::string> kWithAttr = {"ENV",  "ATTR",   "ATTRS", "IMPORT",  "RUN",
                                                    "TEST", "SYSCTL", "CONST", "SECLABEL"};
    const std::regex pair(
        R"re(^\s*([A-Z_]+)(\{([^}]*)\})?\s*(==|!=|\+=|-=|:=|=)\s*"((?:[^"\\]|\\.)*)"\s*(,|$))re");
    std::istringstream in(text);
    std::string line, logical;
    int number = 0;
    while (std::getline(in, line)) {
        number++;
        if (!line.empty() && line.back() == '\\') {
            logical += line.substr(0, line.size() - 1);
            continue;
        }
        logical += line;
        const std::string whole = logical;
        logical.clear();
        const size_t first = whole.find_first_not_of(" \t");
        if (first == std::string::npos || whole[first] == '#')
            continue;
        UdevRule rule;
        std::string rest = whole.substr(first);
        const std::string where = "line " + std::to_string(number) + ": ";
        while (!rest.empty()) {
            std::smatch m;
            if (!std::regex_search(rest, m, pair)) {
                why = where + "not KEY==\"VALUE\", KEY=\"VALUE\", ... at \"" + rest + "\"";
                return false;
            }
            SUdevPair p{m[1], m[3], m[4], m[5]};
            const bool match = p.op == "==" || p.op == "!=";
            const bool known = kMatchOnly.count(p.key) + kAssignOnly.count(p.key) + kBoth.count(p.key) > 0;
            if (!known) {
                why = where + "unknown key " + p.key;
                return false;
            }
            if ((match && kAssignOnly.count(p.key) != 0) || (!match && kMatchOnly.count(p.key) != 0)) {
                why = where + "operator " + p.op + " does not go with " + p.key;
                return false;
            }
            if (m[2].matched != (kWithAttr.count(p.key) != 0) && p.key != "RUN") {
                why = where + p.key + (m[2].matched ? " takes no {attribute}" : " needs an {attribute}");
                return false;
            }
            rule.push_back(p);
            const bool comma = m[6] == ",";
            rest = m.suffix();
            if (comma && rest.find_first_not_of(" \t") == std::string::npos) {
                why = where + "a comma ends the rule";
                return false;
            }
        }
        rules.push_back(rule);
    }
    return true;
}

// What the rules give one node on its "add" event.
struct SUdevResult {
    std::string group, mode;
    std::set<std::string> links;
    std::string failure; // a key the evaluation does not know, or a program that failed
};

// Carries the rules out for the node as udev does for the keys they use: matches by glob, IMPORT{program}
// run (in the farm) and its KEY=VALUE lines taken into the environment, $devnode and $env{KEY}
// substituted.
SUdevResult ApplyUdevRules(const std::vector<UdevRule>& rules, const std::string& node,
                           const std::string& farm) {
    SUdevResult result;
    std::map<std::string, std::string> env;
    const std::string kernel = std::filesystem::path(node).filename().string();
    const auto substitute = [&](std::string value) {
        value = Replace(value, "$devnode", node);
        const std::regex var(R"(\$env\{([^}]*)\})");
        std::smatch m;
        while (std::regex_search(value, m, var))
            value = m.prefix().str() + env[m[1]] + m.suffix().str();
        return value;
    };
    for (const UdevRule& rule : rules) {
        bool matches = true;
        for (const SUdevPair& p : rule) {
            if (p.op != "==" && p.op != "!=")
                continue;
            std::string actual;
            if (p.key == "KERNEL")
                actual = kernel;
            else if (p.key == "ACTION")
                actual = "add";
            else if (p.key == "ENV")
                actual = env[p.attr];
            else
                result.failure = "cannot evaluate " + p.key;
            const bool equal = fnmatch(p.value.c_str(), actual.c_str(), 0) == 0;
            matches = matches && (p.op == "==" ? equal : !equal);
        }
        if (!matches)
            continue;
        for (const SUdevPair& p : rule) {
            if (p.op == "==" || p.op == "!=")
                continue;
            const std::string value = substitute(p.value);
            if (p.key == "GROUP") {
                result.group = value;
            } else if (p.key == "MODE") {
                result.mode = value;
            } else if (p.key == "SYMLINK" && p.op == "+=") {
                for (const std::string& link : Words(value))
                    result.links.insert(link);
            } else if (p.key == "IMPORT" && p.attr == "program") {
                std::vector<std::string> words = Words(value);
                const ProgramResult r =
                    RunProgram(words[0], std::vector<std::string>(words.begin() + 1, words.end()), "",
                               {{"QXLDVS_SIM", farm}});
                if (r.status != 0)
                    result.failure = value + " failed: " + std::to_string(r.status) + " " + r.err;
                std::istringstream out(r.out);
                for (std::string line; std::getline(out, line);) {
                    const size_t eq = line.find('=');
                    if (eq == std::string::npos || eq == 0)
                        result.failure = "not a property line from " + words[0] + ": \"" + line + "\"";
                    else
                        env[line.substr(0, eq)] = line.substr(eq + 1);
                }
            } else {
                result.failure = "cannot evaluate " + p.key + p.op;
            }
        }
    }
    return result;
}

// The rule as installed, with the programs of this build.
std::string InstalledRule() {
    return Replace(ReadFile(std::string(DIST_DIR) + "/60-qxldvs.rules.in"), "@QX_BINDIR@", BuiltPrograms());
}

class SystemFiles : public FarmTest {
protected:
    ProgramResult Boards(const std::vector<std::string>& args) {
        return RunProgram(QXBOARDS_PATH, args, "", {{"QXLDVS_SIM", farm}});
    }
};

TEST(UdevRuleSyntax, TheRuleParsesAndTheParserRefusesWhatUdevRefuses) {
    std::vector<UdevRule> rules;
    std::string why;
    ASSERT_TRUE(ParseUdevRules(InstalledRule(), rules, why)) << why;
    EXPECT_EQ(rules.size(), 3u);
    EXPECT_FALSE(Contains(InstalledRule(), "@")) << "every placeholder is replaced at install time";

    const struct {
        const char* rule;
        const char* why;
    } refused[] = {
        {"KERNEL=\"qxldvs*\", GROUP=\"video\"", "operator = does not go with KERNEL"},
        {"KERNEL==\"qxldvs*\", MODE==\"0660\"", "operator == does not go with MODE"},
        {"KERNEL==\"qxldvs*\" GROUP=\"video\"", "not KEY==\"VALUE\""},
        {"KERNEL==qxldvs*, GROUP=\"video\"", "not KEY==\"VALUE\""},
        {"KERNEL==\"qxldvs*\", GRUOP=\"video\"", "unknown key GRUOP"},
        {"KERNEL==\"qxldvs*\", ENV=\"x\"", "ENV needs an {attribute}"},
        {"KERNEL==\"qxldvs*\", GROUP=\"video\",", "a comma ends the rule"},
    };
    for (const auto& c : refused) {
        std::vector<UdevRule> ignored;
        why.clear();
        EXPECT_FALSE(ParseUdevRules(std::string("# a comment\n") + c.rule + "\n", ignored, why)) << c.rule;
        EXPECT_TRUE(Contains(why, c.why) && Contains(why, "line 2: ")) << c.rule << ": " << why;
    }
    // A continued line is one rule.
    std::vector<UdevRule> continued;
    ASSERT_TRUE(ParseUdevRules("KERNEL==\"qxldvs*\", \\\n  GROUP=\"video\"\n", continued, why)) << why;
    EXPECT_EQ(continued.size(), 1u);
}

// Every node gets the video group and mode 0660; a readable EEPROM gives one link for each sub-device the
// board list shows, each naming the board qxboards finds for it; none come from an unreadable EEPROM.
TEST_F(SystemFiles, TheRuleGivesEachNodeItsGroupModeAndBySerialLinks) {
    const std::string dual = Add("0x0131", {"serial=1111"});
    const std::string unreadable = Add("0x0101", {"eeprom=unreadable"});
    const std::string unlisted = Add("0x8235", {"serial=77"}); // its second sub-device is not listed
    const std::string modulator = Add("0x0302", {"serial=4444"});
    std::vector<UdevRule> rules;
    std::string why;
    ASSERT_TRUE(ParseUdevRules(InstalledRule(), rules, why)) << why;

    const struct {
        std::string node;
        std::set<std::string> links;
    } cases[] = {
        {dual, {"qx/by-serial/1111-1", "qx/by-serial/1111-2"}},
        {unreadable, {}},
        {unlisted, {"qx/by-serial/77-1"}},
        {modulator, {"qx/by-serial/4444-1"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.node);
        const SUdevResult r = ApplyUdevRules(rules, c.node, farm);
        EXPECT_EQ(r.failure, "");
        EXPECT_EQ(r.group, "video");
        EXPECT_EQ(r.mode, "0660");
        EXPECT_EQ(r.links, c.links);
        for (const std::string& link : r.links) {
            // qx/by-serial/S-k names the board of `qxboards find S/k`, on this node.
            const std::string name = link.substr(link.rfind('/') + 1);
            const std::string selection = Replace(name, "-", "/");
            const ProgramResult found = Boards({"find", selection, "--json"});
            EXPECT_EQ(found.status, 0) << selection << ": " << found.err;
            EXPECT_TRUE(Contains(found.out, "\"node\":\"" + c.node + "\"")) << selection << ": " << found.out;
        }
    }

    // A board in use (a recording holds it) keeps its links on a later event, and the recording goes on.
    const std::string file = farm + "/held.ts";
    auto holder = std::make_unique<CRunningProgram>(
        QXBOARDS_PATH,
        std::vector<std::string>{"run", "1111/2", "--", QXPLAYREC_PATH, "-v", "2", "--record", file},
        std::map<std::string, std::string>{{"QXLDVS_SIM", farm}});
    ASSERT_TRUE(WaitForOutput(*holder, "Recording file.....\n")) << holder->OutputSoFar();
    const SUdevResult held = ApplyUdevRules(rules, dual, farm);
    EXPECT_EQ(held.links, cases[0].links) << held.failure;
    const auto before = std::filesystem::file_size(file);
    usleep(300000);
    EXPECT_GT(std::filesystem::file_size(file), before);
    holder->Signal(SIGINT);
    EXPECT_EQ(holder->Wait(20000).status, 0);
}

// What udev-id prints by itself: properties only on standard output (the layers' complaints go to
// standard error, where udev does not read them), nothing for an unreadable EEPROM, and the failures.
TEST_F(SystemFiles, UdevIdPrintsPropertiesOnlyAndFailsForWhatIsNoBoard) {
    const std::string dual = Add("0x0131", {"serial=1111"});
    const std::string unreadable = Add("0x0101", {"eeprom=unreadable"});
    const struct {
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {{"udev-id", dual},
         0,
         "QX_SERIAL=1111\nQX_SUBDEVICES=2\nQX_SERIAL_LINKS=qx/by-serial/1111-1 qx/by-serial/1111-2\n"},
        {{"udev-id", unreadable}, 0, ""},
        {{"udev-id", farm + "/qxldvs9"}, 2, ""},
        {{"udev-id"}, 1, ""},
        {{"udev-id", dual, unreadable}, 1, ""},
    };
    for (const auto& c : cases) {
        const ProgramResult r = Boards(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.back() << ": " << r.err;
        EXPECT_EQ(r.out, c.out) << c.args.back();
        if (c.status != 0) {
            EXPECT_TRUE(Contains(r.err, "qxboards: ")) << r.err;
        }
    }
}

// The unit's [Service] settings, as KEY -> values in order.
std::multimap<std::string, std::string> UnitService(const std::string& text) {
    std::multimap<std::string, std::string> settings;
    std::istringstream in(text);
    bool service = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '[')
            service = line == "[Service]";
        const size_t eq = line.find('=');
        if (service && !line.empty() && line[0] != '#' && eq != std::string::npos)
            settings.emplace(line.substr(0, eq), line.substr(eq + 1));
    }
    return settings;
}

// The unit's command line, run as systemd runs it for qxrec@1111-2 with the example arguments file in
// the folder the unit works in: it records from sub-device 2 of board 1111 until the unit's stop signal,
// then ends as done with the file kept. Sub-device 1 has no input: that instance fails (and is restarted).
TEST_F(SystemFiles, TheUnitRecordsFromTheBoardItsInstanceNamesUntilItsStopSignal) {
    Add("0x0131", {"serial=1111"});
    const auto unit = UnitService(ReadFile(std::string(DIST_DIR) + "/qxrec@.service.in"));
    ASSERT_EQ(unit.count("ExecStart"), 1u);
    ASSERT_EQ(unit.count("KillSignal"), 1u);
    EXPECT_EQ(unit.find("EnvironmentFile")->second, "/etc/default/qxrec-%i");
    EXPECT_EQ(unit.find("Restart")->second, "on-failure");
    const std::string signalName = unit.find("KillSignal")->second;
    const int stopSignal = signalName == "SIGINT" ? SIGINT : signalName == "SIGTERM" ? SIGTERM : 0;
    ASSERT_NE(stopSignal, 0) << signalName;

    // The example arguments file: QXREC_ARGS="...".
    std::string args;
    std::istringstream example(ReadFile(std::string(DIST_DIR) + "/qxrec.default"));
    for (std::string line; std::getline(example, line);) {
        if (line.rfind("QXREC_ARGS=\"", 0) == 0)
            args = line.substr(12, line.size() - 13);
    }
    ASSERT_TRUE(Contains(args, "--record capture.ts")) << args;

    const struct {
        std::string instance, selection; // %i and its unescaped form %I
        bool records;
    } cases[] = {{"1111-2", "1111/2", true}, {"1111-1", "1111/1", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.instance);
        std::string command = unit.find("ExecStart")->second;
        command = Replace(Replace(Replace(command, "@QX_BINDIR@", BuiltPrograms()), "%I", c.selection), "%i",
                          c.instance);
        command = Replace(command, "$QXREC_ARGS", args);
        std::vector<std::string> words = Words(command);
        const std::string work = farm + "/work-" + c.instance;
        std::filesystem::create_directories(work);
        const auto home = std::filesystem::current_path();
        std::filesystem::current_path(work);
        CRunningProgram run(words[0], std::vector<std::string>(words.begin() + 1, words.end()),
                            {{"QXLDVS_SIM", farm}});
        std::filesystem::current_path(home);
        if (!c.records) {
            const ProgramResult r = run.Wait(20000);
            EXPECT_EQ(r.status, 2) << r.out << r.err;
            continue;
        }
        ASSERT_TRUE(WaitForOutput(run, "Recording file.....\n")) << run.OutputSoFar();
        usleep(200000);
        run.Signal(stopSignal);
        const ProgramResult r = run.Wait(20000);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(std::filesystem::exists(work + "/capture.ts"));
        EXPECT_GT(std::filesystem::exists(work + "/capture.ts")
                      ? std::filesystem::file_size(work + "/capture.ts")
                      : 0,
                  0u);
    }
}

} // namespace
