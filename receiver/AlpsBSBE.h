// The DVB-S receiver on the satellite tuner module: the QPSK demodulator and the synthesiser behind
// its repeater, driven by the receiver control codes. Frequencies are in kHz (L band). The program
// refuses this kind; it answers callers of the board interface.
#pragma once

#include "frontend/DvbSource.h"
#include "receiver/Stv0299.h"
#include "receiver/Tsa5059.h"

#include <array>
#include <cstdint>
#include <memory>

class CAlpsBSBE : public CDvbSource {
public:
    // The demodulator on bus (selector 1) and the synthesiser behind its repeater (selector 0);
    // initialises and resets the demodulator. wait waits on the board's clock.
    explicit CAlpsBSBE(CI2cBus* bus, SatWaitMs wait = {});
    ~CAlpsBSBE() override;
    CAlpsBSBE(const CAlpsBSBE&) = delete;
    CAlpsBSBE& operator=(const CAlpsBSBE&) = delete;

    int32_t IoCtl(uint32_t code, void* param) override;

    static const src_frontend_info s_info;
    // Demodulator registers a dump covers: 0x00 to 0x33.
    static constexpr uint16_t DUMP_REGISTERS = 52;

private:
    void Tune(src_frontend_parameters& params);
    void DumpRegisters(src_register_dump& dump);

    std::unique_ptr<CStv0299> m_pDemod;
    std::unique_ptr<CTsa5059> m_pTuner;
    static std::array<src_iq_point, 4> constels;
};
