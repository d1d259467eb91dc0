// The ATSC / Annex B receiver board (RxCable 2) from the command line: --init locks on the default
// signal and prints its report; a frequency whose tuner divider does not fit is never sent to the PLL.
#include "cli/CliSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

class NxtRuns : public FarmTest {
protected:
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
};

TEST_F(NxtRuns, InitLocksOnTheDefaultSignal) {
    const std::string node = Add("0x0213");
    const ProgramResult r = RunBounded({"--init", "-v", "2"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ExpectOutput("receivers/annexb-init", r);
    EXPECT_EQ(Show(node, "NXT200x lock"), "none (reached FAT, in sync, TS)");
}

TEST_F(NxtRuns, AFrequencyBeyondTheTunerNeverReachesThePll) {
    const std::string trace = farm + "/i2c.trace";
    const std::string node = Add("0x0213", {"i2c.trace=" + trace});
    const ProgramResult r = RunBounded({"--init", "-v", "2", "-f", "3000"});
    EXPECT_NE(r.out.find("Frequency: 3000000000 Hz\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("In sync: NO\n"), std::string::npos) << r.out;
    // The chip was set up and started, but no transfer on its tuner master: register 0x041 on is never
    // written (the tuner word and its lock poll both start there).
    const std::string lines = ReadFile(trace);
    EXPECT_NE(lines.find("write 0x14 [00 12 80]"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("write 0x14 [00 41"), std::string::npos) << lines;
    EXPECT_EQ(Show(node, "NXT200x tuner PLL"), "not tuned");
}

} // namespace
