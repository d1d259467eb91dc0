/*
 * Exercises a DVB-T modulator that is built without a register interface and answers from fixed
 * values. Each test makes its own module, sends control codes through IoCtl, in most cases with a
 * MarkedBuffer as the record, and compares the fields copied out of it. The marker byte is not
 * zero, so a field expected to be 0 also proves that it was written, and the bytes behind a record
 * must still hold the marker. Codes fall into three groups: answered, accepted without effect, and
 * not supported.
 */
#include "FrontendTestUtil.h"

#include "modulator/ModDvbT.h"
#include "modulator/ModDvbTDemo.h"
#include "modulator/RFIFCtrl.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

TEST(ModDvbTDemo, InfoDescribesTheTerrestrialModulator) {
    CModDvbTDemo mod;
    MarkedBuffer buf;
    ASSERT_EQ(mod.IoCtl(SRC_GET_INFO, buf.data()), 0);
    const auto info = buf.As<src_frontend_info>();
    EXPECT_GT(std::strlen(info.name), 0u);
    // A name without a terminator would let strlen run on past the array, because the marker is
    // non-zero too; a length below the array size therefore shows that the terminator lies inside.
    EXPECT_LT(std::strlen(info.name), sizeof info.name);
    EXPECT_EQ(info.type, SRC_TYPE_TERRESTRIAL);
    EXPECT_EQ(info.frequency_min, 50000000u);
    EXPECT_EQ(info.frequency_max, 1000000000u);
    EXPECT_EQ(info.frequency_stepsize, 0u);
    EXPECT_EQ(info.symbol_rate_min, 0u);
    EXPECT_EQ(info.symbol_rate_max, 0u);
    EXPECT_EQ(info.reserved, 0u);
    EXPECT_EQ(info.constellation_count, 0u);
    EXPECT_EQ(info.rf_level_min, -350);
    EXPECT_EQ(info.rf_level_max, 20);
    EXPECT_EQ(info.rf_level_step, 5);
    EXPECT_EQ(info.caps, 0u);
    // The record holds a pointer to the list, not the list itself. Both ASSERTs end the test
    // before a short count or a null pointer could make the indexing below invalid.
    ASSERT_EQ(info.if_frequency_count, 2u);
    ASSERT_NE(info.if_frequencies, nullptr);
    EXPECT_EQ(info.if_frequencies[0], 36000000);
    EXPECT_EQ(info.if_frequencies[1], 70000000);
    EXPECT_EQ(info.mod_words, (std::array<uint32_t, 3>{2000000, 0x3FF0000, 0x3FFFC01}));
    EXPECT_EQ(info.frequency_offset_min, -30000000);
    EXPECT_EQ(info.frequency_offset_max, 30000000);
}

TEST(ModDvbTDemo, SettingCodesSucceedWithoutTouchingTheRecord) {
    CModDvbTDemo mod;
    for (uint32_t code : {19u, 20u, 22u, 24u, 25u, 37u, 39u, 43u, 44u}) {
        SCOPED_TRACE(code);
        MarkedBuffer buf;
        EXPECT_EQ(mod.IoCtl(code, buf.data()), 0);
        EXPECT_TRUE(buf.UntouchedFrom(0));
        // Null is accepted here because these codes need nothing from the record, unlike the
        // answering codes in the last test.
        EXPECT_EQ(mod.IoCtl(code, nullptr), 0);
    }
}

TEST(ModDvbTDemo, ScalarAnswers) {
    CModDvbTDemo mod;
    const ScalarAnswer answers[] = {
        {SRC_MOD_GET_STATUS, 4, 1}, // in sync
        {SRC_GET_RF_BITRATE, 4, 0},
    };
    for (const ScalarAnswer& a : answers) {
        SCOPED_TRACE(a.code);
        MarkedBuffer buf;
        ExpectScalarAnswer(mod.IoCtl(a.code, buf.data()), buf, a);
    }
}

TEST(ModDvbTDemo, RfStatusAndStoredRfRecordAreTheSame) {
    CModDvbTDemo mod;
    for (uint32_t code : {SRC_RF_GET_STATUS, SRC_RF_GET}) {
        SCOPED_TRACE(code);
        // A new buffer for each code keeps the second one from passing on bytes that the first one
        // left.
        MarkedBuffer buf;
        ASSERT_EQ(mod.IoCtl(code, buf.data()), 0);
        const auto rf = buf.As<_SModIFRFParam>();
        EXPECT_EQ(rf.bRfLocked, 1);
        EXPECT_EQ(rf.bRfOutput, 1);
        EXPECT_EQ(rf.nRfFrequency, 500000000u);
        EXPECT_EQ(rf.nIfFrequency, 70000000u);
        // These values fit the limits in the info record: -200 lies 30 steps of 5 above -350, and
        // 70000000 is the second intermediate frequency listed there.
        EXPECT_EQ(rf.nRfLevel, -200);
        EXPECT_TRUE(buf.UntouchedFrom(sizeof rf));
    }
}

TEST(ModDvbTDemo, CalibrationIsAllZero) {
    CModDvbTDemo mod;
    MarkedBuffer buf;
    ASSERT_EQ(mod.IoCtl(SRC_RF_GET_CAL, buf.data()), 0);
    const auto cal = buf.As<_SModCalParam>();
    EXPECT_EQ(cal.nIGain, 0);
    EXPECT_EQ(cal.nQGain, 0);
    EXPECT_EQ(cal.nIOffset, 0);
    EXPECT_EQ(cal.nQOffset, 0);
    EXPECT_EQ(cal.nSawOffsetFrequency, 0);
    EXPECT_EQ(cal.nIOffset2, 0);
    EXPECT_EQ(cal.nQOffset2, 0);
    EXPECT_TRUE(buf.UntouchedFrom(sizeof cal));
}

TEST(ModDvbTDemo, StoredParametersAre8MHz64QamAt7Of8) {
    CModDvbTDemo mod;
    MarkedBuffer buf;
    ASSERT_EQ(mod.IoCtl(SRC_MOD_GET_PARAMS, buf.data()), 0);
    const auto p = buf.As<_SModDvbTParams>();
    EXPECT_EQ(p.eBandwidth, 0u);
    EXPECT_EQ(p.eCodeRateHP, 7u);
    EXPECT_EQ(p.eCodeRateLP, 7u);
    EXPECT_EQ(p.eModulation, 3u);
    EXPECT_EQ(p.eTransmitMode, 2u);
    EXPECT_EQ(p.eGuard, 0u);
    EXPECT_EQ(p.eHierarchy, 0u);
    EXPECT_EQ(p.eInversion, 0u);
    EXPECT_EQ(p.bDvbH, 0);
    EXPECT_EQ(p.nCellId, 0);
    EXPECT_EQ(p.bInDepthInterleaver, 0);
    EXPECT_EQ(p.bTimeSlicingHP, 0);
    EXPECT_EQ(p.bMpeFecHP, 0);
    EXPECT_EQ(p.bTimeSlicingLP, 0);
    EXPECT_EQ(p.bMpeFecLP, 0);
    EXPECT_TRUE(buf.UntouchedFrom(sizeof p));
}

TEST(ModDvbTDemo, RegisterDumpIsEmpty) {
    CModDvbTDemo mod;
    uint8_t values[4] = {1, 2, 3, 4};
    uint16_t addresses[4] = {5, 6, 7, 8};
    // The count of 99 is deliberately larger than the four-element arrays: the module must replace
    // it with 0 and not treat it as a number of entries to fill.
    src_register_dump dump{.count = 99, .values = values, .addresses = addresses};
    ASSERT_EQ(mod.IoCtl(SRC_DUMP_REGISTERS, &dump), 0);
    EXPECT_EQ(dump.count, 0);
    EXPECT_EQ(values[0], 1);
    EXPECT_EQ(addresses[0], 5);
}

TEST(ModDvbTDemo, OtherCodesAreNotSupportedAndChangeNothing) {
    CModDvbTDemo mod;
    // Several of these codes sit directly beside handled ones, such as 0 and 2 around 1, 45 after
    // 44 and 4097 after 4096, so a handler that accepts a range too wide fails here.
    for (uint32_t code : {0u, 2u, 9u, 14u, 15u, 17u, 31u, 32u, 45u, 46u, 4097u, 4098u}) {
        SCOPED_TRACE(code);
        MarkedBuffer buf;
        EXPECT_EQ(mod.IoCtl(code, buf.data()), -95);
        EXPECT_TRUE(buf.UntouchedFrom(0));
    }
}

TEST(ModDvbTDemo, AnsweringCodesRejectANullRecord) {
    CModDvbTDemo mod;
    for (uint32_t code : {1u, 21u, 23u, 26u, 38u, 40u, 42u, 4096u})
        EXPECT_EQ(mod.IoCtl(code, nullptr), SRC_ERR_INVALID) << code;
}

} // namespace
