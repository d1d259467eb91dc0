// The DVB-S/S2 receiver: the STV0900 demodulator (first path), the STB6100 tuner behind its repeater
// and the LNB supply controller, on the board's first I2C bus. The chips are driven by our least
// driver; code 19 brings them up. One receiver of this family per process (module-wide bus state).
#pragma once

#include "chipdrivers/Stv0900.h"
#include "frontend/FrontEnd.h"
#include "receiver/RecvFamilyClaim.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class CI2cBus;

class CEDS10120 : public CFrontEnd {
public:
    // Remembers the bus for the transfers and the LNB; the chips are not touched. wait waits on the
    // board's clock (SysSleep when empty).
    CEDS10120(CI2cBus* bus, std::function<void(uint32_t ms)> wait, CRecvFamilyClaim claim);
    ~CEDS10120() override;
    CEDS10120(const CEDS10120&) = delete;
    CEDS10120& operator=(const CEDS10120&) = delete;

    // The driver instance from the initialisation parameters; null on failure.
    FE_STV0900_Handle_t InitSTV0900();
    // 1 when the search locked.
    int SetSTV0900(FE_STV0900_Handle_t handle, uint32_t frequencyKhz, uint32_t symbolRate);
    // 1 on success.
    int GetSTV0900(FE_STV0900_Handle_t handle, FE_STV0900_SignalInfo_t* info);

    static const src_frontend_info s_info;
    // (numerator, denominator) of the IQ full scale by src_modulation.
    static const std::array<std::array<int32_t, 2>, 12> Points;
    // Demodulator registers left out of a register dump: (first, last) ranges in ascending order.
    static const std::array<std::array<uint16_t, 2>, 2> s_aRsvRegDev0;

    // (src_modulation, src_code_rate) of a DVB-S2 MODCOD; 0 and values above 28 read as QPSK 1/2.
    static std::array<uint32_t, 2> ModcodOf(uint32_t modcod);

private:
    struct STermHandle {
        void operator()(FE_STV0900_Internal* handle) const { FE_STV0900_Term(handle); }
    };

    std::span<const SFrontEndCode> Codes() const override;
    int32_t Init() override;
    int32_t SetTone(const uint32_t* tone) override;
    int32_t SetVoltage(const uint32_t* voltage) override;
    int32_t EnableHighLnbVoltage(const uint32_t* enable) override;
    int32_t SetFrontEnd(src_frontend_parameters* params) override;
    int32_t GetFrontEnd(src_frontend_parameters* params) override;
    int32_t GetConstellation(src_frontend_info* info) override;
    int32_t DumpRegisters(src_register_dump* dump) override;
    int32_t WriteRegister(src_register_access* access) override;
    int32_t ReadRegister(src_register_access* access) override;

    CRecvFamilyClaim m_claim; // released last, after the chips are left
    std::unique_ptr<FE_STV0900_Internal, STermHandle> m_pHandle;
    uint32_t src_modulation = 0; // of the last DVB-S2 reading: scales the constellation
    std::function<void(uint32_t)> m_wait;
    std::array<src_iq_point, 40> constels{};
    // The driver's IQ bytes, zeroed at start: a failed read leaves the last good points, never garbage.
    std::array<int8_t, 80> m_iqBytes{};
};

// Makes the receiver on bus once the family's claim is had; otherwise null and the refusal text.
std::unique_ptr<CDvbSource> RecvCreateEds10120(CI2cBus* bus, std::function<void(uint32_t)> wait,
                                               std::string& refusal);
