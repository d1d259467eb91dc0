// Simulated DVB-T/H modulator of the demo board: answers the modulator codes with fixed values and
// touches no hardware.
#pragma once

#include "frontend/FrontEnd.h"

class CModDvbTDemo : public CFrontEnd {
protected:
    std::span<const SFrontEndCode> Codes() const override;

    int32_t GetInfo(src_frontend_info* info) override;
    int32_t ModGetStatus(uint32_t* status) override;
    int32_t RfGetStatus(void* param) override;
    int32_t RfGet(void* param) override;
    int32_t RfGetCal(void* param) override;
    int32_t ModGetParams(void* param) override;
    int32_t DumpRegisters(src_register_dump* dump) override;
};
