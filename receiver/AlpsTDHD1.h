// The DVB-T receiver on the terrestrial tuner module: the COFDM demodulator and the PLL behind its
// repeater, driven by the receiver control codes. Tuning runs a fixed acquisition sequence with one
// retry and, for a 1/4 guard interval, the echo search; the last settings are stored in the EEPROM.
#pragma once

#include "receiver/PLL_TDHD1.h"
#include "receiver/RecvDemodFrontEnd.h"
#include "receiver/Stv0360.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

class CI2cBus;

class CAlpsTDHD1 : public CRecvDemodFrontEnd<CStv0360, CPLL_TDHD1> {
public:
    // The demodulator on bus (selector 3) and its tuner behind the repeater; initialises both. wait
    // waits on the board's clock (SysSleep when empty).
    explicit CAlpsTDHD1(CI2cBus* bus, std::function<void(uint32_t ms)> wait = {});

    static const src_frontend_info s_info;
    // (numerator, denominator) of the IQ full scale by src_modulation.
    static const std::array<std::array<uint16_t, 2>, 6> Points;
    // Demodulator registers left out of a register dump: (first, last) ranges in ascending order.
    static const std::array<std::array<uint8_t, 2>, 20> s_aRsvReg;

private:
    void Tune(const src_frontend_parameters& params);

    std::span<const SFrontEndCode> Codes() const override;
    // Writes the defaults to the EEPROM.
    int32_t ResetConfig() override;
    int32_t ReadSnr(void* snr) override;
    int32_t SetFrontEnd(src_frontend_parameters* params) override;
    int32_t GetFrontEnd(src_frontend_parameters* params) override;
    int32_t GetConstellation(src_frontend_info* info) override;
    int32_t StoreConfig(const src_frontend_parameters* params) override;
    int32_t LoadConfig(src_frontend_parameters* params) override;
    int32_t DumpRegisters(src_register_dump* dump) override;
    // The record of codes 4098 and 4099 is two bytes here: the value, then the register. A failed
    // transfer prints a warning; the answer is SRC_OK either way.
    int32_t WriteRegister(src_register_access* access) override;
    int32_t ReadRegister(src_register_access* access) override;

    std::array<src_iq_point, 40> constels{};
};
