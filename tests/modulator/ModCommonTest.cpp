// What the three cable/terrestrial modulator front ends do alike: the NCO and symbol-rate words, the
// register dump and the information record (the codes they leave out: tests/frontend).
#include "ModTestSupport.h"
#include "modulator/ModAtsc.h"
#include "modulator/ModDvbC.h"
#include "modulator/ModDvbT.h"
#include "modulator/ModHal.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// The expected words are exact, including what the calculation cuts off. 4 MHz at 66 MHz scaled by
// 2^27 is 8134407.8, yet the word is 8134404; 5.5 Msym/s scaled by 2^32 is 357913941.3, yet the
// word is 357913940. A plain rounded division would therefore fail here.
TEST(ModWordsTest, DigitByDigitWordsMatchTheirReferenceValues) {
    struct Case {
        const char* name;
        bool symbolRate; // false: NCO word of a shift
        // Signed and 64 bits wide, so that one field holds both negative shifts and unsigned
        // 32-bit rates; the call below narrows it to the type each function takes.
        int64_t value;
        uint32_t clock;
        uint32_t expected;
    };
    // A negative shift gives the two's complement of the positive word, and a clock of 0 gives 0
    // for both kinds of word.
    const std::array<Case, 10> cases = {{
        {"NCO +4 MHz", false, 4000000, 66000000, 8134404},
        {"NCO -4 MHz", false, -4000000, 66000000, static_cast<uint32_t>(-8134404)},
        {"NCO 3.6 MHz", false, 3600000, 66000000, 7320963},
        {"NCO 0", false, 0, 66000000, 0},
        {"NCO clock 0", false, 4000000, 0, 0},
        {"rate 5.5 Msym/s", true, 5500000, 66000000, 357913940},
        {"rate 6.9 Msym/s", true, 6900000, 66000000, 449019306},
        {"rate Annex B 64-QAM", true, 5056941, 66000000, 329081748},
        {"rate Annex B 256-QAM", true, 5360537, 66000000, 348838340},
        {"rate clock 0", true, 5000000, 0, 0},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t word = c.symbolRate ? ModSymbolRateWord(c.clock, static_cast<uint32_t>(c.value))
                                           : ModNcoWord(c.clock, static_cast<int32_t>(c.value));
        EXPECT_EQ(word, c.expected);
    }
    // The highest accepted rate, the clock itself, gives a word near 2^32 - 1, not a wrapped one.
    EXPECT_GT(ModSymbolRateWord(66000000, 66000000), 0xFFFFF000u);
}

// A front end as the board builds it, with the reserved ranges that its dump must skip.
struct FrontEndCase {
    const char* name;
    // The caller owns the front end, which works on the interface passed in, so the interface has
    // to outlive it.
    std::function<std::unique_ptr<CDvbSource>(CModulatorInterface*, int variant)> make;
    // Number of bytes in a dump, not of 32-bit registers: a word register takes four entries.
    uint16_t registerCount;
    std::vector<SModRegRange> reserved;
    uint32_t type;
};

std::vector<FrontEndCase> FrontEnds() {
    // Between these ranges only 0x200 to 0x21F and the single addresses 0x309, 0x409, 0x500 and
    // 0x704 remain readable. Both ends of a range are reserved.
    const std::vector<SModRegRange> backEnd = {
        {0x220, 0x308}, {0x30A, 0x408}, {0x40A, 0x4FF}, {0x501, 0x703}, {0x705, 0x7FF}};
    // Joins a core's own ranges, the shared ones and the closing range. The core list is taken by
    // value because it is extended here.
    auto with = [&](std::vector<SModRegRange> core, SModRegRange last) {
        core.insert(core.end(), backEnd.begin(), backEnd.end());
        core.push_back(last);
        return core;
    };
    // The closing range starts at 0x80C for DVB-T, which leaves 0x800 to 0x80B readable; the other
    // two keep only 0x800.
    return {
        {"DVB-T", [](CModulatorInterface* i, int v) { return std::make_unique<CModDvbT>(i, v, 0); },
         CModDvbT::kRegisterCount, with({{0x28, 0x7F}, {0xB0, 0xB3}, {0xE0, 0x1FF}}, {0x80C, 0x8FF}), 2},
        {"DVB-C", [](CModulatorInterface* i, int v) { return std::make_unique<CModDvbC>(i, v); },
         CModDvbC::kRegisterCount,
         with({{0x10, 0x17}, {0x2C, 0xFF}, {0x124, 0x133}, {0x144, 0x183}, {0x194, 0x1FF}}, {0x801, 0x8FF}),
         1},
        {"ATSC", [](CModulatorInterface* i, int v) { return std::make_unique<CModAtsc>(i, v, 160); },
         CModAtsc::kRegisterCount, with({{0x2C, 0xFF}, {0x134, 0x1FF}}, {0x801, 0x8FF}), 1},
    };
}

bool Reserved(const std::vector<SModRegRange>& ranges, uint32_t address) {
    for (const SModRegRange& r : ranges)
        if (address >= r.first && address <= r.last)
            return true;
    return false;
}

TEST(ModCommonTest, BitrateComesFromTheCore) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<CDvbSource>(CModTestInterface*)> make;
        uint32_t bitrate;
        // Differs from the expected bitrate, so the check passes only if the call really fills in
        // the record.
        uint32_t before; // what the record holds before the call
    };
    const std::array<Case, 2> cases = {{
        {"ATSC", [](CModTestInterface* i) { return std::make_unique<CModAtsc>(i, 1, 160); }, 19392658, 1},
        {"DVB-T", [](CModTestInterface* i) { return std::make_unique<CModDvbT>(i, 1, 0); }, 24128342, 0},
    }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CModTestInterface iface;
        iface.regs[0x18] = c.bitrate;
        auto modulator = c.make(&iface);
        uint32_t bitrate = c.before;
        ASSERT_EQ(modulator->IoCtl(SRC_GET_RF_BITRATE, &bitrate), SRC_OK);
        EXPECT_EQ(bitrate, c.bitrate);
        // The record still holds the bitrate of the first call, so reading 0 afterwards shows that
        // a failed read clears it.
        iface.failRead.insert(0x18);
        EXPECT_EQ(modulator->IoCtl(SRC_GET_RF_BITRATE, &bitrate), SRC_ERR_FAILED);
        EXPECT_EQ(bitrate, 0u);
    }
}

TEST(ModCommonTest, RegisterDumpReadsEveryRegisterOutsideTheReservedRangesOnce) {
    for (const FrontEndCase& fe : FrontEnds()) {
        SCOPED_TRACE(fe.name);
        CModTestInterface iface;
        iface.regs[0x18] = 0x11223344;
        iface.regs[0x500] = 0x1234;
        auto frontEnd = fe.make(&iface, 1);

        // The fill values differ from the 0 of an unset register, so an entry the dump leaves out
        // does not look like a register that was read.
        std::vector<uint8_t> values(fe.registerCount, 0xEE);
        std::vector<uint16_t> addresses(fe.registerCount, 0xFFFF);
        // The count goes in as 0 and tells the call nothing about the room available; both arrays
        // must already hold registerCount entries.
        src_register_dump dump{.count = 0, .values = values.data(), .addresses = addresses.data()};
        ASSERT_EQ(frontEnd->IoCtl(SRC_DUMP_REGISTERS, &dump), SRC_OK);

        EXPECT_EQ(dump.count, fe.registerCount);
        for (const auto& [address, length] : iface.reads) {
            EXPECT_FALSE(Reserved(fe.reserved, address))
                << "reserved address 0x" << std::hex << address << " read";
            // Below 0x200 registers are read as 32-bit words, above it as single bytes. The
            // reserved ranges below 0x200 start and end on word boundaries, so checking the start
            // address of an aligned word is enough.
            EXPECT_EQ(length, address < 0x200 ? 4u : 1u);
        }
        EXPECT_TRUE(iface.writes.empty());
        // Every entry is a distinct, non-reserved address, in ascending order, with its register's byte.
        for (size_t i = 0; i < fe.registerCount; i++) {
            EXPECT_FALSE(Reserved(fe.reserved, addresses[i]));
            if (i > 0) {
                // Strictly rising addresses also rule out duplicates.
                EXPECT_LT(addresses[i - 1], addresses[i]);
            }
        }
        // Returns an int so that -1, for an address missing from the dump, cannot be mistaken for
        // a byte value.
        const auto at = [&](uint16_t address) -> int {
            for (size_t i = 0; i < fe.registerCount; i++)
                if (addresses[i] == address)
                    return values[i];
            return -1;
        };
        // Words are split lowest byte first: 0x11223344 at 0x18 puts 0x44 at 0x18 and 0x11 at
        // 0x1B. The byte register at 0x500 keeps only the low 0x34 of 0x1234.
        EXPECT_EQ(at(0x18), 0x44);
        EXPECT_EQ(at(0x1B), 0x11);
        EXPECT_EQ(at(0x500), 0x34);
        EXPECT_EQ(at(0x800), 0x00);
    }
}

// The limits depend only on the kind of front end and its variant.
TEST(ModCommonTest, InfoRecordPublishesTheRangesAndTheLowLevelVariantLimits) {
    for (const FrontEndCase& fe : FrontEnds()) {
        for (int variant : {0, 1}) {
            SCOPED_TRACE(std::string(fe.name) + " variant " + std::to_string(variant));
            CModTestInterface iface;
            auto frontEnd = fe.make(&iface, variant);
            src_frontend_info info{};
            ASSERT_EQ(frontEnd->IoCtl(SRC_GET_INFO, &info), SRC_OK);
            EXPECT_EQ(info.type, fe.type);
            EXPECT_EQ(info.frequency_min, 50000000u);
            EXPECT_EQ(info.frequency_max, 1000000000u);
            // Only the cable core takes a symbol rate.
            const bool cable = std::string(fe.name) == "DVB-C";
            EXPECT_EQ(info.symbol_rate_min, cable ? 1000000u : 0u);
            EXPECT_EQ(info.symbol_rate_max, cable ? 33000000u : 0u);
            EXPECT_EQ(info.rf_level_min, variant == 0 ? -500 : -350);
            EXPECT_EQ(info.rf_level_max, variant == 0 ? -150 : 20);
            EXPECT_EQ(info.rf_level_step, 5);
            // Stops the test on a wrong count, since the two entries below mean something only if
            // both were filled in.
            ASSERT_EQ(info.if_frequency_count, 2u);
            EXPECT_EQ(info.if_frequencies[0], 36000000);
            EXPECT_EQ(info.if_frequencies[1], 70000000);
            EXPECT_EQ(info.mod_words, (std::array<uint32_t, 3>{2000000, 0x3FF0000, 0x3FFFC01}));
            EXPECT_EQ(info.frequency_offset_min, -30000000);
            EXPECT_EQ(info.frequency_offset_max, 30000000);
            // The interface is new in each pass, so these two checks cover construction as well as
            // the query: neither touches a register.
            EXPECT_TRUE(iface.writes.empty());
            EXPECT_TRUE(iface.reads.empty());
        }
    }
}

} // namespace
