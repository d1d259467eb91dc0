// Simulated DVB-T/H modulator of the demo board: answers the modulator codes with fixed values and
// touches no hardware.
#pragma once

#include "frontend/DvbSource.h"

class CModDvbTDemo : public CDvbSource {
public:
    int32_t IoCtl(uint32_t code, void* param) override;

private:
    static const src_frontend_info s_info;
};
