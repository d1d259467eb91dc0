// The DVB-T/H modulator front end on the fake register interface: field encodings of code 20, refused
// records, stored records (codes 39, 40, 45 and restore at initialisation), the core setters' failures,
// the status word, the RF codes' mute bracket and the core identifier.
#include "modulator/ModDvbT.h"
#include "ModTestSupport.h"
#include "modulator/DvbTCtrl.h"
#include "modulator/FpgaDvbTCore.h"
#include "modulator/RFIFCtrl.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <vector>

namespace {

// Bit 0 of this register holds the core in reset while its settings change. Bits 1-7 are flags
// that go into the status word.
constexpr uint16_t kReset = 0x80;

// 8 MHz, 7/8 and 7/8, 64-QAM, 8K, 1/32, no hierarchy, no inversion, DVB-H off.
_SModDvbTParams DefaultParams() {
    // These values, the bytes of kDefaultRecord and the register values expected after
    // initialisation describe one and the same record. Changing a default means changing all
    // three.
    return {.eBandwidth = BANDWIDTH_8_MHZ,
            .eCodeRateHP = FEC_7_8,
            .eCodeRateLP = FEC_7_8,
            .eModulation = QAM_64,
            .eTransmitMode = TRANSMISSION_MODE_8K,
            .eGuard = GUARD_INTERVAL_1_32,
            .eHierarchy = HIERARCHY_NONE,
            .eInversion = INVERSION_OFF,
            .bDvbH = 0,
            .nCellId = 0,
            .bInDepthInterleaver = 0,
            .bTimeSlicingHP = 0,
            .bMpeFecHP = 0,
            .bTimeSlicingLP = 0,
            .bMpeFecLP = 0};
}

void ExpectSameParams(const _SModDvbTParams& a, const _SModDvbTParams& b) {
    EXPECT_EQ(a.eBandwidth, b.eBandwidth);
    EXPECT_EQ(a.eCodeRateHP, b.eCodeRateHP);
    EXPECT_EQ(a.eCodeRateLP, b.eCodeRateLP);
    EXPECT_EQ(a.eModulation, b.eModulation);
    EXPECT_EQ(a.eTransmitMode, b.eTransmitMode);
    EXPECT_EQ(a.eGuard, b.eGuard);
    EXPECT_EQ(a.eHierarchy, b.eHierarchy);
    EXPECT_EQ(a.eInversion, b.eInversion);
    EXPECT_EQ(a.bDvbH, b.bDvbH);
    EXPECT_EQ(a.nCellId, b.nCellId);
    EXPECT_EQ(a.bInDepthInterleaver, b.bInDepthInterleaver);
    EXPECT_EQ(a.bTimeSlicingHP, b.bTimeSlicingHP);
    EXPECT_EQ(a.bMpeFecHP, b.bMpeFecHP);
    EXPECT_EQ(a.bTimeSlicingLP, b.bTimeSlicingLP);
    EXPECT_EQ(a.bMpeFecLP, b.bMpeFecLP);
}

// The 26 stored bytes of the defaults, with the mark of slot 52.
const std::vector<uint8_t> kDefaultRecord = {0xA2, 0xF7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 1,
                                             0,    1,    0, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0};

TEST(ModDvbTTest, SetParamsEncodesEachFieldIntoItsCoreRegister) {
    struct Case {
        const char* name;
        // Selects where register 0x84 carries the bandwidth: bits 9-8 with option 0, bits 30-28
        // with option 1. The codes differ too, 8 MHz being 1 in the first and 5 in the second.
        int option;
        std::function<void(_SModDvbTParams&)> change;
        uint16_t address;
        uint32_t mask; // of the field, at bit 0 after the shift
        unsigned shift;
        uint32_t expected;
    };
    // Rows with the full mask also check that nothing else in the register was set. Rows with a
    // narrow one look at a single field of a register that several share: 0x84 holds the mode at
    // bits 1-0, the guard at bits 5-4, the DVB-H bit at 7 and the bandwidth above it.
    const std::vector<Case> cases = {
        {"8 MHz, option 0", 0, [](auto&) {}, 0x84, 0x3, 8, 1},
        {"8 MHz, option 1", 1, [](auto&) {}, 0x84, 0x7, 28, 5},
        {"7 MHz, option 0", 0, [](auto& p) { p.eBandwidth = BANDWIDTH_7_MHZ; }, 0x84, 0x3, 8, 0},
        {"5 MHz, option 1", 1, [](auto& p) { p.eBandwidth = BANDWIDTH_5_MHZ; }, 0x84, 0x7, 28, 2},
        {"code 6 aliases in option 0", 0, [](auto& p) { p.eBandwidth = static_cast<src_bandwidth>(6); }, 0x84,
         0x3, 8, 2},
        {"code 6, option 1", 1, [](auto& p) { p.eBandwidth = static_cast<src_bandwidth>(6); }, 0x84, 0x7, 28,
         0},
        {"option 1 leaves bits 9-8 clear", 1, [](auto&) {}, 0x84, 0x3, 8, 0},
        {"4K is core code 2", 0, [](auto& p) { p.eTransmitMode = TRANSMISSION_MODE_4K; }, 0x84, 0x3, 0, 2},
        {"8K is core code 1", 0, [](auto&) {}, 0x84, 0x3, 0, 1},
        {"guard 1/4", 0, [](auto& p) { p.eGuard = GUARD_INTERVAL_1_4; }, 0x84, 0x3, 4, 3},
        {"QPSK", 0, [](auto& p) { p.eModulation = QPSK; }, 0x88, 0xFFFFFFFF, 0, 0},
        {"16-QAM", 0, [](auto& p) { p.eModulation = QAM_16; }, 0x88, 0xFFFFFFFF, 0, 1},
        {"64-QAM", 0, [](auto&) {}, 0x88, 0xFFFFFFFF, 0, 2},
        {"hierarchy alpha 4", 0, [](auto& p) { p.eHierarchy = HIERARCHY_4; }, 0x8C, 0x3, 0, 3},
        {"code rate HP 5/6", 0, [](auto& p) { p.eCodeRateHP = FEC_5_6; }, 0x90, 0x7, 0, 3},
        {"code rate LP 1/2", 0, [](auto& p) { p.eCodeRateLP = FEC_1_2; }, 0x94, 0x7, 0, 0},
        {"code rate HP 7/8", 0, [](auto&) {}, 0x90, 0x7, 0, 4},
        {"inversion", 0, [](auto& p) { p.eInversion = INVERSION_ON; }, 0x9C, 0x1, 0, 1},
        {"DVB-H signalling is one bit", 0,
         [](auto& p) {
             // The flag must shrink to the single bit 7. The mask takes everything from there up,
             // so with the default 8 MHz the bandwidth code 1 at bit 8 would turn the result from
             // 1 into 3.
             p.bDvbH = 0xFF;
             p.eBandwidth = BANDWIDTH_7_MHZ; // core code 0: nothing else above bit 6
         },
         0x84, 0x1FFFFFF, 7, 1},
        {"in-depth interleaver beside hierarchy", 0,
         [](auto& p) {
             p.bInDepthInterleaver = 0x80;
             p.eHierarchy = HIERARCHY_1;
         },
         0x8C, 0xFFFFFFFF, 0, 0x5},
        {"time slicing and MPE-FEC HP", 0,
         [](auto& p) {
             // Time slicing is bit 4 and MPE-FEC bit 5, above the rate code 4 of 7/8: 0x10 | 0x20
             // | 0x4 = 0x34. The LP row has MPE-FEC alone and gives 0x24.
             p.bTimeSlicingHP = 2;
             p.bMpeFecHP = 1;
         },
         0x90, 0xFFFFFFFF, 0, 0x34},
        {"MPE-FEC LP only", 0, [](auto& p) { p.bMpeFecLP = 9; }, 0x94, 0xFFFFFFFF, 0, 0x24},
        {"cell identifier", 0, [](auto& p) { p.nCellId = 0xBEEF; }, 0xAC, 0xFFFFFFFF, 0, 0xBEEF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CModTestInterface iface;
        CModDvbT modulator(&iface, 1, c.option);
        _SModDvbTParams params = DefaultParams();
        c.change(params);
        ASSERT_EQ(modulator.IoCtl(SRC_MOD_SET_PARAMS, &params), SRC_OK);
        EXPECT_EQ(iface.Field(c.address, c.mask, c.shift), c.expected);
        ExpectMutedCoreWrites(iface, kReset);
        EXPECT_EQ(iface.configWrites, 0) << "code 20 does not store";
    }
}

TEST(ModDvbTTest, RecordsWithAValueOutsideTheTablesAreRefusedBeforeAnyWrite) {
    // Bandwidth 7 is the first refused value, since code 6 is accepted above. 32-QAM and 256-QAM
    // are constants that the DVB-C front end takes and this one does not, so a known constant is
    // not enough to be accepted.
    const std::vector<std::function<void(_SModDvbTParams&)>> changes = {
        [](auto& p) { p.eBandwidth = static_cast<src_bandwidth>(7); },
        [](auto& p) { p.eCodeRateHP = FEC_4_5; },
        [](auto& p) { p.eCodeRateLP = FEC_6_7; },
        [](auto& p) { p.eCodeRateHP = FEC_NONE; },
        [](auto& p) { p.eModulation = QAM_32; },
        [](auto& p) { p.eModulation = QAM_256; },
        [](auto& p) { p.eTransmitMode = static_cast<src_transmit_mode>(3); },
        [](auto& p) { p.eGuard = static_cast<src_guard_interval>(4); },
        [](auto& p) { p.eHierarchy = static_cast<src_hierarchy>(4); },
        [](auto& p) { p.eInversion = INVERSION_AUTO; },
    };
    for (size_t i = 0; i < changes.size(); i++) {
        SCOPED_TRACE(i);
        CModTestInterface iface;
        CModDvbT modulator(&iface, 1, 0);
        _SModDvbTParams params = DefaultParams();
        changes[i](params);
        EXPECT_EQ(modulator.IoCtl(SRC_MOD_SET_PARAMS, &params), SRC_ERR_FAILED);
        EXPECT_TRUE(iface.writes.empty()) << "neither the core nor the mute bit may change";
        // The store refuses the same records as the application, so code 39 cannot leave behind
        // one that initialisation would have to replace.
        EXPECT_EQ(modulator.IoCtl(SRC_MOD_STORE_PARAMS, &params), SRC_ERR_FAILED);
        EXPECT_EQ(iface.configWrites, 0);
    }
}

TEST(ModDvbTTest, StoredRecordRoundTripsThroughEitherSlot) {
    _SModDvbTParams params = {.eBandwidth = BANDWIDTH_7_MHZ,
                              .eCodeRateHP = FEC_5_6,
                              .eCodeRateLP = FEC_2_3,
                              .eModulation = QPSK,
                              .eTransmitMode = TRANSMISSION_MODE_4K,
                              .eGuard = GUARD_INTERVAL_1_8,
                              .eHierarchy = HIERARCHY_2,
                              .eInversion = INVERSION_ON,
                              .bDvbH = 1,
                              .nCellId = 0x1234,
                              .bInDepthInterleaver = 1,
                              .bTimeSlicingHP = 1,
                              .bMpeFecHP = 0,
                              .bTimeSlicingLP = 0,
                              .bMpeFecLP = 1};
    for (int option : {0, 1}) {
        SCOPED_TRACE(option);
        CModTestInterface iface;
        CModDvbT modulator(&iface, 1, option);
        ASSERT_EQ(modulator.IoCtl(SRC_MOD_STORE_PARAMS, &params), SRC_OK);
        EXPECT_TRUE(iface.writes.empty()) << "code 39 does not apply";

        // Option 0 stores at byte 52 and option 1 at byte 118 of the configuration EEPROM, with a
        // mark of their own. The 24 bytes after the mark are the same for both.
        const uint16_t slot = option == 1 ? 118 : 52;
        // After the mark come the cell identifier with its low byte first (0x1234 as 34 12), seven
        // one-byte flags, then the codes of constellation, mode, guard, bandwidth, hierarchy and
        // the two rates. The last eight bytes stay 0.
        const std::vector<uint8_t> expected = {static_cast<uint8_t>(option == 1 ? 0x32 : 0xA2),
                                               static_cast<uint8_t>(option == 1 ? 0xE0 : 0xF7),
                                               0x34,
                                               0x12,
                                               1,
                                               1,
                                               1,
                                               0,
                                               0,
                                               1,
                                               1,
                                               0,
                                               2,
                                               2,
                                               0,
                                               2,
                                               3,
                                               1,
                                               0,
                                               0,
                                               0,
                                               0,
                                               0,
                                               0,
                                               0,
                                               0};
        EXPECT_EQ(ConfigBytes(iface, slot, 26), expected);
        EXPECT_EQ(iface.config[option == 1 ? 52 : 118], 0xFF) << "the other slot is untouched";

        _SModDvbTParams back{};
        ASSERT_EQ(modulator.IoCtl(SRC_MOD_GET_PARAMS, &back), SRC_OK);
        ExpectSameParams(back, params);

        // A record carrying either mark is accepted from the other slot as well.
        CModTestInterface other;
        std::copy(iface.config.begin() + slot, iface.config.begin() + slot + 26,
                  other.config.begin() + (option == 1 ? 52 : 118));
        CModDvbT otherModulator(&other, 1, option == 1 ? 0 : 1);
        _SModDvbTParams fromOther{};
        ASSERT_EQ(otherModulator.IoCtl(SRC_MOD_GET_PARAMS, &fromOther), SRC_OK);
        ExpectSameParams(fromOther, params);
        // Accepting the other mark must not rewrite it: the record is taken as it stands.
        EXPECT_EQ(other.configWrites, 0);
    }
}

TEST(ModDvbTTest, InvalidStoredRecordGivesTheDefaultsAndWritesThem) {
    struct Case {
        const char* name;
        size_t offset;
        uint8_t value;
    };
    // Several values are the first past their table: 3 follows the constellation codes 0 to 2, and
    // 5 follows the rate codes 0 to 4. 0xA3 is one above the first mark byte of slot 52.
    const std::array<Case, 10> cases = {{
        {"no record", 0, 0xFF},
        {"wrong mark", 1, 0xF6},
        {"constellation 3", 11, 3},
        {"transmission mode 3", 12, 3},
        {"guard 4", 13, 4},
        {"bandwidth 7", 14, 7},
        {"hierarchy 4", 15, 4},
        {"code rate HP 5", 16, 5},
        {"code rate LP 0xFF", 17, 0xFF},
        {"mark of neither slot", 0, 0xA3},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CModTestInterface iface;
        CModDvbT modulator(&iface, 1, 0);
        // A new fake EEPROM reads 0xFF, so this row leaves it blank and its offset and value are
        // not used.
        if (std::string(c.name) != "no record") {
            _SModDvbTParams stored = DefaultParams();
            stored.eModulation = QAM_16;
            ASSERT_EQ(modulator.IoCtl(SRC_MOD_STORE_PARAMS, &stored), SRC_OK);
            iface.config[52 + c.offset] = c.value;
        }
        // Clears the count of the store above, so that configWrites is 1 for the single write that
        // puts the defaults back.
        iface.ClearLogs();
        _SModDvbTParams answer{};
        ASSERT_EQ(modulator.IoCtl(SRC_MOD_GET_PARAMS, &answer), SRC_OK);
        ExpectSameParams(answer, DefaultParams());
        EXPECT_EQ(ConfigBytes(iface, 52, 26), kDefaultRecord);
        EXPECT_EQ(iface.configWrites, 1);
    }
}

TEST(ModDvbTTest, FailedEepromReadAnswersTheDefaultsAndOverwritesNothing) {
    CModTestInterface iface;
    CModDvbT modulator(&iface, 1, 0);
    _SModDvbTParams stored = DefaultParams();
    // Guard 1/4 has core code 3 and the default 1/32 has code 0. The difference tells below which
    // of the two was applied.
    stored.eGuard = GUARD_INTERVAL_1_4;
    ASSERT_EQ(modulator.IoCtl(SRC_MOD_STORE_PARAMS, &stored), SRC_OK);
    const auto before = ConfigBytes(iface, 52, 26);
    iface.failConfigRead = true;
    iface.ClearLogs();

    _SModDvbTParams answer{};
    EXPECT_EQ(modulator.IoCtl(SRC_MOD_GET_PARAMS, &answer), SRC_ERR_FAILED);
    ExpectSameParams(answer, DefaultParams());
    EXPECT_EQ(iface.configWrites, 0);
    EXPECT_EQ(ConfigBytes(iface, 52, 26), before);

    // Initialisation still applies the defaults (guard 1/32) and keeps the stored record.
    EXPECT_EQ(modulator.IoCtl(SRC_INIT, nullptr), SRC_OK);
    EXPECT_EQ(iface.Field(0x84, 0x3, 4), 0u);
    EXPECT_EQ(ConfigBytes(iface, 52, 26), before);
}

TEST(ModDvbTTest, InitialisationOfABlankBoardWritesAndAppliesTheDefaults) {
    CModTestInterface iface;
    iface.regs[0x9C] = 0x1E; // routing bits set before initialisation
    CModDvbT modulator(&iface, 1, 0);
    ASSERT_EQ(modulator.IoCtl(SRC_INIT, nullptr), SRC_OK);

    EXPECT_EQ(ConfigBytes(iface, 52, 26), kDefaultRecord);
    EXPECT_EQ(iface.Reg(0x88), 2u);           // 64-QAM
    EXPECT_EQ(iface.Reg(0x84), 1u | 1u << 8); // 8K, 1/32, 8 MHz
    EXPECT_EQ(iface.Reg(0x90), 4u);           // 7/8
    EXPECT_EQ(iface.Reg(0x94), 4u);           // 7/8
    EXPECT_EQ(iface.Reg(0x9C), 0u);           // no inversion, routing bits 0
    // The NCO word is built from decimal digits like the DVB-C rate: 1 MHz is 2033601, and 4 x
    // 2033601 = 8134404.
    EXPECT_EQ(iface.Reg(0xA0), 8134404u);     // default RF record: 4 MHz left for the NCO
    ExpectMutedCoreWrites(iface, kReset);
}

TEST(ModDvbTTest, ResetConfigWritesTheDefaultsWithoutApplyingThem) {
    CModTestInterface iface;
    CModDvbT modulator(&iface, 1, 1);
    _SModDvbTParams stored = DefaultParams();
    stored.eModulation = QPSK;
    ASSERT_EQ(modulator.IoCtl(SRC_MOD_STORE_PARAMS, &stored), SRC_OK);
    iface.ClearLogs();

    // One call rewrites three records: modulation, RF and calibration. The registers keep the
    // settings they had until something applies the new ones.
    EXPECT_EQ(modulator.IoCtl(SRC_RESET_CONFIG, nullptr), SRC_OK);
    EXPECT_TRUE(iface.writes.empty());
    // The expected mark is that of slot 52 although the record lies in slot 118. Both marks are
    // accepted from either slot, so option 1 still reads it.
    auto expected = kDefaultRecord;
    EXPECT_EQ(ConfigBytes(iface, 118, 26), expected);
    EXPECT_EQ(iface.config[20], 0xBA) << "RF record rewritten with its mark";
    EXPECT_EQ(iface.config[0], 0xD2) << "calibration record rewritten with its mark";
}

TEST(ModDvbTTest, CoreSettersSkipTheWriteAfterAFailedReadAndAlwaysLeaveReset) {
    struct Case {
        const char* name;
        uint16_t failReadAt;
        uint16_t failWriteAt;
        bool targetWritten;
    };
    // A setter holds the core in reset through 0x80, changes the target register and leaves reset
    // again. The rows break this chain at different links: the read of the target, the write of
    // the target, and the read of 0x80 that has to come first.
    const std::array<Case, 3> cases = {{
        {"target read fails", 0x84, 0, false},
        {"target write fails", 0, 0x84, false},
        {"reset read fails", kReset, 0, false},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CModTestInterface iface;
        // Guard code 3 at bits 5-4 and mode code 1 at bits 1-0. The setter changes its own field
        // by read-modify-write, so after a failed read it has no value to build on, and a write
        // would wipe these two.
        iface.regs[0x84] = 0x31; // guard 1/4, 8K
        if (c.failReadAt != 0)
            iface.failRead.insert(c.failReadAt);
        if (c.failWriteAt != 0)
            iface.failWrite.insert(c.failWriteAt);
        EXPECT_EQ(FpgaDvbTCoreSetBandWidth(&iface, 2, 0), 0);
        EXPECT_EQ(iface.Reg(0x84), 0x31u) << "the other fields of the register survive";
        EXPECT_EQ(iface.Reg(kReset) & 1, 0u);
        if (c.failReadAt == kReset) {
            EXPECT_TRUE(iface.writes.empty()) << "no write without the core held in reset";
        }
    }

    // Code 20 reports the failure and still unmutes.
    CModTestInterface iface;
    iface.failRead.insert(0x84);
    CModDvbT modulator(&iface, 1, 0);
    _SModDvbTParams params = DefaultParams();
    EXPECT_EQ(modulator.IoCtl(SRC_MOD_SET_PARAMS, &params), SRC_ERR_FAILED);
    // A failed setting of the modulation still ends with the output on. A failed RF step, tested
    // further down, ends with it muted.
    EXPECT_EQ(iface.Reg(kTestRegMute) & 1, 0u);
    EXPECT_EQ(iface.WritesTo(0x84), 0u);
}

TEST(ModDvbTTest, StatusWordMapsTheCoreFlagsAndClearsTheLatchedOnes) {
    struct Case {
        uint32_t tsStatus;
        uint32_t coreFlags; // register 0x80
        uint32_t expected;
    };
    // Bits 1, 4, 2 and 5 of 0x80 go to flags 8, 9, 10 and 11, in that order. The last row sets bit
    // 8 of the transport stream status, which must vanish, and bits 3, 6 and 7 of 0x80, which
    // together give flags 13 and 14.
    const std::array<Case, 8> cases = {{
        {0x01, 0x00, 0x0001},     // in sync
        {0x0D, 0x00, 0x000D},     // in sync, overflow, 204-byte packets
        {0xFF, 0x00, 0x00FF},     // bits 0-7 pass as flags 0-7
        {0x00, 1u << 1, 1u << 8}, // underflow
        {0x00, 1u << 4, 1u << 9},
        {0x00, 1u << 2, 1u << 10},
        {0x00, 1u << 5, 1u << 11},
        {0x100, (1u << 3) | (1u << 6) | (1u << 7), (1u << 13) | (1u << 14)},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        CModTestInterface iface;
        iface.regs[0x0C] = c.tsStatus;
        iface.regs[kReset] = c.coreFlags;
        CModDvbT modulator(&iface, 1, 0);
        uint32_t status = 0xDEAD;
        ASSERT_EQ(modulator.IoCtl(SRC_MOD_GET_STATUS, &status), SRC_OK);
        EXPECT_EQ(status, c.expected);
        // The latched flags are cleared by writing 1 to bits 1-4 (0x1E), the reverse of the DVB-S2
        // core, where they are written as 0. A value of 0x20 goes back as 0x3E. Bit 0 must stay 0
        // in this write, or it would put the core in reset.
        ASSERT_EQ(iface.writes.size(), 1u);
        EXPECT_EQ(iface.writes[0], std::make_pair(kReset, c.coreFlags | 0x1Eu)) << "bits 1-4 written as 1";
    }

    CModTestInterface iface;
    // The transport stream status reads well here and the core flags do not. The answer must be 0
    // and not a word with half of the flags.
    iface.regs[0x0C] = 1;
    iface.failRead.insert(kReset);
    CModDvbT modulator(&iface, 1, 0);
    uint32_t status = 0xDEAD;
    EXPECT_EQ(modulator.IoCtl(SRC_MOD_GET_STATUS, &status), SRC_ERR_FAILED);
    EXPECT_EQ(status, 0u);
}

TEST(ModDvbTTest, CoreIdentifierIsTwoWordsReadOneByOne) {
    CModTestInterface iface;
    iface.regs[0x801] = 0x20260101;
    iface.regs[0x802] = 0xC0DE0002;
    CModDvbT modulator(&iface, 1, 0);
    _SModCoreId id{};
    ASSERT_EQ(modulator.IoCtl(SRC_MOD_GET_CORE_ID, &id), SRC_OK);
    EXPECT_EQ(id.nWord, (std::array<uint32_t, 2>{0x20260101, 0xC0DE0002}));
    // Two reads of four bytes. Comparing the whole log also rules out a single eight-byte read and
    // an access made by the constructor.
    const std::vector<std::pair<uint16_t, uint32_t>> reads = {{0x801, 4}, {0x802, 4}};
    EXPECT_EQ(iface.reads, reads);

    iface.failRead.insert(0x802);
    EXPECT_EQ(modulator.IoCtl(SRC_MOD_GET_CORE_ID, &id), SRC_ERR_FAILED);
}

// Codes 22 and 24 change the output muted and recompute the NCO word; a failed step leaves it muted.
class ModDvbTRfTest : public ::testing::Test {
protected:
    // The tests start from an initialised board with empty logs, so the write counts below are
    // those of their own calls. A failed ASSERT here makes gtest skip the test body.
    void SetUp() override {
        ASSERT_EQ(modulator.IoCtl(SRC_INIT, nullptr), SRC_OK);
        iface.ClearLogs();
    }
    // Has to stand before the modulator, which is given its address: members are built in this
    // order and destroyed in the reverse one.
    CModTestInterface iface;
    CModDvbT modulator{&iface, 1, 0};
};

TEST_F(ModDvbTRfTest, RfSettingsAreAppliedMutedAndMoveTheNco) {
    // Default calibration: SAW offset 3 MHz. 474.6 MHz leaves 3.6 MHz for the NCO.
    _SModIFRFParam rf{
        .bRfLocked = 0, .bRfOutput = 1, .nRfFrequency = 474600000, .nIfFrequency = 0, .nRfLevel = -200};
    ASSERT_EQ(modulator.IoCtl(SRC_RF_SET, &rf), SRC_OK);
    // One product per digit of 3.6 MHz, with the word of each decade truncated first: 3 x 2033601
    // + 6 x 203360 = 7320963.
    EXPECT_EQ(iface.Reg(0xA0), 7320963u);
    ExpectMutedCoreWrites(iface, kReset);
    EXPECT_EQ(iface.configWrites, 0) << "code 22 does not store";

    _SModIFRFParam status{};
    ASSERT_EQ(modulator.IoCtl(SRC_RF_GET_STATUS, &status), SRC_OK);
    EXPECT_EQ(status.nRfFrequency, 474600000u);
    EXPECT_EQ(status.bRfLocked, 1);
}

// An application that fails, or leaves a synthesizer without lock, still writes the NCO word but leaves
// the output muted; the next one that succeeds turns it on again. Code 24 re-tunes the same way.
TEST_F(ModDvbTRfTest, FailedOrUnlockedRfStepLeavesTheOutputMuted) {
    // The two lock registers read 1 when locked. Clearing one lets the writes succeed and takes
    // away just the lock, so the rows cover both a failed access and an application that went
    // through without locking.
    const struct {
        const char* what;
        uint16_t failWrite;    // 0: none
        uint16_t lockRegister; // reads as unlocked; 0: none
    } cases[] = {
        {"attenuator write fails", 0x500, 0},
        {"first LO without lock", 0, 0x309},
        {"second LO without lock", 0, 0x704},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The rows share one modulator and interface. Without this the counts of writes to 0xA0, 1
        // after code 22 and 2 after code 24, would run on from the row before.
        iface.ClearLogs();
        if (c.failWrite != 0)
            iface.failWrite.insert(c.failWrite);
        if (c.lockRegister != 0)
            iface.regs[c.lockRegister] = 0;
        _SModIFRFParam rf{
            .bRfLocked = 0, .bRfOutput = 1, .nRfFrequency = 474000000, .nIfFrequency = 0, .nRfLevel = -200};
        EXPECT_EQ(modulator.IoCtl(SRC_RF_SET, &rf), SRC_ERR_FAILED);
        EXPECT_EQ(iface.WritesTo(0xA0), 1u);
        EXPECT_EQ(iface.Reg(kTestRegMute) & 1, 1u);

        _SModCalParam cal{.nIGain = 10,
                          .nQGain = 10,
                          .nIOffset = 0,
                          .nQOffset = 0,
                          .nSawOffsetFrequency = 0,
                          .nIOffset2 = 0,
                          .nQOffset2 = 0};
        EXPECT_EQ(modulator.IoCtl(SRC_RF_SET_CAL, &cal), SRC_ERR_FAILED);
        EXPECT_EQ(iface.WritesTo(0xA0), 2u);
        EXPECT_EQ(iface.Reg(kTestRegMute) & 1, 1u);

        // Takes the fault away and checks recovery. This also hands the next row an unmuted
        // output, so that a mute bit of 1 there is due to its own failure.
        iface.failWrite.clear();
        iface.regs[0x309] = 1;
        iface.regs[0x704] = 1;
        ASSERT_EQ(modulator.IoCtl(SRC_RF_SET, &rf), SRC_OK);
        EXPECT_EQ(iface.Reg(kTestRegMute) & 1, 0u);
    }
}

// Code 22 answers in its record the level the attenuator gives and, for IF output, the IF it used: one
// chosen is kept; without one (0 Hz) the stored record's IF when it is a valid IF, else 70 MHz.
TEST_F(ModDvbTRfTest, RfSetAnswersTheLevelSetAndTheIfUsed) {
    _SModIFRFParam rf{
        .bRfLocked = 0, .bRfOutput = 1, .nRfFrequency = 474000000, .nIfFrequency = 0, .nRfLevel = 50};
    ASSERT_EQ(modulator.IoCtl(SRC_RF_SET, &rf), SRC_OK);
    EXPECT_EQ(rf.nRfLevel, 20) << "+5.0 dBm asked, +2.0 dBm set";
    EXPECT_EQ(iface.Reg(0x500), 0u);

    // The stored records list their fields in order: lock, output, RF frequency, IF frequency,
    // level. The third row shows that a stored IF is checked and not just compared with 0, the
    // fourth that an IF asked for wins over a valid stored one.
    const struct {
        const char* what;
        _SModIFRFParam stored;
        uint32_t ifAsked;
        uint32_t ifUsed;
    } cases[] = {
        {"the stored IF", {0, 0, 0, 36000000, -200}, 0, 36000000},
        {"a stored RF record without an IF", {0, 1, 474000000, 0, -200}, 0, 70000000},
        {"a stored IF in no range", {0, 1, 474000000, 55000000, -200}, 0, 70000000},
        {"an IF chosen", {0, 0, 0, 36000000, -200}, 70000000, 70000000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        _SModIFRFParam stored = c.stored;
        ASSERT_EQ(modulator.IoCtl(SRC_RF_STORE, &stored), SRC_OK);
        iface.configWrites = 0;
        _SModIFRFParam ifOut{
            .bRfLocked = 0, .bRfOutput = 0, .nRfFrequency = 0, .nIfFrequency = c.ifAsked, .nRfLevel = -200};
        ASSERT_EQ(modulator.IoCtl(SRC_RF_SET, &ifOut), SRC_OK);
        EXPECT_EQ(ifOut.nIfFrequency, c.ifUsed);
        int32_t dacIf = 0;
        RFIFGetIFFreq(&iface, &dacIf);
        EXPECT_EQ(dacIf, static_cast<int32_t>(c.ifUsed));
        EXPECT_EQ(iface.Reg(kTestRegMute) & 1, 0u);
        EXPECT_EQ(iface.configWrites, 0) << "choosing the IF writes nothing";
    }
}

TEST_F(ModDvbTRfTest, StoredRfRecordIsAnsweredWithoutLockAndLevelAndFrequencyLeaveTheNco) {
    _SModIFRFParam rf{
        .bRfLocked = 1, .bRfOutput = 1, .nRfFrequency = 602000000, .nIfFrequency = 0, .nRfLevel = -120};
    ASSERT_EQ(modulator.IoCtl(SRC_RF_STORE, &rf), SRC_OK);
    EXPECT_TRUE(iface.writes.empty()) << "code 37 does not apply";
    // Filled with values that differ from the stored record, the lock flag with 7, so the fields
    // checked below must have been written by the call.
    _SModIFRFParam stored{
        .bRfLocked = 7, .bRfOutput = 0, .nRfFrequency = 0, .nIfFrequency = 0, .nRfLevel = 0};
    ASSERT_EQ(modulator.IoCtl(SRC_RF_GET, &stored), SRC_OK);
    // Lock is a state of the hardware and not a setting: the record was stored with 1 and comes
    // back with 0.
    EXPECT_EQ(stored.bRfLocked, 0);
    EXPECT_EQ(stored.bRfOutput, 1);
    EXPECT_EQ(stored.nRfFrequency, 602000000u);
    EXPECT_EQ(stored.nRfLevel, -120);

    uint32_t frequency = 602000000;
    ASSERT_EQ(modulator.IoCtl(SRC_RF_SET_FREQUENCY, &frequency), SRC_OK);
    int32_t level = -200;
    ASSERT_EQ(modulator.IoCtl(SRC_RF_SET_LEVEL, &level), SRC_OK);
    EXPECT_EQ(iface.Reg(0x500), 44u); // -20.0 dB below +2.0: 44 steps of 0.5 dB
    EXPECT_EQ(iface.WritesTo(0xA0), 0u);

    // The low-level variant maps the same level against its own maximum.
    CModDvbT lowLevel(&iface, 0, 0);
    ASSERT_EQ(lowLevel.IoCtl(SRC_RF_SET_LEVEL, &level), SRC_OK);
    // 74 steps against 44 above: this variant takes 15.0 dB more attenuation for the same -20.0
    // dBm.
    EXPECT_EQ(iface.Reg(0x500), 74u);
}

TEST_F(ModDvbTRfTest, CalibrationThatDoesNotFitTheDacIsRefusedUntouched) {
    // Each record has one field at 1024 or -1024 and the rest at 0, so a refusal is due to that
    // field alone: a gain, an offset, and one of the second pair of offsets.
    const std::array<_SModCalParam, 3> cals = {{
        {.nIGain = 1024,
         .nQGain = 0,
         .nIOffset = 0,
         .nQOffset = 0,
         .nSawOffsetFrequency = 0,
         .nIOffset2 = 0,
         .nQOffset2 = 0},
        {.nIGain = 0,
         .nQGain = 0,
         .nIOffset = -1024,
         .nQOffset = 0,
         .nSawOffsetFrequency = 0,
         .nIOffset2 = 0,
         .nQOffset2 = 0},
        {.nIGain = 0,
         .nQGain = 0,
         .nIOffset = 0,
         .nQOffset = 0,
         .nSawOffsetFrequency = 0,
         .nIOffset2 = 0,
         .nQOffset2 = 1024},
    }};
    for (auto cal : cals) {
        EXPECT_EQ(modulator.IoCtl(SRC_RF_SET_CAL, &cal), SRC_ERR_FAILED);
        EXPECT_EQ(modulator.IoCtl(SRC_RF_STORE_CAL, &cal), SRC_ERR_FAILED);
    }
    // Checked once after the loop, so all six calls must have left the registers and the EEPROM
    // alone.
    EXPECT_TRUE(iface.writes.empty());
    EXPECT_EQ(iface.configWrites, 0);
}

} // namespace
