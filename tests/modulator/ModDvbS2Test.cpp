// The DVB-S/DSNG/S2 modulator front end on the fake register interface: the MODCOD and DVB-S/DSNG code
// tables, the fields code 20 writes per standard, the status flags of both standards, stored records, the
// register dump, and what code 22 answers and leaves muted.
#include "modulator/ModDvbS2.h"
#include "ModTestSupport.h"
#include "modulator/DvbS2Ctrl.h"
#include "modulator/RFIFCtrl.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

namespace {

constexpr uint16_t kControl = 0x08;

_SModDvbS2Params DefaultParams() {
    _SModDvbS2Params p{};
    p.eConstellation = QPSK;
    p.eCodeRate = FEC_1_2;
    p.eRollOff = ROLLOFF_35;
    p.eInversion = INVERSION_OFF;
    p.nInputFormat = 3;
    p.nSymbolRate = 22500000;
    p.nScramblingValue = 0x20000;
    p.eStandard = DVBS_MODE_DVB_S;
    p.bScrambling = 1;
    p.bCcm = 1;
    return p;
}

TEST(ModDvbS2Test, RateTablesAnswerZeroOutsideTheirBounds) {
    struct Case {
        uint8_t constellation;
        uint8_t rateIndex;
        uint8_t modcod;
        uint8_t dvbsCode;
    };
    const std::array<Case, 10> cases = {{
        {0, 0, 1, 0},   // QPSK 1/4: DVB-S2 only
        {0, 3, 4, 0},   // QPSK 1/2
        {0, 9, 0, 4},   // QPSK 7/8: DVB-S only
        {0, 11, 11, 0}, // QPSK 9/10
        {1, 6, 14, 0},  // 8PSK 3/4
        {1, 3, 0, 0},   // 8PSK 1/2: neither
        {3, 11, 28, 0}, // 32APSK 9/10
        {4, 6, 0, 12},  // 16-QAM 3/4: DSNG only
        {5, 3, 0, 0},   // constellation out of the table
        {0, 12, 0, 0},  // rate index out of the table
    }};
    for (const Case& c : cases) {
        EXPECT_EQ(DvbS2ModCod(c.constellation, c.rateIndex), c.modcod)
            << int(c.constellation) << "/" << int(c.rateIndex);
        EXPECT_EQ(DvbS2DvbSCode(c.constellation, c.rateIndex), c.dvbsCode)
            << int(c.constellation) << "/" << int(c.rateIndex);
    }
    EXPECT_EQ(DvbS2ModCod(255, 255), 0);
}

TEST(ModDvbS2Test, WordsOfSymbolRateAndGain) {
    EXPECT_EQ(DvbS2SymbolRateWord(kDvbS2CoreClockHz, 22500000), 483183815u);
    EXPECT_EQ(DvbS2SymbolRateWord(kDvbS2CoreClockHz, 0), 0u);
    EXPECT_EQ(DvbS2SymbolRateWord(0, 22500000), 0u);
    EXPECT_EQ(DvbS2GainWord(100), 32768u);
    EXPECT_EQ(DvbS2GainWord(50), 16384u);
    EXPECT_EQ(DvbS2GainWord(0), 0u);
}

TEST(ModDvbS2Test, SetParamsWritesTheFieldsOfEachStandard) {
    struct Case {
        const char* name;
        std::function<void(_SModDvbS2Params&)> change;
        uint16_t address;
        uint32_t mask;
        uint32_t expected;
    };
    const auto s2 = [](_SModDvbS2Params& p) {
        p.eStandard = DVBS_MODE_DVB_S2;
        p.eConstellation = PSK_8;
        p.eCodeRate = FEC_3_4;
        p.eRollOff = ROLLOFF_25;
        p.bPilots = 1;
    };
    const std::vector<Case> cases = {
        {"DVB-S2 MODCOD", s2, 0x88, ~0u, 14},
        {"DVB-S2 pilots", s2, 0x8C, ~0u, 1},
        {"DVB-S2 MATYPE roll-off", s2, 0x90, 0x3, 1},
        {"DVB-S2 roll-off in control", s2, kControl, 0xC0, 1u << 6},
        {"DVB-S2 standard", s2, kControl, 0x30, 2u << 4},
        {"DVB-S2 MODCOD mode", s2, 0x80, 0x1, 1},
        {"DVB-S QPSK 7/8", [](auto& p) { p.eCodeRate = FEC_7_8; }, 0x10, ~0u, 4},
        {"DSNG 16-QAM 3/4",
         [](auto& p) {
             p.eStandard = DVBS_MODE_DVB_DSNG;
             p.eConstellation = QAM_16;
             p.eCodeRate = FEC_3_4;
         },
         0x10, ~0u, 12},
        {"DVB-S2 8PSK 1/2 has no MODCOD",
         [](auto& p) {
             p.eStandard = DVBS_MODE_DVB_S2;
             p.eConstellation = PSK_8;
         },
         0x88, ~0u, 0},
        {"scrambling off", [](auto& p) { p.bScrambling = 0; }, 0x18, 0x1, 1},
        {"scrambling value", [](auto& p) { p.nScramblingValue = 0x12345; }, 0x1C, ~0u, 0x12345},
        {"inversion", [](auto& p) { p.eInversion = INVERSION_ON; }, 0x20, 0x1, 1},
        {"symbol rate", [](auto&) {}, 0x0C, ~0u, 483183815},
        {"CCM, single stream, TS", [](auto&) {}, 0x90, 0xF0, 0xF0},
    };
    for (const Case& c : cases) {
        CModTestInterface iface;
        CModDvbS2 mod(&iface);
        _SModDvbS2Params p = DefaultParams();
        c.change(p);
        ASSERT_EQ(mod.IoCtl(SRC_MOD_SET_PARAMS, &p), SRC_OK) << c.name;
        EXPECT_EQ(iface.Reg(c.address) & c.mask, c.expected) << c.name;
        ExpectMutedCoreWrites(iface, kControl);
    }
}

TEST(ModDvbS2Test, ValuesWithoutACoreCodeAreRefusedBeforeAnyWrite) {
    const std::array<std::function<void(_SModDvbS2Params&)>, 4> changes = {
        [](auto& p) { p.eConstellation = QAM_64; },
        [](auto& p) { p.eCodeRate = FEC_6_7; },
        [](auto& p) { p.eRollOff = ROLLOFF_15; },
        [](auto& p) { p.eStandard = DVBS_MODE_DSS; },
    };
    for (const auto& change : changes) {
        CModTestInterface iface;
        CModDvbS2 mod(&iface);
        _SModDvbS2Params p = DefaultParams();
        change(p);
        EXPECT_EQ(mod.IoCtl(SRC_MOD_SET_PARAMS, &p), SRC_ERR_FAILED);
        EXPECT_EQ(mod.IoCtl(SRC_MOD_STORE_PARAMS, &p), SRC_ERR_FAILED);
        EXPECT_TRUE(iface.writes.empty());
        EXPECT_EQ(iface.configWrites, 0);
    }
}

TEST(ModDvbS2Test, StatusFlagsFollowTheStandardsRegister) {
    struct Case {
        uint8_t standard;
        uint16_t address;
        uint32_t value;
        uint32_t word;      // status word of code 21
        uint32_t writeBack; // what the latched bits leave
    };
    const std::array<Case, 4> cases = {{
        {2, 0x84, 0x1, 0x1, 0x0}, // DVB-S2: in sync
        {2, 0x84, 0xF, 0xF, 0x6}, // bit 3 → flag 1, bit 2 → flag 2, bit 1 → flag 3; 0 and 3 cleared
        {0, 0x14, 0x9, 0x3, 0x8}, // DVB-S: only bit 0 is cleared
        {1, 0x14, 0x6, 0xC, 0x6},
    }};
    for (const Case& c : cases) {
        CModTestInterface iface;
        iface.regs[kControl] = uint32_t{c.standard} << 4;
        iface.regs[c.address] = c.value;
        iface.regs[c.address == 0x84 ? 0x14 : 0x84] = 0xF; // the other standard's register is not read
        CModDvbS2 mod(&iface);
        uint32_t word = 0xDEAD;
        ASSERT_EQ(mod.IoCtl(SRC_MOD_GET_STATUS, &word), SRC_OK);
        EXPECT_EQ(word, c.word) << int(c.standard) << " " << c.value;
        EXPECT_EQ(iface.Reg(c.address), c.writeBack);
    }
    CModTestInterface failing;
    failing.failRead.insert(0x14);
    CModDvbS2 mod(&failing);
    uint32_t word = 0xDEAD;
    EXPECT_EQ(mod.IoCtl(SRC_MOD_GET_STATUS, &word), SRC_ERR_FAILED);
    EXPECT_EQ(word, 0u);
}

TEST(ModDvbS2Test, StoredRecordRoundTripAndInvalidRecordsGiveTheDefaults) {
    CModTestInterface iface;
    CModDvbS2 mod(&iface);
    _SModDvbS2Params got{};
    // A blank EEPROM: the defaults, written back.
    ASSERT_EQ(mod.IoCtl(SRC_MOD_GET_PARAMS, &got), SRC_OK);
    EXPECT_EQ(got.eStandard, DVBS_MODE_DVB_S);
    EXPECT_EQ(got.eConstellation, QPSK);
    EXPECT_EQ(got.eCodeRate, FEC_1_2);
    EXPECT_EQ(got.eRollOff, ROLLOFF_35);
    EXPECT_EQ(got.nSymbolRate, 22500000u);
    EXPECT_EQ(got.nScramblingValue, 0x20000u);
    EXPECT_EQ(got.bScrambling, 1);
    EXPECT_EQ(got.bCcm, 1);
    EXPECT_EQ(got.nInputFormat, 3u);
    EXPECT_EQ(got.bSingleStream, 1);
    const std::vector<uint8_t> bytes = ConfigBytes(iface, kDvbS2ConfigAddress, 8);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xEA, 0xEB, 0, 0, 0xA0, 0x52, 0x57, 0x01}));

    // What code 39 stores, code 40 answers.
    _SModDvbS2Params p = DefaultParams();
    p.eStandard = DVBS_MODE_DVB_S2;
    p.eConstellation = APSK_32;
    p.eCodeRate = FEC_9_10;
    p.eRollOff = ROLLOFF_20;
    p.bPilots = 1;
    p.bShortFrame = 1;
    p.nSymbolRate = 30000000;
    ASSERT_EQ(mod.IoCtl(SRC_MOD_STORE_PARAMS, &p), SRC_OK);
    ASSERT_EQ(mod.IoCtl(SRC_MOD_GET_PARAMS, &got), SRC_OK);
    EXPECT_EQ(got.eStandard, DVBS_MODE_DVB_S2);
    EXPECT_EQ(got.eConstellation, APSK_32);
    EXPECT_EQ(got.eCodeRate, FEC_9_10);
    EXPECT_EQ(got.eRollOff, ROLLOFF_20);
    EXPECT_EQ(got.bPilots, 1);
    EXPECT_EQ(got.bShortFrame, 1);
    EXPECT_EQ(got.nSymbolRate, 30000000u);

    // A valid mark over a constellation code the core lacks: the defaults.
    iface.config[kDvbS2ConfigAddress + 12] = 7;
    ASSERT_EQ(mod.IoCtl(SRC_MOD_GET_PARAMS, &got), SRC_OK);
    EXPECT_EQ(got.eStandard, DVBS_MODE_DVB_S);
    EXPECT_EQ(got.eConstellation, QPSK);
    EXPECT_EQ(iface.config[kDvbS2ConfigAddress + 12], 0) << "the defaults were written";
}

TEST(ModDvbS2Test, TestFeaturesRunAtFullGain) {
    CModTestInterface iface;
    iface.regs[0x38] = 5;
    iface.regs[kControl] = 2u << 4; // DVB-S2
    CModDvbS2 mod(&iface);
    std::array<uint8_t, kDvbS2TestRecordSize> record{};
    record[15] = 1; // a: 0x18 bit 2
    record[16] = 1; // b: 0x80 bit 3
    record[17] = 1; // features: 0x20 bit 4
    ASSERT_EQ(mod.IoCtl(SRC_MOD_SET_TEST, record.data()), SRC_OK);
    EXPECT_EQ(iface.Reg(0x38), 32768u);
    EXPECT_EQ(iface.Reg(0x18) & 0xC, 0x4u);
    EXPECT_EQ(iface.Reg(0x80) & 0x8, 0x8u);
    EXPECT_EQ(iface.Reg(0x20) & 0x10, 0x10u);
    ExpectMutedCoreWrites(iface, kControl);
}

TEST(ModDvbS2Test, RegisterDumpHas231EntriesOutsideTheReservedRanges) {
    CModTestInterface iface;
    CModDvbS2 mod(&iface);
    std::array<uint8_t, CModDvbS2::kRegisterCount + 8> values{};
    std::array<uint16_t, CModDvbS2::kRegisterCount + 8> addresses{};
    src_register_dump dump{0, values.data(), addresses.data()};
    ASSERT_EQ(mod.IoCtl(SRC_DUMP_REGISTERS, &dump), SRC_OK);
    EXPECT_EQ(dump.count, CModDvbS2::kRegisterCount);
    EXPECT_EQ(addresses[0], 0);
    EXPECT_EQ(addresses[59], 0x3B);
    EXPECT_EQ(addresses[60], 0x68);
    EXPECT_EQ(addresses[CModDvbS2::kRegisterCount - 3], 0x500);
    EXPECT_EQ(addresses[CModDvbS2::kRegisterCount - 2], 0x704);
    EXPECT_EQ(addresses[CModDvbS2::kRegisterCount - 1], 0x800);
    for (const auto& [address, length] : iface.reads)
        EXPECT_FALSE(address >= 0x220 && address <= 0x4FF) << std::hex << address;
}

// Code 22 answers what it applied: with RF output the level set (the -10.0 dBm maximum for -2.0 dBm),
// with IF output and no IF the 100 MHz default, and the level of its record untouched (IF output has
// its own). Without LO lock the output stays muted, and initialisation leaves it so too.
TEST(ModDvbS2Test, RfSetAnswersWhatItAppliedAndAnUnlockedOutputStaysMuted) {
    CModTestInterface iface;
    CModDvbS2 mod(&iface);
    ASSERT_EQ(mod.IoCtl(SRC_INIT, nullptr), SRC_OK);
    _SModIFRFParam rf{
        .bRfLocked = 0, .bRfOutput = 1, .nRfFrequency = 1000000000, .nIfFrequency = 0, .nRfLevel = -20};
    ASSERT_EQ(mod.IoCtl(SRC_RF_SET, &rf), SRC_OK);
    EXPECT_EQ(rf.nRfLevel, -100);
    EXPECT_EQ(iface.Reg(kTestRegMute) & 1, 0u);

    _SModIFRFParam ifOut{
        .bRfLocked = 0, .bRfOutput = 0, .nRfFrequency = 0, .nIfFrequency = 0, .nRfLevel = -20};
    ASSERT_EQ(mod.IoCtl(SRC_RF_SET, &ifOut), SRC_OK);
    EXPECT_EQ(ifOut.nIfFrequency, 100000000u);
    EXPECT_EQ(ifOut.nRfLevel, -20);
    EXPECT_EQ(iface.Reg(kTestRegMute) & 1, 0u);

    iface.regs[0x704] = 0; // the LO never locks
    EXPECT_EQ(mod.IoCtl(SRC_RF_SET, &rf), SRC_ERR_FAILED);
    EXPECT_EQ(iface.Reg(kTestRegMute) & 1, 1u);
    ASSERT_EQ(mod.IoCtl(SRC_RF_STORE, &rf), SRC_OK);
    EXPECT_EQ(mod.IoCtl(SRC_INIT, nullptr), SRC_OK);
    EXPECT_EQ(iface.Reg(kTestRegMute) & 1, 1u);
}

TEST(ModDvbS2Test, UnhandledCodesAndMissingRecords) {
    CModTestInterface iface;
    CModDvbS2 mod(&iface);
    uint32_t word = 0;
    EXPECT_EQ(mod.IoCtl(SRC_MOD_GET_CORE_ID, &word), SRC_ERR_NOT_SUPPORTED);
    EXPECT_EQ(mod.IoCtl(SRC_MOD_SET_PARAMS, nullptr), SRC_ERR_INVALID);
    EXPECT_EQ(mod.IoCtl(SRC_RF_SET, nullptr), SRC_ERR_INVALID);
}

} // namespace
