// Receiver boards from the command line on strict simulated chips: the settings reports of the DVB-C,
// DVB-T and DVB-T2 receivers, recording once tuned, and what a mistuned or silent receiver does.
#include "app/tsrate.h"
#include "cli/CliSupport.h"

#include <cstdio>
#include <filesystem>
#include <memory>

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

using ReceiverRuns = FarmTest;

struct ReportCase {
    const char* product;
    const char* name;
    int status = 0;
    friend void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.product; }
};

class ReceiverReports : public FarmTest, public testing::WithParamInterface<ReportCase> {};

// Each receiver kind's report with its default signal, pinned.
TEST_P(ReceiverReports, WithTheDefaultSignal) {
    Add(GetParam().product);
    const ProgramResult r = RunBounded({"--init", "-v", "2"});
    EXPECT_EQ(r.status, GetParam().status) << r.out << r.err;
    ExpectOutput(GetParam().name, r);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ReceiverReports,
    testing::Values(ReportCase{"0x0231", "receivers/dvbt2-init"},     // RxTerr 5
                    ReportCase{"0x8232", "receivers/dvbt-ext-init"},  // RxTerr 4: SNR in 1/1000 dB
                    ReportCase{"0x0232", "receivers/dvbc-ext-init"},  // RxCable 4: detected values
                    ReportCase{"0x0221", "receivers/dvbt-init"},      // RxTerr 1 on the STV0360
                    ReportCase{"0x0212", "receivers/dvbc-rev3-init"}, // RxCable 3: no detected values
                    // RxTerr 1 on device type 32: its USB-bridge bus reaches no chip, so "NO" and zeros,
                    // and a receiver that did not lock.
                    ReportCase{"0x8201", "receivers/dvbt-usb-init", 2}),
    [](const testing::TestParamInfo<ReportCase>& c) { return std::string(c.param.product).substr(2); });

struct UnlockedCase {
    const char* product;
    const char* frequency;  // the frequency the receiver was tuned to, in Hz
    const char* unlockedAt; // the report's line that shows the missing lock
    friend void PrintTo(const UnlockedCase& c, std::ostream* os) { *os << c.product; }
};

class UnlockedReceivers : public FarmTest, public testing::WithParamInterface<UnlockedCase> {};

// Without a signal every receiver kind's initialisation fails, and says so once on standard error,
// whether its report shows the flags or says the status could not be read; the report stays as it is.
// (With the default signal each kind locks, ends with status 0 and writes nothing on standard error:
// the pinned reports of each kind.)
TEST_P(UnlockedReceivers, InitEndsWithStatusTwoAndNamesTheFrequency) {
    Add(GetParam().product, {"rf=off"});
    const ProgramResult r = RunBounded({"--init", "-v", "2"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(r.err,
              std::string("QXPlayRec: the receiver did not lock on ") + GetParam().frequency + " Hz\n");
    EXPECT_TRUE(Contains(r.out, GetParam().unlockedAt)) << r.out;
    EXPECT_FALSE(Contains(r.out, "QXPlayRec")) << r.out;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UnlockedReceivers,
    testing::Values(UnlockedCase{"0x0211", "658000000", "\nIn sync: NO\n"},        // RxCable 1
                    UnlockedCase{"0x0212", "658000000", "\nIn sync: NO\n"},        // RxCable 3
                    UnlockedCase{"0x0213", "70000000", "\nIn sync: NO\n"},         // RxCable 2
                    UnlockedCase{"0x0232", "658000000", "\nDevice not Locked\n"},  // RxCable 4
                    UnlockedCase{"0x0202", "1500000000", "\nLocked: NO\n"},        // RxSat 2
                    UnlockedCase{"0x0221", "522000000", "\nIn sync: NO\n"},        // RxTerr 1
                    UnlockedCase{"0x8201", "522000000", "\nIn sync: NO\n"},        // RxTerr 1, USB
                    UnlockedCase{"0x8232", "522000000", "\nDevice not locked\n"},  // RxTerr 4
                    UnlockedCase{"0x0231", "522000000", "\nDevice not locked\n"}), // RxTerr 5
    [](const testing::TestParamInfo<UnlockedCase>& c) { return std::string(c.param.product).substr(2); });

// A locked DVB-T2 receiver asked for a PLP the signal does not carry names the PLPs it does carry,
// initialising or recording; the requested one that is there locks.
TEST_F(ReceiverRuns, APlpTheSignalDoesNotCarryIsNamedWithThoseItCarries) {
    Add("0x0231", {"rf.plp=0:1:3:2:2:1,5:2:3:3:4:0"});
    ProgramResult r = RunBounded({"--init", "-v", "2", "--PLPID", "7"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(r.err, "QXPlayRec: PLP 7 is not in the signal; PLPs: 0, 5\n");
    EXPECT_TRUE(r.out.ends_with("PLP ID: 7\nDevice not locked\n")) << r.out;

    const std::string file = farm + "/rec.ts";
    r = RunBounded({"--record", file, "--time", "1", "--PLPID", "7"});
    EXPECT_EQ(r.status, 2) << r.out << r.err;
    EXPECT_EQ(r.err, "QXPlayRec: PLP 7 is not in the signal; PLPs: 0, 5\n");
    EXPECT_FALSE(std::filesystem::exists(file));

    r = RunBounded({"--init", "-v", "2", "--PLPID", "5"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Contains(r.out, "PLP info of ID: 5\nPLP Type: DATA2  \n")) << r.out;
}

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
    EXPECT_EQ(init.status, 2) << init.out;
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
