// The modulator cores' register tables and the checker that walks them: every table covers the core's
// space once and keeps its named registers where they read; the checker's rules (allowed bits, widths,
// fixed bits, codes and code sets, the reset register's guarded fields) refuse with their reasons; the
// satellite core answers only for the standard its reset register selects.
#include "SimTestSupport.h"

#include "cli/RunProgram.h"
#include "sim/modulator/SimModulator.h"

#include <gtest/gtest.h>

#include <map>

namespace {

constexpr SimCoreKind kKinds[] = {SimCoreKind::DvbT0, SimCoreKind::DvbT1, SimCoreKind::DvbC,
                                  SimCoreKind::Atsc, SimCoreKind::DvbS2};

bool Within(uint32_t a, std::span<const SSimCoreRange> ranges) {
    for (const SSimCoreRange& r : ranges) {
        if (a >= r.first && a <= r.last)
            return true;
    }
    return false;
}

TEST(SimModCoreTable, EachTableCoversTheCoreSpaceOnceAndKeepsItsRegistersReadable) {
    for (const SimCoreKind kind : kKinds) {
        const auto core = SimMakeModCore(kind);
        ASSERT_NE(core, nullptr);
        SCOPED_TRACE(core->Name());
        for (uint32_t a = 0; a < 0x200; a++) {
            int holders = 0;
            for (const auto ranges : {core->Readable(), core->Reserved()}) {
                for (const SSimCoreRange& r : ranges)
                    holders += a >= r.first && a <= r.last ? 1 : 0;
            }
            EXPECT_EQ(holders, 1) << "address " << a << " is in " << holders << " ranges";
        }
        uint32_t previous = 0;
        for (const SSimCoreReg& row : core->Registers()) {
            SCOPED_TRACE(row.name);
            EXPECT_EQ(row.first % 4, 0u);
            EXPECT_GE(row.last, row.first);
            EXPECT_TRUE(row.first == 0 || row.first > previous) << "rows overlap or go backwards";
            previous = row.last;
            for (uint32_t a = row.first; a <= row.last; a++)
                EXPECT_TRUE(Within(a, core->Readable())) << a;
            for (const SSimCoreCode& code : row.codes) {
                if (code.name != nullptr && row.allowed != 0xFFFFFFFFu) {
                    EXPECT_EQ((code.mask << code.shift) & ~row.allowed, 0u)
                        << code.name << " outside the mask";
                }
            }
        }
        EXPECT_EQ(core->KindOf(core->ResetAddress()), SimCoreAccess::Reset);
        // An address in a readable range that no row names reads as 0 and takes no write.
        EXPECT_EQ(core->KindOf(0x00), SimCoreAccess::ReadOnly);
        EXPECT_EQ(core->KindOf(0x1FC), SimCoreAccess::Reserved);
    }
}

TEST(SimModCoreTable, CheckerRefusesWithTheRuleItBroke) {
    // Each case: a value the register takes and one beside it that it refuses.
    struct Case {
        SimCoreKind kind;
        uint32_t address;
        uint32_t old;
        uint32_t taken;
        uint32_t refused;
        const char* why;
    };
    const Case cases[] = {
        {SimCoreKind::DvbC, 0x190, 0, 12, 11,
         "interleaver code 11 at 0x0190 is not one of 0, 2-10, 12, 14, 15"},
        {SimCoreKind::DvbC, 0x190, 0, 15, 16,
         "interleaver code 16 at 0x0190 is not one of 0, 2-10, 12, 14, 15"},
        {SimCoreKind::DvbC, 0x13C, 0, 0xFFFF, 0x10000, "gain 0x00010000 at 0x013c is wider than 16 bits"},
        {SimCoreKind::DvbS2, 0x10, 0, 0x38, 0x39, "DVB-S/DSNG code 9 at 0x0010 is not one of 0-4, 8, 10-13"},
        {SimCoreKind::DvbS2, 0x10, 0, 0x3C, 0x40,
         "0x00000040 sets bits outside the fields of 0x0010 (allowed 0x0000003f)"},
        {SimCoreKind::DvbS2, 0x88, 0, 28, 29, "MODCOD code 29 at 0x0088 is outside 0-28"},
        {SimCoreKind::DvbS2, 0x90, 0, 0x12, 0x13, "roll-off code 3 at 0x0090 is outside 0-2"},
        {SimCoreKind::DvbS2, 0x38, 0, 0x1FFFFFF, 0x2000000, "sets bits outside the fields of 0x0038"},
        {SimCoreKind::DvbT1, 0x84, 0, 0x60000001, 0x70000001, "bandwidth code 7 at 0x0084 is outside 0-6"},
        {SimCoreKind::DvbT0, 0x84, 0, 0x3B2, 0x3, "transmission mode code 3 at 0x0084 is outside 0-2"},
        {SimCoreKind::Atsc, 0x08, 0x200, 0x311, 0x011,
         "0x00000011 changes the fixed bits of the mode register 0x0008 (they hold 0x00000200)"},
    };
    for (const Case& c : cases) {
        const auto core = SimMakeModCore(c.kind);
        SCOPED_TRACE(std::string(core->Name()) + " " + SimHex(c.address, 4) + " = " + SimHex(c.refused, 8));
        ASSERT_EQ(core->KindOf(c.address), SimCoreAccess::Config);
        EXPECT_EQ(core->CheckConfig(c.address, c.old, c.taken), "");
        const std::string why = core->CheckConfig(c.address, c.old, c.refused);
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
    }
}

TEST(SimModCoreTable, ResetRegistersGuardTheirFieldsAndDvbTClearsItsFlags) {
    struct Case {
        SimCoreKind kind;
        uint32_t old;
        uint32_t value;
        uint32_t result; // when taken
        const char* why;
    };
    const Case cases[] = {
        // Satellite: standard and roll-off change inside the bracket, take codes 0-2 only.
        {SimCoreKind::DvbS2, 0x01, 0x21, 0x21, ""},
        {SimCoreKind::DvbS2, 0x01, 0x31, 0, "standard code 3 at 0x0008 is outside 0-2"},
        {SimCoreKind::DvbS2, 0x01, 0xC1, 0, "roll-off code 3 at 0x0008 is outside 0-2"},
        {SimCoreKind::DvbS2, 0x00, 0x21, 0, "change only while the core is held in reset"},
        {SimCoreKind::DvbS2, 0x21, 0x02, 0, "may not change in the write that clears the reset"},
        {SimCoreKind::DvbS2, 0x21, 0x22, 0x22, ""}, // reset and enable change at any time
        {SimCoreKind::Atsc, 0x01, 0x40001, 0x40001, ""},
        {SimCoreKind::Atsc, 0x01, 0x10001, 0, "sets bits outside the fields of 0x0104"},
        // DVB-T: a 1 in bits 1-4 clears that flag, bits 5-6 ignore the write.
        {SimCoreKind::DvbT0, 0x7E, 0x07, 0x79, ""},
        {SimCoreKind::DvbT0, 0x00, 0x80, 0, "sets bits outside the fields of 0x0080"},
    };
    for (const Case& c : cases) {
        const auto core = SimMakeModCore(c.kind);
        SCOPED_TRACE(std::string(core->Name()) + " " + SimHex(c.old, 8) + " <- " + SimHex(c.value, 8));
        uint32_t result = 0xDEADBEEF;
        const std::string why = core->WriteReset(c.old, c.value, result);
        if (*c.why == '\0') {
            EXPECT_EQ(why, "");
            EXPECT_EQ(result, c.result);
        } else {
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
            EXPECT_EQ(result, 0xDEADBEEFu) << "a refused write leaves the register";
        }
    }
}

TEST(SimModCoreTable, SatelliteStatusAnswersForTheSelectedStandard) {
    const auto core = SimMakeModCore(SimCoreKind::DvbS2);
    const SimBoardConf conf;
    const auto read = [&](uint32_t standard, uint32_t mode, uint32_t address) {
        SimModState mod;
        mod.regs = {{0x08, standard << 4}, {0x80, mode}};
        return core->ReadOnlyValue(conf, mod, address, 0x9); // in sync, 204-byte packets
    };
    EXPECT_EQ(read(0, 0, 0x14), 0x9u);
    EXPECT_EQ(read(0, 0x10, 0x84), 0u) << "DVB-S2 status reads 0 while DVB-S is selected";
    EXPECT_EQ(read(2, 0x10, 0x84), 0x9u);
    EXPECT_EQ(read(2, 0x00, 0x84), 0x8u) << "without its TS input DVB-S2 is not in sync";
    EXPECT_EQ(read(2, 0x10, 0x14), 0u);
    EXPECT_EQ(read(2, 0x10, 0x40), 0u) << "unnamed readable register";
}

TEST(SimModCoreTable, PowerOnAndShowFollowTheTable) {
    SimBoardConf conf;
    conf.atscPattern = 0x01200000;
    SimModState mod;
    const auto atsc = SimMakeModCore(SimCoreKind::Atsc);
    atsc->PowerOn(conf, mod);
    EXPECT_EQ(mod.regs, (std::map<uint32_t, uint32_t>{{0x08, 0x01200000}}));
    mod.regs[0x104] = 0x80003;
    const auto lines = atsc->Describe(mod);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].first, 0x08u);
    EXPECT_EQ(lines[0].second, "bits 0=0 4=0 8=0 10=0 14=0 18=0 22=0, fixed 0x01200000");
    EXPECT_EQ(lines[1], (std::pair<uint32_t, std::string>{0x104, "reset 1, enable 1, gain compensation 2"}));
    EXPECT_EQ(lines[3].second, "NCO word 0x00000000");
}

using SimModCoreShow = SimFarmTest;

TEST_F(SimModCoreShow, RegistersFlagNamesEachCoreRegisterFromTheTable) {
    const std::string path = Add(CTempFarm::CatalogueConf(0x0303, false, true, true)); // ATSC
    Set(path, {"loaded=6", "rf_bitrate=5000000"});
    const ProgramResult plain = RunProgram(QXSIM_PATH, {"show", path});
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.out.find("mod reg "), std::string::npos) << "the lines come only with the flag";
    const ProgramResult r = RunProgram(QXSIM_PATH, {"show", "--registers", path});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string rest;
    for (size_t at = 0; at < r.out.size();) {
        const size_t end = r.out.find('\n', at) + 1;
        if (r.out.compare(at, 8, "mod reg ") != 0)
            rest += r.out.substr(at, end - at);
        at = end;
    }
    EXPECT_EQ(rest, plain.out) << "the flag only adds lines";
    const std::string lines[] = {
        "mod reg 0x0008: mode register (config) 0x",
        "mod reg 0x000c: status (read-only) 0x00000000",
        "mod reg 0x0018: output bitrate (read-only) 0x004c4b40",
        "mod reg 0x0104: reset (reset) 0x00000000",
        "mod reg 0x0124: gain (config) 0x00000000",
        "mod reg 0x0303: SI4133 power-down, N and R dividers (write-only) 0x00000000",
        "mod reg 0x0500: attenuator (read/write) 0x00000000",
    };
    for (const std::string& line : lines)
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    EXPECT_EQ(r.out.find("mod reg 0x0008: mode register (config) 0x00000000"), std::string::npos)
        << "the mode register shows the board's power-on pattern";
    EXPECT_EQ(r.out.find("mod reg 0x0801"), std::string::npos) << "only DVB-T reads its core identifier";
}

} // namespace
