// Modulator capacity against the figures published with the transmission standards, to 1 bit/s, and the
// settings the standards do not define.
#include "modulator/ModCapacity.h"

#include <gtest/gtest.h>

namespace {

TEST(ModCapacity, DvbTMatchesThePublishedTable) {
    struct Case {
        src_bandwidth bandwidth;
        src_modulation modulation;
        src_code_rate rate;
        src_guard_interval guard;
        uint64_t expected;
    };
    const Case cases[] = {
        {BANDWIDTH_8_MHZ, QAM_64, FEC_2_3, GUARD_INTERVAL_1_32, 24128342},
        {BANDWIDTH_8_MHZ, QAM_64, FEC_3_4, GUARD_INTERVAL_1_32, 27144385},
        {BANDWIDTH_8_MHZ, QAM_64, FEC_7_8, GUARD_INTERVAL_1_32, 31668449},
        // Published to 10 kbit/s as 4.98, 8.71, 19.52 and 24.88 Mbit/s.
        {BANDWIDTH_8_MHZ, QPSK, FEC_1_2, GUARD_INTERVAL_1_4, 4976471},
        {BANDWIDTH_7_MHZ, QAM_16, FEC_1_2, GUARD_INTERVAL_1_4, 8708824},
        {BANDWIDTH_8_MHZ, QAM_16, FEC_5_6, GUARD_INTERVAL_1_16, 19515571},
        {BANDWIDTH_8_MHZ, QAM_64, FEC_3_4, GUARD_INTERVAL_1_8, 24882353},
        // 6 and 5 MHz scale the 8 MHz figure by 6/8 and 5/8 (31668449.2 x 3/4, 24128342.2 x 5/8).
        {BANDWIDTH_6_MHZ, QAM_64, FEC_7_8, GUARD_INTERVAL_1_32, 23751337},
        {BANDWIDTH_5_MHZ, QAM_64, FEC_2_3, GUARD_INTERVAL_1_32, 15080214},
    };
    for (const Case& c : cases) {
        // The transmission mode changes carriers and symbol length alike, never the rate.
        for (src_transmit_mode mode : {TRANSMISSION_MODE_2K, TRANSMISSION_MODE_4K, TRANSMISSION_MODE_8K}) {
            EXPECT_EQ(DvbTCapacity(c.bandwidth, mode, c.modulation, c.rate, c.guard), c.expected)
                << c.bandwidth << " " << c.modulation << " " << c.rate << " " << c.guard << " mode " << mode;
        }
    }
}

TEST(ModCapacity, CableMatchesThePublishedFigures) {
    EXPECT_EQ(DvbCCapacity(6900000, QAM_64), 38152941u);
    EXPECT_EQ(DvbCCapacity(6900000, QAM_256), 50870588u); // 6.9 M x 8 x 188/204 = 50870588.2
    EXPECT_EQ(DvbCCapacity(6875000, QAM_16), 25343137u);  // 6.875 M x 4 x 188/204 = 25343137.3
    EXPECT_EQ(AnnexBCapacity(QAM_64), 26970350u);
    EXPECT_EQ(AnnexBCapacity(QAM_256), 38810700u);
    EXPECT_EQ(AtscCapacity(), 19392658u);
}

TEST(ModCapacity, SatelliteMatchesTheFrameArithmetic) {
    struct Case {
        uint32_t symbolRate;
        src_dvbs_mode mode;
        src_modulation modulation;
        src_code_rate rate;
        bool shortFrames;
        bool pilots;
        uint64_t expected;
    };
    const Case cases[] = {
        {27500000, DVBS_MODE_DVB_S, QPSK, FEC_3_4, false, false, 38014706},
        {27500000, DVBS_MODE_DVB_S, QPSK, FEC_7_8, false, false, 44350490}, // 27.5 M x 2 x 7/8 x 188/204
        {27500000, DVBS_MODE_DVB_DSNG, QPSK, FEC_3_4, false, false, 38014706},
        {27500000, DVBS_MODE_DVB_DSNG, PSK_8, FEC_2_3, false, false, 50686275},  // x 3 x 2/3 x 188/204
        {27500000, DVBS_MODE_DVB_DSNG, PSK_8, FEC_8_9, false, false, 67581699},  // x 3 x 8/9 x 188/204
        {27500000, DVBS_MODE_DVB_DSNG, QAM_16, FEC_7_8, false, false, 88700980}, // x 4 x 7/8 x 188/204
        // DVB-S2: rate = SR x (K_bch - 80) / frame symbols; the frame is 90 x (slots + 1) symbols (one slot
        // of PLHEADER), plus 36 x floor((slots - 1) / 16) with pilots.
        // QPSK 3/4 normal: 360 slots, 32490 symbols, 48408 - 80 bits: 27.5 M x 48328 / 32490 = 40905509.4.
        {27500000, DVBS_MODE_DVB_S2, QPSK, FEC_3_4, false, false, 40905509},
        // The same with pilots: 22 blocks, 33282 symbols: 39932095.4.
        {27500000, DVBS_MODE_DVB_S2, QPSK, FEC_3_4, false, true, 39932095},
        // Short frames: 90 slots, 8190 symbols, 11712 - 80 bits: 39057387.1.
        {27500000, DVBS_MODE_DVB_S2, QPSK, FEC_3_4, true, false, 39057387},
        // 8PSK 2/3 normal with pilots: 240 slots, 21690 + 14 x 36 = 22194 symbols, 42960 bits: 58069748.6.
        {30000000, DVBS_MODE_DVB_S2, PSK_8, FEC_2_3, false, true, 58069749},
        // 32APSK 8/9 normal: 144 slots, 13050 symbols, 57392 bits: 131935632.2.
        {30000000, DVBS_MODE_DVB_S2, APSK_32, FEC_8_9, false, false, 131935632},
        // 16APSK 3/4 short with pilots: 45 slots, 4140 + 2 x 36 = 4212 symbols, 11632 bits: 75944919.3.
        {27500000, DVBS_MODE_DVB_S2, APSK_16, FEC_3_4, true, true, 75944919},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DvbSCapacity(c.symbolRate, c.mode, c.modulation, c.rate, c.shortFrames, c.pilots),
                  c.expected)
            << c.mode << " " << c.modulation << " " << c.rate << " short " << c.shortFrames << " pilots "
            << c.pilots;
    }
}

TEST(ModCapacity, SettingsTheStandardsDoNotDefineHaveNoCapacity) {
    // DVB-T: no 32-QAM, no 4/5 rate, no automatic rate, no bandwidth beyond the table.
    EXPECT_FALSE(DvbTCapacity(BANDWIDTH_8_MHZ, TRANSMISSION_MODE_8K, QAM_32, FEC_2_3, GUARD_INTERVAL_1_32));
    EXPECT_FALSE(DvbTCapacity(BANDWIDTH_8_MHZ, TRANSMISSION_MODE_8K, QAM_64, FEC_4_5, GUARD_INTERVAL_1_32));
    EXPECT_FALSE(DvbTCapacity(BANDWIDTH_8_MHZ, TRANSMISSION_MODE_8K, QAM_64, FEC_AUTO, GUARD_INTERVAL_1_32));
    EXPECT_FALSE(DvbTCapacity(static_cast<src_bandwidth>(4), TRANSMISSION_MODE_8K, QAM_64, FEC_2_3,
                              GUARD_INTERVAL_1_32));
    EXPECT_FALSE(DvbTCapacity(BANDWIDTH_8_MHZ, static_cast<src_transmit_mode>(3), QAM_64, FEC_2_3,
                              GUARD_INTERVAL_1_32));
    EXPECT_FALSE(DvbTCapacity(BANDWIDTH_8_MHZ, TRANSMISSION_MODE_8K, QAM_64, FEC_2_3,
                              static_cast<src_guard_interval>(4)));
    // Cable: QAM only; Annex B only 64 and 256.
    EXPECT_FALSE(DvbCCapacity(6900000, QPSK));
    EXPECT_FALSE(DvbCCapacity(0, QAM_64));
    EXPECT_FALSE(AnnexBCapacity(QAM_128));
    // DVB-S: QPSK only; DSNG: 8PSK without 3/4, 16-QAM without 2/3; DSS not covered.
    EXPECT_FALSE(DvbSCapacity(27500000, DVBS_MODE_DVB_S, PSK_8, FEC_2_3, false, false));
    EXPECT_FALSE(DvbSCapacity(27500000, DVBS_MODE_DVB_S, QPSK, FEC_8_9, false, false));
    EXPECT_FALSE(DvbSCapacity(27500000, DVBS_MODE_DVB_DSNG, PSK_8, FEC_3_4, false, false));
    EXPECT_FALSE(DvbSCapacity(27500000, DVBS_MODE_DVB_DSNG, QAM_16, FEC_2_3, false, false));
    EXPECT_FALSE(DvbSCapacity(27500000, DVBS_MODE_DSS, QPSK, FEC_3_4, false, false));
    EXPECT_FALSE(DvbSCapacity(0, DVBS_MODE_DVB_S, QPSK, FEC_3_4, false, false));
    // DVB-S2: MODCODs outside the table, and 9/10 has no short frame.
    EXPECT_FALSE(DvbSCapacity(27500000, DVBS_MODE_DVB_S2, PSK_8, FEC_1_2, false, false));
    EXPECT_FALSE(DvbSCapacity(27500000, DVBS_MODE_DVB_S2, APSK_16, FEC_3_5, false, false));
    EXPECT_FALSE(DvbSCapacity(27500000, DVBS_MODE_DVB_S2, APSK_32, FEC_2_3, false, false));
    EXPECT_FALSE(DvbSCapacity(27500000, DVBS_MODE_DVB_S2, QAM_16, FEC_3_4, false, false));
    EXPECT_FALSE(DvbSCapacity(27500000, DVBS_MODE_DVB_S2, QPSK, FEC_7_8, false, false));
    EXPECT_FALSE(DvbSCapacity(27500000, DVBS_MODE_DVB_S2, QPSK, FEC_9_10, true, false));
    EXPECT_TRUE(DvbSCapacity(27500000, DVBS_MODE_DVB_S2, QPSK, FEC_9_10, false, false));
}

} // namespace
