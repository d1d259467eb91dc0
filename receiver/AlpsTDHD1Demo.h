// Simulated DVB-T receiver of the demo board: answers the receiver codes with fixed values and a
// synthetic 64-QAM constellation, and touches no hardware.
#pragma once

#include "frontend/FrontEnd.h"

#include <array>
#include <cstdint>

class CAlpsTDHD1Demo : public CFrontEnd {
public:
    CAlpsTDHD1Demo() : CFrontEnd(&s_info) {}

private:
    std::span<const SFrontEndCode> Codes() const override;
    int32_t ReadStatus(uint32_t* status) override;
    int32_t ReadSignalStrength(uint16_t* strength) override {
        *strength = 40000;
        return SRC_OK;
    }
    int32_t ReadSnr(void* snr) override {
        *static_cast<uint16_t*>(snr) = 750;
        return SRC_OK;
    }
    int32_t SetFrontEnd(src_frontend_parameters* params) override;
    // Codes 15 and 36 answer the same fixed tuning at the frequency of the last code 14.
    int32_t GetFrontEnd(src_frontend_parameters* params) override;
    int32_t LoadConfig(src_frontend_parameters* params) override { return GetFrontEnd(params); }
    int32_t GetConstellation(src_frontend_info* info) override;
    int32_t DumpRegisters(src_register_dump* dump) override {
        dump->count = 0;
        return SRC_OK;
    }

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
