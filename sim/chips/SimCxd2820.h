// The simulated CXD2820 demodulator (T/T2 bank at 0xD8, C bank at 0xDC) with the MOPLL tuner behind its
// I2C gateway, as our own map in docs/sim-chips.md describes them. Strict: before a soft reset and the
// set-up only the ID and control registers answer, each bank serves only its own registers, and the
// chip locks only on the exact IF word, the signal's system and bandwidth, and a tuner word within the
// capture range of the signal, along the map's time lines.
#pragma once

#include "sim/chips/SimI2cDevice.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CSimCxd2820 : public CSimI2cDevice {
public:
    CSimCxd2820() { PowerOn(); }
    const char* Name() const override { return "CXD2820"; }
    bool Start(const SSimI2cEnv& env, uint8_t addressByte, bool repeated) override;
    bool Write(const SSimI2cEnv& env, uint8_t byte) override;
    bool Read(const SSimI2cEnv& env, uint8_t& byte) override;
    void Stop(const SSimI2cEnv& env) override;
    void PowerOn() override;
    bool DeliversTs(const SSimI2cEnv& env) const override;
    std::string SaveState() const override;
    bool LoadState(const std::string& text) override;
    void Show(const SSimI2cEnv& env, std::vector<std::string>& lines) const override;

    // Points the T/T2 capture holds while the demodulator is locked.
    static constexpr uint16_t CAPTURE_POINTS = 64;

private:
    enum Bank : uint8_t { BANK_T = 0, BANK_C = 1 };
    struct SBankRegs {
        uint8_t system = 0;
        uint8_t bandwidth = 0;
        uint32_t ifWord = 0;
        uint8_t ts = 0;
        uint8_t autoSpectrum = 0;
        uint8_t profile = 0;
        uint8_t plp = 0;
        uint8_t tap = 0;
        uint8_t plpIndex = 0;
        uint8_t plpSelect = 0;
        uint16_t iqIndex = 0;
    };
    // Where the acquisition got to at one moment.
    struct SLock {
        uint8_t sync = 0;   // T/T2 sync state 0..6
        uint8_t flags = 0;  // bit 0 TS lock, bit 1 AR lock, bit 2 L1-post valid
        bool demod = false; // figures available (C AR lock, T/T2 state 3)
    };
    enum class Gateway : uint8_t { None, AwaitAddress, TunerWrite, Refused };

    // The lock state now, and the same recorded as the last one reported (saved with the board).
    SLock Compute(const SSimI2cEnv& env) const;
    SLock Evaluate(const SSimI2cEnv& env);
    bool Matches(const SSimI2cEnv& env) const;
    bool WriteRegister(const SSimI2cEnv& env, uint8_t reg, uint8_t value);
    bool ReadRegister(const SSimI2cEnv& env, uint8_t reg, uint8_t& value);
    bool StatusByte(const SSimI2cEnv& env, uint8_t reg, uint8_t& value);
    bool T2Byte(const SSimI2cEnv& env, uint8_t reg, uint8_t& value);
    bool IqByte(const SSimI2cEnv& env, uint8_t reg, uint8_t& value);
    void ApplyTunerWord(const SSimI2cEnv& env);
    void Drop() { m_acquiring = false; }
    bool Refuse(const SSimI2cEnv& env, const std::string& why);
    uint32_t TunedRfHz() const;
    bool TunerWordValid() const;

    // Chip state.
    bool m_reset = false; // soft reset seen since power-on or sleep
    bool m_init = false;  // set-up written after the soft reset
    bool m_sleep = false; // put to sleep (after a run the receiver's destruction leaves it so)
    std::array<SBankRegs, 2> m_banks{};
    Bank m_active = BANK_T; // the bank whose acquisition runs
    bool m_acquiring = false;
    SimClock::time_point m_acqStart{};
    uint8_t m_iqPairIndex = 0; // C pair port position (bytes)
    uint64_t m_iqPoints = 0;   // C points handed out since power-on
    uint64_t m_iqCapture = 0;  // T/T2 captures started since power-on
    // MOPLL tuner.
    std::vector<uint8_t> m_word; // last PLL word
    std::optional<SimClock::time_point> m_wordAt;
    // Transaction.
    bool m_open = false;
    Bank m_bank = BANK_T;
    bool m_reading = false;
    bool m_pointerSet = false;
    uint8_t m_pointer = 0;
    Gateway m_gateway = Gateway::None;
    std::vector<uint8_t> m_tunerBytes;
    std::optional<Bank> m_gatewayReadArmed;
    bool m_gatewayReading = false;
    // Last reported state, for the saved state and `qxsim show` after a run.
    SLock m_last{};
};
