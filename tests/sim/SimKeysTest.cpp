// The table of board description keys: files written in sections and read back, files of older farms
// (no sections, keys missing) loading with defaults, and qxsim's set and usage following the table.
#include "SimTestSupport.h"

#include "cli/RunProgram.h"
#include "sim/board/SimDriver.h"

namespace {

using SimKeys = SimFarmTest;

TEST_F(SimKeys, FilesOfOlderFarmsLoadWithDefaults) {
    // Add() makes a complete board whose files are then replaced whole, so a newer key can get its
    // value only from the default and not from a line left behind.
    const std::string path = Add();
    // A description and a state as farms wrote them before the sections and the newer keys.
    WriteText(path + "/board.conf", "# Simulated board: identity, input model, injected faults.\n"
                                    "product=0x0302\nbus=pci\nfpga=QXTESTASI\nfpga_default=QXTESTDEF\n"
                                    "play=1\nrecord=0\nrevision=3\nsignal=off\nrate=1000\npacket=204\n"
                                    "input=\npace=on\noutput=\nfail=0x09\nregstatus=0x00\nopen=ok\n"
                                    "upload=ok\nshort-read=\nshort-write=7\nstall-read=\nstall-write=\n"
                                    "vanish=\n");
    WriteText(path + "/state", "configured=1\nimage=QXTESTASI_DVB.dv3cfg\nmode=6\nword0=0x00000001\n"
                               "word1=0x00000002\nword2=0x00000003\nword3=0x00000004\nword4=0x00000005\n"
                               "word5=0x00000006\nword6=0x00000007\n");
    SimBoardConf conf;
    SimBoardState state;
    std::string error;
    ASSERT_TRUE(SimNodeLoadConf(path, conf, error)) << error;
    ASSERT_TRUE(SimNodeLoadState(path, state, error)) << error;
    EXPECT_EQ(conf.product, 0x0302);
    EXPECT_EQ(conf.revision, 3);
    EXPECT_FALSE(conf.signal);
    EXPECT_EQ(conf.packet, 204u);
    // Both number forms are accepted: fail=0x09 becomes the one-element set {9}, while packet=204
    // and short-write=7 are read as decimal.
    EXPECT_EQ(conf.fail, std::set<uint32_t>{9});
    EXPECT_EQ(conf.shortWrite, 7u);
    EXPECT_EQ(conf.frontend, SimFrontEnd::None) << "a key the file lacks keeps its default";
    EXPECT_FALSE(conf.realWaits);
    EXPECT_EQ(state.mode, 6);
    EXPECT_EQ(state.words[6], 7u);

    // Written back in sections, both read back the same, and the board opens.
    ASSERT_TRUE(SimNodeSaveState(path, state, error)) << error;
    // This text is the reference for the round trip below. Comparing printed text covers every key
    // that SimConfText prints, without a field-by-field comparison here.
    const std::string text = SimConfText(conf);
    EXPECT_NE(text.find("[identity]\nproduct=0x0302\n"), std::string::npos) << text;
    // The old file had no waits key, so this line shows that a default is written out explicitly:
    // realWaits false prints as "board".
    EXPECT_NE(text.find("[clock]\nwaits=board\n"), std::string::npos) << text;
    SimBoardConf again;
    ASSERT_TRUE(SimConfParse(text, again, error)) << error;
    EXPECT_EQ(SimConfText(again), text);
    SimBoardState reread;
    ASSERT_TRUE(SimNodeLoadState(path, reread, error)) << error;
    EXPECT_EQ(reread.image, state.image);
    EXPECT_EQ(reread.words, state.words);
    // The board is opened from the files as they now stand: the old flat board.conf, which was not
    // rewritten, beside the state file saved above.
    Node node(path);
    EXPECT_GE(node.h, QX_SIM_HANDLE_BASE);

    // A section nobody knows is a damaged file, as an unknown key is.
    EXPECT_FALSE(SimConfParse("[colours]\nproduct=0x0121\n", again, error));
    // The message gives the line number, then the whole offending line in quotes, then the bare
    // name without its brackets.
    EXPECT_EQ(error, "line 1: \"[colours]\": unknown section: \"colours\"");
}

TEST_F(SimKeys, TableDecidesWhatSetChangesAndWhatTheUsageLists) {
    const std::string path = Add();
    // The usage does not depend on the board, so one run serves every key of the loop.
    const std::string usage = RunProgram(QXSIM_PATH, {"help"}).out;
    for (const SimConfKey& key : SimConfKeys()) {
        const std::string name = key.name;
        // The key's own value as board.conf holds it, which set must take back unchanged.
        SimBoardConf conf;
        // The description is loaded afresh for each key because the set of the previous round may
        // have rewritten board.conf.
        std::string error;
        ASSERT_TRUE(SimNodeLoadConf(path, conf, error)) << error;
        const std::string value = key.print(conf);
        const ProgramResult r = RunProgram(QXSIM_PATH, {"set", path, name + "=" + value});
        // The leading space and the "=" keep one key from matching inside another: a bare search
        // for "fail=" would also hit "i2c.fail=".
        const bool listed = usage.find(" " + name + "=") != std::string::npos;
        if (key.settable) {
            EXPECT_EQ(r.status, 0) << name << ": " << r.err;
            EXPECT_TRUE(listed) << name;
        } else {
            EXPECT_EQ(r.status, 2) << name;
            EXPECT_NE(r.err.find("unknown key: \"" + name + "\""), std::string::npos) << r.err;
            EXPECT_FALSE(listed) << name;
        }
        // The list of settable names must agree with the key's own flag in both directions, so a
        // name missing from the list and a name wrongly in it both fail.
        EXPECT_EQ(std::find(SimSettableKeys().begin(), SimSettableKeys().end(), name) !=
                      SimSettableKeys().end(),
                  key.settable)
            << name;
        // Settable or not, a key must be printed. The newline on each side anchors the match to a
        // whole line, so neither a longer name nor a longer value can satisfy it.
        EXPECT_NE(SimConfText(conf).find("\n" + name + "=" + value + "\n"), std::string::npos) << name;
    }
    // A bad value names what the table expects.
    const ProgramResult bad = RunProgram(QXSIM_PATH, {"set", path, "waits=sometimes"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("bad value for waits: \"sometimes\" (expected board or real)"), std::string::npos)
        << bad.err;
}

TEST_F(SimKeys, SignalAndI2cValuesAreChecked) {
    struct Case {
        const char* key;
        const char* value;
        bool ok;
    };
    // Many rows sit on either side of a limit: rf.freq takes 4294967295, the largest 32-bit value,
    // and refuses the next one, and rf.snr takes one decimal but not two. An rf.plp entry has six
    // fields separated by colons; five fields, a repeated first field or a trailing comma are
    // refused.
    const Case cases[] = {
        {"rf.std", "isdbt", true},
        {"rf.std", "dvb-t", false},
        {"rf.freq", "4294967295", true},
        {"rf.freq", "4294967296", false},
        {"rf.bw", "7", true},
        {"rf.bw", "9", false},
        {"rf.mod", "8vsb", true},
        {"rf.mod", "qam512", false},
        {"rf.fec", "9/10", true},
        {"rf.fec", "3/7", false},
        {"rf.guard", "19/256", true},
        {"rf.fft", "64k", false},
        {"rf.hier", "3", false},
        {"rf.offset", "-150", true},
        {"rf.offset", "+5", false},
        {"rf.level", "-60.5", true},
        {"rf.level", "30", false},
        {"rf.snr", "14.2", true},
        {"rf.snr", "14.25", false},
        {"rf.ber", "2e-06", true},
        {"rf.ber", "0.6", false},
        {"rf.lock-ms", "0.5", true},
        {"rf.lock-ms", "-1", false},
        {"rf.l1.mod", "17", true},
        {"rf.l1.mod", "256", false},
        {"rf.plp", "0:1:3:2:2:1,5:2:3:3:4:0", true},
        {"rf.plp", "0:1:3:2:2", false},
        {"rf.plp", "1:1:3:2:2:1,1:2:3:2:2:1", false},
        {"rf.plp", "0:1:3:2:2:1,", false},
        {"rf.rolloff", "25", true},
        {"rf.rolloff", "30", false},
        {"rf.frame", "short", true},
        {"rf.lnb", "maybe", false},
        {"i2c.nack", "0xd8,c2", true},
        {"i2c.nack", "0xd9", false},
        {"i2c.busy", "100001", false},
        {"i2c.fail", "3", true},
    };
    for (const Case& c : cases) {
        // A new description for each row keeps a value accepted earlier from influencing a later
        // one.
        SimBoardConf conf;
        std::string error;
        EXPECT_EQ(SimConfSet(conf, c.key, c.value, error), c.ok) << c.key << "=" << c.value << ": " << error;
        if (c.ok) {
            // An accepted value must print back exactly as it was given. The exception is
            // i2c.nack, which is normalised: "0xd8,c2" comes back sorted and with both prefixes,
            // as "0xc2,0xd8".
            EXPECT_EQ(SimConfValue(conf, c.key), std::string(c.key) == "i2c.nack" ? "0xc2,0xd8" : c.value)
                << c.key;
        }
    }
    SimBoardConf conf;
    std::string error;
    EXPECT_FALSE(SimConfSet(conf, "rf.std", "dvb-t", error));
    EXPECT_EQ(error,
              "bad value for rf.std: \"dvb-t\" (expected dvbc, dvbt, dvbt2, dvbs, dss, dvbs2, j83b, atsc or "
              "isdbt)");
}

TEST_F(SimKeys, AddGivesEachReceiverTheSignalItsKindTunesTo) {
    struct Case {
        const char* product;
        const char* std;
        const char* freq;
        const char* rate; // symbol rate, or bandwidth for the terrestrial kinds
    };
    const Case cases[] = {
        {"0x0211", "dvbc", "658000000", "6900000"},    {"0x0232", "dvbc", "658000000", "6900000"},
        {"0x0213", "j83b", "70000000", "5056941"},     {"0x0201", "dvbs", "1500000000", "22500000"},
        {"0x0202", "dvbs2", "1500000000", "22500000"}, {"0x0221", "dvbt", "522000000", "8"},
        {"0x8232", "dvbt", "522000000", "8"},          {"0x0231", "dvbt2", "522000000", "8"},
        {"0x8241", "isdbt", "474000000", "6"},
    };
    for (const Case& c : cases) {
        // The board is made by the qxsim program and read back through its show output, so the
        // defaults are checked as a user of the tool sees them.
        const std::string node = m_simFarm.AddWithQxsim(c.product);
        const std::map<std::string, std::string> shown = CTempFarm::Show(node);
        EXPECT_EQ(shown.at("rf.std"), c.std) << c.product;
        EXPECT_EQ(shown.at("rf.freq"), c.freq) << c.product;
        // rfind with position 0 is a prefix test, so "dvbt" covers dvbt2 as well. These kinds and
        // isdbt are checked by bandwidth (rf.bw), the others by symbol rate (rf.sr).
        const bool terrestrial = std::string(c.std).rfind("dvbt", 0) == 0 || std::string(c.std) == "isdbt";
        EXPECT_EQ(shown.at(terrestrial ? "rf.bw" : "rf.sr"), c.rate) << c.product;
        EXPECT_EQ(shown.at("rf.mod"), std::string(c.std) == "dvbs2"  ? "8psk"
                                      : c.std == std::string("dvbs") ? "qpsk"
                                                                     : "qam64")
            << c.product;
    }
    // The default stream entry has the six-field form that SimConfSet accepts for rf.plp.
    EXPECT_EQ(CTempFarm::Show(m_simFarm.AddWithQxsim("0x8233")).at("rf.plp"), "0:1:3:2:2:1");
    // Other boards show no signal.
    EXPECT_EQ(CTempFarm::Show(m_simFarm.AddWithQxsim("0x0121")).count("rf.std"), 0u);
}

} // namespace
