// The DVB-C receiver boards on the TDA10021 from the command line: the settings report of a run that
// locks on the default signal, and a constellation the signal does not have, which neither locks nor
// records.
#include "cli/CliSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class CableReceiverRuns : public FarmTest {};

TEST_F(CableReceiverRuns, InitLocksOnTheDefaultSignal) {
    const std::string node = Add("0x0211");
    const ProgramResult r = RunBounded({"--init", "-v", "2"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ExpectOutput("receivers/dvbc_tda_init", r);
    EXPECT_EQ(Show(node, "TDA10021 lock"), "carrier yes, sync yes");
    EXPECT_EQ(Show(node, "TDA10021 tuner switch"), "closed");
}

TEST_F(CableReceiverRuns, WrongConstellationNeitherLocksNorRecords) {
    Add("0x0212");
    const ProgramResult init = RunBounded({"--init", "-v", "2", "-m", "QAM_256"});
    EXPECT_EQ(init.status, 2) << init.out << init.err;
    EXPECT_EQ(init.err, "QXPlayRec: the receiver did not lock on 658000000 Hz\n");
    EXPECT_TRUE(Contains(init.out, "Modulation: QAM256\n")) << init.out;
    EXPECT_TRUE(Contains(init.out, "In sync: NO\n")) << init.out;
    EXPECT_TRUE(Contains(init.out, "Carrier detect: NO\n")) << init.out;

    const std::string file = farm + "/rec.ts";
    const ProgramResult record = RunBounded({"--record", file, "--time", "1", "-v", "2", "-m", "QAM_256"});
    EXPECT_EQ(record.status, 2) << record.out << record.err;
    EXPECT_TRUE(
        Contains(record.out + record.err, "No valid input transport stream detected: can't start recording"))
        << record.out << record.err;
    EXPECT_FALSE(std::filesystem::exists(file));
}

} // namespace
