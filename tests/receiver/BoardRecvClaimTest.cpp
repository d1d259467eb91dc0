// A second CXD2820 receiver board in one process: the board makes no front end, reports why, and
// answers every front-end call with a failure; the family is free again once the first board is gone.
#include "board/BoardFixture.h"

#include <gtest/gtest.h>

namespace {

class BoardRecvClaim : public BoardFarm {};

TEST_F(BoardRecvClaim, ASecondReceiverOfTheFamilyIsRefusedCleanly) {
    _QXDEVICEINFO info = Info();
    info.RxTerr = 5;
    const std::string firstNode = AddBoard();
    const std::string secondNode = AddBoard();

    auto first = Open(firstNode, info);
    EXPECT_EQ(first->GetLastErrorString(), nullptr);
    src_frontend_info frontEnd{};
    EXPECT_EQ(first->DvbSource(SRC_GET_INFO, &frontEnd), 1);
    EXPECT_STREQ(frontEnd.name, "QX DVB-C/T/T2 Receiver");

    info.RxTerr = 0;
    info.RxCable = 4; // another class of the same family
    auto second = Open(secondNode, info);
    const char* error = second->GetLastErrorString();
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, "CRecvDvbC: a receiver of this family is already in use in this process");
    for (uint32_t code : {SRC_GET_INFO, SRC_READ_STATUS, SRC_INIT, SRC_RESET_CONFIG}) {
        src_frontend_info record{};
        EXPECT_EQ(second->DvbSource(code, &record), 0) << code;
    }

    first.reset();
    second.reset();
    auto third = Open(secondNode, info);
    EXPECT_EQ(third->GetLastErrorString(), nullptr);
    EXPECT_EQ(third->DvbSource(SRC_GET_INFO, &frontEnd), 1);
}

// The same rule for the DVB-S/S2 receiver, whose transfers and LNB control keep their bus module-wide.
TEST_F(BoardRecvClaim, ASecondSatelliteReceiverIsRefusedCleanly) {
    _QXDEVICEINFO info = Info();
    info.RxSat = 2;
    const std::string firstNode = AddBoard();
    const std::string secondNode = AddBoard();
    auto first = Open(firstNode, info);
    EXPECT_EQ(first->GetLastErrorString(), nullptr);
    src_frontend_info frontEnd{};
    EXPECT_EQ(first->DvbSource(SRC_GET_INFO, &frontEnd), 1);
    EXPECT_STREQ(frontEnd.name, "QX DVB-S/S2 Receiver");

    auto second = Open(secondNode, info);
    const char* error = second->GetLastErrorString();
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error, "CEDS10120: a receiver of this family is already in use in this process");
    uint32_t voltage = SEC_VOLTAGE_18;
    EXPECT_EQ(second->DvbSource(SRC_SET_VOLTAGE, &voltage), 0);
    EXPECT_EQ(second->DvbSource(SRC_GET_INFO, &frontEnd), 0);

    first.reset();
    second.reset();
    auto third = Open(secondNode, info);
    EXPECT_EQ(third->GetLastErrorString(), nullptr);
}

} // namespace
