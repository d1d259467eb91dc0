// The DVB-S/DSNG/S2 modulator front end on the fake register interface: the MODCOD and DVB-S/DSNG code
// tables, the fields code 20 writes per standard, the status flags of both standards, stored records, the
// register dump, and what code 22 answers and leaves muted.
#include "modulator/ModDvbS2.h"
#include "ModTestSupport.h"
#include "modulator/DvbS2Ctrl.h"
#include "modulator/RFIFCtrl.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <optional>
#include <vector>

namespace {

// Bits 5-4 of this register select the standard (0 DVB-S, 1 DSNG, 2 DVB-S2) and bits 7-6 hold the
// roll-off. The status call depends on it, since it picks the register to read by the standard
// found here.
constexpr uint16_t kControl = 0x08;

// Starts from a zeroed record, so fields not named here, such as pilots and short frames, are off.
// QPSK 1/2 has a code in both rate tables, so the default pair stays valid if a case changes the
// standard alone.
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

TEST(ModDvbS2Test, RateTablesAnswerOnlyThePairsTheyHold) {
    using Code = std::optional<uint8_t>;
    struct Case {
        uint8_t constellation;
        uint8_t rateIndex;
        Code modcod;
        Code dvbsCode;
    };
    // The indices count the constellations from QPSK at 0 to 16-QAM at 4 and the rates from 1/4 at
    // 0 to 9/10 at 11, so 5 and 12 are the first values past the ends.
    const std::array<Case, 11> cases = {{
        {0, 0, 1, {}},   // QPSK 1/4: DVB-S2 only
        {0, 3, 4, 0},    // QPSK 1/2: DVB-S/DSNG code 0 is a real one
        {0, 7, 8, {}},   // QPSK 4/5: DVB-S2 only
        {0, 9, {}, 4},   // QPSK 7/8: DVB-S only
        {0, 11, 11, {}}, // QPSK 9/10
        {1, 6, 14, {}},  // 8PSK 3/4
        {1, 3, {}, {}},  // 8PSK 1/2: neither
        {3, 11, 28, {}}, // 32APSK 9/10
        {4, 6, {}, 12},  // 16-QAM 3/4: DSNG only
        {5, 3, {}, {}},  // constellation out of the table
        {0, 12, {}, {}}, // rate index out of the table
    }};
    for (const Case& c : cases) {
        EXPECT_EQ(DvbS2ModCod(c.constellation, c.rateIndex), c.modcod)
            << int(c.constellation) << "/" << int(c.rateIndex);
        EXPECT_EQ(DvbS2DvbSCode(c.constellation, c.rateIndex), c.dvbsCode)
            << int(c.constellation) << "/" << int(c.rateIndex);
        // DvbS2Carries must agree with the tables row by row. If it let a pair through that has no
        // code, there would be nothing to send for it.
        EXPECT_EQ(DvbS2Carries(kDvbS2StandardDvbS2, c.constellation, c.rateIndex), c.modcod.has_value());
        // DVB-S and DSNG share one code table, so both give the same answer for a pair, 16-QAM 3/4
        // included.
        for (uint8_t standard : {kDvbS2StandardDvbS, kDvbS2StandardDsng})
            EXPECT_EQ(DvbS2Carries(standard, c.constellation, c.rateIndex), c.dvbsCode.has_value());
        // The two-bit standard field can hold 3, but no table belongs to it, so even QPSK 1/2 is
        // not carried.
        EXPECT_FALSE(DvbS2Carries(3, c.constellation, c.rateIndex));
    }
    EXPECT_EQ(DvbS2ModCod(255, 255), Code{});
    EXPECT_EQ(DvbS2DvbSCode(255, 255), Code{});
}

// The setters of the last step of an application write nothing for a pair their table lacks or indices
// outside it: a filler code is never sent, whatever record reaches them.
TEST(ModDvbS2Test, CodeSettersRefuseMissingPairsWithoutAWrite) {
    using Setter = std::function<int(CModulatorInterface*, uint8_t, uint8_t)>;
    // Brings the two setters under one argument order. The DVB-S setter takes the rate index
    // before the constellation, the DVB-S2 setter the other way round, and both are plain
    // integers, so a swap would compile unnoticed.
    const Setter dvbs = [](CModulatorInterface* iface, uint8_t constellation, uint8_t rateIndex) {
        return FpgaDvbS2SetDvbSFecCodeRate(iface, rateIndex, constellation);
    };
    const Setter s2 = [](CModulatorInterface* iface, uint8_t constellation, uint8_t rateIndex) {
        return FpgaDvbS2CoreSetModCodType(iface, 1, 0, 0, constellation, rateIndex);
    };
    struct Case {
        const char* what;
        const Setter& set;
        uint8_t constellation;
        uint8_t rateIndex;
        int result;
    };
    const std::array<Case, 10> cases = {{
        {"DVB-S 8PSK 1/2", dvbs, 1, 3, 0},
        {"DVB-S 16APSK 3/4", dvbs, 2, 6, 0},
        {"DVB-S constellation 5", dvbs, 5, 3, 0},
        {"DVB-S rate index 200", dvbs, 0, 200, 0},
        {"DVB-S QPSK 1/2", dvbs, 0, 3, 1},
        {"DVB-S2 QPSK 7/8", s2, 0, 9, 0},
        {"DVB-S2 16-QAM 3/4", s2, 4, 6, 0},
        {"DVB-S2 constellation 5", s2, 5, 6, 0},
        {"DVB-S2 rate index 12", s2, 0, 12, 0},
        {"DVB-S2 QPSK 1/4", s2, 0, 0, 1},
    }};
    for (const Case& c : cases) {
        CModTestInterface iface;
        EXPECT_EQ(c.set(&iface, c.constellation, c.rateIndex), c.result) << c.what;
        EXPECT_EQ(iface.writes.empty(), c.result == 0) << c.what;
    }
}

TEST(ModDvbS2Test, WordsOfSymbolRateAndGain) {
    // Summed digit by digit, as at a 200 MHz clock: 2 x 214748364 + 2 x 21474836 + 5 x 2147483 =
    // 483183815. Dividing 22500000 x 2^32 by the clock at once would give 483183820.
    EXPECT_EQ(DvbS2SymbolRateWord(kDvbS2CoreClockHz, 22500000), 483183815u);
    EXPECT_EQ(DvbS2SymbolRateWord(kDvbS2CoreClockHz, 0), 0u);
    EXPECT_EQ(DvbS2SymbolRateWord(0, 22500000), 0u);
    // The gain is a percentage with 2^15 as full scale: 50 x 32768 / 100 = 16384.
    EXPECT_EQ(DvbS2GainWord(100), 32768u);
    EXPECT_EQ(DvbS2GainWord(50), 16384u);
    EXPECT_EQ(DvbS2GainWord(0), 0u);
}

TEST(ModDvbS2Test, SetParamsWritesTheFieldsOfEachStandard) {
    struct Case {
        const char* name;
        std::function<void(_SModDvbS2Params&)> change;
        uint16_t address;
        // Applied in place, so the expected value carries the field at its own bit position:
        // DVB-S2 in the control register is 2u << 4 under mask 0x30, not 2.
        uint32_t mask;
        uint32_t expected;
    };
    // One complete DVB-S2 record serves six rows, which look at different registers or fields. The
    // standard and the pair have to change together, because 8PSK 3/4 has a MODCOD but no DVB-S
    // code.
    const auto s2 = [](_SModDvbS2Params& p) {
        p.eStandard = DVBS_MODE_DVB_S2;
        p.eConstellation = PSK_8;
        p.eCodeRate = FEC_3_4;
        p.eRollOff = ROLLOFF_25;
        p.bPilots = 1;
    };
    // The roll-off of DVB-S2 goes to two registers, 0x90 bits 1-0 and control bits 7-6, and both
    // must show code 1 for 0.25. Bit 0 of 0x18 is set when scrambling is off, the reverse of
    // bScrambling.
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
             // All three fields change together: DSNG carries 16-QAM at 3/4 but not at the default
             // rate 1/2.
             p.eStandard = DVBS_MODE_DVB_DSNG;
             p.eConstellation = QAM_16;
             p.eCodeRate = FEC_3_4;
         },
         0x10, ~0u, 12},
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
    const auto pair = [](src_dvbs_mode standard, src_modulation constellation, src_code_rate rate) {
        return [=](_SModDvbS2Params& p) {
            p.eStandard = standard;
            p.eConstellation = constellation;
            p.eCodeRate = rate;
        };
    };
    // The first four rows change one field to a value that has no code. The others use values that
    // do have codes, where the combination with the standard is what gets refused: QPSK 7/8 is
    // right for DVB-S and refused for DVB-S2.
    const std::vector<std::function<void(_SModDvbS2Params&)>> changes = {
        [](auto& p) { p.eConstellation = QAM_64; },
        [](auto& p) { p.eCodeRate = FEC_6_7; },
        [](auto& p) { p.eRollOff = ROLLOFF_15; },
        [](auto& p) { p.eStandard = DVBS_MODE_DSS; },
        // Pairs the core does not carry in the standard.
        pair(DVBS_MODE_DVB_S, QPSK, FEC_4_5),
        pair(DVBS_MODE_DVB_S, PSK_8, FEC_1_2),
        pair(DVBS_MODE_DVB_S, APSK_32, FEC_3_4),
        pair(DVBS_MODE_DVB_DSNG, APSK_16, FEC_3_4),
        pair(DVBS_MODE_DVB_DSNG, QAM_16, FEC_1_2),
        pair(DVBS_MODE_DVB_S2, QPSK, FEC_7_8),
        pair(DVBS_MODE_DVB_S2, PSK_8, FEC_1_2),
        pair(DVBS_MODE_DVB_S2, APSK_32, FEC_1_2),
        pair(DVBS_MODE_DVB_S2, QAM_16, FEC_3_4),
    };
    for (size_t i = 0; i < changes.size(); i++) {
        CModTestInterface iface;
        CModDvbS2 mod(&iface);
        _SModDvbS2Params p = DefaultParams();
        changes[i](p);
        EXPECT_EQ(mod.IoCtl(SRC_MOD_SET_PARAMS, &p), SRC_ERR_FAILED) << "case " << i;
        EXPECT_EQ(mod.IoCtl(SRC_MOD_STORE_PARAMS, &p), SRC_ERR_FAILED) << "case " << i;
        EXPECT_TRUE(iface.writes.empty()) << "case " << i;
        EXPECT_EQ(iface.configWrites, 0) << "case " << i;
    }
}

TEST(ModDvbS2Test, StatusFlagsFollowTheStandardsRegister) {
    struct Case {
        uint8_t standard;
        uint16_t address;
        uint32_t value;
        uint32_t word;      // status word of code 21
        // The latched flags are cleared by writing the register back with those bits at 0. The
        // fake register keeps what was written, so 0xF with bits 0 and 3 cleared reads 0x6.
        uint32_t writeBack; // what the latched bits leave
    };
    // Bit 0 stays flag 0, while the three bits above it reverse their order. In DVB-S, 0x9 has
    // bits 0 and 3 set and gives flags 0 and 1, the word 0x3.
    const std::array<Case, 4> cases = {{
        {2, 0x84, 0x1, 0x1, 0x0}, // DVB-S2: in sync
        {2, 0x84, 0xF, 0xF, 0x6}, // bit 3 → flag 1, bit 2 → flag 2, bit 1 → flag 3; 0 and 3 cleared
        {0, 0x14, 0x9, 0x3, 0x8}, // DVB-S: only bit 0 is cleared
        {1, 0x14, 0x6, 0xC, 0x6},
    }};
    for (const Case& c : cases) {
        CModTestInterface iface;
        // The standard comes from the control register and not from an applied record: the
        // modulator object below is new and has been given no parameters.
        iface.regs[kControl] = uint32_t{c.standard} << 4;
        iface.regs[c.address] = c.value;
        iface.regs[c.address == 0x84 ? 0x14 : 0x84] = 0xF; // the other standard's register is not read
        CModDvbS2 mod(&iface);
        uint32_t word = 0xDEAD;
        ASSERT_EQ(mod.IoCtl(SRC_MOD_GET_STATUS, &word), SRC_OK);
        EXPECT_EQ(word, c.word) << int(c.standard) << " " << c.value;
        EXPECT_EQ(iface.Reg(c.address), c.writeBack);
    }
    // The control register is left unset here, which selects DVB-S and so register 0x14. The word
    // must end as 0 and not keep 0xDEAD.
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
    // The mark is in bytes 0-1 and the rate in bytes 4-7, low byte first: 22500000 is 0x015752A0.
    const std::vector<uint8_t> bytes = ConfigBytes(iface, kDvbS2ConfigAddress, 8);
    EXPECT_EQ(bytes, (std::vector<uint8_t>{0xEA, 0xEB, 0, 0, 0xA0, 0x52, 0x57, 0x01}));

    // What code 39 stores, code 40 answers.
    _SModDvbS2Params p = DefaultParams();
    // The values set from here on differ from those of DefaultParams, so a store that did nothing
    // shows up when the record is read back.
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

// A record whose bytes all lie inside their tables is still invalid when its standard lacks the pair or
// its input format does not fit the two-bit field: code 40 answers the defaults and writes them, and
// code 19 applies the defaults.
TEST(ModDvbS2Test, StoredRecordsWithAPairTheStandardLacksOrAWideInputFormatAreInvalid) {
    struct Case {
        const char* what;
        std::array<uint8_t, 6> bytes; // bytes 12-17: constellation, rate index, roll-off, input format, ISI,
                                      // standard
    };
    // In the first four rows each byte is a known code when taken by itself: 8PSK is 1 and rate
    // 1/2 is 3, but DVB-S has no code for the two together. Input format 4 is the first that needs
    // a third bit.
    const std::array<Case, 5> cases = {{
        {"DVB-S 8PSK 1/2", {1, 3, 0, 3, 0, 0}},
        {"DSNG 16APSK 3/4", {2, 6, 0, 3, 0, 1}},
        {"DVB-S2 QPSK 7/8", {0, 9, 0, 3, 0, 2}},
        {"DVB-S2 16-QAM 3/4", {4, 6, 0, 3, 0, 2}},
        {"input format 4", {0, 3, 0, 4, 0, 0}},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CModTestInterface iface;
        CModDvbS2 mod(&iface);
        _SModDvbS2Params p = DefaultParams();
        // Differs from the default 22.5 Msym/s, so the rate shows which record was applied. The
        // bytes overwritten below do not touch it, and the damaged record still says 30000000.
        p.nSymbolRate = 30000000;
        ASSERT_EQ(mod.IoCtl(SRC_MOD_STORE_PARAMS, &p), SRC_OK);
        std::copy(c.bytes.begin(), c.bytes.end(), iface.config.begin() + kDvbS2ConfigAddress + 12);
        std::array<uint8_t, kDvbS2StoredSize> bytes{};
        std::copy_n(iface.config.begin() + kDvbS2ConfigAddress, bytes.size(), bytes.begin());
        // Parsed here to make sure that the mark is intact and the codes alone make the record
        // invalid. Otherwise the test could pass on a wrong mark.
        const _SDvbS2StoredParams stored = DvbS2CtrlParse(bytes);
        ASSERT_EQ(stored.nMark, kDvbS2Mark);
        EXPECT_FALSE(DvbS2CtrlCodesValid(stored));

        // Initialisation comes before code 40, so it meets the damaged record itself and not one
        // that code 40 has already replaced.
        ASSERT_EQ(mod.IoCtl(SRC_INIT, nullptr), SRC_OK);
        EXPECT_EQ(iface.Reg(kControl) & 0x30, 0u) << "DVB-S";
        EXPECT_EQ(iface.Reg(0x10), 0u) << "QPSK 1/2";
        EXPECT_EQ(iface.Reg(0x0C), 483183815u) << "the defaults' 22.5 Msym/s, not the stored 30";
        EXPECT_EQ(iface.Reg(0x90) & 0xC0, 0xC0u) << "transport stream";
        _SModDvbS2Params got{};
        ASSERT_EQ(mod.IoCtl(SRC_MOD_GET_PARAMS, &got), SRC_OK);
        EXPECT_EQ(got.nSymbolRate, 22500000u);
        EXPECT_EQ(ConfigBytes(iface, kDvbS2ConfigAddress + 12, 6), (std::vector<uint8_t>{0, 3, 0, 3, 0, 0}))
            << "the defaults were written back";
    }
}

TEST(ModDvbS2Test, TestFeaturesRunAtFullGain) {
    CModTestInterface iface;
    // A low gain left from before, which the test call has to raise to full scale: 32768 is the
    // word for 100 percent.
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
    // Looks at what was read, not at what was listed: an access to the reserved range counts even
    // if its result were left out of the dump.
    for (const auto& [address, length] : iface.reads)
        EXPECT_FALSE(address >= 0x220 && address <= 0x4FF) << std::hex << address;
}

TEST(ModDvbS2Test, InfoRecordPublishesTypeOneTheLBandAndNoFrequencyOffset) {
    CModTestInterface iface;
    CModDvbS2 mod(&iface);
    src_frontend_info info{};
    ASSERT_EQ(mod.IoCtl(SRC_GET_INFO, &info), SRC_OK);
    EXPECT_STREQ(info.name, "QX DVB-S/S2 Modulator");
    EXPECT_EQ(info.type, 1u);
    EXPECT_EQ(info.frequency_min, 950000000u);
    EXPECT_EQ(info.frequency_max, 2150000000u);
    // Levels are in tenths of a dBm: -450 to -100 is -45.0 to -10.0 dBm, in steps of 0.5 dB.
    EXPECT_EQ(info.rf_level_min, -450);
    EXPECT_EQ(info.rf_level_max, -100);
    EXPECT_EQ(info.rf_level_step, 5);
    ASSERT_EQ(info.if_frequency_count, 2u);
    EXPECT_EQ(info.if_frequencies[0], 50000000);
    EXPECT_EQ(info.if_frequencies[1], 100000000);
    EXPECT_EQ(info.frequency_offset_min, 0);
    EXPECT_EQ(info.frequency_offset_max, 0);
    EXPECT_TRUE(iface.writes.empty());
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
    // Stored with RF output on, so that the next initialisation applies it and meets the missing
    // lock again. That call still returns SRC_OK, and the mute bit is what tells that the output
    // is off.
    ASSERT_EQ(mod.IoCtl(SRC_RF_STORE, &rf), SRC_OK);
    EXPECT_EQ(mod.IoCtl(SRC_INIT, nullptr), SRC_OK);
    EXPECT_EQ(iface.Reg(kTestRegMute) & 1, 1u);
}

} // namespace
