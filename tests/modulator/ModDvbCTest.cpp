// The DVB-C modulator front end on the fake register interface: field encodings of code 20, refused
// records, stored records, initialisation and the status word.
#include "modulator/ModDvbC.h"
#include "ModTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace {

// These tests find the enable at bit 1 of this register, the roll-off code at bits 17-16 and the
// gain compensation at bits 19-18, so a change to one of them must keep the others.
constexpr uint16_t kControl = 0x104;

// A record the modulator accepts as it stands, so a case that changes one field passes or fails on
// that field alone. Its values must agree with kDefaultRecord, which holds the same settings as
// stored bytes: 5000000 is 0x4C4B40 and appears there as 40 4B 4C 00.
_SModDvbCParams DefaultParams() {
    return {.bAnnexB = 0,
            .nSymbolRate = 5000000,
            .eInversion = INVERSION_OFF,
            .eModulation = QAM_16,
            .eRollOff = ROLLOFF_15,
            .eInterleaver = I12_J17,
            .nSpare = 0};
}

// Compares field by field with EXPECT, so one run reports all the fields that differ. A field
// added to the record needs a line here, or the round-trip test will not notice its loss.
void ExpectSameParams(const _SModDvbCParams& a, const _SModDvbCParams& b) {
    EXPECT_EQ(a.bAnnexB, b.bAnnexB);
    EXPECT_EQ(a.nSymbolRate, b.nSymbolRate);
    EXPECT_EQ(a.eInversion, b.eInversion);
    EXPECT_EQ(a.eModulation, b.eModulation);
    EXPECT_EQ(a.eRollOff, b.eRollOff);
    EXPECT_EQ(a.eInterleaver, b.eInterleaver);
    EXPECT_EQ(a.nSpare, b.nSpare);
}

// The 24 stored bytes of the defaults.
const std::vector<uint8_t> kDefaultRecord = {0x8A, 0xFB, 0, 0, 0x40, 0x4B, 0x4C, 0, 0, 0, 2, 15,
                                             0,    0,    0, 0, 0,    0,    0,    0, 0, 0, 0, 0};

TEST(ModDvbCTest, SetParamsEncodesEachFieldIntoItsCoreRegister) {
    struct Case {
        const char* name;
        std::function<void(_SModDvbCParams&)> change;
        uint16_t address;
        // Applied at bit 0 after the shift: 0x3 with shift 16 picks bits 17-16.
        uint32_t mask;
        unsigned shift;
        uint32_t expected;
    };
    // The symbol rate words are sums over decimal digits, each digit times the truncated word of
    // its decade at a 66 MHz clock. For 6900000 that is 6 x 65075262 + 9 x 6507526 = 449019306,
    // two less than dividing 6900000 x 2^32 by the clock at once, so a direct division would not
    // meet these values.
    const std::vector<Case> cases = {
        {"16-QAM", [](auto&) {}, 0x18C, 0xFFFFFFFF, 0, 0},
        {"256-QAM", [](auto& p) { p.eModulation = QAM_256; }, 0x18C, 0xFFFFFFFF, 0, 4},
        {"32-QAM", [](auto& p) { p.eModulation = QAM_32; }, 0x18C, 0xFFFFFFFF, 0, 1},
        {"roll-off 0.18", [](auto& p) { p.eRollOff = ROLLOFF_18; }, kControl, 0x3, 16, 3},
        {"roll-off 0.12", [](auto& p) { p.eRollOff = ROLLOFF_12; }, kControl, 0x3, 16, 0},
        {"interleaver I=64 J=2", [](auto& p) { p.eInterleaver = I64_J2; }, 0x190, 0xFFFFFFFF, 0, 3},
        {"interleaver I=128 J=8", [](auto& p) { p.eInterleaver = I128_J8; }, 0x190, 0xFFFFFFFF, 0, 14},
        {"interleaver I=8 J=16", [](auto& p) { p.eInterleaver = I8_J16; }, 0x190, 0xFFFFFFFF, 0, 9},
        {"interleaver I=12 J=17", [](auto&) {}, 0x190, 0xFFFFFFFF, 0, 15},
        {"Annex B is 0 or 1",
         [](auto& p) {
             // A nonzero flag must reach the core as 1. 256-QAM goes with it because the default
             // 16-QAM is refused under Annex B.
             p.bAnnexB = 0x80;
             p.eModulation = QAM_256;
         },
         0x188, 0xFFFFFFFF, 0, 1},
        {"Annex A", [](auto&) {}, 0x188, 0xFFFFFFFF, 0, 0},
        {"inversion", [](auto& p) { p.eInversion = INVERSION_ON; }, 0x110, 0xF, 0, 1},
        {"symbol rate 6.9 Msym/s", [](auto& p) { p.nSymbolRate = 6900000; }, 0x10C, 0xFFFFFFFF, 0, 449019306},
        {"Annex B 256-QAM rate", [](auto& p) { p.nSymbolRate = 5360537; }, 0x10C, 0xFFFFFFFF, 0, 348838340},
        {"gain compensation kept", [](auto&) {}, kControl, 0x3, 18, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CModTestInterface iface;
        // Set beforehand so that the case shows a read-modify-write: code 20 changes the roll-off
        // bits that lie between these two fields and must bring both back unchanged.
        iface.regs[kControl] = 3u << 18 | 1u << 1; // enabled, gain compensation 3
        CModDvbC modulator(&iface, 1);
        _SModDvbCParams params = DefaultParams();
        c.change(params);
        ASSERT_EQ(modulator.IoCtl(SRC_MOD_SET_PARAMS, &params), SRC_OK);
        EXPECT_EQ(iface.Field(c.address, c.mask, c.shift), c.expected);
        EXPECT_EQ(iface.Reg(kControl) & 0x2, 0x2u) << "enable kept";
        ExpectMutedCoreWrites(iface, kControl);
        EXPECT_EQ(iface.configWrites, 0);
    }
}

TEST(ModDvbCTest, RecordsOutsideTheTablesOrWhatTheCoreProducesAreRefusedBeforeAnyWrite) {
    // The returned function holds the modulation by value, because it runs in the loop below, when
    // the argument of this call is long gone.
    const auto annexB = [](src_modulation modulation) {
        return [modulation](_SModDvbCParams& p) {
            p.bAnnexB = 1;
            p.eModulation = modulation;
        };
    };
    // Refused records touch nothing; the ends of the range and the two Annex B modulations are accepted.
    struct Case {
        const char* name;
        std::function<void(_SModDvbCParams&)> change;
        bool accepted;
    };
    // The accepted rates run from 1 Msym/s to half of the 66 MHz clock, both ends included. The
    // word of 70000000 would pass 2^32 and wrap to that of about 4 Msym/s, so such a rate has to
    // be refused on its own value and not on its word.
    const std::vector<Case> cases = {
        {"QPSK", [](auto& p) { p.eModulation = QPSK; }, false},
        {"modulation 6", [](auto& p) { p.eModulation = static_cast<src_modulation>(6); }, false},
        {"roll-off 0.20", [](auto& p) { p.eRollOff = ROLLOFF_20; }, false},
        {"automatic inversion", [](auto& p) { p.eInversion = INVERSION_AUTO; }, false},
        {"interleaver 13", [](auto& p) { p.eInterleaver = static_cast<src_interleaver>(13); }, false},
        {"0 sym/s", [](auto& p) { p.nSymbolRate = 0; }, false},
        {"1 sym/s", [](auto& p) { p.nSymbolRate = 1; }, false},
        {"just below 1 Msym/s", [](auto& p) { p.nSymbolRate = 999999; }, false},
        {"just above half the clock", [](auto& p) { p.nSymbolRate = 33000001; }, false},
        {"40 Msym/s", [](auto& p) { p.nSymbolRate = 40000000; }, false},
        {"a word beyond 32 bits", [](auto& p) { p.nSymbolRate = 70000000; }, false},
        {"Annex B with 16-QAM", annexB(QAM_16), false},
        {"Annex B with 32-QAM", annexB(QAM_32), false},
        {"Annex B with 128-QAM", annexB(QAM_128), false},
        {"1 Msym/s", [](auto& p) { p.nSymbolRate = 1000000; }, true},
        {"half the clock", [](auto& p) { p.nSymbolRate = 33000000; }, true},
        {"Annex B with 64-QAM", annexB(QAM_64), true},
        {"Annex B with 256-QAM", annexB(QAM_256), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CModTestInterface iface;
        CModDvbC modulator(&iface, 1);
        _SModDvbCParams params = DefaultParams();
        c.change(params);
        if (c.accepted) {
            EXPECT_EQ(modulator.IoCtl(SRC_MOD_SET_PARAMS, &params), SRC_OK);
            continue;
        }
        EXPECT_EQ(modulator.IoCtl(SRC_MOD_SET_PARAMS, &params), SRC_ERR_FAILED);
        EXPECT_TRUE(iface.writes.empty());
        EXPECT_EQ(modulator.IoCtl(SRC_MOD_STORE_PARAMS, &params), SRC_ERR_FAILED);
        EXPECT_EQ(iface.configWrites, 0);
    }

    // Code 1 publishes the same range.
    CModTestInterface iface;
    CModDvbC modulator(&iface, 1);
    src_frontend_info info{};
    ASSERT_EQ(modulator.IoCtl(SRC_GET_INFO, &info), SRC_OK);
    EXPECT_EQ(info.symbol_rate_min, 1000000u);
    EXPECT_EQ(info.symbol_rate_max, 33000000u);
}

TEST(ModDvbCTest, StoredRecordRoundTripsWithTheSpareByte) {
    CModTestInterface iface;
    CModDvbC modulator(&iface, 1);
    const _SModDvbCParams params = {.bAnnexB = 1,
                                    .nSymbolRate = 5056941,
                                    .eInversion = INVERSION_ON,
                                    .eModulation = QAM_64,
                                    .eRollOff = ROLLOFF_18,
                                    .eInterleaver = I32_J4,
                                    .nSpare = 4};
    _SModDvbCParams in = params;
    ASSERT_EQ(modulator.IoCtl(SRC_MOD_STORE_PARAMS, &in), SRC_OK);
    EXPECT_TRUE(iface.writes.empty());
    // After the two mark bytes, byte 2 is the Annex B flag and bytes 4-7 are the rate with its low
    // byte first (5056941 is 0x4D29AD). Then come inversion, constellation, roll-off, interleaver
    // and, at byte 12, the spare value.
    const std::vector<uint8_t> expected = {0x8A, 0xFB, 1, 0, 0xAD, 0x29, 0x4D, 0, 1, 2, 3, 5,
                                           4,    0,    0, 0, 0,    0,    0,    0, 0, 0, 0, 0};
    EXPECT_EQ(ConfigBytes(iface, 80, 24), expected);

    _SModDvbCParams back{};
    ASSERT_EQ(modulator.IoCtl(SRC_MOD_GET_PARAMS, &back), SRC_OK);
    ExpectSameParams(back, params);
}

TEST(ModDvbCTest, InvalidStoredRecordGivesTheDefaultsAndWritesThem) {
    struct Case {
        const char* name;
        size_t offset;
        uint8_t value;
    };
    // Offsets 6 and 7 hit the upper bytes of the rate 0x004C4B40: 0x10 at offset 7 makes
    // 0x104C4B40, about 273 Msym/s. The good interleaver codes are not one unbroken range, since
    // 11 and 13 are refused while 15 is the default.
    const std::array<Case, 11> cases = {{
        {"wrong mark", 0, 0x8B},
        {"constellation 5", 9, 5},
        {"roll-off 4", 10, 4},
        {"interleaver 1", 11, 1},
        {"interleaver 11", 11, 11},
        {"interleaver 13", 11, 13},
        {"interleaver 16", 11, 16},
        {"symbol rate beyond the clock", 7, 0x10},
        {"symbol rate 38.6 Msym/s", 7, 0x02}, // 0x024C4B40
        {"symbol rate 19264 sym/s", 6, 0x00}, // 0x00004B40
        {"Annex B with 128-QAM", 2, 1},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CModTestInterface iface;
        CModDvbC modulator(&iface, 1);
        _SModDvbCParams stored = DefaultParams();
        // 128-QAM differs from the default 16-QAM, so the answer shows whether the defaults came
        // back. It also makes the last row work: setting the Annex B byte alone turns this good
        // record into a combination that is refused.
        stored.eModulation = QAM_128;
        ASSERT_EQ(modulator.IoCtl(SRC_MOD_STORE_PARAMS, &stored), SRC_OK);
        iface.config[80 + c.offset] = c.value;
        iface.ClearLogs();

        _SModDvbCParams answer{};
        ASSERT_EQ(modulator.IoCtl(SRC_MOD_GET_PARAMS, &answer), SRC_OK);
        ExpectSameParams(answer, DefaultParams());
        EXPECT_EQ(ConfigBytes(iface, 80, 24), kDefaultRecord);
        // Reported as reset only when the record carried its mark: a wrong mark is an unwritten area.
        uint32_t resets = 0;
        ASSERT_EQ(modulator.IoCtl(SRC_TAKE_RECORD_RESETS, &resets), SRC_OK);
        EXPECT_EQ(resets, c.offset == 0 ? 0u : uint32_t{SRC_RECORD_MODULATION});
    }
}

TEST(ModDvbCTest, FailedEepromReadWritesNothing) {
    CModTestInterface iface;
    iface.failConfigRead = true;
    CModDvbC modulator(&iface, 1);
    _SModDvbCParams answer{};
    // The call reports the failure and still fills in the defaults. It must not write them,
    // because the record it could not read may be a good one.
    EXPECT_EQ(modulator.IoCtl(SRC_MOD_GET_PARAMS, &answer), SRC_ERR_FAILED);
    ExpectSameParams(answer, DefaultParams());
    EXPECT_EQ(iface.configWrites, 0);
}

TEST(ModDvbCTest, InitialisationOfABlankBoardProgramsTheCoreAndStoresTheDefaults) {
    CModTestInterface iface;
    // Stale values in 0x110 and 0x138 must be gone afterwards. On registers that already read 0,
    // the checks for 0 below would prove nothing.
    iface.regs[0x110] = 0xC; // routing bits set before initialisation
    iface.regs[0x138] = 7;
    CModDvbC modulator(&iface, 0);
    ASSERT_EQ(modulator.IoCtl(SRC_INIT, nullptr), SRC_OK);

    EXPECT_EQ(iface.Reg(kControl), 1u << 1 | 2u << 16 | 3u << 18); // enabled, roll-off 0.15, gain comp. 3
    EXPECT_EQ(iface.Reg(0x110), 0u);
    EXPECT_EQ(iface.Reg(0x134), 80u);
    EXPECT_EQ(iface.Reg(0x138), 0u);
    EXPECT_EQ(iface.Reg(0x13C), 0u);
    EXPECT_EQ(iface.Reg(0x140), 0u);
    EXPECT_EQ(iface.Reg(0x10C), 325376310u); // 5000000 sym/s, digit by digit
    EXPECT_EQ(iface.Reg(0x18C), 0u);
    EXPECT_EQ(iface.Reg(0x190), 15u);
    EXPECT_EQ(iface.Reg(0x114), 8134404u); // default RF record: 4 MHz left for the NCO of channel 0
    ExpectMutedCoreWrites(iface, kControl);

    EXPECT_EQ(ConfigBytes(iface, 80, 24), kDefaultRecord);
    _SModDvbCParams answer{};
    ASSERT_EQ(modulator.IoCtl(SRC_MOD_GET_PARAMS, &answer), SRC_OK);
    ExpectSameParams(answer, DefaultParams());
}

TEST(ModDvbCTest, StatusWordIsTheTransportStreamByte) {
    CModTestInterface iface;
    // Bits 8 and 9 are set as well, so the answer 0xFD shows that everything above the low byte is
    // dropped.
    iface.regs[0x0C] = 0x3FD;
    CModDvbC modulator(&iface, 1);
    uint32_t status = 0;
    ASSERT_EQ(modulator.IoCtl(SRC_MOD_GET_STATUS, &status), SRC_OK);
    EXPECT_EQ(status, 0xFDu);
    EXPECT_TRUE(iface.writes.empty());

    // The variable still holds 0xFD from the call before. A failed read has to replace it with 0,
    // so that a caller does not take old flags for new ones.
    iface.failRead.insert(0x0C);
    EXPECT_EQ(modulator.IoCtl(SRC_MOD_GET_STATUS, &status), SRC_ERR_FAILED);
    EXPECT_EQ(status, 0u);
}

} // namespace
