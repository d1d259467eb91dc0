// The simulated CXD2820 demodulator (T/T2 bank at 0xD8, C bank at 0xDC) with the MOPLL tuner behind its
// I2C gateway, as our own map in docs/sim-chips.md describes them. Strict: before a soft reset and the
// set-up only the ID and control registers answer, each bank serves only its own registers, and the
// chip locks only on the exact IF word, the signal's system and bandwidth, and a tuner word within the
// capture range of the signal, along the map's time lines.
#pragma once

#include "sim/chips/SimRegisterChip.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CSimCxd2820 : public CSimRegisterChip {
public:
    CSimCxd2820();
    bool DeliversTs(const SSimI2cEnv& env) const override;
    void Show(const SSimI2cEnv& env, std::vector<std::string>& lines) const override;

    // Points the T/T2 capture holds while the demodulator is locked.
    static constexpr uint16_t CAPTURE_POINTS = 64;
    // The C bank's registers follow the T/T2 bank's in the table.
    static constexpr uint16_t BANK_T = 0x000;
    static constexpr uint16_t BANK_C = 0x100;

private:
    // Where the acquisition got to at one moment.
    struct SLock {
        uint8_t sync = 0;   // T/T2 sync state 0..6
        uint8_t flags = 0;  // bit 0 TS lock, bit 1 AR lock, bit 2 L1-post valid
        bool demod = false; // figures available (C AR lock, T/T2 state 3)
    };
    enum class Gateway : uint8_t { None, AwaitAddress, TunerWrite, Refused };
    // What the registers do not hold; back to this at power-on.
    struct SChip {
        bool reset = false;       // soft reset seen since power-on or sleep
        bool init = false;        // set-up written after the soft reset
        bool sleep = false;       // put to sleep (after a run the receiver's destruction leaves it so)
        uint16_t active = BANK_T; // the bank whose acquisition runs
        uint8_t iqPairIndex = 0;  // C pair port position (bytes)
        uint64_t iqPoints = 0;    // C points handed out since power-on
        uint64_t iqCapture = 0;   // T/T2 captures started since power-on
        // MOPLL tuner: the last PLL word.
        std::vector<uint8_t> word;
        std::optional<SimClock::time_point> wordAt;
        // Gateway transfer of the open transaction.
        Gateway gateway = Gateway::None;
        std::vector<uint8_t> tunerBytes;
        std::optional<uint16_t> armed; // the bank a gateway read is armed on
        bool gatewayRead = false;
        // Last reported state, for the saved state and `qxsim show` after a run.
        SLock last{};
    };

    const char* NotReady() const override { return m_c.init ? nullptr : "before initialisation"; }
    void OnBusStart(uint8_t address) override { m_busBank = address == 0xDC ? BANK_C : BANK_T; }
    bool Admit(const SSimI2cEnv& env, bool read, bool repeated) override;
    void OnStart(bool read) override;
    void OnStop(const SSimI2cEnv& env) override;
    bool OnPointer(const SSimI2cEnv& env, uint16_t reg) override;
    bool OnWrite(const SSimI2cEnv& env, uint16_t reg, uint8_t value) override;
    bool OnRead(const SSimI2cEnv& env, uint16_t reg) override;
    std::optional<uint8_t> LiveRead(const SSimI2cEnv& env, uint16_t reg) override;
    void OnPowerOn() override;
    void State(CSimStateIo& io) override;

    // The lock state now, and the same recorded as the last one reported (saved with the board).
    SLock Compute(const SSimI2cEnv& env) const;
    SLock Evaluate(const SSimI2cEnv& env);
    SLock ReadLock(const SSimI2cEnv& env, uint16_t bank);
    bool Matches(const SSimI2cEnv& env) const;
    bool GatewayByte(const SSimI2cEnv& env, uint16_t bank, uint8_t byte);
    bool Command(const SSimI2cEnv& env, uint8_t reg, uint8_t value);
    uint8_t StatusByte(const SSimI2cEnv& env, const SLock& lock, uint16_t bank, uint8_t reg) const;
    uint8_t T2Byte(const SSimI2cEnv& env, const SLock& lock, uint8_t reg) const;
    uint8_t IqByte(const SSimI2cEnv& env, const SLock& lock, uint16_t bank, uint8_t reg);
    void ApplyTunerWord(const SSimI2cEnv& env);
    uint32_t TunedRfHz() const;
    bool TunerWordValid() const;
    uint16_t IqIndex() const;

    std::array<uint8_t, BANK_C + 0xB1> m_regs{};
    SChip m_c;
    CSimTimeLine m_line{{}}; // the stages of the acquisition's system, from its start
    uint16_t m_busBank = BANK_T;
};
