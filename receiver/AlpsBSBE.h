// The DVB-S receiver on the satellite tuner module: the QPSK demodulator and the synthesiser behind
// its repeater, driven by the receiver control codes. Frequencies are in kHz (L band). The program
// refuses this kind; it answers callers of the board interface.
#pragma once

#include "receiver/RecvDemodFrontEnd.h"
#include "receiver/Stv0299.h"
#include "receiver/Tsa5059.h"

#include <array>
#include <cstdint>
#include <memory>

class CAlpsBSBE : public CRecvDemodFrontEnd<CStv0299, CTsa5059> {
public:
    // The demodulator on bus (selector 1) and the synthesiser behind its repeater (selector 0);
    // initialises and resets the demodulator. wait waits on the board's clock.
    explicit CAlpsBSBE(CI2cBus* bus, SatWaitMs wait = {});

    static const src_frontend_info s_info;
    // Demodulator registers a dump covers: 0x00 to 0x33.
    static constexpr uint16_t DUMP_REGISTERS = 52;

private:
    std::span<const SFrontEndCode> Codes() const override;
    int32_t GetVoltage() override { return m_pDemod->get_voltage(); }
    // The burst, tone, voltage and raised-voltage codes carry their value in place of the record.
    int32_t DiseqcSendBurst(const uint32_t* burst) override;
    int32_t SetTone(const uint32_t* tone) override;
    int32_t SetVoltage(const uint32_t* voltage) override;
    int32_t EnableHighLnbVoltage(const uint32_t* enable) override;
    int32_t DiseqcSendMasterCmd(const dvb_diseqc_master_cmd* message) override;
    int32_t ReadSnr(void* snr) override;
    // Tunes and answers the symbol rate it settled on.
    int32_t SetFrontEnd(src_frontend_parameters* params) override;
    int32_t GetFrontEnd(src_frontend_parameters* params) override;
    int32_t GetConstellation(src_frontend_info* info) override;
    int32_t DumpRegisters(src_register_dump* dump) override;

    static std::array<src_iq_point, 4> constels;
};
