// Simulated DVB-T receiver of the demo board: answers the receiver codes with fixed values and a
// synthetic 64-QAM constellation, and touches no hardware.
#pragma once

#include "frontend/DvbSource.h"

#include <array>
#include <cstdint>

class CAlpsTDHD1Demo : public CDvbSource {
public:
    int32_t IoCtl(uint32_t code, void* param) override;

private:
    // Fills constels with the next 40 points of the synthetic constellation.
    static void MakeConstellation();

    static const src_frontend_info s_info;
    static std::array<src_iq_point, 40> constels;
    static const std::array<int16_t, 8> nPoints; // the eight 64-QAM levels of an axis
    static uint32_t s_nFreq;                     // frequency of the last code 14, Hz
    static int16_t nNoise;                       // offset added to both axes, drifts by 5 per point
    static uint16_t nXCnt;                       // level index of I
    static uint16_t nYCnt;                       // level index of Q
};
