// The DVB-C receiver on the cable tuner module: the TDA10021 QAM demodulator with its PLL behind the
// demodulator's tuner switch, driven through the least TDA10021 driver. The driver keeps module-wide
// state and reaches the bus through a module-wide pointer, so every control code runs under one
// process-wide mutex with the bus set only while it is served, and only one such receiver may exist
// per process (the family claim).
#pragma once

#include "bus/QXi2c.h"
#include "frontend/FrontEnd.h"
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

class CAlpsTDHE1 : public CFrontEnd {
public:
    // Initialises the demodulator on bus.
    CAlpsTDHE1(CI2cBus* bus, std::function<void(uint32_t ms)> wait, CRecvFamilyClaim claim);
    ~CAlpsTDHE1() override = default;
    CAlpsTDHE1(const CAlpsTDHE1&) = delete;
    CAlpsTDHE1& operator=(const CAlpsTDHE1&) = delete;

    // Every code is served under the family's mutex with the bus set; SRC_ERR_NOT_SUPPORTED when the
    // mutex cannot be had in time.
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
    std::span<const SFrontEndCode> Codes() const override;
    int32_t Reset() override;
    int32_t Init() override;
    int32_t ReadStatus(uint32_t* status) override;
    int32_t ReadBer(uint32_t* ber) override;
    int32_t ReadSignalStrength(uint16_t* strength) override;
    int32_t SetFrontEnd(src_frontend_parameters* params) override;
    int32_t GetFrontEnd(src_frontend_parameters* params) override;
    int32_t GetConstellation(src_frontend_info* info) override;
    int32_t DumpRegisters(src_register_dump* dump) override;

    CI2cBus* m_pI2c; // not owned: the board's first bus
    std::function<void(uint32_t)> m_wait;
    static std::array<src_iq_point, 40> constels;
    CRecvFamilyClaim m_claim;
};
