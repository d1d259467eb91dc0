// DVB-C receiver on the CXD2820 demodulator with the MOPLL tuner (C bank at 0xDC).
#pragma once

#include "receiver/RecvCxd2820.h"

#include <array>

class CRecvDvbC : public CRecvCxd2820 {
public:
    CRecvDvbC(CI2cBus* bus, std::function<void(uint32_t)> wait, CRecvFamilyClaim claim);
    int32_t IoCtl(uint32_t code, void* param) override;
    // Creates and initialises the chips; 1 on success.
    int Create();

private:
    int32_t ReadStatus(uint32_t* status);
    int32_t GetFrontEnd(src_frontend_parameters* record);
    int32_t GetConstellation(src_frontend_info* record);

    static const src_frontend_info s_info;
    static std::array<src_iq_point, 20> constels;
};
