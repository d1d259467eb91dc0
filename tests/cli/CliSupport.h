// Support for running QXPlayRec against simulated farms: a temporary farm, the standard prologue of a
// run, reading expected files, and the other built programs.
#pragma once

#include "cli/RunProgram.h"
#include "support/Golden.h"
#include "support/TempFarm.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

inline const std::string kBannerLine = std::string(65, '*') + "\n";
inline const std::string kDemoOpen = "Couldn't open device, check rights of device (QX Demo Device)\n\n\r";

// Standard error without the capacity check's warning and hint for an output below the modulator's
// capacity: for runs that play a low-rate test stream to a modulator to look at something else.
inline std::string WithoutBelowCapacity(const std::string& err) {
    static const std::regex pair(
        "QXPlayRec: warning: the output rate of [0-9]+ Bit/s is below the modulator's "
        "capacity of [0-9]+ Bit/s: the modulator will run short of packets\n"
        "QXPlayRec: hint: add --o_bitrate [0-9]+\n");
    return std::regex_replace(err, pair, "");
}

// The lines of text, without their line ends.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The help text as the program prints it with an empty board list and no key pressed.
inline std::string HelpWithoutBoards() {
    return ReadFile(std::string(HELP_EXPECTED_DIR) + "/end_of_input.txt");
}

class FarmTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(simFarm.Made()); }
    void TearDown() override { simFarm.Finish(); }

    ProgramResult Run(const std::vector<std::string>& args, const std::string& stdinText = "") {
        return RunProgram(QXPLAYREC_PATH, args, stdinText, {{"QXLDVS_SIM", farm}});
    }
    // Adds a board of the product with qxsim and applies settings; the node path.
    std::string Add(const std::string& product, const std::vector<std::string>& settings = {}) {
        return simFarm.AddWithQxsim(product, settings);
    }
    // Checks the board's journal of rejected accesses and removes it from the farm, so that the next
    // board added is the only one (and the first free) for the next case of a table.
    void RemoveBoard(const std::string& node) {
        simFarm.ExpectNoViolations();
        std::filesystem::remove_all(node);
    }
    // One "key: value" line of qxsim show.
    static std::string Show(const std::string& node, const std::string& key) {
        return CTempFarm::Show(node, key);
    }
    // Writes a constant-rate stream with qxtsgen.
    std::string Stream(const std::string& name, const std::vector<std::string>& options) {
        const std::string path = farm + "/" + name;
        std::vector<std::string> args{path};
        args.insert(args.end(), options.begin(), options.end());
        const ProgramResult made = RunProgram(QXTSGEN_PATH, args);
        EXPECT_EQ(made.status, 0) << made.err;
        return path;
    }

    // Runs QXPlayRec on the farm, killed after timeoutMs (status -1 then), so a run that hangs fails the
    // test instead of holding it.
    ProgramResult RunBounded(const std::vector<std::string>& args, int timeoutMs = 30000) {
        CRunningProgram program(QXPLAYREC_PATH, args, {{"QXLDVS_SIM", farm}});
        return program.Wait(timeoutMs);
    }
    // Starts QXPlayRec on the farm in the background.
    std::unique_ptr<CRunningProgram> StartRun(const std::vector<std::string>& args) {
        return std::make_unique<CRunningProgram>(QXPLAYREC_PATH, args,
                                                 std::map<std::string, std::string>{{"QXLDVS_SIM", farm}});
    }
    // Waits until the running program has printed text (at most timeoutMs).
    static bool WaitForOutput(const CRunningProgram& program, const std::string& text,
                              int timeoutMs = 20000) {
        for (int waited = 0; waited < timeoutMs; waited += 10) {
            if (program.OutputSoFar().find(text) != std::string::npos)
                return true;
            usleep(10000);
        }
        return false;
    }

    // Compares a run's standard output and error whole with cli/expected/NAME.out and NAME.err, the
    // farm path written FARM. The help text without boards, kept in app/help/end_of_input.txt, is written
    // as a line naming that file; extra replacements (a process id) are applied first.
    void ExpectOutput(const std::string& name, const ProgramResult& result, const ScrubList& extra = {}) {
        ScrubList scrubs = extra;
        scrubs.insert(scrubs.end(),
                      {{farm, "FARM"}, {HelpWithoutBoards(), "<help text: app/help/end_of_input.txt>\n"}});
        ExpectGoldenRun(CLI_EXPECTED_DIR, name, result, scrubs);
    }

    // A case description as a file name: letters, digits and '_' kept, runs of others one dash, none
    // leading.
    static std::string FileName(const std::string& what) {
        std::string name;
        for (const char c : what) {
            if (isalnum(static_cast<unsigned char>(c)) || c == '_')
                name += c;
            else if (!name.empty() && name.back() != '-')
                name += '-';
        }
        return name;
    }

    CTempFarm simFarm{"qxcli"};
    std::string farm = simFarm.Path();
};
