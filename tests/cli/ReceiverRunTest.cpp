// Receiver boards from the command line on strict simulated chips: the settings reports of the DVB-C,
// DVB-T and DVB-T2 receivers, recording once tuned, and what a mistuned or silent receiver does.
#include "app/tsrate.h"
#include "cli/CliSupport.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

class ReceiverRuns : public FarmTest {
protected:
    static bool Contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }
};

struct ReportCase {
    const char* product;
    const char* name;
    friend void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.product; }
};

class ReceiverReports : public FarmTest, public testing::WithParamInterface<ReportCase> {};

// Each receiver kind's report with its default signal, pinned.
TEST_P(ReceiverReports, WithTheDefaultSignal) {
    Add(GetParam().product);
    const ProgramResult r = RunBounded({"--init", "-v", "2"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    ExpectOutput(GetParam().name, r);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ReceiverReports,
    testing::Values(ReportCase{"0x0231", "receivers/dvbt2-init"},     // RxTerr 5
                    ReportCase{"0x8232", "receivers/dvbt-ext-init"},  // RxTerr 4: SNR in 1/1000 dB
                    ReportCase{"0x0232", "receivers/dvbc-ext-init"},  // RxCable 4: detected values
                    ReportCase{"0x0221", "receivers/dvbt-init"},      // RxTerr 1 on the STV0360
                    ReportCase{"0x0212", "receivers/dvbc-rev3-init"}, // RxCable 3: no detected values
                    // RxTerr 1 on device type 32: its USB-bridge bus reaches no chip, so "NO" and zeros.
                    ReportCase{"0x8201", "receivers/dvbt-usb-init"}),
    [](const testing::TestParamInfo<ReportCase>& c) { return std::string(c.param.product).substr(2); });

TEST_F(ReceiverRuns, ARecordingOfTheTunedDvbT2SignalKeepsItsPacketsAndRate) {
    Add("0x0231");
    const std::string file = farm + "/rec.ts";
    const ProgramResult r = RunBounded({"--record", file, "--time", "2", "-v", "2"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "PLP info of ID: 0\n")) << "the report comes first: " << r.out;
    const std::string data = ReadFile(file);
    ASSERT_GE(data.size(), 38000000u / 8);
    for (size_t i = 0; i + 188 <= data.size(); i += 188)
        ASSERT_EQ(static_cast<uint8_t>(data[i]), 0x47) << "packet " << i / 188;
    const std::unique_ptr<FILE, int (*)(FILE*)> in(fopen(file.c_str(), "rb"), fclose);
    ASSERT_TRUE(in);
    EXPECT_NEAR(tsrate(in.get()), 38000000.0, 38000.0) << "within 0.1 % of the simulated rate";
}

TEST_F(ReceiverRuns, AMistunedDvbT2ReceiverRecordsNothing) {
    Add("0x0231");
    const std::string file = farm + "/rec.ts";
    const ProgramResult r = RunBounded({"--record", file, "--time", "2", "-v", "2", "-f", "530"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(Contains(r.out, "PLP ID: 0\nDevice not locked\n")) << r.out;
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(ReceiverRuns, AnL1ModulationOutsideTheTableIsInvalid) {
    const std::string node = Add("0x0231");
    ASSERT_TRUE(CTempFarm::Set(node, {"rf.l1.mod=17"}));
    const ProgramResult r = RunBounded({"--init", "-v", "2"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "L1PRE Status:\nModulation: INVALID\n")) << r.out;
}

TEST_F(ReceiverRuns, ADvbTReceiverWithoutSignalReportsZerosAndRecordsNothing) {
    const std::string node = Add("0x0221", {"rf=off"});
    const ProgramResult init = RunBounded({"--init", "-v", "2"});
    EXPECT_EQ(init.status, 0) << init.out;
    ExpectOutput("receivers/dvbt-no-signal", init);
    const std::string file = farm + "/rec.ts";
    const ProgramResult rec = RunBounded({"--record", file, "--time", "2", "-v", "2"});
    EXPECT_EQ(rec.status, 2) << rec.out;
    EXPECT_TRUE(Contains(rec.out, "No valid input transport stream detected: can't start recording\n"))
        << rec.out;
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(ReceiverRuns, AStuckI2cMasterEndsTheRunWithoutAHang) {
    const std::string node = Add("0x0221", {"i2c.stuck=1"});
    const ProgramResult r = RunBounded({"--init", "-v", "2"});
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(r.out.ends_with("Set tuner....\n")) << r.out;
    EXPECT_EQ(Show(node, "eeprom close marker"), "1");
    // Every command after the first finds the master still busy; the simulator notes each one.
    for (const std::string& line : simFarm.TakeViolations())
        EXPECT_NE(line.find("while the previous one is busy"), std::string::npos) << line;
}

} // namespace
