// The interactive help, run in a child process whose standard input and output are files, so that the
// real stdin/stdout paths (buffering, single-character reads, end of input) are the ones exercised. The
// board list comes from an empty simulated farm, so it holds no board.
#include "app/QXDemoHelp.h"
#include "app/msg.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Expected(const char* file) {
    const fs::path path = fs::path(HELP_EXPECTED_DIR) / file;
    EXPECT_TRUE(fs::exists(path)) << path;
    return ReadFile(path);
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

struct HelpRun {
    int status = -1; // exit status of the child, or 128 + signal
    std::string out;
};

class HelpTest : public testing::Test {
protected:
    void SetUp() override {
        std::string folder = (fs::path(testing::TempDir()) / "helpTest.XXXXXX").string();
        ASSERT_NE(mkdtemp(folder.data()), nullptr);
        m_dir = folder;
        ASSERT_TRUE(fs::create_directory(m_dir / "farm"));
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(m_dir, ignored);
    }

    // Runs PrintHelp in a child with input as its standard input and its standard output in a file.
    HelpRun RunHelp(const std::string& input, const std::string& programName = "QXPlayRec") const {
        const fs::path inPath = m_dir / "stdin";
        const fs::path outPath = m_dir / "stdout";
        std::ofstream(inPath, std::ios::binary) << input;
        const int in = open(inPath.c_str(), O_RDONLY);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        EXPECT_GE(in, 0);
        EXPECT_GE(out, 0);
        fflush(nullptr); // nothing buffered in the test may be written twice
        const pid_t child = fork();
        if (child == 0) {
            if (dup2(in, STDIN_FILENO) < 0 || dup2(out, STDOUT_FILENO) < 0)
                _exit(90);
            setenv("QXLDVS_SIM", (m_dir / "farm").c_str(), 1);
            // A help that ignores the end of input would loop for ever: bound both its time and its output.
            const rlimit size{1 << 20, 1 << 20};
            setrlimit(RLIMIT_FSIZE, &size);
            alarm(30);
            SetProgramName(programName.c_str());
            PrintHelp();
            _exit(fflush(stdout) == 0 ? 0 : 91);
        }
        close(in);
        close(out);
        HelpRun run;
        int status = 0;
        EXPECT_EQ(waitpid(child, &status, 0), child);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = ReadFile(outPath);
        return run;
    }

    fs::path m_dir;
};

struct Scenario {
    const char* name;
    const char* input;
    const char* expectedFile;
};

void PrintTo(const Scenario& scenario, std::ostream* os) {
    *os << scenario.name;
}

const Scenario kScenarios[] = {
    {"EndOfInputAtOnce", "", "end_of_input.txt"},
    {"PlayPageThenNine", "1\n9", "play_then_exit.txt"},
    {"RecordPage", "2\n", "record_page.txt"},
    {"ModulationPage", "3\n", "modulation_page.txt"},
    {"ReceivingPage", "4\n", "receiving_page.txt"},
    {"CarriageReturnLikeNewline", "\r1\r", "carriage_return.txt"},
    {"UnknownKeyEndsHelp", "x1\n", "unknown_key.txt"},
};

class HelpScenarioTest : public HelpTest, public testing::WithParamInterface<Scenario> {};

TEST_P(HelpScenarioTest, PrintsExactText) {
    const HelpRun run = RunHelp(GetParam().input);
    // A child killed by its time or size limit has not ended the help; its output is not worth a diff.
    ASSERT_EQ(run.status, 0) << "exit status, or 128 + signal";
    EXPECT_EQ(run.out, Expected(GetParam().expectedFile));
}

INSTANTIATE_TEST_SUITE_P(Keys, HelpScenarioTest, testing::ValuesIn(kScenarios),
                         [](const testing::TestParamInfo<Scenario>& param) { return param.param.name; });

// All four pages in one run, under a name that itself holds format sequences: every "%s" of the pages
// becomes the name taken at run time, and the name is printed as it is.
TEST_F(HelpTest, AllPagesCarryTheProgramName) {
    const std::string name = "rec%s%d";
    const HelpRun run = RunHelp("1\n2\n3\n4\n", name);
    ASSERT_EQ(run.status, 0) << "exit status, or 128 + signal";

    // Each page file holds the menu and its first prompt, then the page and the two prompts after it.
    const std::string menu = Expected("end_of_input.txt");
    std::string expected = menu;
    for (const char* page :
         {"play_then_exit.txt", "record_page.txt", "modulation_page.txt", "receiving_page.txt"}) {
        const std::string text = Expected(page);
        ASSERT_EQ(text.compare(0, menu.size(), menu), 0) << page;
        expected += text.substr(menu.size());
    }
    EXPECT_EQ(run.out, ReplaceAll(expected, "QXPlayRec", name));
}

} // namespace
