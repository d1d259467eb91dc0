// The modulator front ends on the dispatch: one row per standard with the codes it leaves out and the
// codes that take a record. A code left out answers not supported and a null record answers invalid,
// both before the interface is touched.
#include "modulator/ModAtsc.h"
#include "modulator/ModDvbC.h"
#include "modulator/ModDvbS2.h"
#include "modulator/ModDvbT.h"
#include "modulator/ModTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

struct SModRow {
    const char* name;
    std::function<std::unique_ptr<CDvbSource>(CModulatorInterface*)> make;
    std::vector<uint32_t> notAnswered; // codes outside the front end's set
    std::vector<uint32_t> takeARecord; // codes it answers that need the caller's record
};

// Codes every modulator answers with a record.
const std::vector<uint32_t> kRecordCodes = {
    SRC_GET_INFO,         SRC_MOD_SET_PARAMS, SRC_MOD_GET_STATUS,   SRC_RF_SET,         SRC_RF_GET_CAL,
    SRC_MOD_STORE_PARAMS, SRC_RF_SET_LEVEL,   SRC_RF_SET_FREQUENCY, SRC_DUMP_REGISTERS, SRC_GET_RF_BITRATE};

std::vector<uint32_t> With(std::vector<uint32_t> codes, uint32_t extra) {
    codes.push_back(extra);
    return codes;
}

std::vector<SModRow> Rows() {
    return {
        {"DVB-T",
         [](CModulatorInterface* i) { return std::make_unique<CModDvbT>(i, 1, 0); },
         {2, 17, SRC_MOD_SET_TEST},
         With(kRecordCodes, SRC_MOD_GET_CORE_ID)},
        {"DVB-C",
         [](CModulatorInterface* i) { return std::make_unique<CModDvbC>(i, 1); },
         {31, SRC_MOD_GET_CORE_ID, SRC_MOD_SET_TEST},
         kRecordCodes},
        {"ATSC",
         [](CModulatorInterface* i) { return std::make_unique<CModAtsc>(i, 1, 160); },
         {SRC_MOD_GET_CORE_ID, SRC_MOD_SET_TEST, 9},
         kRecordCodes},
        {"DVB-S2",
         [](CModulatorInterface* i) { return std::make_unique<CModDvbS2>(i); },
         {SRC_MOD_GET_CORE_ID},
         With(kRecordCodes, SRC_MOD_SET_TEST)},
    };
}

// Runs check on a fresh front end of each row for each code of its list.
void ForEachCode(std::vector<uint32_t> SModRow::*codes,
                 const std::function<void(CDvbSource&, CModTestInterface&, uint32_t)>& check) {
    for (const SModRow& row : Rows()) {
        for (uint32_t code : row.*codes) {
            SCOPED_TRACE(std::string(row.name) + " code " + std::to_string(code));
            CModTestInterface iface;
            auto frontEnd = row.make(&iface);
            check(*frontEnd, iface, code);
        }
    }
}

TEST(ModFrontEndTableTest, CodesOutsideTheSetAnswerNotSupportedAndTouchNothing) {
    ForEachCode(&SModRow::notAnswered, [](CDvbSource& frontEnd, CModTestInterface& iface, uint32_t code) {
        std::array<uint32_t, 16> record{};
        EXPECT_EQ(frontEnd.IoCtl(code, record.data()), SRC_ERR_NOT_SUPPORTED);
        EXPECT_TRUE(iface.writes.empty());
        EXPECT_EQ(iface.configWrites, 0);
    });
}

TEST(ModFrontEndTableTest, ANullRecordIsInvalidBeforeAnythingIsTouched) {
    ForEachCode(&SModRow::takeARecord, [](CDvbSource& frontEnd, CModTestInterface& iface, uint32_t code) {
        EXPECT_EQ(frontEnd.IoCtl(code, nullptr), SRC_ERR_INVALID);
        EXPECT_TRUE(iface.writes.empty());
        EXPECT_TRUE(iface.reads.empty());
        EXPECT_EQ(iface.configWrites, 0);
    });
}

} // namespace
