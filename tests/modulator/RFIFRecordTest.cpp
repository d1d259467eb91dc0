// The stored RF/IF and calibration records of the cable/terrestrial plan: their byte layout in the
// configuration area and the restore rules (a failed read never overwrites, an invalid record or force
// writes the defaults).
#include "RFIFFixture.h"
#include "modulator/RFIFDvbS2Ctrl.h"

#include <array>
#include <cstring>
#include <vector>

namespace {

// Bytes 0-1 hold the mark, 0xF3BA = 62394; 4-7 the RF frequency, 0x1C40AA80 = 474000000; 8-11 the
// IF, 0x02255100 = 36000000; 12-15 the level, 0xFFFFFF85 = -123; byte 16 is the RF-on flag. The
// remaining bytes must be written as 0.
constexpr std::array<uint8_t, 32> kRecordBytes = {
    0xBA, 0xF3, 0x00, 0x00, 0x80, 0xAA, 0x40, 0x1C, 0x00, 0x51, 0x25, 0x02, 0x85, 0xFF, 0xFF, 0xFF,
    0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
// Both flags are 1 here, yet the bytes above hold a single 1: the lock flag is a momentary state
// and is not stored as set.
constexpr _SModIFRFParam kRecord = {1, 1, 474000000, 36000000, -123};

// Mark 0xEFD2 = 61394, then two gains and two offsets of 16 bits each, two zero bytes that put the
// 32-bit SAW offset at byte 12, and the second offsets at 16 and 18. Negative values are two's
// complement: -1023 is 0xFC01, stored as 01 FC.
constexpr std::array<uint8_t, 20> kCalBytes = {0xD2, 0xEF, 0xFF, 0x03, 0x05, 0x00, 0x01, 0xFC, 0x11, 0x00,
                                               0x00, 0x00, 0x60, 0xDA, 0xD9, 0xFF, 0xFD, 0xFF, 0x28, 0x00};
constexpr _SModCalParam kCal = {1023, 5, -1023, 17, -2500000, -3, 40};

// Being in the unnamed namespace, this operator is not found by the comparison inside EXPECT_EQ,
// so the tests write EXPECT_TRUE(a == b). A failing row therefore shows its name but not the
// differing field.
bool operator==(const _SModIFRFParam& a, const _SModIFRFParam& b) {
    return a.bRfLocked == b.bRfLocked && a.bRfOutput == b.bRfOutput && a.nRfFrequency == b.nRfFrequency &&
           a.nIfFrequency == b.nIfFrequency && a.nRfLevel == b.nRfLevel;
}

// A field added to the calibration record must be added here too, or the tests would not notice
// that it is lost on the way through the store.
bool operator==(const _SModCalParam& a, const _SModCalParam& b) {
    return a.nIGain == b.nIGain && a.nQGain == b.nQGain && a.nIOffset == b.nIOffset &&
           a.nQOffset == b.nQOffset && a.nSawOffsetFrequency == b.nSawOffsetFrequency &&
           a.nIOffset2 == b.nIOffset2 && a.nQOffset2 == b.nQOffset2;
}

// N is the record's size, 32 for RF/IF and 20 for calibration. There is no bounds check, so
// address + N must stay within the configuration area.
template <size_t N> std::vector<uint8_t> Bytes(const CFakeModInterface& fake, size_t address) {
    return std::vector<uint8_t>(fake.config.begin() + address, fake.config.begin() + address + N);
}

} // namespace

// Both records field by field, little-endian, at their configuration addresses; nothing else written.
TEST_F(CRFIFFixture, StoredLayout) {
    const auto before = fake.config;
    ASSERT_EQ(RFIFDvbCTStore(&fake, &kRecord), 1);
    ASSERT_EQ(RFIFDvbCTStoreCal(&fake, &kCal), 1);
    EXPECT_EQ(Bytes<32>(fake, 20), std::vector<uint8_t>(kRecordBytes.begin(), kRecordBytes.end()));
    EXPECT_EQ(Bytes<20>(fake, 0), std::vector<uint8_t>(kCalBytes.begin(), kCalBytes.end()));
    // The calibration takes bytes 0-19 and the RF/IF record 20-51, so 52 is the first byte that
    // neither store may touch.
    EXPECT_TRUE(std::equal(fake.config.begin() + 52, fake.config.end(), before.begin() + 52));

    _SModIFRFParam record{};
    _SModCalParam cal{};
    // Variant 1 without force: the record lies within that board's limits, so it is read back
    // rather than replaced by defaults.
    ASSERT_EQ(RFIFDvbCTReStore(&fake, &record, 0, 1), 1);
    ASSERT_EQ(RFIFDvbCTReStoreCal(&fake, &cal, 0), 1);
    EXPECT_TRUE(record == (_SModIFRFParam{0, 1, 474000000, 36000000, -123})) << "lock byte 0";
    EXPECT_TRUE(cal == kCal);
    // One write for each store; restoring valid records adds none.
    EXPECT_EQ(fake.configWrites, 2);
}

// Restore rules of the RF record on the normal board (variant 1: 50-1000 MHz, -35.0 to +2.0 dBm). Rows
// poke the stored bytes, then restore; a record invalid under a valid mark is noted as reset.
TEST_F(CRFIFFixture, RestoreRfRecord) {
    struct SCase {
        const char* name;
        int mark; // stored mark; -1: leave the area erased
        uint8_t rfOn;
        uint32_t rfFreq;
        uint32_t ifFreq;
        int32_t level;
        bool failRead;
        bool failWrite;
        int force;
        int result;
        // When false, the defaults are answered, even if the call itself fails.
        bool kept; // the stored record is answered
        bool defaultsWritten;
        bool noted; // reported as a reset record
    };
    // The RF-on byte decides which frequency is checked: with RF on, an IF of 0 passes; with RF
    // off, an RF frequency of 4294967295 passes but an IF of 55 MHz does not. The level is checked
    // in both modes, and an RF-on byte other than 0 or 1 makes the record invalid.
    const std::array<SCase, 19> cases = {{
        {"valid RF record", 62394, 1, 474000000, 36000000, -123, false, false, 0, 1, true, false, false},
        {"valid IF record", 62394, 0, 474000000, 36000000, -123, false, false, 0, 1, true, false, false},
        {"IF record at a range edge", 62394, 0, 474000000, 71000000, -123, false, false, 0, 1, true, false,
         false},
        {"lowest frequency and level", 62394, 1, 50000000, 0, -350, false, false, 0, 1, true, false, false},
        {"highest frequency and level", 62394, 1, 1000000000, 0, 20, false, false, 0, 1, true, false, false},
        {"IF record with an RF frequency it does not use", 62394, 0, 4294967295, 70000000, -123, false, false,
         0, 1, true, false, false},
        {"erased area", -1, 1, 474000000, 0, -123, false, false, 0, 1, false, true, false},
        {"wrong mark", 62395, 1, 474000000, 36000000, -123, false, false, 0, 1, false, true, false},
        {"IF record in no range", 62394, 0, 474000000, 55000000, -123, false, false, 0, 1, false, true, true},
        {"IF record at 0 Hz", 62394, 0, 474000000, 0, -123, false, false, 0, 1, false, true, true},
        {"RF frequency 4294967295 Hz", 62394, 1, 4294967295, 36000000, -123, false, false, 0, 1, false, true,
         true},
        {"RF frequency below the range", 62394, 1, 49999999, 36000000, -123, false, false, 0, 1, false, true,
         true},
        {"RF frequency above the range", 62394, 1, 1000000001, 36000000, -123, false, false, 0, 1, false,
         true, true},
        {"level +100 dBm", 62394, 1, 474000000, 36000000, 1000, false, false, 0, 1, false, true, true},
        {"level below the range", 62394, 0, 474000000, 36000000, -351, false, false, 0, 1, false, true, true},
        {"RF-on byte 7", 62394, 7, 474000000, 36000000, -123, false, false, 0, 1, false, true, true},
        {"failed read", 62394, 1, 474000000, 36000000, -123, true, false, 0, 0, false, false, false},
        {"invalid, defaults not written", 1, 1, 474000000, 36000000, -123, false, true, 0, 0, false, false,
         false},
        {"force", 62394, 1, 474000000, 36000000, -123, false, false, 1, 1, false, true, false},
    }};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        // An erased area reads 0xFF throughout, so its mark is 65535 and does not match.
        fake.config.fill(0xFF);
        fake.configWrites = 0;
        // Taking the reports also clears them, so nothing noted earlier can count in this row.
        fake.TakeRecordResets();
        fake.failConfigRead = c.failRead;
        fake.failConfigWrite = c.failWrite;
        _SModIFRFParam stored = {1, c.rfOn, c.rfFreq, c.ifFreq, c.level};
        if (c.mark >= 0) {
            // Packing does not check ranges, which lets the rows store invalid values. It also
            // writes the valid mark, which the next lines replace: 62395 becomes BB F3.
            const auto bytes = RFIFPackRecord(stored);
            std::memcpy(&fake.config[20], bytes.data(), bytes.size());
            fake.config[20] = static_cast<uint8_t>(c.mark);
            fake.config[21] = static_cast<uint8_t>(c.mark >> 8);
        }
        // Taken after the row's bytes are in place, so the comparison below shows what the restore
        // changed and not what the test poked.
        const auto before = fake.config;

        // The sevens match neither a stored record nor the defaults, so an answer left unfilled
        // fails the row.
        _SModIFRFParam answer = {7, 7, 7, 7, 7};
        EXPECT_EQ(RFIFDvbCTReStore(&fake, &answer, c.force, 1), c.result);
        // The record was packed from a set lock flag, but a restored one must answer 0.
        stored.bRfLocked = 0;
        EXPECT_TRUE(answer == (c.kept ? stored : sDefaultModIFRFParamDvbCT));
        // A refused write is not counted: the row whose defaults cannot be written expects 0 here,
        // result 0 and an unchanged area.
        EXPECT_EQ(fake.configWrites, c.defaultsWritten ? 1 : 0);
        if (c.defaultsWritten) {
            const auto defaults = RFIFPackRecord(sDefaultModIFRFParamDvbCT);
            EXPECT_EQ(Bytes<32>(fake, 20), std::vector<uint8_t>(defaults.begin(), defaults.end()));
        } else {
            EXPECT_EQ(fake.config, before);
        }
        // A wrong mark counts as an area never written and force as a deliberate reset, so neither
        // is noted.
        EXPECT_EQ(fake.TakeRecordResets(), c.noted ? uint32_t{SRC_RECORD_RF_IF} : 0u);
    }
    // The defaults sit exactly on the normal board's lower limits, 50 MHz and -35.0 dBm, which the
    // table above shows to be valid.
    EXPECT_EQ(sDefaultModIFRFParamDvbCT.nRfFrequency, 50000000u);
    EXPECT_EQ(sDefaultModIFRFParamDvbCT.nRfLevel, -350);
}

// The level limits follow the board variant: -12.3 dBm is above the low-level board's -15.0 dBm maximum,
// -45.0 dBm below the normal board's -35.0 dBm minimum; the satellite plan has its own band and levels.
TEST_F(CRFIFFixture, RestoreRfRecordAgainstTheBoardsLimits) {
    struct SCase {
        const char* name;
        _SModIFRFParam stored;
        int variant; // -1: the satellite plan
        bool kept;
    };
    // The same bytes are kept or refused depending on the board: -123 is above variant 0's maximum
    // of -150 but below variant 1's of 20. Likewise 940 MHz would suit the cable plan, yet it lies
    // below the satellite band.
    const std::array<SCase, 7> cases = {{
        {"-12.3 dBm on the normal board", {0, 1, 474000000, 0, -123}, 1, true},
        {"-12.3 dBm on the low-level board", {0, 1, 474000000, 0, -123}, 0, false},
        {"-45.0 dBm on the low-level board", {0, 1, 474000000, 0, -450}, 0, true},
        {"-45.0 dBm on the normal board", {0, 1, 474000000, 0, -450}, 1, false},
        {"2150 MHz at -10.0 dBm on the satellite board", {0, 1, 2150000000, 0, -100}, -1, true},
        {"-2.0 dBm on the satellite board", {0, 1, 2150000000, 0, -20}, -1, false},
        {"940 MHz on the satellite board", {0, 1, 940000000, 0, -200}, -1, false},
    }};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = RFIFPackRecord(c.stored);
        std::memcpy(&fake.config[20], bytes.data(), bytes.size());
        _SModIFRFParam answer{};
        if (c.variant < 0)
            ASSERT_EQ(RFIFDvbS2ReStore(&fake, &answer, 0), 1);
        else
            ASSERT_EQ(RFIFDvbCTReStore(&fake, &answer, 0, c.variant), 1);
        // The level alone tells the outcome, because no row stores the default level of its own
        // plan: -450 for satellite, -350 for both cable variants. A new row must keep to that.
        EXPECT_EQ(answer.nRfLevel, c.kept ? c.stored.nRfLevel : (c.variant < 0 ? -450 : -350));
        // Every row here carries the valid mark, so each refusal is noted.
        EXPECT_EQ(fake.TakeRecordResets(), c.kept ? 0u : uint32_t{SRC_RECORD_RF_IF});
    }
}

// Restore rules of the calibration record; values that do not fit the DAC make a stored record invalid.
TEST_F(CRFIFFixture, RestoreCalibration) {
    struct SCase {
        const char* name;
        uint16_t mark;
        _SModCalParam stored;
        bool failRead;
        int force;
        int result;
        bool kept;
        bool defaultsWritten;
    };
    // The wrong mark is the RF/IF record's 62394, so one record's mark does not validate the
    // other. The limits are a gain of 1023 and an offset magnitude of 1023; -32768 is the 16-bit
    // value with no positive counterpart.
    const std::array<SCase, 7> cases = {{
        {"valid", 61394, kCal, false, 0, 1, true, false},
        {"wrong mark", 62394, kCal, false, 0, 1, false, true},
        {"gain above 10 bits", 61394, {1024, 0, 0, 0, 0, 0, 0}, false, 0, 1, false, true},
        {"offset without a 10-bit magnitude", 61394, {0, 0, 0, -1024, 0, 0, 0}, false, 0, 1, false, true},
        {"second offset out of range", 61394, {0, 0, 0, 0, 0, 0, -32768}, false, 0, 1, false, true},
        {"failed read", 61394, kCal, true, 0, 0, false, false},
        {"force", 61394, kCal, false, 1, 1, false, true},
    }};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        fake.configWrites = 0;
        fake.failConfigRead = c.failRead;
        // Packed as the valid layout, then the mark replaced: out-of-range values are stored as such.
        std::array<uint8_t, 20> bytes = RFIFPackCal(_SModCalParam{});
        bytes[0] = static_cast<uint8_t>(c.mark);
        bytes[1] = static_cast<uint8_t>(c.mark >> 8);
        bytes[2] = static_cast<uint8_t>(c.stored.nIGain);
        bytes[3] = static_cast<uint8_t>(c.stored.nIGain >> 8);
        const std::array<int16_t, 3> offsets = {c.stored.nIOffset, c.stored.nQOffset, c.stored.nQOffset2};
        const std::array<size_t, 3> at = {6, 8, 18};
        for (size_t i = 0; i < offsets.size(); i++) {
            bytes[at[i]] = static_cast<uint8_t>(offsets[i]);
            // The high byte comes from the two's complement pattern: -1024 is 0xFC00, stored as 00
            // FC.
            bytes[at[i] + 1] = static_cast<uint8_t>(static_cast<uint16_t>(offsets[i]) >> 8);
        }
        // The kept row needs all fields, so it takes the full byte table. The other rows answer
        // the defaults, and their partly filled records never reach the answer.
        if (c.kept)
            bytes = kCalBytes;
        std::memcpy(&fake.config[0], bytes.data(), bytes.size());
        const auto before = fake.config;

        _SModCalParam answer = {7, 7, 7, 7, 7, 7, 7};
        EXPECT_EQ(RFIFDvbCTReStoreCal(&fake, &answer, c.force), c.result);
        // A failed read also answers the defaults, although it returns 0 and leaves the stored
        // bytes alone.
        EXPECT_TRUE(answer == (c.kept ? kCal : sDefaultModCalParamDvbCT));
        EXPECT_EQ(fake.configWrites, c.defaultsWritten ? 1 : 0);
        // Only a record that carried the mark was reset; a wrong mark is an unwritten area.
        const bool noted = !c.kept && c.force == 0 && !c.failRead && c.mark == 61394;
        EXPECT_EQ(fake.TakeRecordResets(), noted ? uint32_t{SRC_RECORD_CALIBRATION} : 0u);
        if (c.defaultsWritten) {
            const auto defaults = RFIFPackCal(sDefaultModCalParamDvbCT);
            EXPECT_EQ(Bytes<20>(fake, 0), std::vector<uint8_t>(defaults.begin(), defaults.end()));
        } else {
            EXPECT_EQ(fake.config, before);
        }
    }
    // This 3 MHz is the offset that moves the first LO's divider from 1290 to 1293 in the
    // frequency plan.
    EXPECT_EQ(sDefaultModCalParamDvbCT.nSawOffsetFrequency, 3000000);
}
