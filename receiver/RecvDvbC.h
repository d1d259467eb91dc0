// DVB-C receiver on the CXD2820 demodulator with the MOPLL tuner (C bank at 0xDC).
#pragma once

#include "receiver/RecvCxd2820.h"

#include <array>

class CRecvDvbC : public CRecvCxd2820 {
public:
    CRecvDvbC(CI2cBus* bus, std::function<void(uint32_t)> wait, CRecvFamilyClaim claim);
    // Creates and initialises the chips; 1 on success.
    int Create();

private:
    std::span<const SFrontEndCode> Codes() const override;
    int32_t ReadStatus(uint32_t* status) override;
    int32_t SetFrontEnd(src_frontend_parameters* params) override;
    int32_t GetFrontEnd(src_frontend_parameters* record) override;
    int32_t GetConstellation(src_frontend_info* record) override;

    static const src_frontend_info s_info;
    static std::array<src_iq_point, 20> constels;
};
