// The ATSC / Annex B receiver: the NXT200x demodulator, driven through its least driver, and the PLL
// tuner that the receiver programs itself through the demodulator's own I2C master.
#pragma once

#include "frontend/FrontEnd.h"

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

class CI2cBus;

class CNxt200xReceiver : public CFrontEnd {
public:
    // The demodulator on bus (also the driver's handle); the chips are not touched until code 19.
    // wait waits on the board's clock (SysSleep when empty).
    explicit CNxt200xReceiver(CI2cBus* bus, std::function<void(uint32_t ms)> wait = {});
    ~CNxt200xReceiver() override;
    CNxt200xReceiver(const CNxt200xReceiver&) = delete;
    CNxt200xReceiver& operator=(const CNxt200xReceiver&) = delete;

    // Sets the driver and the chip up; the result of the last step (0 on success).
    int32_t InitChips();
    // Programs the tuner for frequency (Hz); 1 when it was written and reported lock, else 0 (and the
    // tuned frequency stays as it was). A divider above 15 bits is refused before anything is written.
    int SetTunerFreq(uint32_t frequency);
    // 1 when the tuner reports lock within ms, polled every 10 ms; below 10 ms 0 at once.
    int IsTunerLocked(uint16_t ms);
    uint32_t GetTunerFreq() const { return m_nTunedFrequency; }

    // The SNR of code 12 in 1/32 dB from the driver's signal-quality indicator.
    static uint16_t SnrOfSqi(int32_t x);
    // Code 15's modulation for a driver format code: 8 when the format is unknown.
    static uint32_t ModulationOfFormat(uint32_t format);
    // The tuner's band byte for the tuned frequency in Hz.
    static uint8_t BandOf(uint64_t tunedHz);

    static constexpr uint8_t kTunerAddress = 0xC2;
    static const std::array<src_iq_point, 4> constels;
    // Demodulator registers left out of a register dump: (first, last) ranges in ascending order.
    static const std::array<std::pair<uint16_t, uint16_t>, 20> s_aRsvRegDev0;
    static const std::array<uint8_t, 256> fatAgcData;

private:
    void Tune(const src_frontend_parameters& params);
    uint32_t Status();

    std::span<const SFrontEndCode> Codes() const override;
    // Sets the chips up; SRC_OK whatever the steps gave.
    int32_t Init() override {
        InitChips();
        return SRC_OK;
    }
    int32_t ReadStatus(uint32_t* status) override {
        *status = Status();
        return SRC_OK;
    }
    int32_t ReadBer(uint32_t* ber) override;
    int32_t ReadSnr(void* snr) override;
    int32_t SetFrontEnd(src_frontend_parameters* params) override {
        Tune(*params);
        return SRC_OK;
    }
    int32_t GetFrontEnd(src_frontend_parameters* params) override;
    int32_t GetConstellation(src_frontend_info* info) override;
    int32_t ReadCorrectedBlocks(uint32_t* count) override;
    int32_t DumpRegisters(src_register_dump* dump) override;
    // Waits on the board's clock; false when a break ended the wait (or came before it).
    bool Wait(uint32_t ms);

    uint32_t m_eModulation = QAM_64;
    CI2cBus* m_pBus; // not owned: the board's first I2C bus
    uint32_t m_nTunedFrequency = 0;
    uint32_t m_nRequestedFrequency = 0;
    std::function<void(uint32_t ms)> m_Wait;
};
