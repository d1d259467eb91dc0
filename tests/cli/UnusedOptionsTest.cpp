// Options the chosen board does not use: one warning line on standard error names them (and what the
// board runs at instead) while the run and its report stay as without them. And the 8VSB keyword of
// --modulation: the ATSC receiver tunes 8-VSB with it, every front end without that mode refuses it
// like any other constellation it lacks.
#include "cli/CliSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

const std::vector<std::string> kInit{"--init", "-v", "2"};
const std::vector<std::string> kPlay{"--play", "STREAM", "-v", "2"};

struct UnusedCase {
    const char* name;
    const char* product;
    std::vector<std::string> args;   // the run of the report below (STREAM: a 1 s stream at 5 Mbit/s)
    std::vector<std::string> unused; // options this board does not use
    const char* warning;             // after "QXPlayRec: warning: "; empty: none
    const char* report;              // the expected standard output of args alone; null: not compared
    friend void PrintTo(const UnusedCase& c, std::ostream* os) { *os << c.name; }
};

class UnusedOptionRuns : public FarmTest, public testing::WithParamInterface<UnusedCase> {};

TEST_P(UnusedOptionRuns, OneWarningLineAndTheSameRun) {
    const UnusedCase& c = GetParam();
    Add(c.product);
    const std::string stream = Stream("s.ts", {"--rate", "5000000", "--seconds", "1"});
    std::vector<std::string> args = Joined(c.args, c.unused);
    for (std::string& a : args)
        a = a == "STREAM" ? stream : a;
    const ProgramResult r = RunBounded(args);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(WithoutBelowCapacity(r.err),
              *c.warning != '\0' ? std::string("QXPlayRec: warning: ") + c.warning + "\n" : "");
    // The options are still dropped: the output is that of the run without them.
    if (c.report != nullptr)
        ExpectGolden(CLI_EXPECTED_DIR, std::string(c.report) + ".out", Scrub(r.out, {{farm, "FARM"}}));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, UnusedOptionRuns,
    testing::Values(
        // The help's own ATSC example: this modulator takes no option at all.
        UnusedCase{
            "AtscModulator",
            "0x0303",
            kPlay,
            {"--frequency", "500.0", "--RFLevel", "-20", "--inversion", "ON"},
            "QX ATSC Modulator does not use --frequency, --inversion, --RFLevel (it sends 8-VSB at 70 MHz, "
            "-20.0 dBm, inversion OFF)",
            "modulators/atsc_default"},
        UnusedCase{"DvbTModulator",
                   "0x0302",
                   kPlay,
                   {"--ANNEXB", "--symbolrate", "6900000", "--LNBTone"},
                   "QX DVB-T Modulator does not use --symbolrate, --ANNEXB, --LNBTone",
                   "modulators/dvbt_default"},
        UnusedCase{
            "DvbCModulatorAnnexB",
            "0x0301",
            Joined(kPlay, {"--ANNEXB"}),
            {"-s", "6900000", "--PLPID", "1", "--fec", "FEC_3_4"},
            "QX DVB-C Modulator does not use --symbolrate (Annex B runs at 5056941 sym/s), --fec, --PLPID",
            "modulators/dvbc_annexb"},
        UnusedCase{"DvbCReceiver",
                   "0x0211",
                   kInit,
                   {"--PLPID", "3", "-b", "7_MHZ"},
                   "QX DVB-C Receiver does not use --bandwidth, --PLPID",
                   "receivers/dvbc_tda_init"},
        // This receiver detects the channel itself; its report shows what it found.
        UnusedCase{"DvbCReceiverDetecting",
                   "0x0232",
                   kInit,
                   {"-s", "6875000", "-m", "QAM_256", "--inversion", "ON"},
                   "QX DVB-C Receiver 3 does not use --symbolrate, --modulation, --inversion (it detects the "
                   "symbol rate, inversion and constellation itself)",
                   "receivers/dvbc-ext-init"},
        UnusedCase{"DvbT2Receiver",
                   "0x0231",
                   kInit,
                   {"-m", "QAM_64", "--fec", "FEC_2_3", "--CellId", "5"},
                   "QX DVB-T2 Receiver does not use --fec, --modulation, --CellId",
                   "receivers/dvbt2-init"},
        UnusedCase{"DvbTReceiver",
                   "0x0221",
                   kInit,
                   {"--PLPID", "2", "--LNBVolt", "LNB_VOLT_13"},
                   "QX DVB-T Receiver does not use --LNBVolt, --PLPID",
                   "receivers/dvbt-init"},
        UnusedCase{"AnnexBReceiver",
                   "0x0213",
                   kInit,
                   {"--symbolrate", "5360537", "--inversion", "ON"},
                   "QX ATSC/QAM-B Receiver does not use --symbolrate, --inversion",
                   "receivers/annexb-init"},
        // The report says "LNB +1V: ON" as before, of a supply that is off.
        UnusedCase{"SatReceiverHighVoltWithoutSupply",
                   "0x0202",
                   kInit,
                   {"--LNBHighVolt"},
                   "QX DVB-S2 Receiver does not use --LNBHighVolt (the LNB supply is off)",
                   nullptr},
        UnusedCase{"SatReceiverHighVoltWithSupply",
                   "0x0202",
                   kInit,
                   {"--LNBVolt", "LNB_VOLT_18", "--LNBHighVolt"},
                   "",
                   nullptr},
        UnusedCase{"AsiBoard",
                   "0x0121",
                   kPlay,
                   {"-f", "474", "--RFLevel", "-5"},
                   "QX ASI PlayRec does not use --frequency, --RFLevel",
                   nullptr},
        // Options for another board and the options of a run are no fault on any board.
        UnusedCase{"CleanRun",
                   "0x0302",
                   kPlay,
                   {"-f", "474", "--loop", "1", "--f_bitrate", "5000000"},
                   "",
                   nullptr}),
    [](const testing::TestParamInfo<UnusedCase>& c) { return std::string(c.param.name); });

class Vsb : public FarmTest {};

TEST_F(Vsb, TheAtscReceiverTunes8VsbWithTheKeyword) {
    const std::string node = Add("0x0213", {"rf.std=atsc", "rf.mod=8vsb", "rf.freq=57000000"});
    const ProgramResult r = RunBounded({"--init", "-v", "2", "-f", "57", "--modulation", "8vsb"});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(Contains(r.out, "Modulation: VSB-8\nStatus:\nIn sync: YES\nCarrier detect: YES\n"
                                "Transports stream lock: YES\n"))
        << r.out;
    // A QAM start on the same signal finds nothing: the keyword chose the demodulator's mode.
    const ProgramResult qam = RunBounded({"--init", "-v", "2", "-f", "57", "--modulation", "QAM_64"});
    EXPECT_TRUE(Contains(qam.out, "Modulation: QAM64\nStatus:\nIn sync: NO\n")) << qam.out;
}

// Each front end without 8-VSB treats the keyword exactly as a constellation it lacks: the same output,
// the same exit status and, on the modulators, the same accesses to the simulated hardware.
TEST_F(Vsb, FrontEndsWithoutItRefuseItLikeAnyConstellationTheyLack) {
    struct Case {
        const char* product;
        const char* lacking; // a constellation keyword this front end has no mode for
        bool modulator;
    };
    const Case cases[] = {
        {"0x0301", "8PSK", true},    // DVB-C modulator
        {"0x0302", "QAM_256", true}, // DVB-T modulator
        {"0x0331", "QAM_256", true}, // DVB-S2 modulator
        {"0x0211", "8PSK", false},   // DVB-C receiver
    };
    const std::string stream = Stream("s.ts", {"--rate", "5000000", "--seconds", "1"});
    struct Outcome {
        ProgramResult result;
        std::vector<std::string> journal;
    };
    // A run on a fresh board of the product, its farm's path scrubbed from the output.
    auto runFresh = [&](const Case& c, const char* modulation) {
        CTempFarm fresh("qxvsb");
        const std::string node = fresh.AddWithQxsim(c.product);
        std::vector<std::string> args{"-v", "2", "--modulation", modulation};
        args.insert(args.end(), c.modulator ? std::initializer_list<std::string>{"--play", stream}
                                            : std::initializer_list<std::string>{"--init"});
        Outcome outcome{RunProgram(QXPLAYREC_PATH, args, "", {{"QXLDVS_SIM", fresh.Path()}}),
                        CTempFarm::Journal(node)};
        outcome.result.out = Scrub(outcome.result.out, {{fresh.Path(), "FARM"}});
        fresh.Finish();
        return outcome;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.product);
        const Outcome lacking = runFresh(c, c.lacking);
        const Outcome vsb = runFresh(c, "8VSB");
        EXPECT_EQ(vsb.result.status, lacking.result.status);
        EXPECT_EQ(vsb.result.out, lacking.result.out);
        if (c.modulator) {
            EXPECT_EQ(vsb.result.status, 2) << vsb.result.out;
            EXPECT_FALSE(Contains(vsb.result.out, "Playing file")) << vsb.result.out;
            EXPECT_EQ(vsb.journal, lacking.journal);
        } else {
            EXPECT_TRUE(Contains(vsb.result.out, "Modulation: NOT SUPPORTED\nStatus:\nIn sync: NO\n"))
                << vsb.result.out;
        }
    }
}

} // namespace
