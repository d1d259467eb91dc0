// Points gathered by repeated code 32 on simulated receiver boards: over as many points as the board's
// own ring holds, their MER and EVM are the board's code 33 answer.
#include "board/BoardFixture.h"
#include "board/QXConstellation.h"
#include "board/SigQuality.h"
#include "sim/farm/SimFarm.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

class BoardConstellation : public BoardFarm {
protected:
    // Opens a board whose simulated front end and catalogue record name the same receiver type.
    // The record has separate fields for cable and terrestrial, so the type goes into the one that
    // matches kind.
    std::unique_ptr<CQXBoard> Receiver(SimFrontEnd kind, uint8_t type, double snr) {
        SimBoardConf conf = DefaultConf();
        conf.frontend = kind;
        conf.frontendType = type;
        // The default signal replaces the whole rf record, so the test's SNR has to be set after
        // it.
        conf.rf = SimDefaultSignal(kind, type);
        conf.rf.snr = snr;
        const std::string node = AddBoard(conf);
        _QXDEVICEINFO info = Info();
        (kind == SimFrontEnd::RxCable ? info.RxCable : info.RxTerr) = type;
        return Open(node, info);
    }
};

TEST_F(BoardConstellation, TwoHundredPointsMeasureAsCode33) {
    struct SCase {
        const char* name;
        SimFrontEnd kind;
        uint8_t type;
        double snr;
    };
    for (const SCase& c :
         {SCase{"DVB-C", SimFrontEnd::RxCable, 1, 26.0}, SCase{"DVB-T", SimFrontEnd::RxTerr, 1, 24.0}}) {
        SCOPED_TRACE(c.name);
        const std::unique_ptr<CQXBoard> board = Receiver(c.kind, c.type, c.snr);
        // Words not set here stay zero. Cable gets a symbol rate and a modulation; terrestrial
        // gets a bandwidth, and its QAM_64 is expected to come back from the receiver.
        src_frontend_parameters tuning{};
        tuning.word[SRC_PARAM_FREQUENCY] = c.kind == SimFrontEnd::RxCable ? 658000000 : 522000000;
        if (c.kind == SimFrontEnd::RxCable) {
            tuning.word[SRC_PARAM_SYMBOL_RATE] = 6900000;
            tuning.word[SRC_PARAM_MODULATION_QAM] = QAM_64;
        } else {
            tuning.word[SRC_PARAM_BANDWIDTH] = BANDWIDTH_8_MHZ;
        }
        ASSERT_EQ(board->DvbSource(SRC_SET_FRONTEND, &tuning), 1);

        SQxConstellation points;
        // The modulation is read after tuning and before measuring, because QxMeasureConstellation
        // depends on it.
        QxReadConstellationKind(*board, points);
        EXPECT_EQ(points.modulation, QAM_64);
        // The deadline bounds the gathering, so a receiver that delivers too few points fails the
        // count of 200 instead of hanging the test.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        ASSERT_EQ(QxCollectConstellation(*board, 200, points, deadline), 200u);
        QxMeasureConstellation(points);
        ASSERT_TRUE(points.measured);

        _SSignalQuality quality{};
        ASSERT_EQ(board->DvbSource(SRC_GET_SIGNAL_QUALITY, &quality), 1);
        ASSERT_EQ(quality.bValid, 1);
        EXPECT_NEAR(points.merDb, quality.fMER, 0.01);
        EXPECT_NEAR(points.evmPct, quality.fEVM, 0.001);
        // The points are the signal's, not noise: the measurement is near the signal's SNR.
        EXPECT_NEAR(points.merDb, c.snr, 1.0);
    }
}

TEST_F(BoardConstellation, CircularConstellationsAndEmptyPointsMeasureNothing) {
    SQxConstellation c;
    // Two points at the origin count as no points, so there is nothing to measure.
    c.points = {{0, 0}, {0, 0}};
    QxMeasureConstellation(c);
    EXPECT_FALSE(QxHasPoints(c));
    EXPECT_FALSE(c.measured);
    // The same two points are used for all four modulations, so the modulation alone decides: the
    // three circular ones leave measured false and QPSK sets it.
    c.points = {{9000, 9000}, {-9000, 9000}};
    for (const uint32_t modulation : {PSK_8, APSK_16, APSK_32}) {
        c.modulation = modulation;
        QxMeasureConstellation(c);
        EXPECT_FALSE(c.measured) << QxModulationName(modulation);
    }
    c.modulation = QPSK;
    QxMeasureConstellation(c);
    EXPECT_TRUE(c.measured);
}

} // namespace
