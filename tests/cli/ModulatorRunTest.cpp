// Modulator boards from the command line: the settings report, the registers the run leaves behind on
// the simulated hardware, IF output, the output level the board sets, and the runs that stop before
// playing (no lock, no sync, a modulation the core does not have) with the output left muted.
#include "cli/CliSupport.h"
#include "sim/farm/SimFarm.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

class ModulatorRuns : public FarmTest {
protected:
    void SetUp() override {
        FarmTest::SetUp();
        stream = Stream("s.ts", {"--rate", "5000000", "--seconds", "1"});
    }

    static uint32_t Reg(const std::string& node, uint32_t address) {
        return CTempFarm::ModRegister(node, address);
    }
    static std::vector<std::string> Journal(const std::string& node) { return CTempFarm::Journal(node); }
    static size_t Count(const std::vector<std::string>& lines, const std::string& prefix) {
        return static_cast<size_t>(std::count_if(
            lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; }));
    }

    void ExpectNoLockRun(const char* product, const std::string& tail);

    std::string stream;
};

// The settings report of each kind with its defaults, and a play that follows it.
struct ReportCase {
    const char* name;
    const char* product;
    std::vector<std::string> options;
};

class ModulatorReports : public ModulatorRuns, public testing::WithParamInterface<ReportCase> {};

TEST_P(ModulatorReports, SettingsReportAndPlay) {
    const ReportCase& c = GetParam();
    Add(c.product);
    std::vector<std::string> args{"--play", stream, "-v", "2"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProgramResult r = RunBounded(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "Playing file Done\n")) << r.out;
    ExpectOutput(std::string("modulators/") + c.name, r);
}

INSTANTIATE_TEST_SUITE_P(Kinds, ModulatorReports,
                         testing::Values(ReportCase{"dvbc_default", "0x0301", {}},
                                         ReportCase{"dvbc_annexb", "0x0301", {"--ANNEXB"}},
                                         ReportCase{"dvbt_default", "0x0302", {}},
                                         ReportCase{"atsc_default", "0x0303", {}},
                                         ReportCase{"dvbs2_default", "0x0331", {}}),
                         [](const testing::TestParamInfo<ReportCase>& param) {
                             return std::string(param.param.name);
                         });

TEST_F(ModulatorRuns, CableRegistersAfterTheDefaultRun) {
    const std::string node = Add("0x0301");
    ASSERT_EQ(RunBounded({"--play", stream}).status, 0);
    struct Expect {
        uint32_t address;
        uint32_t mask;
        uint32_t value;
    };
    const Expect expects[] = {
        {0x18C, ~0u, 2},               // 64-QAM
        {0x190, ~0u, 15},              // the Annex A interleaver
        {0x188, ~0u, 0},               // Annex A
        {0x104, 0x3, 0x2},             // enabled, out of reset
        {0x104, 0x3u << 16, 2u << 16}, // roll-off 0.15
        {0x104, 0x3u << 18, 3u << 18}, // gain compensation
        {0x10C, ~0u, 357913940},       // 5.5 Msym/s
        {0x114, ~0u, 8134404},         // NCO: 4 MHz at 66 MHz
        {0x134, ~0u, 80},              // gain of channel 0
        {0x303, ~0u, 1293},            // LO1: N
        {0x306, ~0u, 13},              //      R
        {0x700, ~0u, 0x9300C},         // LO2 1923 MHz: INT 147, FRAC 12
        {0x309, 1, 1},                 // SI4133 lock
        {0x704, 1, 1},                 // ADF4154 lock
        {0x200, 0x2, 0x2},             // DAC PLL lock
        {0x800, 1, 0},                 // output unmuted
        {0x500, ~0u, 74},              // -20.0 dBm on a low-level board
    };
    for (const Expect& e : expects)
        EXPECT_EQ(Reg(node, e.address) & e.mask, e.value) << std::hex << "0x" << e.address;

    // Annex B takes its own rate and roll-off whatever the options say.
    ASSERT_EQ(RunBounded({"--play", stream, "--ANNEXB"}).status, 0);
    EXPECT_EQ(Reg(node, 0x188), 1u);
    EXPECT_EQ(Reg(node, 0x10C), 329081748u);
    EXPECT_EQ(Reg(node, 0x104) >> 16 & 3, 3u);
}

TEST_F(ModulatorRuns, AtscRegistersAfterTheDefaultRun) {
    const std::string node = Add("0x0303");
    ASSERT_EQ(RunBounded({"--play", stream}).status, 0);
    EXPECT_EQ(Reg(node, 0x110) & 1, 0u);
    const uint32_t mode = Reg(node, 0x08);
    EXPECT_EQ(mode & 0x00444511u, (1u << 4) | (1u << 8)) << std::hex << mode;
    EXPECT_EQ(mode & ~0x00444511u, SIM_ATSC_PATTERN & ~0x00444511u) << "the other bits keep their pattern";
    EXPECT_EQ(Reg(node, 0x124), 160u);
}

// IF output runs at the IF of the stored RF/IF record when that is a valid IF of the board, else at the
// plan's default, and the report and the stored record say which.
TEST_F(ModulatorRuns, IfOutputRunsAtTheStoredOrTheDefaultIf) {
    static constexpr char kReset[] =
        "QXPlayRec: warning: the stored RF/IF settings were invalid and were reset to the defaults\n";
    // An IF-only record under a valid mark at configuration address 20: RF 0, IF, -20.0 dB, RF off.
    const auto ifRecord = [](const char* ifHex) {
        return std::string("eeprom@44=baf30000") + "00000000" + ifHex + "38ffffff" + "00";
    };
    const struct {
        const char* what;
        const char* product;
        std::string stored; // "" keeps the record the first run stored (RF output, IF 0)
        const char* ifHz;
        const char* lowIf; // the common control's low-IF range bit of that IF
        const char* err;   // a stored record the board cannot apply is reset, and the run says so
    } cases[] = {
        {"cable, default IF", "0x0301", "", "70000000", "0", ""},
        {"terrestrial, default IF", "0x0302", "", "70000000", "0", ""},
        {"terrestrial, stored 36 MHz", "0x0302", ifRecord("00512502"), "36000000", "1", ""},
        {"terrestrial, stored 55 MHz is no IF", "0x0302", ifRecord("c03b4703"), "70000000", "0", kReset},
        {"satellite, default IF", "0x0331", "", "100000000", "0", ""},
        {"satellite, stored 50 MHz", "0x0331", ifRecord("80f0fa02"), "50000000", "1", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string node = Add(c.product);
        ASSERT_EQ(RunBounded({"--play", stream}).status, 0);
        if (!c.stored.empty()) {
            ASSERT_TRUE(CTempFarm::Set(node, {c.stored, "fix-checksum"}));
        }
        const ProgramResult r = RunBounded({"--play", stream, "-v", "2", "--IF"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(Contains(r.out, std::string("RF output enabled: IF ONLY\nIF output frequency: ") +
                                        c.ifHz + " Hz\n"))
            << r.out;
        EXPECT_TRUE(Contains(r.out, "Modulator RF is locked: ONLY IF\n")) << r.out;
        EXPECT_TRUE(Contains(r.out, "Playing file Done\n")) << r.out;
        EXPECT_EQ(WithoutBelowCapacity(r.err), c.err);
        EXPECT_EQ(Show(node, "mod low if range"), c.lowIf);
        EXPECT_EQ(Show(node, "mod mute"), "0");
        const std::string stored = Show(node, "eeprom rf/if (44)");
        EXPECT_TRUE(Contains(stored, std::string("IF ") + c.ifHz + " Hz") && stored.ends_with("RF on 0"))
            << stored;
        RemoveBoard(node);
    }
}

// Applications of the RF settings in a journal: each sets the attenuator once. An initialisation, which
// begins with a DAC reset, sets it twice (cleared, then from the stored record) and is not counted.
int RfApplications(const std::vector<std::string>& journal) {
    int attenuator = 0;
    int inits = 0;
    for (const std::string& line : journal) {
        attenuator += line.rfind("write 0x0500 ", 0) == 0 ? 1 : 0;
        inits += line == "write 0x021a = 0x00000001" ? 1 : 0;
    }
    return attenuator - 2 * inits;
}

// Without lock of the second LO the RF settings are applied three times, never stored, and the run
// stops before playing.
void ModulatorRuns::ExpectNoLockRun(const char* product, const std::string& tail) {
    const std::string node = Add(product, {"lock_adf=never"});
    const ProgramResult r = RunBounded({"--play", stream, "-v", "2"});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(r.out.ends_with(kBannerLine + tail)) << r.out;
    const std::vector<std::string> journal = Journal(node);
    EXPECT_EQ(RfApplications(journal), 3);
    // The RF record was written once, with the defaults of a fresh board, and never stored again.
    EXPECT_EQ(Count(journal, "eeprom write at 44:"), 1u);
}

TEST_F(ModulatorRuns, WithoutLockACableRunStops) {
    ExpectNoLockRun("0x0301", "Initializing Modulator....\nInitializing RF/IF....\nSet Mod Info failed\n");
}

TEST_F(ModulatorRuns, WithoutLockATerrestrialRunStops) {
    ExpectNoLockRun("0x0302",
                    "Initializing Modulator DVBT....\nInitializing RF / IF....\nSet Mod Info failed\n"
                    "FAILED Initializing RF / IF....\n");
}

// An RF/IF output that cannot be set (2150 MHz is beyond the cable/terrestrial second LO) or whose
// synthesizers never lock is left muted when the run ends: nothing goes on air that the report did not
// promise.
TEST_F(ModulatorRuns, AFailedRfSetUpLeavesTheOutputMuted) {
    const struct {
        const char* product;
        std::vector<std::string> knobs;
        std::vector<std::string> options;
    } cases[] = {
        {"0x0301", {}, {"--frequency", "2150"}}, {"0x0302", {}, {"--frequency", "2150"}},
        {"0x0301", {"lock_si=never"}, {}},       {"0x0302", {"lock_adf=never"}, {}},
        {"0x0303", {"lock_si=never"}, {}},       {"0x0303", {"lock_adf=never"}, {}},
        {"0x0331", {"lock_adf=never"}, {}},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.product) + (c.knobs.empty() ? "" : " " + c.knobs[0]);
        SCOPED_TRACE(what);
        const std::string node = Add(c.product, c.knobs);
        std::vector<std::string> args{"--play", stream, "-v", "2"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramResult r = RunBounded(args);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_TRUE(Contains(r.out, "Set Mod Info failed\n")) << r.out;
        EXPECT_FALSE(Contains(r.out, "Playing file")) << r.out;
        EXPECT_EQ(Reg(node, 0x800) & 1, 1u) << "output on after the failed run";
        RemoveBoard(node);
    }
}

// A core that reports sync only while the output runs: a cable run stops before playing, a
// terrestrial one goes on.
TEST_F(ModulatorRuns, SyncOnlyWhilePlayingStopsACableRun) {
    Add("0x0301", {"mod_sync=play"});
    const ProgramResult r = RunBounded({"--play", stream, "-v", "2"});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(Contains(r.out, "Modulator is in sync: NO\n")) << r.out;
    EXPECT_FALSE(Contains(r.out, "Playing file")) << r.out;
}

TEST_F(ModulatorRuns, SyncOnlyWhilePlayingDoesNotStopATerrestrialRun) {
    Add("0x0302", {"mod_sync=play"});
    const ProgramResult r = RunBounded({"--play", stream, "-v", "2"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(Contains(r.out, "Modulator is in sync: NO\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "Playing file Done\n")) << r.out;
}

TEST_F(ModulatorRuns, AModulationTheCoreLacksEndsTheRoutineBeforeAnyCoreWrite) {
    const std::string node = Add("0x0302");
    const ProgramResult r = RunBounded({"--play", stream, "-v", "2", "--modulation", "QAM_32"});
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_TRUE(r.out.ends_with("Set Modulator....\n")) << r.out;
    // The last register write is the unmute that ended the stored RF settings' application: the refused
    // modulation wrote nothing and left the output on.
    const std::vector<std::string> journal = Journal(node);
    std::vector<std::string> writes;
    std::copy_if(journal.begin(), journal.end(), std::back_inserter(writes),
                 [](const std::string& l) { return l.rfind("write ", 0) == 0; });
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back(), "write 0x0800 = 0x00000000");
}

TEST_F(ModulatorRuns, AFreshEepromHoldsTheAppliedRecordsAfterTheFirstRun) {
    const std::string node = Add("0x0301");
    ASSERT_EQ(RunBounded({"--play", stream}).status, 0);
    for (const char* record : {"eeprom calibration (24)", "eeprom rf/if (44)", "eeprom dvb-c (104)"})
        EXPECT_TRUE(Show(node, record).starts_with("mark valid")) << record << ": " << Show(node, record);
    EXPECT_EQ(Show(node, "eeprom rf/if (44)"), "mark valid, RF 700000000 Hz, IF 0 Hz, level -200, RF on 1");
    EXPECT_EQ(Show(node, "eeprom close marker"), "1");
    const SimBoardState state = CTempFarm::State(node);
    EXPECT_EQ(state.eeprom[24] | state.eeprom[25] << 8, 61394) << "calibration mark";
    EXPECT_EQ(state.eeprom[44] | state.eeprom[45] << 8, 62394) << "RF/IF mark";
    EXPECT_EQ(state.eeprom[104] | state.eeprom[105] << 8, 64394) << "DVB-C mark";
    // The applied RF record: 700 MHz at -20.0 dBm.
    EXPECT_EQ(state.eeprom[48] | state.eeprom[49] << 8 | state.eeprom[50] << 16 |
                  static_cast<uint32_t>(state.eeprom[51]) << 24,
              700000000u);
    EXPECT_EQ(Show(node, "eeprom checksum"), "consistent");
}

} // namespace

// ---- The satellite modulator ----

TEST_F(ModulatorRuns, SatelliteRegistersAfterTheDefaultRun) {
    const std::string node = Add("0x0331");
    const ProgramResult r = RunBounded({"--play", stream});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    struct Expect {
        uint32_t address;
        uint32_t mask;
        uint32_t value;
    };
    const Expect expects[] = {
        {0x08, 0xF3, 0x2},      // DVB-S, roll-off 0.35, enabled, out of reset
        {0x10, ~0u, 0},         // QPSK 1/2
        {0x0C, ~0u, 483183815}, // 22.5 Msym/s at 100 MHz
        {0x1C, ~0u, 0x20000},   // scrambling value
        {0x18, 1, 0},           // scrambling on
        {0x38, ~0u, 32768},     // gain 100 %
        {0x24, ~0u, 0},         // the DAC shifts the whole IF
        {0x500, ~0u, 0x40},     // -2.0 dBm clamped to the -10.0 dBm maximum
        {0x800, 0x3, 0},        // unmuted, low-band LO filter
        {0x700, ~0u, 0x54008},  // LO 1100 MHz: INT 84, FRAC 8
        {0x704, 1, 1},          // LO lock
    };
    for (const Expect& e : expects)
        EXPECT_EQ(Reg(node, e.address) & e.mask, e.value) << std::hex << "0x" << e.address;
    // The default level lies above the board's maximum: it is set to the maximum without a word.
    EXPECT_EQ(WithoutBelowCapacity(r.err), "");
    // The satellite back end has no first LO: any access to 0x220-0x4FF would be logged as a violation.
    EXPECT_EQ(Show(node, "mod lo1"), "absent");
    EXPECT_EQ(Show(node, "mod attenuator"), "0x00000040 0.0 dB below -10.0 dBm (satellite): -10.0 dBm");
    EXPECT_EQ(Show(node, "mod core 0x0014"), "0x00000001 in sync 1, overflow 0, 204-byte packets 0");
    EXPECT_EQ(
        Show(node, "eeprom dvb-s2 (76)"),
        "mark valid, symbol rate 22500000, scrambling 131072, constellation 0, code rate 3, roll-off 0, "
        "standard 0, inversion 0, short frames 0, pilots 0");
}

// The level a run sets is what the report prints and what is stored. Only a level given with --RFLevel
// that lies outside the board's range draws a warning, one line; a default level outside it, and a later
// run that applies the stored record again, are silent.
TEST_F(ModulatorRuns, TheLevelSetIsReportedAndStoredAndOnlyAGivenLevelOutsideTheRangeWarns) {
    const std::string warning = "QXPlayRec: warning: --RFLevel ";
    const struct {
        const char* what;
        const char* product;
        std::vector<std::string> options;
        const char* reported; // dBm in the report
        int stored;           // 0.1 dB in the stored record
        std::string err;
    } cases[] = {
        {"satellite default -2.0 dBm", "0x0331", {}, "-10", -100, ""},
        {"satellite, -2 given",
         "0x0331",
         {"--RFLevel", "-2"},
         "-10",
         -100,
         warning + "-2.0 lies outside this board's range of -45.0 to -10.0 dBm: -10.0 dBm was set\n"},
        {"low-level cable, 5 given",
         "0x0301",
         {"--RFLevel", "5"},
         "-15",
         -150,
         warning + "5.0 lies outside this board's range of -50.0 to -15.0 dBm: -15.0 dBm was set\n"},
        {"normal-range cable, -40 given",
         "0x8302",
         {"--RFLevel", "-40"},
         "-35",
         -350,
         warning + "-40.0 lies outside this board's range of -35.0 to 2.0 dBm: -35.0 dBm was set\n"},
        {"terrestrial, -30.3 between two steps", "0x0302", {"--RFLevel", "-30.3"}, "-30", -300, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string node = Add(c.product);
        std::vector<std::string> args{"--play", stream, "-v", "2"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramResult r = RunBounded(args);
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_TRUE(Contains(r.out, std::string("RF output level: ") + c.reported + " dBm\n")) << r.out;
        EXPECT_EQ(WithoutBelowCapacity(r.err), c.err);
        const std::string stored = Show(node, "eeprom rf/if (44)");
        EXPECT_TRUE(Contains(stored, "level " + std::to_string(c.stored) + ",")) << stored;

        const ProgramResult again = RunBounded({"--play", stream});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_EQ(WithoutBelowCapacity(again.err), "") << "the stored level is applied again without a word";
        RemoveBoard(node);
    }
}

struct SatCase {
    std::vector<std::string> options;
    uint32_t address;
    uint32_t mask;
    uint32_t value;
    std::vector<std::string> lines;
};

TEST_F(ModulatorRuns, SatelliteOptionsAgainstRegistersAndLines) {
    const std::string node = Add("0x0331");
    const std::vector<SatCase> cases = {
        {{"--DvbSMode", "DVB_S2", "--modulation", "8PSK", "--fec", "FEC_3_4", "--fltrolloff", "25"},
         0x88,
         ~0u,
         14,
         {"DVB mode: DVB-S2  \n", "Modulation: 8PSK   \n", "FEC code rate: 3/4    \n",
          "Filter roll off: 25%    \n"}},
        {{"--DvbSMode", "DVB_DSNG", "--modulation", "QAM_16", "--fec", "FEC_3_4"},
         0x10,
         ~0u,
         12,
         {"Modulation: INVALID\n"}},
        {{"--DvbSMode", "DVB_S", "--modulation", "QPSK", "--fec", "FEC_7_8"}, 0x10, ~0u, 4, {}},
        {{"--DvbSMode", "DVB_S2", "--modulation", "QPSK", "--fec", "FEC_1_4"}, 0x88, ~0u, 1, {}},
        {{"--DvbSMode", "DVB_S", "--modulation", "8PSK", "--fec", "FEC_8_9"}, 0x10, ~0u, 11, {}},
        {{"--frequency", "2150"}, 0x700, ~0u, 0xAD001, {"RF output frequency: 2150000000 Hz\n"}},
        {{"--frequency", "2150"}, 0x800, 0x2, 0x2, {}},
        {{"--frequency", "1550"}, 0x800, 0x2, 0, {}},
        {{"--frequency", "1550.001"}, 0x800, 0x2, 0x2, {}},
    };
    for (const SatCase& c : cases) {
        std::vector<std::string> args{"--play", stream, "-v", "2"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const ProgramResult r = RunBounded(args);
        const std::string what = c.options[0] + " " + c.options[1];
        EXPECT_EQ(r.status, 0) << what << r.out << r.err;
        EXPECT_EQ(Reg(node, c.address) & c.mask, c.value) << what << std::hex << " 0x" << c.address;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(Contains(r.out, line)) << what << ": " << line << r.out;
    }
}

TEST_F(ModulatorRuns, SatelliteDvbS2StandardAndRollOff) {
    const std::string node = Add("0x0331");
    ASSERT_EQ(RunBounded({"--play", stream, "--DvbSMode", "DVB_S2", "--modulation", "8PSK", "--fec",
                          "FEC_3_4", "--fltrolloff", "25"})
                  .status,
              0);
    EXPECT_EQ(Reg(node, 0x08) >> 4 & 3, 2u);
    EXPECT_EQ(Reg(node, 0x90) & 3, 1u);
    EXPECT_EQ(Reg(node, 0x80) & 0x11, 0x11u) << "MODCOD mode and TS input";
    EXPECT_TRUE(Show(node, "mod core 0x0084").starts_with("0x00000001 in sync 1")) << "DVB-S2 status";
}

// Applications of the modulation in a play on a fresh board whose core is in sync: the fresh board's
// defaults, the stored record again after the FPGA upload, the routine's, and the play set-up's.
constexpr size_t kSyncedApplications = 4;

// The journal lines after the routine's last RF record write.
std::vector<std::string> AfterTheRoutine(const std::vector<std::string>& journal) {
    const auto last = std::find(journal.rbegin(), journal.rend(), "eeprom write at 44: 32 bytes");
    return {last.base(), journal.end()};
}

TEST_F(ModulatorRuns, ThePlaySetUpAppliesTheStoredModulationAfterTheRoutine) {
    const std::string node = Add("0x0331");
    const std::vector<std::string> dvbs{"--DvbSMode", "DVB_S", "--modulation", "QPSK", "--fec", "FEC_7_8"};
    std::vector<std::string> play{"--play", stream, "-v", "2"};
    play.insert(play.end(), dvbs.begin(), dvbs.end());
    ASSERT_EQ(RunBounded(play).status, 0);
    EXPECT_EQ(Count(Journal(node), "write 0x000c "), kSyncedApplications);
    // The play set-up reads the stored record back and applies it: one more application, with DVB-S 7/8.
    const std::vector<std::string> tail = AfterTheRoutine(Journal(node));
    EXPECT_EQ(Count(tail, "write 0x000c "), 1u);
    EXPECT_EQ(Count(tail, "write 0x0010 = 0x00000004"), 2u)
        << "the stored DVB-S 7/8: the constellation and code-rate setters each write it";

    // --init runs the same routine and ends there.
    std::vector<std::string> init{"--init", "-v", "2"};
    init.insert(init.end(), dvbs.begin(), dvbs.end());
    std::filesystem::remove(node + "/journal");
    ASSERT_EQ(RunBounded(init).status, 0);
    EXPECT_EQ(Count(AfterTheRoutine(Journal(node)), "write 0x000c "), 0u);
}

TEST_F(ModulatorRuns, AStoredSatelliteRecordOutsideTheTablesIsNeverApplied) {
    const std::string node = Add("0x0331");
    ASSERT_EQ(RunBounded({"--play", stream}).status, 0);
    // Constellation 7 (byte 12 of the record at 76) under a valid mark and checksum.
    ASSERT_TRUE(CTempFarm::Set(node, {"eeprom@88=07", "fix-checksum"}));
    const ProgramResult r = RunBounded({"--play", stream, "-v", "2"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(Contains(r.out, "Modulation: QPSK ")) << r.out;
    EXPECT_EQ(Show(node, "violations"), "0");
    EXPECT_EQ(CTempFarm::State(node).eeprom[88], 0) << "the routine stored a valid record again";
}

// A constellation and code rate the core does not carry in the mode end the routine after "Set
// Modulator....", with one line naming the choices the mode has, before any core register or front-end
// record is written: the core would send another pair (or, in DVB-S2, dummy frames only).
TEST_F(ModulatorRuns, SatelliteCombinationsTheCoreLacksAreRefusedBeforeAnyWrite) {
    const std::string node = Add("0x0331");
    ASSERT_EQ(RunBounded({"--play", stream}).status, 0) << "a board with valid records and its FPGA loaded";
    const std::string stored = Show(node, "eeprom dvb-s2 (76)");
    struct Case {
        std::vector<std::string> args;
        std::string line;
    };
    const std::vector<std::string> play{"--play", stream, "-v", "2"};
    const auto with = [](std::vector<std::string> args, const std::vector<std::string>& options) {
        args.insert(args.end(), options.begin(), options.end());
        return args;
    };
    const std::vector<Case> cases = {
        {with(play, {"--fec", "FEC_4_5"}), "DVB-S has no QPSK 4/5; QPSK rates: 1/2, 2/3, 3/4, 5/6, 7/8"},
        {with(play, {"--modulation", "8PSK", "--fec", "FEC_1_2"}),
         "DVB-S has no 8PSK 1/2; 8PSK rates: 2/3, 5/6, 8/9"},
        {with(play, {"--modulation", "32APSK", "--fec", "FEC_9_10"}),
         "DVB-S has no 32APSK 9/10; DVB-S modulations: QPSK, 8PSK, 16-QAM"},
        {with(play, {"--DvbSMode", "DVB_DSNG", "--modulation", "16APSK", "--fec", "FEC_3_4"}),
         "DVB-DSNG has no 16APSK 3/4; DVB-DSNG modulations: QPSK, 8PSK, 16-QAM"},
        {with(play, {"--DvbSMode", "DVB_DSNG", "--modulation", "QAM_16", "--fec", "FEC_1_2"}),
         "DVB-DSNG has no 16-QAM 1/2; 16-QAM rates: 3/4, 7/8"},
        {with(play, {"--DvbSMode", "DVB_S2", "--fec", "FEC_7_8"}),
         "DVB-S2 has no QPSK 7/8; QPSK rates: 1/4, 1/3, 2/5, 1/2, 3/5, 2/3, 3/4, 4/5, 5/6, 8/9, 9/10"},
        {with(play, {"--DvbSMode", "DVB_S2", "--modulation", "8PSK", "--fec", "FEC_1_2"}),
         "DVB-S2 has no 8PSK 1/2; 8PSK rates: 3/5, 2/3, 3/4, 5/6, 8/9, 9/10"},
        {with(play, {"--DvbSMode", "DVB_S2", "--modulation", "32APSK", "--fec", "FEC_1_2"}),
         "DVB-S2 has no 32APSK 1/2; 32APSK rates: 3/4, 4/5, 5/6, 8/9, 9/10"},
        {with(play, {"--DvbSMode", "DVB_S2", "--modulation", "QAM_16", "--fec", "FEC_3_4"}),
         "DVB-S2 has no 16-QAM 3/4; DVB-S2 modulations: QPSK, 8PSK, 16APSK, 32APSK"},
        {with(play, {"--DvbSMode", "DVB_S2", "--modulation", "QAM_64"}),
         "DVB-S2 has no 64-QAM 1/2; DVB-S2 modulations: QPSK, 8PSK, 16APSK, 32APSK"},
        {{"--init", "-v", "2", "--DvbSMode", "DVB_S2", "--fec", "FEC_7_8"},
         "DVB-S2 has no QPSK 7/8; QPSK rates: 1/4, 1/3, 2/5, 1/2, 3/5, 2/3, 3/4, 4/5, 5/6, 8/9, 9/10"},
    };
    for (const Case& c : cases) {
        std::string what;
        for (size_t i = 4; i < c.args.size(); i++)
            what += c.args[i] + " ";
        SCOPED_TRACE(c.args[0] + " " + what);
        std::filesystem::remove(node + "/journal");
        const ProgramResult r = RunBounded(c.args);
        EXPECT_EQ(r.status, 2) << r.out << r.err;
        EXPECT_TRUE(r.out.ends_with("Set Modulator....\n")) << r.out;
        const std::string line = "QXPlayRec: " + c.line + "\n";
        const size_t at = r.err.find(line);
        EXPECT_NE(at, std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(line, at + 1), std::string::npos) << "one line: " << r.err;

        // After the routine's RF record (the last step before the modulation) nothing reaches the core
        // (0x000-0x1FF) or a front-end record (below device address 168); the satellite record is never
        // written in the run.
        const std::vector<std::string> journal = Journal(node);
        EXPECT_EQ(Count(journal, "eeprom write at 76:"), 0u);
        for (const std::string& l : AfterTheRoutine(journal)) {
            EXPECT_FALSE(l.starts_with("write 0x00") || l.starts_with("write 0x01")) << l;
            unsigned address = 0;
            if (sscanf(l.c_str(), "eeprom write at %u:", &address) == 1) {
                EXPECT_GE(address, 168u) << l;
            }
        }
    }
    EXPECT_EQ(Show(node, "eeprom dvb-s2 (76)"), stored);
    EXPECT_EQ(Show(node, "violations"), "0");
}

// A stored record whose standard lacks its constellation and code rate, or whose input format does not
// fit the two-bit field, is never applied: the first restore of the run writes the defaults back, before
// the routine stores its own record.
TEST_F(ModulatorRuns, AStoredSatelliteRecordWithAPairItsStandardLacksIsReplacedByTheDefaults) {
    const std::string node = Add("0x0331");
    ASSERT_EQ(RunBounded({"--play", stream}).status, 0);
    struct Case {
        const char* what;
        const char* bytes; // record bytes 12-17 at device address 88: constellation, rate index, roll-off,
                           // input format, stream identifier, standard
    };
    const std::array<Case, 4> cases = {{
        {"DVB-S 8PSK 1/2", "010300030000"},
        {"DVB-S2 QPSK 7/8", "000900030002"},
        {"DVB-S2 8PSK 1/2", "010300030002"},
        {"input format 4", "000300040000"},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(CTempFarm::Set(node, {std::string("eeprom@88=") + c.bytes, "fix-checksum"}));
        std::filesystem::remove(node + "/journal");
        const ProgramResult r = RunBounded({"--play", stream, "-v", "2"});
        EXPECT_EQ(r.status, 0) << r.out << r.err;
        const std::vector<std::string> journal = Journal(node);
        const auto first = [&](const std::string& line) {
            return std::find(journal.begin(), journal.end(), line) - journal.begin();
        };
        EXPECT_LT(first("eeprom write at 76: 40 bytes"), first("eeprom write at 44: 32 bytes"))
            << "the defaults are written back before the routine";
        EXPECT_EQ(Count(journal, "write 0x0088 = 0x00000000"), 0u) << "no dummy-frame MODCOD";
        EXPECT_EQ(Show(node, "eeprom dvb-s2 (76)"),
                  "mark valid, symbol rate 22500000, scrambling 131072, constellation 0, code rate 3, "
                  "roll-off 0, standard 0, inversion 0, short frames 0, pilots 0");
    }
    EXPECT_EQ(Show(node, "violations"), "0");
}

// Without sync each RF application reads the status three times and applies the stored record again
// after each read; the routine applies the RF settings twice, so six more applications than with sync.
TEST_F(ModulatorRuns, SatelliteWithoutSyncReappliesTheStoredRecord) {
    const std::string node = Add("0x0331", {"mod_sync=off"});
    const ProgramResult r = RunBounded({"--play", stream, "-v", "2"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(Count(Journal(node), "write 0x000c "), kSyncedApplications + 6);
    EXPECT_TRUE(Contains(r.out, "Transport stream input in sync: NO\n")) << r.out;
    EXPECT_TRUE(Contains(r.out, "Playing file Done\n")) << r.out;
}
