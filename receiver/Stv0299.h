// The QPSK demodulator of the satellite tuner module, driven register by register: initialisation,
// code rates, symbol rate and derotator, status and figures, LNB supply and tone through its outputs,
// and DiSEqC messages and bursts through its FIFO. The synthesiser sits behind its I2C repeater
// (register 0x05, bit 7).
#pragma once

#include "frontend/FrontEnd.h"
#include "receiver/RecvStvChip.h"

#include <array>
#include <cstdint>
#include <functional>

// Waits the given milliseconds of the board's time.
using SatWaitMs = std::function<void(uint32_t ms)>;

class CSatReceiver {
public:
    virtual ~CSatReceiver() = default;
    virtual int init() = 0;
    virtual int check_inversion() = 0;
    virtual int set_FEC(src_code_rate rate) = 0;
    virtual src_code_rate get_fec() = 0;
    virtual int wait_diseqc_fifo(uint32_t ms) = 0;
    virtual int wait_diseqc_idle(uint32_t ms) = 0;
    virtual int send_diseqc_msg(const dvb_diseqc_master_cmd& cmd) = 0;
    virtual int send_diseqc_burst(src_sec_mini_cmd burst) = 0;
    virtual int set_tone(src_sec_tone_mode tone) = 0;
    virtual int set_voltage(src_sec_voltage voltage) = 0;
    virtual int set_symbolrate(uint32_t sr) = 0;
    virtual int set_search_mode() = 0;
    virtual int set_derotfreq(int16_t derot) = 0;
    virtual uint32_t get_symbolrate() = 0;
    virtual uint16_t get_status() = 0;
    virtual uint16_t get_ber() = 0;
    virtual int32_t get_sigstrength() = 0;
    virtual uint16_t get_snr() = 0;
    virtual int32_t get_derotfreq() = 0;
    virtual int get_inversion() = 0;
    virtual int get_voltage() = 0;
    virtual int sleep() = 0;
    virtual int reset() = 0;
    virtual int check_timing() = 0;
};

class CStv0299 : public CSatReceiver, public CRecvStvChip {
public:
    // The demodulator at selector on bus; wait moves the board's clock (SysSleep when empty).
    CStv0299(CI2cBus* bus, uint8_t selector, SatWaitMs wait = {});

    int init() override;
    // Toggles the spectrum inversion (0x0C bit 0) while not locked.
    int check_inversion() override;
    // Enables one code rate, or all for FEC_AUTO; -22 for another rate.
    int set_FEC(src_code_rate rate) override;
    src_code_rate get_fec() override;
    // 0, or -110 when the FIFO stays full (the controller stays busy) for more than ms milliseconds of
    // elapsed time, however long each poll takes.
    int wait_diseqc_fifo(uint32_t ms) override;
    int wait_diseqc_idle(uint32_t ms) override;
    // 0; -22 for a length of 0 or above 6 (nothing written); -110 on a wait time-out; -121 on a failed
    // register write.
    int send_diseqc_msg(const dvb_diseqc_master_cmd& cmd) override;
    int send_diseqc_burst(src_sec_mini_cmd burst) override;
    int set_tone(src_sec_tone_mode tone) override;
    int set_voltage(src_sec_voltage voltage) override;
    // Programs the ratio of sr (clamped to 1..45 Msym/s) to the 88 MHz master clock; 0.
    int set_symbolrate(uint32_t sr) override;
    int set_search_mode() override { return 1; }
    int set_derotfreq(int16_t derot) override;
    uint32_t get_symbolrate() override;
    uint16_t get_status() override;
    uint16_t get_ber() override;
    // 0..0xFFFF from the AGC, or -1 when the value exceeds 16 bits.
    int32_t get_sigstrength() override;
    uint16_t get_snr() override;
    // Derotator offset in kHz.
    int32_t get_derotfreq() override;
    int get_inversion() override;
    int get_voltage() override;
    int sleep() override;
    int reset() override;
    // 0 timing unlocked, 1 locked with a large offset, 2 locked.
    int check_timing() override;

    // [reg, value]: 0 or -1. readreg gives 0 on a failure; readregs 0 or -1.
    int writereg(uint8_t reg, uint8_t value);
    uint8_t readreg(uint8_t reg);
    int readregs(uint8_t reg, uint8_t* values, uint32_t count);
    int enable_cfo_detector(int on);
    int EnableDerotator(int on);
    int set_raised_voltage(int on);

    static const std::array<std::array<uint8_t, 2>, 23> m_init_tab;

private:
    int WaitRegister(uint32_t ms, bool (*busy)(uint8_t));

    uint32_t m_nRatio = 0; // last programmed ratio >> 4
};
