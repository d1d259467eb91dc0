// --version of the tools: each reports the version CMake's project() gives and the driver interface's
// version, and qxboards also QXPlayRec's, whose option table has no room for it.
#include "cli/CliSupport.h"

#include "common/QxDriverApi.h"

namespace {

TEST(Versions, EachToolReportsTheProjectVersion) {
    const std::string version = QX_PROJECT_VERSION;
    const std::string api = std::to_string(QX_DRIVER_API_VERSION);
    const struct {
        const char* program;
        std::string line;
    } cases[] = {
        {QXSIM_PATH, "qxsim " + version + " (driver API " + api + ")\n"},
        {QXTSGEN_PATH, "qxtsgen " + version + " (driver API " + api + ")\n"},
        {QXFLASH_PATH, "qxflash " + version + " (driver API " + api + ")\n"},
        {QXBOARDS_PATH,
         "qxboards " + version + " (QXPlayRec " + version + ", driver API " + api + ", JSON schema 1)\n"},
    };
    for (const auto& c : cases) {
        const ProgramResult r = RunProgram(c.program, {"--version"});
        EXPECT_EQ(r.status, 0) << c.program << ": " << r.err;
        EXPECT_EQ(r.out, c.line) << c.program;
        EXPECT_EQ(r.err, "") << c.program;
    }
}

} // namespace
