// The private EEPROM area in states a board can be found in: a wrong checksum, a stored register record
// with a wrong magic, blank (all 0xFF) and zeroed. The board constructs and destroys normally, falls
// back to the defaults exactly when a cleanly closed area no longer checks, and always leaves the area
// closed and consistent.
#include "BoardFixture.h"

#include "board/ChSum.h"

#include <functional>

namespace {

using EepromFault = BoardFarm;

constexpr uint32_t kStoredRate = 7000000; // word 3 as the stored record keeps it; not its default

uint8_t& PrivateByte(SimBoardState& state, uint32_t offset) {
    return state.eeprom[QX_EEPROM_PRIVATE_START + offset];
}

// Recomputes the check bytes over private bytes 0 to 244, as a clean close leaves them.
void Reseal(SimBoardState& state) {
    ChSumClear();
    ChSumAdd(&state.eeprom[QX_EEPROM_PRIVATE_START], QX_EEPROM_CLOSE_MARKER + 1);
    const uint8_t check1 = ChSumCheck1();
    const uint8_t check2 = ChSumCheck2();
    PrivateByte(state, QX_EEPROM_CHECK1) = check1;
    PrivateByte(state, QX_EEPROM_CHECK2) = check2;
}

std::vector<uint8_t> Record(const SimBoardState& state) {
    const auto* at = &state.eeprom[QX_EEPROM_PRIVATE_START + QX_REGRECORD_OFFSET];
    return {at, at + QX_REGRECORD_SIZE};
}

TEST_F(EepromFault, DefaultsOnlyForACleanCloseThatNoLongerChecksAndAlwaysClosedConsistent) {
    enum class Outcome {
        Stored,      // the stored words are used
        SetDefaults, // the defaults are set and stored at once
        Ignored,     // the record is not used, but nothing is rewritten before the close
    };
    struct Case {
        const char* what;
        std::function<void(SimBoardState&)> damage;
        Outcome outcome;
    };
    const Case cases[] = {
        {"clean close", [](SimBoardState&) {}, Outcome::Stored},
        {"wrong checksum after a clean close", [](SimBoardState& s) { PrivateByte(s, 100) ^= 0x5A; },
         Outcome::SetDefaults},
        {"wrong check byte after a clean close",
         [](SimBoardState& s) { PrivateByte(s, QX_EEPROM_CHECK2) ^= 1; }, Outcome::SetDefaults},
        {"wrong checksum, not closed",
         [](SimBoardState& s) {
             PrivateByte(s, 100) ^= 0x5A;
             PrivateByte(s, QX_EEPROM_CLOSE_MARKER) = 0xFF;
         },
         Outcome::Stored},
        {"wrong magic, checksum consistent",
         [](SimBoardState& s) {
             PrivateByte(s, QX_REGRECORD_OFFSET) ^= 0x01;
             Reseal(s);
         },
         Outcome::Ignored},
        {"wrong magic, not closed",
         [](SimBoardState& s) {
             PrivateByte(s, QX_REGRECORD_OFFSET + 1) = 0x00;
             PrivateByte(s, QX_EEPROM_CLOSE_MARKER) = 0xFF;
         },
         Outcome::Ignored},
        {"all bytes 0xFF", [](SimBoardState& s) { s.eeprom.fill(0xFF); }, Outcome::Ignored},
        {"all bytes 0x00", [](SimBoardState& s) { s.eeprom.fill(0x00); }, Outcome::Ignored},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string node = AddBoard();
        {
            // A clean close with the stored word, then the damage done behind the program's back.
            auto board = Open(node);
            SetWord(*board, 3, kStoredRate);
            board->UpdateRegisters(0);
        }
        SimBoardState found = State(node);
        ASSERT_TRUE(Consistent(found));
        c.damage(found);
        std::string error;
        ASSERT_TRUE(SimNodeSaveEeprom(node, found.eeprom, error)) << error;

        uint32_t word3 = 0;
        {
            auto board = Open(node);
            EXPECT_EQ(board->GetDeviceEnable(), 1);
            word3 = Word(*board, 3);
            EXPECT_EQ(word3, c.outcome == Outcome::Stored ? kStoredRate : QxRegDefaults[3]);
            const SimBoardState open = State(node);
            EXPECT_EQ(Private(open, QX_EEPROM_CLOSE_MARKER), 0xFF) << "marked open while held";
            if (c.outcome == Outcome::SetDefaults) {
                EXPECT_EQ(PrivateWord(open, QX_REGRECORD_OFFSET + 4 + 3 * 4), QxRegDefaults[3])
                    << "the defaults were not stored at once";
            } else {
                EXPECT_EQ(Record(open), Record(found)) << "the stored record was rewritten at construction";
            }
        }

        // Closed consistent with what the board held, and trusted by the next board.
        const SimBoardState closed = State(node);
        EXPECT_EQ(Private(closed, QX_EEPROM_CLOSE_MARKER), 1);
        EXPECT_TRUE(Consistent(closed));
        EXPECT_EQ(Private(closed, QX_REGRECORD_OFFSET), QX_REGRECORD_MAGIC & 0xFF);
        EXPECT_EQ(Private(closed, QX_REGRECORD_OFFSET + 1), QX_REGRECORD_MAGIC >> 8);
        EXPECT_EQ(PrivateWord(closed, QX_REGRECORD_OFFSET + 4 + 3 * 4), word3);
        auto again = Open(node);
        EXPECT_EQ(Word(*again, 3), word3) << "the area closed by the board was not trusted";
        EXPECT_EQ(Record(State(node)), Record(closed)) << "the next board rewrote the record";
    }
}

TEST_F(EepromFault, AnAreaThatCouldNotBeReadIsNotClosedWithWrongCheckBytes) {
    const std::string node = AddBoard();
    {
        auto board = Open(node);
        SetWord(*board, 3, 7000000);
        board->UpdateRegisters(0);
    }
    Set(node, {"fail=0x16"}); // reads of the EEPROM fail, writes still work
    { auto blind = Open(node); }
    EXPECT_EQ(Private(State(node), QX_EEPROM_CLOSE_MARKER), 0xFF)
        << "check bytes of a cache that was never read would not match the area";
    Set(node, {"fail="});
    { auto board = Open(node); }
    const SimBoardState closed = State(node);
    EXPECT_EQ(Private(closed, QX_EEPROM_CLOSE_MARKER), 1);
    EXPECT_TRUE(Consistent(closed)) << "the next board that can read the area closes it consistent";
}

} // namespace
