// The ATSC modulator front end on the fake register interface: the mode register, refused records,
// stored records and their defaults, initialisation with the board's gain and the status word.
#include "modulator/ModAtsc.h"
#include "ModTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <tuple>
#include <vector>

namespace {

constexpr uint16_t kControl = 0x104;
constexpr uint16_t kMode = 0x08;
// Power-on pattern of the mode register: the bits outside its seven fields must keep it.
constexpr uint32_t kModePattern = 0xA5A5A5A5;
// The seven one-bit fields of the mode register.
constexpr uint32_t kModeFields = 1u << 0 | 1u << 4 | 1u << 8 | 1u << 10 | 1u << 14 | 1u << 18 | 1u << 22;

// Mark 58394 and 12 zero bytes.
const std::vector<uint8_t> kDefaultRecord = {0x1A, 0xE4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The three fields of an answer, compared at once: inversion, flag A, flag B.
std::tuple<src_spectral_inversion, int, int> Fields(const _SModAtscParams& params) {
    return {params.eInversion, params.bModeA, params.bModeB};
}

// Puts bytes at the start of the ATSC record's slot.
void PlaceRecord(CModTestInterface& iface, const std::vector<uint8_t>& bytes) {
    std::copy(bytes.begin(), bytes.end(), iface.config.begin() + 104);
}

// The mode pattern already has bits 0, 8, 10 and 18 set and bits 4, 14 and 22 clear, so the module
// has to both clear and set fields. With both flags off, 0xA5A5A5A5 must become 0xA5A1A1B4: the
// fields are reduced to bits 4 and 8 and the remaining bits stay.
TEST(ModAtscTest, SetParamsWritesInversionAndTheModeFlagsKeepingTheOtherBits) {
    struct Case {
        _SModAtscParams params;
        uint32_t inversion;
        uint32_t modeFields; // expected value of the seven fields
    };
    // The record's members are inversion, bModeA and bModeB, in that order. Bits 4 and 8 are
    // expected in every row, bModeA adds bit 10 and bModeB adds bit 14.
    const std::array<Case, 4> cases = {{
        {{INVERSION_ON, 0, 0}, 1, 1u << 4 | 1u << 8},
        {{INVERSION_OFF, 0, 0}, 0, 1u << 4 | 1u << 8},
        {{INVERSION_OFF, 1, 0}, 0, 1u << 4 | 1u << 8 | 1u << 10},
        {{INVERSION_OFF, 0, 1}, 0, 1u << 4 | 1u << 8 | 1u << 14},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.modeFields | c.inversion);
        CModTestInterface iface;
        iface.regs[kMode] = kModePattern;
        // Bits 2 and 3 are preset to show that inversion changes bit 0 alone: 0xC becomes 0xD when
        // on and stays 0xC when off.
        iface.regs[0x110] = 0xC;
        CModAtsc modulator(&iface, 1, 160);
        _SModAtscParams params = c.params;
        ASSERT_EQ(modulator.IoCtl(SRC_MOD_SET_PARAMS, &params), SRC_OK);
        EXPECT_EQ(iface.Reg(0x110), 0xCu | c.inversion);
        EXPECT_EQ(iface.Reg(kMode) & kModeFields, c.modeFields);
        EXPECT_EQ(iface.Reg(kMode) & ~kModeFields, kModePattern & ~kModeFields);
        ExpectMutedCoreWrites(iface, kControl);
        // Setting parameters acts on the registers only; storing them takes a separate code.
        EXPECT_EQ(iface.configWrites, 0);
    }
}

TEST(ModAtscTest, RecordsWithAValueOutsideZeroAndOneAreRefusedBeforeAnyWrite) {
    // Each record has exactly one bad member, in a different position each time, so a check left
    // out for one member cannot hide behind another.
    const std::array<_SModAtscParams, 3> records = {
        {{INVERSION_AUTO, 0, 0}, {INVERSION_OFF, 2, 0}, {INVERSION_ON, 0, 0xFF}}};
    for (auto params : records) {
        CModTestInterface iface;
        CModAtsc modulator(&iface, 1, 160);
        EXPECT_EQ(modulator.IoCtl(SRC_MOD_SET_PARAMS, &params), SRC_ERR_FAILED);
        EXPECT_TRUE(iface.writes.empty());
        EXPECT_EQ(modulator.IoCtl(SRC_MOD_STORE_PARAMS, &params), SRC_ERR_FAILED);
        EXPECT_EQ(iface.configWrites, 0);
    }
}

TEST(ModAtscTest, StoredRecordRoundTripsAndABlankSlotGetsTheFourteenDefaultBytes) {
    CModTestInterface iface;
    CModAtsc modulator(&iface, 1, 160);

    _SModAtscParams answer{INVERSION_ON, 1, 1};
    ASSERT_EQ(modulator.IoCtl(SRC_MOD_GET_PARAMS, &answer), SRC_OK);
    EXPECT_EQ(Fields(answer), std::make_tuple(INVERSION_OFF, 0, 0));
    EXPECT_EQ(ConfigBytes(iface, 104, 14), kDefaultRecord);
    EXPECT_EQ(iface.config[103], 0xFF);
    EXPECT_EQ(iface.config[118], 0xFF) << "the second DVB-T slot begins right after the record";

    _SModAtscParams params{INVERSION_ON, 0, 1};
    ASSERT_EQ(modulator.IoCtl(SRC_MOD_STORE_PARAMS, &params), SRC_OK);
    EXPECT_TRUE(iface.writes.empty());
    const std::vector<uint8_t> expected = {0x1A, 0xE4, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ConfigBytes(iface, 104, 14), expected);
    ASSERT_EQ(modulator.IoCtl(SRC_MOD_GET_PARAMS, &answer), SRC_OK);
    EXPECT_EQ(Fields(answer), std::make_tuple(INVERSION_ON, 0, 1));
}

TEST(ModAtscTest, InvalidStoredRecordIsReplacedByTheDefaultsEvenWhenTheyCannotBeWritten) {
    CModTestInterface iface;
    iface.regs[kMode] = kModePattern;
    // A record without the mark whose bytes would turn on inversion and both flags.
    const std::vector<uint8_t> garbage = {0x00, 0x00, 1, 1, 1};
    PlaceRecord(iface, garbage);
    iface.failConfigWrite = true;
    CModAtsc modulator(&iface, 1, 160);

    ASSERT_EQ(modulator.IoCtl(SRC_INIT, nullptr), SRC_OK);
    EXPECT_EQ(iface.Reg(0x110) & 1, 0u);
    EXPECT_EQ(iface.Reg(kMode) & kModeFields, 1u << 4 | 1u << 8);

    _SModAtscParams answer{INVERSION_ON, 1, 1};
    EXPECT_EQ(modulator.IoCtl(SRC_MOD_GET_PARAMS, &answer), SRC_ERR_FAILED) << "the failed write is reported";
    EXPECT_EQ(Fields(answer), std::make_tuple(INVERSION_OFF, 0, 0));
}

TEST(ModAtscTest, StoredFlagBytesSetOneBitEach) {
    CModTestInterface iface;
    iface.regs[kMode] = kModePattern;
    // A marked record whose flag bytes hold 0xFF.
    const std::vector<uint8_t> record = {0x1A, 0xE4, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PlaceRecord(iface, record);
    CModAtsc modulator(&iface, 1, 160);
    ASSERT_EQ(modulator.IoCtl(SRC_INIT, nullptr), SRC_OK);
    EXPECT_EQ(iface.Reg(kMode) & kModeFields, 1u << 4 | 1u << 8 | 1u << 10 | 1u << 14);
    EXPECT_EQ(iface.Reg(kMode) & ~kModeFields, kModePattern & ~kModeFields);
}

TEST(ModAtscTest, InitialisationProgramsTheBoardsGain) {
    for (uint16_t gain : {uint16_t{60}, uint16_t{160}}) {
        SCOPED_TRACE(gain);
        CModTestInterface iface;
        // Initialisation must clear these two bits, whereas setting parameters keeps them.
        iface.regs[0x110] = 0xC;
        CModAtsc modulator(&iface, 0, gain);
        ASSERT_EQ(modulator.IoCtl(SRC_INIT, nullptr), SRC_OK);
        EXPECT_EQ(iface.Reg(0x124), gain);
        EXPECT_EQ(iface.Reg(kControl), 1u << 1 | 3u << 18); // enabled, gain compensation 3, out of reset
        EXPECT_EQ(iface.Reg(0x110), 0u);
        EXPECT_EQ(iface.Reg(0x114), 8134404u); // default RF record: 4 MHz left for the NCO
        ExpectMutedCoreWrites(iface, kControl);
        EXPECT_EQ(ConfigBytes(iface, 104, 14), kDefaultRecord);
    }
}

TEST(ModAtscTest, StatusWordHasOnlyTheFourTransportStreamBits) {
    CModTestInterface iface;
    iface.regs[0x0C] = 0xFFFF;
    CModAtsc modulator(&iface, 1, 160);
    uint32_t status = 0;
    ASSERT_EQ(modulator.IoCtl(SRC_MOD_GET_STATUS, &status), SRC_OK);
    EXPECT_EQ(status, 0xFu);

    iface.failRead.insert(0x0C);
    EXPECT_EQ(modulator.IoCtl(SRC_MOD_GET_STATUS, &status), SRC_ERR_FAILED);
    EXPECT_EQ(status, 0u);
}

} // namespace
