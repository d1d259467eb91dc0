// Control code x front end -> result, for what the dispatch decides before a chip is touched: the codes
// a front end does not answer, a null record on a code that needs one, and the answers given without a
// hook. Each front end stands on a bus with no chips; a new front end is one row.
#include "frontend/FrontEnd.h"
#include "receiver/AlpsBSBE.h"
#include "receiver/AlpsTDHD1.h"
#include "receiver/AlpsTDHD1Demo.h"
#include "receiver/AlpsTDHE1.h"
#include "receiver/EDS10120.h"
#include "receiver/Nxt200xReceiver.h"
#include "receiver/RecvCxd2820.h"
#include "receiver/RecvIsdbT.h"
#include "support/DirectI2cBus.h"

#include "FrontendTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using Codes = std::vector<uint32_t>;

// How a code is answered without a hook: the result and how many leading bytes of the record are zeroed
// (0: the record is left as it was).
struct SFixed {
    uint32_t code;
    // May be an error although bytes were zeroed: SRC_READ_UNCORRECTED_BLOCKS on the DVB-S row
    // zeroes four bytes and still returns SRC_ERR_NOT_SUPPORTED.
    int32_t result;
    size_t zeroed;
};

// What one front end is expected to do with each code. The two code lists together form its
// answered set, and a code in neither must be refused as not supported. An entry in fixed adds a
// check of the exact answer but does not put the code in that set, so its code has to be in one of
// the lists as well.
struct SFrontEndRow {
    const char* name;
    std::function<std::unique_ptr<CDvbSource>(CI2cBus& bus)> make;
    Codes withRecord;    // answered; a null record is SRC_ERR_INVALID
    // Being listed here exempts a code from the not-supported check. Its answer to a null record
    // is compared only if fixed also holds it with zeroed at 0.
    Codes withoutRecord; // answered, a null record included
    std::vector<SFixed> fixed;
};

// Stands in for the delay function the front ends take, so that no test spends real time waiting.
void NoWait(uint32_t /*ms*/) {}

// Adapts a creator that can refuse, and so wants a string for the reason, to the one-argument form
// of SFrontEndRow::make. A null result is reported here together with that reason and still
// returned, so the caller has to check the pointer before using it.
template <typename Make> std::function<std::unique_ptr<CDvbSource>(CI2cBus&)> Claimed(Make make) {
    return [make](CI2cBus& bus) {
        std::string refusal;
        std::unique_ptr<CDvbSource> frontEnd = make(bus, refusal);
        EXPECT_NE(frontEnd, nullptr) << refusal;
        return frontEnd;
    };
}

// The kind is captured by value because the returned function lives on in the static table, long
// after this call has ended.
std::function<std::unique_ptr<CDvbSource>(CI2cBus&)> Cxd2820(EFrontEnd kind) {
    return Claimed([kind](CI2cBus& bus, std::string& refusal) {
        return RecvCreateCxd2820(kind, &bus, refusal, NoWait);
    });
}

// Codes no front end answers, beside those of the dispatch.
const Codes kUnknown = {0, 2, 4, 16, 17, 27, 31, 33, 51, 4095, 4101, 0xFFFFFFFF};

const std::vector<SFrontEndRow>& Rows() {
    // Built on the first call and shared by all tests. Nothing in it refers to a bus; each test
    // passes its own to make.
    static const std::vector<SFrontEndRow> rows = {
        {"DVB-S/S2",
         Claimed(
             [](CI2cBus& bus, std::string& refusal) { return RecvCreateEds10120(&bus, NoWait, refusal); }),
         {SRC_GET_INFO, SRC_SET_TONE, SRC_SET_VOLTAGE, SRC_ENABLE_HIGH_LNB_VOLTAGE, SRC_SET_FRONTEND,
          SRC_GET_FRONTEND, SRC_GET_CONSTELLATION, SRC_DUMP_REGISTERS, SRC_WRITE_REGISTER, SRC_READ_REGISTER},
         {SRC_INIT},
         {}},
        {"DVB-S",
         [](CI2cBus& bus) { return std::make_unique<CAlpsBSBE>(&bus, NoWait); },
         {SRC_GET_INFO, SRC_DISEQC_SEND_MASTER_CMD, SRC_READ_STATUS, SRC_READ_BER, SRC_READ_SIGNAL_STRENGTH,
          SRC_READ_SNR, SRC_READ_UNCORRECTED_BLOCKS, SRC_SET_FRONTEND, SRC_GET_FRONTEND,
          SRC_GET_CONSTELLATION, SRC_DUMP_REGISTERS},
         {SRC_DISEQC_SEND_BURST, SRC_SET_TONE, SRC_SET_VOLTAGE, SRC_ENABLE_HIGH_LNB_VOLTAGE, SRC_RESET,
          SRC_INIT, SRC_GET_VOLTAGE},
         {{SRC_READ_UNCORRECTED_BLOCKS, SRC_ERR_NOT_SUPPORTED, 4}}},
        {"DVB-T",
         [](CI2cBus& bus) { return std::make_unique<CAlpsTDHD1>(&bus, NoWait); },
         {SRC_GET_INFO, SRC_READ_STATUS, SRC_READ_BER, SRC_READ_SIGNAL_STRENGTH, SRC_READ_SNR,
          SRC_READ_UNCORRECTED_BLOCKS, SRC_SET_FRONTEND, SRC_GET_FRONTEND, SRC_GET_CONSTELLATION,
          SRC_STORE_CONFIG, SRC_LOAD_CONFIG, SRC_DUMP_REGISTERS, SRC_WRITE_REGISTER, SRC_READ_REGISTER},
         {SRC_RESET, SRC_INIT, SRC_RESET_CONFIG},
         {{SRC_READ_UNCORRECTED_BLOCKS, SRC_ERR_NOT_SUPPORTED, 4}}},
        {"demo DVB-T",
         [](CI2cBus& /*bus*/) { return std::make_unique<CAlpsTDHD1Demo>(); },
         {SRC_GET_INFO, SRC_READ_STATUS, SRC_READ_BER, SRC_READ_SIGNAL_STRENGTH, SRC_READ_SNR,
          SRC_READ_UNCORRECTED_BLOCKS, SRC_SET_FRONTEND, SRC_GET_FRONTEND, SRC_LOAD_CONFIG,
          SRC_GET_CONSTELLATION, SRC_DUMP_REGISTERS},
         {SRC_RESET, SRC_INIT, SRC_STORE_CONFIG},
         {{SRC_READ_BER, SRC_OK, 4},
          {SRC_READ_UNCORRECTED_BLOCKS, SRC_OK, 4},
          {SRC_RESET, SRC_OK, 0},
          {SRC_INIT, SRC_OK, 0},
          {SRC_STORE_CONFIG, SRC_OK, 0}}},
        {"ATSC",
         [](CI2cBus& bus) { return std::make_unique<CNxt200xReceiver>(&bus, NoWait); },
         {SRC_READ_STATUS, SRC_READ_BER, SRC_READ_SNR, SRC_SET_FRONTEND, SRC_GET_FRONTEND,
          SRC_GET_CONSTELLATION, SRC_READ_CORRECTED_BLOCKS, SRC_DUMP_REGISTERS},
         {SRC_GET_INFO, SRC_READ_SIGNAL_STRENGTH, SRC_RESET, SRC_INIT},
         {{SRC_GET_INFO, SRC_OK, 0}, {SRC_READ_SIGNAL_STRENGTH, SRC_OK, 0}, {SRC_RESET, SRC_OK, 0}}},
        {"DVB-C TDA10021",
         Claimed(
             [](CI2cBus& bus, std::string& refusal) { return RecvCreateAlpsTDHE1(&bus, NoWait, refusal); }),
         {SRC_GET_INFO, SRC_READ_STATUS, SRC_READ_BER, SRC_READ_SIGNAL_STRENGTH, SRC_SET_FRONTEND,
          SRC_GET_FRONTEND, SRC_GET_CONSTELLATION, SRC_DUMP_REGISTERS},
         {SRC_RESET, SRC_INIT},
         {}},
        {"DVB-C CXD2820",
         Cxd2820(EFrontEnd::RecvDvbC),
         {SRC_GET_INFO, SRC_READ_STATUS, SRC_READ_BER, SRC_READ_SIGNAL_STRENGTH, SRC_READ_SNR,
          SRC_SET_FRONTEND, SRC_GET_FRONTEND, SRC_GET_CONSTELLATION},
         {SRC_INIT},
         {{SRC_READ_SIGNAL_STRENGTH, SRC_OK, 2}, {SRC_INIT, SRC_OK, 0}}},
        {"DVB-T CXD2820",
         Cxd2820(EFrontEnd::RecvDvbT),
         {SRC_GET_INFO, SRC_READ_STATUS, SRC_READ_BER, SRC_READ_SIGNAL_STRENGTH, SRC_READ_SNR,
          SRC_SET_FRONTEND, SRC_GET_FRONTEND, SRC_GET_CONSTELLATION, SRC_STORE_CONFIG, SRC_LOAD_CONFIG},
         {SRC_INIT, SRC_RESET_CONFIG},
         {{SRC_READ_SIGNAL_STRENGTH, SRC_OK, 2}, {SRC_INIT, SRC_OK, 0}}},
        {"DVB-T2 CXD2820",
         Cxd2820(EFrontEnd::RecvDvbT2),
         {SRC_GET_INFO, SRC_READ_STATUS, SRC_READ_BER, SRC_READ_SNR, SRC_SET_FRONTEND, SRC_GET_FRONTEND,
          SRC_GET_CONSTELLATION, SRC_STORE_CONFIG, SRC_LOAD_CONFIG, SRC_T2_GET_L1PRE, SRC_T2_GET_L1POST,
          SRC_T2_GET_PRESET, SRC_T2_GET_PLP_INFO},
         {SRC_INIT, SRC_RESET_CONFIG},
         {{SRC_INIT, SRC_OK, 0}}},
        {"ISDB-T",
         Claimed([](CI2cBus& bus, std::string& refusal) { return RecvCreateIsdbT(&bus, refusal, NoWait); }),
         {SRC_GET_INFO, SRC_TAKE_RECORD_RESETS, SRC_READ_STATUS, SRC_READ_SIGNAL_STRENGTH, SRC_READ_SNR,
          SRC_SET_FRONTEND, SRC_GET_FRONTEND, SRC_STORE_CONFIG, SRC_LOAD_CONFIG},
         {SRC_INIT, SRC_RESET_CONFIG},
         {{SRC_INIT, SRC_OK, 0}}},
    };
    return rows;
}

// Every code: those of the dispatch and the unknown ones.
Codes AllCodes() {
    // Starts from a copy, so kUnknown itself stays as it is. A code present in both sources would
    // merely be tried twice.
    Codes codes = kUnknown;
    // Reading the dispatch's own table means that a code added there is tried on every front end
    // at once, and fails on each one that answers it without listing it.
    for (const CFrontEnd::SRow& row : CFrontEnd::Rows())
        codes.push_back(row.code);
    return codes;
}

bool Contains(const Codes& codes, uint32_t code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

// A front end of the row on a bus with no chips, so that nothing but the dispatch can answer.
struct SChiplessFrontEnd {
    // The bus has to be declared before the front end: members are initialised in declaration
    // order, so make receives a finished bus, and they are destroyed in reverse, so the bus
    // outlives the front end built on it.
    explicit SChiplessFrontEnd(const SFrontEndRow& row)
        : bus(CDirectI2cBus::Format::Indexed, SimBoardConf{}, SimI2cDevices{}), frontEnd(row.make(bus)) {}

    CDirectI2cBus bus;
    std::unique_ptr<CDvbSource> frontEnd;
};

TEST(FrontEndCodes, CodesNotAnsweredAreNotSupportedWithTheRecordUntouched) {
    for (const SFrontEndRow& row : Rows()) {
        SCOPED_TRACE(row.name);
        SChiplessFrontEnd fe(row);
        // A failed ASSERT leaves the whole test, so the rows after this one are not run either.
        ASSERT_NE(fe.frontEnd, nullptr);
        for (uint32_t code : AllCodes()) {
            // Skips by list, not by result. An answered code may itself return not supported after
            // zeroing its record, which would fail the untouched check below.
            if (Contains(row.withRecord, code) || Contains(row.withoutRecord, code))
                continue;
            SCOPED_TRACE(code);
            // A fresh buffer for each code, so that a stray write is reported under the code that
            // made it.
            MarkedBuffer buf;
            EXPECT_EQ(fe.frontEnd->IoCtl(code, buf.data()), SRC_ERR_NOT_SUPPORTED);
            EXPECT_TRUE(buf.UntouchedFrom(0));
            // Not supported rather than invalid: whether the code is answered has to be decided
            // before the record pointer is looked at.
            EXPECT_EQ(fe.frontEnd->IoCtl(code, nullptr), SRC_ERR_NOT_SUPPORTED);
        }
    }
}

TEST(FrontEndCodes, ANullRecordIsInvalidOnEveryCodeThatNeedsOne) {
    for (const SFrontEndRow& row : Rows()) {
        SCOPED_TRACE(row.name);
        SChiplessFrontEnd fe(row);
        ASSERT_NE(fe.frontEnd, nullptr);
        // One front end takes all the codes in turn, so a rejected null must not stop it from
        // rejecting the next.
        for (uint32_t code : row.withRecord)
            EXPECT_EQ(fe.frontEnd->IoCtl(code, nullptr), SRC_ERR_INVALID) << code;
    }
}

TEST(FrontEndCodes, FixedAnswersZeroOnlyTheirRecordOrLeaveItAlone) {
    for (const SFrontEndRow& row : Rows()) {
        SCOPED_TRACE(row.name);
        SChiplessFrontEnd fe(row);
        ASSERT_NE(fe.frontEnd, nullptr);
        // Rows with an empty list only prove here that their front end can be created.
        for (const SFixed& fixed : row.fixed) {
            SCOPED_TRACE(fixed.code);
            MarkedBuffer buf;
            EXPECT_EQ(fe.frontEnd->IoCtl(fixed.code, buf.data()), fixed.result);
            // The marker is not zero, so a zero byte proves a write. With zeroed at 4, bytes 0 to
            // 3 must be 0 and bytes 4 to 255 must still hold the marker.
            for (size_t i = 0; i < fixed.zeroed; i++)
                EXPECT_EQ(buf.bytes[i], 0) << i;
            EXPECT_TRUE(buf.UntouchedFrom(fixed.zeroed));
            // Null is tried only where the record is neither written nor required, such as
            // SRC_GET_INFO on the ATSC row, which must then return SRC_OK both times. Codes that
            // zero something need a record, and their null case belongs to the test above.
            if (fixed.zeroed == 0 && Contains(row.withoutRecord, fixed.code)) {
                EXPECT_EQ(fe.frontEnd->IoCtl(fixed.code, nullptr), fixed.result);
            }
        }
    }
}

} // namespace
