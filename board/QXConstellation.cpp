#include "board/QXConstellation.h"

#include "board/QXBoard.h"
#include "board/SigQuality.h"
#include "frontend/DvbT2Records.h"

#include <algorithm>
#include <array>
#include <cmath>

void QxReadConstellationKind(CQXBoard& board, SQxConstellation& c) {
    src_frontend_info info{};
    board.DvbSource(SRC_GET_INFO, &info);
    c.type = info.type;
    src_frontend_parameters tuned{};
    board.DvbSource(SRC_GET_FRONTEND, &tuned);
    if (c.type == SRC_TYPE_CABLE) {
        c.modulation = tuned.word[SRC_PARAM_MODULATION_QAM];
    } else if (c.type == SRC_TYPE_TERRESTRIAL) {
        c.modulation = tuned.word[SRC_PARAM_MODULATION_OFDM];
        // A DVB-T2 receiver's points are those of the active data PLP; its settings record carries no
        // constellation.
        sony_dvb_dvbt2_plp_info_t plp{};
        plp.selector = DVBT2_PLP_DATA;
        static constexpr std::array<uint32_t, 4> kPlpModulation = {QPSK, QAM_16, QAM_64, QAM_256};
        if (board.DvbSource(SRC_T2_GET_PLP_INFO, &plp) != 0 && plp.plp.constell < kPlpModulation.size())
            c.modulation = kPlpModulation[plp.plp.constell];
    } else {
        c.modulation = tuned.word[6]; // the satellite receivers' constellation word
    }
}

size_t QxCollectConstellation(CQXBoard& board, size_t count, SQxConstellation& c,
                              std::chrono::steady_clock::time_point deadline) {
    while (c.points.size() < count && std::chrono::steady_clock::now() < deadline) {
        src_frontend_info batch{};
        board.DvbSource(SRC_GET_CONSTELLATION, &batch);
        if (batch.constellation_points == nullptr || batch.constellation_count == 0)
            break;
        const size_t take = std::min<size_t>(batch.constellation_count, count - c.points.size());
        c.points.insert(c.points.end(), batch.constellation_points, batch.constellation_points + take);
        c.iFullScale = batch.i_full_scale;
        c.qFullScale = batch.q_full_scale;
    }
    return c.points.size();
}

bool QxHasPoints(const SQxConstellation& c) {
    return std::any_of(c.points.begin(), c.points.end(),
                       [](const src_iq_point& p) { return p.I != 0 || p.Q != 0; });
}

bool QxConstellationHasGrid(uint32_t modulation) {
    return modulation <= QAM_256;
}

void QxMeasureConstellation(SQxConstellation& c) {
    c.measured = false;
    c.merDb = 0.0;
    c.evmPct = 0.0;
    if (!QxHasPoints(c) || !QxConstellationHasGrid(c.modulation))
        return;
    CSigQuality quality;
    quality.Init(static_cast<int>(c.points.size()));
    quality.SetConstIQBounds(c.iFullScale, c.qFullScale);
    quality.SetModulationMode(static_cast<src_modulation>(c.modulation));
    if (!quality.HasGrid())
        return;
    for (const src_iq_point& p : c.points)
        quality.Add(p.I, p.Q);
    c.evmPct = quality.ComputeEVMperc();
    c.merDb = 20.0 * std::log10(100.0 / c.evmPct);
    c.measured = std::isfinite(c.merDb);
}

const char* QxModulationName(uint32_t modulation) {
    switch (modulation) {
    case QPSK:
        return "QPSK";
    case QAM_16:
        return "QAM16";
    case QAM_32:
        return "QAM32";
    case QAM_64:
        return "QAM64";
    case QAM_128:
        return "QAM128";
    case QAM_256:
        return "QAM256";
    case PSK_8:
        return "8PSK";
    case APSK_16:
        return "16APSK";
    case APSK_32:
        return "32APSK";
    default:
        return "unknown";
    }
}
