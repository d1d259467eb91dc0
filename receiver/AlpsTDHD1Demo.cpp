/*
 * Imitates a locked DVB-T receiver without touching hardware. IoCtl answers with fixed readings
 * and settings, except for the frequency, which is remembered from the last SRC_SET_FRONTEND, and
 * the constellation, which MakeConstellation generates anew for each request. All of this state is
 * static, so every instance shares it and it outlives any one of them.
 */
#include "receiver/AlpsTDHD1Demo.h"

const src_frontend_info CAlpsTDHD1Demo::s_info =
    QxReceiverInfo("QX DVB-T Receiver", SRC_TYPE_TERRESTRIAL, 174000000, 862000000, 166666, 0x3FFF);

std::array<src_iq_point, 40> CAlpsTDHD1Demo::constels = {};
// The eight amplitude levels of one 64-QAM axis, 3900 apart on each side of zero.
const std::array<int16_t, 8> CAlpsTDHD1Demo::nPoints = {-13653, -9753, -5853, -1953, 1953, 5853, 9753, 13653};
uint32_t CAlpsTDHD1Demo::s_nFreq = 500000000;
int16_t CAlpsTDHD1Demo::nNoise = 0;
uint16_t CAlpsTDHD1Demo::nXCnt = 0;
uint16_t CAlpsTDHD1Demo::nYCnt = 0;

// Fills 40 points from a grid of 64 and keeps its place between calls: the first call covers rows
// 0 to 4, the next rows 5 to 7 and then 0 and 1.
void CAlpsTDHD1Demo::MakeConstellation() {
    for (src_iq_point& p : constels) {
        p.I = static_cast<int16_t>(nNoise + nPoints[nXCnt]);
        p.Q = static_cast<int16_t>(nNoise + nPoints[nYCnt]);
        // Walk the 8 x 8 grid row by row.
        nXCnt = static_cast<uint16_t>((nXCnt + 1) % nPoints.size());
        // The row advances only when the column wraps to 0, that is after every eighth point.
        if (nXCnt == 0)
            nYCnt = static_cast<uint16_t>((nYCnt + 1) % nPoints.size());
        // Drift the offset up to 205, then restart at -200.
        nNoise = nNoise <= 200 ? static_cast<int16_t>(nNoise + 5) : static_cast<int16_t>(-200);
    }
}

int32_t CAlpsTDHD1Demo::IoCtl(uint32_t code, void* param) {
    switch (code) {
    case SRC_RESET:
    case SRC_INIT:
    // Accepted without saving anything, and without looking at param.
    case SRC_STORE_CONFIG:
        return SRC_OK;
    case SRC_GET_INFO:
    case SRC_READ_STATUS:
    case SRC_READ_BER:
    case SRC_READ_SIGNAL_STRENGTH:
    case SRC_READ_SNR:
    case SRC_READ_UNCORRECTED_BLOCKS:
    case SRC_SET_FRONTEND:
    case SRC_GET_FRONTEND:
    case SRC_LOAD_CONFIG:
    case SRC_GET_CONSTELLATION:
    case SRC_DUMP_REGISTERS:
        break;
    default:
        return SRC_ERR_NOT_SUPPORTED;
    }

    // The remaining codes read or answer the caller's record.
    if (param == nullptr)
        return SRC_ERR_INVALID;
    switch (code) {
    case SRC_GET_INFO:
        *static_cast<src_frontend_info*>(param) = s_info;
        break;
    case SRC_READ_STATUS:
        *static_cast<uint32_t*>(param) =
            SRC_STATUS_SIGNAL | SRC_STATUS_CARRIER | SRC_STATUS_VITERBI | SRC_STATUS_SYNC;
        break;
    case SRC_READ_BER:
    case SRC_READ_UNCORRECTED_BLOCKS:
        *static_cast<uint32_t*>(param) = 0;
        break;
    case SRC_READ_SIGNAL_STRENGTH:
        *static_cast<uint16_t*>(param) = 40000;
        break;
    case SRC_READ_SNR:
        *static_cast<uint16_t*>(param) = 750;
        break;
    case SRC_SET_FRONTEND:
        // Any frequency is taken, with no check against the range in s_info.
        s_nFreq = static_cast<const src_frontend_parameters*>(param)->word[SRC_PARAM_FREQUENCY];
        break;
    case SRC_GET_FRONTEND:
    // Nothing is stored separately, so loading a configuration gives the same answer as reading
    // the current settings.
    case SRC_LOAD_CONFIG: {
        // Words 1 and 9 to 11 are left as the caller set them.
        auto& w = static_cast<src_frontend_parameters*>(param)->word;
        w[SRC_PARAM_FREQUENCY] = s_nFreq;
        w[SRC_PARAM_BANDWIDTH] = BANDWIDTH_8_MHZ;
        w[SRC_PARAM_CODE_RATE_HP] = FEC_7_8;
        w[SRC_PARAM_CODE_RATE_LP] = FEC_7_8;
        w[SRC_PARAM_MODULATION_OFDM] = QAM_64;
        w[SRC_PARAM_TRANSMIT_MODE] = TRANSMISSION_MODE_8K;
        w[SRC_PARAM_GUARD_INTERVAL] = GUARD_INTERVAL_1_32;
        w[SRC_PARAM_HIERARCHY] = HIERARCHY_NONE;
        break;
    }
    case SRC_GET_CONSTELLATION: {
        // Must run before the pointer is handed out, as it refills the shared array in place.
        MakeConstellation();
        auto* info = static_cast<src_frontend_info*>(param);
        info->constellation_count = constels.size();
        info->constellation_points = constels.data();
        info->i_full_scale = 13652; // 0x3FFF x 60 / 72, the 64-QAM full scale
        info->q_full_scale = 13652;
        break;
    }
    case SRC_DUMP_REGISTERS:
        // A count of 0 tells the caller that no registers were dumped; its arrays are not touched.
        static_cast<src_register_dump*>(param)->count = 0;
        break;
    default:
        break;
    }
    return SRC_OK;
}
