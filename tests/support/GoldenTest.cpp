// Expected-output files: temporary paths scrubbed, the whole text compared, and the files rewritten on
// request.
#include "support/Golden.h"
#include "support/CaptureFailures.h"
#include "support/TempFarm.h"

#include "cli/RunProgram.h"

#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened reads as an empty string, so absence has to be checked with
// fs::exists.
std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The farm path is in the list and becomes FARM before the folder pattern runs. The run folder
// becomes TMP by the pattern. The last two paths stay: data has no six-character suffix, and /tmp
// lies outside this TMPDIR.
TEST(Golden, ScrubsTheFarmAndOtherTemporaryFolders) {
    CScopedEnv tmp("TMPDIR", "/var/tmp");
    const std::string text = "farm /var/tmp/qxcli.a1B2c3/qxldvs0, run /var/tmp/qxrun.Z9y8X7/stdout, "
                             "kept /var/tmp/data/a.ts and /tmp/qxcli.a1B2c3\n";
    EXPECT_EQ(Scrub(text, {{"/var/tmp/qxcli.a1B2c3", "FARM"}}),
              "farm FARM/qxldvs0, run TMP/stdout, kept /var/tmp/data/a.ts and /tmp/qxcli.a1B2c3\n");
}

class GoldenFiles : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.Made()); }
    // Unset for each test, so the comparisons run even when the whole suite is started with
    // QX_UPDATE_GOLDEN=1.
    CScopedEnv compare{"QX_UPDATE_GOLDEN", nullptr};
    CTempFarm dir{"qxgolden"};
};

TEST_F(GoldenFiles, TheWholeTextMustMatch) {
    std::ofstream(dir.Path() + "/run.out") << "Board found: QX ASI PlayRec\nDone\n";
    const std::string d = dir.Path();
    EXPECT_TRUE(
        CaptureFailures([&] { ExpectGolden(d, "run.out", "Board found: QX ASI PlayRec\nDone\n"); }).empty());
    // An added line, a missing line, swapped lines and a missing final newline must each give one
    // failure.
    for (const std::string other :
         {"Board found: QX ASI PlayRec\nDone\nextra line\n", "Done\n", "Done\nBoard found: QX ASI PlayRec\n",
          "Board found: QX ASI PlayRec\nDone"}) {
        SCOPED_TRACE(other);
        EXPECT_EQ(CaptureFailures([&] { ExpectGolden(d, "run.out", other); }).size(), 1u);
    }
    EXPECT_EQ(CaptureFailures([&] { ExpectGolden(d, "missing.out", ""); }).size(), 1u)
        << "a missing file is a failure";
    EXPECT_TRUE(CaptureFailures([&] { ExpectGolden(d, "missing.err", "", true); }).empty())
        << "an optional file absent means empty";
    EXPECT_EQ(CaptureFailures([&] { ExpectGolden(d, "missing.err", "warning\n", true); }).size(), 1u);
}

TEST_F(GoldenFiles, UpdatingRewritesTheFilesInsteadOfComparing) {
    const std::string d = dir.Path();
    std::ofstream(d + "/run.out") << "old\n";
    std::ofstream(d + "/run.err") << "old warning\n";
    ProgramResult result;
    result.out = "farm " + d + "/qxldvs0\n";
    result.err = "";
    {
        CScopedEnv update("QX_UPDATE_GOLDEN", "1");
        // The new folder does not exist yet, so this run also covers making it.
        EXPECT_TRUE(CaptureFailures([&] {
                        ExpectGoldenRun(d + "/new", "run", result, {{d, "FARM"}});
                    }).empty());
        // Here run.err exists from the setup above and the error text is empty, so updating must
        // delete it.
        EXPECT_TRUE(CaptureFailures([&] { ExpectGoldenRun(d, "run", result, {{d, "FARM"}}); }).empty());
    }
    EXPECT_EQ(Slurp(d + "/run.out"), "farm FARM/qxldvs0\n");
    EXPECT_FALSE(fs::exists(d + "/run.err")) << "an empty standard error leaves no file";
    EXPECT_EQ(Slurp(d + "/new/run.out"), "farm FARM/qxldvs0\n") << "folders are made";
    // The update scope has ended and the variable is unset again, so these runs compare. The
    // second gives one failure because run.out still matches and the warning meets no run.err.
    EXPECT_TRUE(CaptureFailures([&] { ExpectGoldenRun(d, "run", result, {{d, "FARM"}}); }).empty());
    result.err = "warning\n";
    EXPECT_EQ(CaptureFailures([&] { ExpectGoldenRun(d, "run", result, {{d, "FARM"}}); }).size(), 1u);
}

} // namespace
