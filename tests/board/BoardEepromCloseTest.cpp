// A clean close leaves the private area consistent whatever the byte after the check bytes held, so the
// next construction keeps the stored control words.
#include "BoardFixture.h"

#include "board/ChSum.h"

namespace {

using BoardEepromClose = BoardFarm;

TEST_F(BoardEepromClose, CheckedRangeClosesConsistentWhateverItsLastByteHeld) {
    // Private byte 247 has no content of its own; 0 and 0xFF are the values that leave the sums closed.
    for (const uint8_t tail : {0x00, 0x01, 0x5A, 0xFE, 0xFF}) {
        SCOPED_TRACE(testing::Message() << "byte 247 = " << static_cast<int>(tail));
        const std::string node = AddBoard();
        SimBoardState state = State(node);
        state.eeprom[QX_EEPROM_PRIVATE_START + QX_EEPROM_CHECK_TAIL] = tail;
        std::string error;
        ASSERT_TRUE(SimNodeSaveEeprom(node, state.eeprom, error)) << error;
        {
            auto board = Open(node);
            SetWord(*board, 3, 7000000);
            board->UpdateRegisters(0);
        }

        const SimBoardState closed = State(node);
        EXPECT_EQ(Private(closed, QX_EEPROM_CLOSE_MARKER), 1);
        EXPECT_TRUE(Consistent(closed)) << "the closed area must validate";
        const uint8_t after = Private(closed, QX_EEPROM_CHECK_TAIL);
        EXPECT_TRUE(after == tail || (after == 0xFF && tail != 0x00)) << "byte 247 became " << int{after};

        auto again = Open(node);
        EXPECT_EQ(Word(*again, 3), 7000000u) << "a clean close must not be taken for a corrupted area";
    }
}

} // namespace
