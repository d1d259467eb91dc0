// The DVB-C receiver on the cable tuner module: the TDA10021 QAM demodulator with its PLL behind the
// demodulator's tuner switch, driven through the least TDA10021 driver. The driver keeps module-wide
// state and reaches the bus through a module-wide pointer, so every control code runs under one
// process-wide mutex with the bus set only while it is served, and only one such receiver may exist
// per process (the family claim).
#pragma once

#include "bus/QXi2c.h"
#include "frontend/DvbSource.h"
#include "receiver/RecvFamilyClaim.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// Makes the receiver on the board's first bus after taking the family's claim; null, with the refusal
// text, when a receiver of the family exists already. wait waits on the board's clock (SysSleep when
// empty).
std::unique_ptr<CDvbSource> RecvCreateAlpsTDHE1(CI2cBus* bus, std::function<void(uint32_t ms)> wait,
                                                std::string& refusal);

class CAlpsTDHE1 : public CDvbSource {
public:
    // Initialises the demodulator on bus.
    CAlpsTDHE1(CI2cBus* bus, std::function<void(uint32_t ms)> wait, CRecvFamilyClaim claim);
    ~CAlpsTDHE1() override = default;
    CAlpsTDHE1(const CAlpsTDHE1&) = delete;
    CAlpsTDHE1& operator=(const CAlpsTDHE1&) = delete;

    int32_t IoCtl(uint32_t code, void* param) override;

    // 8-bit bus addresses of the tuner and the demodulator.
    static constexpr uint8_t m_nPLLI2c = 0xC2;
    static constexpr uint8_t m_nDemodI2c = 0x18;
    static const src_frontend_info s_info;
    // (numerator, denominator) of the IQ full scale by the driver's QAM code.
    static const std::array<std::array<uint16_t, 2>, 6> Points;
    // Demodulator registers left out of a register dump: (first, last) ranges in ascending order.
    static const std::array<std::array<uint8_t, 2>, 6> s_aRsvReg;
    // Signal strength (larger = stronger) of the tuner AGC byte.
    static uint16_t StrengthOfAgc(uint8_t agc);
    // How long code 14 keeps stepping an acquisition at most.
    static constexpr uint32_t kTuneBoundMs = 10000;

private:
    int32_t Serve(uint32_t code, void* param);
    void Tune(const src_frontend_parameters& params);
    int32_t GetFrontend(src_frontend_parameters& params);
    void GetConstellation(src_frontend_info& info);
    int32_t DumpRegisters(src_register_dump& dump);

    CI2cBus* m_pI2c; // not owned: the board's first bus
    std::function<void(uint32_t)> m_wait;
    static std::array<src_iq_point, 40> constels;
    CRecvFamilyClaim m_claim;
};
