// A second CXD2820 receiver board in one process: the board makes no front end, reports why, and
// answers every front-end call with a failure; the family is free again once the first board is gone.
#include "board/BoardFixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

// Two boards of one family: the first opens with its front end named name, the second is refused with
// error; after both are closed the second opens cleanly. refused checks the refused board's codes.
class BoardRecvClaim : public BoardFarm {
protected:
    struct SPair {
        _QXDEVICEINFO first;
        _QXDEVICEINFO second;
        const char* name;
        const char* error;
    };

    // The third board, opened on the second's node once the first two are gone.
    std::unique_ptr<CQXBoard> Claim(const SPair& pair, const std::function<void(CQXBoard&)>& refused) {
        const std::string firstNode = AddBoard();
        const std::string secondNode = AddBoard();
        auto first = Open(firstNode, pair.first);
        EXPECT_EQ(first->GetLastErrorString(), nullptr);
        src_frontend_info frontEnd{};
        EXPECT_EQ(first->DvbSource(SRC_GET_INFO, &frontEnd), 1);
        EXPECT_STREQ(frontEnd.name, pair.name);

        auto second = Open(secondNode, pair.second);
        const char* error = second->GetLastErrorString();
        EXPECT_NE(error, nullptr);
        if (error != nullptr) {
            EXPECT_STREQ(error, pair.error);
        }
        refused(*second);

        first.reset();
        second.reset();
        auto third = Open(secondNode, pair.second);
        EXPECT_EQ(third->GetLastErrorString(), nullptr);
        return third;
    }
};

TEST_F(BoardRecvClaim, ASecondReceiverOfTheFamilyIsRefusedCleanly) {
    SPair pair{Info(), Info(), "QX DVB-C/T/T2 Receiver",
               "CRecvDvbC: a receiver of this family is already in use in this process"};
    pair.first.RxTerr = 5;
    pair.second.RxTerr = 0;
    pair.second.RxCable = 4; // another class of the same family
    auto third = Claim(pair, [](CQXBoard& second) {
        for (uint32_t code : {SRC_GET_INFO, SRC_READ_STATUS, SRC_INIT, SRC_RESET_CONFIG}) {
            src_frontend_info record{};
            EXPECT_EQ(second.DvbSource(code, &record), 0) << code;
        }
    });
    src_frontend_info frontEnd{};
    EXPECT_EQ(third->DvbSource(SRC_GET_INFO, &frontEnd), 1);
}

// The same rule for the DVB-S/S2 receiver, whose transfers and LNB control keep their bus module-wide.
TEST_F(BoardRecvClaim, ASecondSatelliteReceiverIsRefusedCleanly) {
    SPair pair{Info(), Info(), "QX DVB-S/S2 Receiver",
               "CEDS10120: a receiver of this family is already in use in this process"};
    pair.first.RxSat = 2;
    pair.second.RxSat = 2;
    Claim(pair, [](CQXBoard& second) {
        uint32_t voltage = SEC_VOLTAGE_18;
        EXPECT_EQ(second.DvbSource(SRC_SET_VOLTAGE, &voltage), 0);
        src_frontend_info frontEnd{};
        EXPECT_EQ(second.DvbSource(SRC_GET_INFO, &frontEnd), 0);
    });
}

} // namespace
