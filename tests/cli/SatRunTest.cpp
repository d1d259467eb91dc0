// Whole runs on a simulated DVB-S/S2 receiver board: the settings report with the default signal, the
// LNB options reaching the LNB controller and a following run with the defaults switching it off, and a
// recording through the tuned receiver.
#include "cli/CliSupport.h"

namespace {

using SatRuns = FarmTest;

TEST_F(SatRuns, InitReportsTheLockedDefaultSignal) {
    const std::string node = Add("0x0202");
    const ProgramResult r = Run({"--init", "-v", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    ExpectOutput("receivers/sat-init", r);
    EXPECT_EQ(Show(node, "STV0900 lock reached"), "locked, TS delivered");
    EXPECT_EQ(Show(node, "STV0900 state"), "standby, master clock 135 MHz, symbol rate 22.500 Msym/s");
    EXPECT_EQ(Show(node, "LNB control"), "0x00 (off)");
}

// With --registers, the chips' registers that differ from power-on follow the plain lines, by name.
TEST_F(SatRuns, ShowRegistersNamesWhatTheInitLeftInTheChips) {
    const std::string node = Add("0x0202");
    ASSERT_EQ(Run({"--init", "-v", "2"}).status, 0);
    const ProgramResult plain = RunProgram(QXSIM_PATH, {"show", node});
    const ProgramResult r = RunProgram(QXSIM_PATH, {"show", node, "--registers"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string registers = "STV0900 register 0xF003 path-1 TS mode: 0x00\n"
                                  "STV0900 register 0xF010 master-clock ratio: 0x0A\n"
                                  "STV0900 register 0xF020 symbol rate: 0x01\n"
                                  "STV0900 register 0xF021 symbol rate: 0x57\n"
                                  "STV0900 register 0xF022 symbol rate: 0x52\n"
                                  "STV0900 register 0xF023 symbol rate: 0xA0\n"
                                  "STB6100 register 0x01 frequency: 0x16\n"
                                  "STB6100 register 0x02 frequency: 0xE3\n"
                                  "STB6100 register 0x03 frequency: 0x60\n"
                                  "STB6100 register 0x04 low-pass filter: 0x10\n";
    const size_t at = plain.out.find("violations: ");
    ASSERT_NE(at, std::string::npos) << plain.out;
    EXPECT_EQ(r.out, plain.out.substr(0, at) + registers + plain.out.substr(at));
    EXPECT_EQ(RunProgram(QXSIM_PATH, {"show", farm, "--registers"}).status, 2) << "a farm has no registers";
}

TEST_F(SatRuns, LnbOptionsReachTheControllerAndTheDefaultsSwitchItOff) {
    const std::string trace = farm + "/i2c.trace";
    const std::string node = Add("0x0202", {"i2c.trace=" + trace});
    ProgramResult r = Run({"--init", "-v", "2", "--LNBVolt", "LNB_VOLT_18", "--LNBTone", "--LNBHighVolt"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("LNB Tone: ON\nLNB Voltage: 18V\nLNB +1V: ON\n"), std::string::npos) << r.out;
    EXPECT_EQ(Show(node, "LNB control"), "0x7C (18 V, +1 V, tone on)");
    // On the wire: +1 V, then 18 V keeping it, then the tone, each a whole control message.
    std::ifstream traced(trace);
    std::vector<std::string> lnb;
    for (std::string line; std::getline(traced, line);)
        if (line.find(" 0x10 ") != std::string::npos)
            lnb.push_back(line);
    EXPECT_EQ(lnb, (std::vector<std::string>{"start write 0x10 [00 10] ok", "start write 0x10 [00 1c] ok",
                                             "start write 0x10 [00 7c] ok"}));

    r = Run({"--init", "-v", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("LNB Tone: OFF\nLNB Voltage: OFF\nLNB +1V: OFF\n"), std::string::npos) << r.out;
    EXPECT_EQ(Show(node, "LNB control"), "0x00 (off)");
}

TEST_F(SatRuns, RecordsOnlyWhenTuned) {
    Add("0x0202");
    const std::string file = farm + "/rec.ts";
    ProgramResult r = RunBounded({"--record", file, "--time", "1"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::error_code ec;
    EXPECT_GT(std::filesystem::file_size(file, ec), 0u);

    // Mistuned by 2 MHz: no lock, no input to record.
    r = RunBounded({"--record", farm + "/mistuned.ts", "--time", "1", "--frequency", "1502.0", "-v", "2"});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_NE(r.out.find("In sync: NO\nCarrier detected: NO\nLocked: NO\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("No valid input transport stream detected"), std::string::npos) << r.out;
}

} // namespace
