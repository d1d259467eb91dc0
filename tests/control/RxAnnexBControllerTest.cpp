// The Annex B receiver controller against a scripted receiver: its tuning record, the codes it sends in
// order, how it reads the status bits, and what a failing code leaves.
#include "FakeReceiverBoard.h"

#include "control/QXBoardTunDVBCAnnexB.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Codes = std::vector<uint32_t>;
using Controller = CFakeBoardController<CQXBoardTunDVBCAnnexB>;

TEST(RxAnnexBController, InitAndSet) {
    CFakeReceiverBoard board;
    board.failing = {SRC_RESET, SRC_INIT};
    Controller controller(&board);
    EXPECT_EQ(controller.Init(), 1);
    EXPECT_EQ(board.sent, (Codes{SRC_RESET, SRC_INIT}));

    board.failing = {};
    EXPECT_EQ(controller.Set(2150000000u, QAM_256), 1);
    EXPECT_EQ(board.tuned.word, (std::array<uint32_t, 12>{2150000000u, 0, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0}));
    board.failing = {SRC_SET_FRONTEND};
    EXPECT_EQ(controller.Set(70000000, QAM_64), 0);
}

TEST(RxAnnexBController, GetReadsStatusSnrErrorsAndCorrectedInOrder) {
    struct Case {
        uint32_t status;
        int inSync, carrier, tsLock;
    };
    // Bit 1 in sync, bit 0 carrier, bit 2 TS lock.
    const std::array<Case, 4> cases{{{0, 0, 0, 0}, {5, 0, 1, 1}, {2, 1, 0, 0}, {0xFFFFFFF8, 0, 0, 0}}};
    for (const Case& c : cases) {
        CFakeReceiverBoard board;
        board.status = c.status;
        board.snr = 0xABCD0000u | 453u; // a receiver that wrote a whole word: the low half is the value
        board.ber = 7;
        board.corrected = 4000000000u;
        Controller controller(&board);
        STunAnnexBReading r{-1, -1, -1, 1, 1, 1};
        EXPECT_EQ(controller.Get(r), 1) << c.status;
        EXPECT_EQ(r.inSync, c.inSync) << c.status;
        EXPECT_EQ(r.carrier, c.carrier) << c.status;
        EXPECT_EQ(r.tsLock, c.tsLock) << c.status;
        EXPECT_EQ(r.snr, 453) << c.status;
        EXPECT_EQ(r.uncorrected, 7u) << c.status;
        EXPECT_EQ(r.corrected, 4000000000u) << c.status;
        EXPECT_EQ(board.sent,
                  (Codes{SRC_READ_STATUS, SRC_READ_SNR, SRC_READ_BER, SRC_READ_CORRECTED_BLOCKS}));
    }
}

TEST(RxAnnexBController, GetStopsAtTheFirstFailingCode) {
    const std::array<uint32_t, 4> order{SRC_READ_STATUS, SRC_READ_SNR, SRC_READ_BER,
                                        SRC_READ_CORRECTED_BLOCKS};
    for (size_t failing = 0; failing < order.size(); failing++) {
        CFakeReceiverBoard board;
        board.status = 7;
        board.snr = 960;
        board.ber = 3;
        board.corrected = 9;
        board.failing = {order[failing]};
        Controller controller(&board);
        STunAnnexBReading r{-1, -1, -1, 1, 1, 1};
        EXPECT_EQ(controller.Get(r), 0) << failing;
        EXPECT_EQ(board.sent, Codes(order.begin(), order.begin() + static_cast<long>(failing) + 1))
            << failing;
        // Outputs start at 0; only those read before the failure carry values.
        EXPECT_EQ(r.inSync, failing > 0 ? 1 : 0) << failing;
        EXPECT_EQ(r.tsLock, failing > 0 ? 1 : 0) << failing;
        EXPECT_EQ(r.snr, failing > 1 ? 960 : 0) << failing;
        EXPECT_EQ(r.uncorrected, failing > 2 ? 3u : 0u) << failing;
        EXPECT_EQ(r.corrected, 0u) << failing;
    }
}

} // namespace
