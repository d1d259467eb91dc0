// What a newcomer runs first: the README's flash example, and the stream generator's help.
#include "cli/CliSupport.h"

#include <sstream>

namespace {

class ToolFirstRun : public FarmTest {};

// The indented lines of the README's code block that runs qxflash, as one shell script that stops at
// the first failing command; "build/" becomes the folder of the built programs.
std::string FlashExample() {
    std::istringstream in(ReadFile(README_PATH));
    std::string line, block, found;
    const std::string bin = std::filesystem::path(QXFLASH_PATH).parent_path().string() + "/";
    while (std::getline(in, line)) {
        if (line.compare(0, 4, "    ") == 0) {
            std::string command = line.substr(4, line.find("  #") - 4);
            for (size_t at = command.find("build/"); at != std::string::npos;
                 at = command.find("build/", at)) {
                command.replace(at, 6, bin);
                at += bin.size();
            }
            block += command + "\n";
        } else if (!line.empty()) {
            if (block.find("qxflash") != std::string::npos)
                found = block;
            block.clear();
        }
    }
    return found;
}

TEST_F(ToolFirstRun, TheReadmeFlashExampleProgramsAndVerifiesAnImage) {
    const std::string script = FlashExample();
    ASSERT_NE(script, "") << "no code block of README.md runs qxflash";
    const ProgramResult run = RunProgram("/bin/sh", {"-e", "-c", "cd '" + farm + "'\n" + script});
    EXPECT_EQ(run.status, 0) << script << run.out << run.err;
    EXPECT_NE(run.out.find("Flash image 1: finished and verified\n"), std::string::npos) << run.out;
}

TEST_F(ToolFirstRun, QxtsgenHelpPrintsItsUsageAndWritesNothing) {
    const std::vector<std::vector<std::string>> cases = {{"-h"}, {"--help"}, {farm + "/out.ts", "--help"}};
    for (const std::vector<std::string>& args : cases) {
        const ProgramResult run = RunProgram(QXTSGEN_PATH, args);
        EXPECT_EQ(run.status, 0) << args.front();
        EXPECT_EQ(run.out.compare(0, 15, "usage: qxtsgen "), 0) << run.out;
        EXPECT_EQ(run.err, "");
    }
    EXPECT_FALSE(std::filesystem::exists(farm + "/out.ts"));
}

} // namespace
