// Simulated DVB-T/H modulator of the demo board: answers the modulator codes with fixed values and
// touches no hardware.
#pragma once

#include "frontend/FrontEnd.h"
#include "modulator/ModDvbT.h"

class CModDvbTDemo : public CFrontEnd {
protected:
    std::span<const SFrontEndCode> Codes() const override;

    // The board's RF range, the standard up-converter's.
    int32_t GetInfo(src_frontend_info* info) override { return Answer(info, ModDvbTInfo(1)); }
    // Bit 0: transport stream in sync.
    int32_t ModGetStatus(uint32_t* status) override { return Answer(status, 1u); }
    int32_t RfGetStatus(void* param) override { return Answer(static_cast<_SModIFRFParam*>(param), s_rf); }
    int32_t RfGet(void* param) override { return Answer(static_cast<_SModIFRFParam*>(param), s_rf); }
    int32_t RfGetCal(void* param) override { return Answer(static_cast<_SModCalParam*>(param), {}); }
    // The DVB-T defaults.
    int32_t ModGetParams(void* param) override;
    int32_t DumpRegisters(src_register_dump* dump) override {
        dump->count = 0;
        return SRC_OK;
    }

private:
    template <typename Record> static int32_t Answer(Record* record, const Record& value) {
        *record = value;
        return SRC_OK;
    }

    // An RF output at 500 MHz, -20.0 dBm, locked.
    static const _SModIFRFParam s_rf;
};
