// Support for running QXPlayRec against simulated farms: a temporary farm, the standard prologue of a
// run, reading expected files, and the other built programs.
#pragma once

#include "cli/RunProgram.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

inline const std::string kBannerLine = std::string(65, '*') + "\n";
inline const std::string kDemoOpen = "Couldn't open device, check rights of device (QX Demo Device)\n\n\r";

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
    void SetUp() override {
        char pattern[] = "/tmp/qxcli.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        farm = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(farm); }

    ProgramResult Run(const std::vector<std::string>& args, const std::string& stdinText = "") {
        return RunProgram(QXPLAYREC_PATH, args, stdinText, {{"QXLDVS_SIM", farm}});
    }
    // Adds a board of the product with qxsim and applies settings; the node path.
    std::string Add(const std::string& product, const std::vector<std::string>& settings = {}) {
        const ProgramResult added = RunProgram(QXSIM_PATH, {"add", farm, product});
        EXPECT_EQ(added.status, 0) << added.err;
        const std::string node = added.out.substr(0, added.out.find('\n'));
        if (!settings.empty()) {
            std::vector<std::string> args{"set", node};
            args.insert(args.end(), settings.begin(), settings.end());
            const ProgramResult set = RunProgram(QXSIM_PATH, args);
            EXPECT_EQ(set.status, 0) << set.err;
        }
        return node;
    }
    // One "key: value" line of qxsim show.
    std::string Show(const std::string& node, const std::string& key) {
        const std::string text = RunProgram(QXSIM_PATH, {"show", node}).out;
        const size_t at = text.find("\n" + key + ": ");
        if (at == std::string::npos)
            return "<missing " + key + ">";
        const size_t from = at + key.size() + 3;
        return text.substr(from, text.find('\n', from) - from);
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

    std::string farm;
};
