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

namespace {

constexpr auto kCodes = std::to_array<SFrontEndCode>(
    {SRC_GET_INFO, SRC_READ_STATUS, Zeroed(SRC_READ_BER), SRC_READ_SIGNAL_STRENGTH, SRC_READ_SNR,
     Zeroed(SRC_READ_UNCORRECTED_BLOCKS), SRC_SET_FRONTEND, SRC_GET_FRONTEND, AnsweredOk(SRC_RESET),
     AnsweredOk(SRC_INIT), SRC_GET_CONSTELLATION, AnsweredOk(SRC_STORE_CONFIG), SRC_LOAD_CONFIG,
     SRC_DUMP_REGISTERS});
static_assert(CFrontEnd::Answerable(kCodes));

} // namespace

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

std::span<const SFrontEndCode> CAlpsTDHD1Demo::Codes() const {
    return kCodes;
}

int32_t CAlpsTDHD1Demo::ReadStatus(uint32_t* status) {
    *status = SRC_STATUS_SIGNAL | SRC_STATUS_CARRIER | SRC_STATUS_VITERBI | SRC_STATUS_SYNC;
    return SRC_OK;
}

int32_t CAlpsTDHD1Demo::SetFrontEnd(src_frontend_parameters* params) {
    s_nFreq = params->word[SRC_PARAM_FREQUENCY];
    return SRC_OK;
}

int32_t CAlpsTDHD1Demo::GetFrontEnd(src_frontend_parameters* params) {
    // Words 1 and 9 to 11 are left as the caller set them.
    auto& w = params->word;
    w[SRC_PARAM_FREQUENCY] = s_nFreq;
    w[SRC_PARAM_BANDWIDTH] = BANDWIDTH_8_MHZ;
    w[SRC_PARAM_CODE_RATE_HP] = FEC_7_8;
    w[SRC_PARAM_CODE_RATE_LP] = FEC_7_8;
    w[SRC_PARAM_MODULATION_OFDM] = QAM_64;
    w[SRC_PARAM_TRANSMIT_MODE] = TRANSMISSION_MODE_8K;
    w[SRC_PARAM_GUARD_INTERVAL] = GUARD_INTERVAL_1_32;
    w[SRC_PARAM_HIERARCHY] = HIERARCHY_NONE;
    return SRC_OK;
}

int32_t CAlpsTDHD1Demo::GetConstellation(src_frontend_info* info) {
    MakeConstellation();
    SetConstellation(*info, constels, 13652); // 0x3FFF x 60 / 72, the 64-QAM full scale
    return SRC_OK;
}
