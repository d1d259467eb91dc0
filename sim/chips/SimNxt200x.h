// The simulated NXT200x ATSC / Annex B demodulator at 0x14 (two-byte register addresses) with its PLL
// tuner at 0xC2 on the demodulator's own I2C master, as our own map in docs/sim-chips.md describes
// them. Strict: the reserved registers fail, read-only registers refuse writes, and the chip locks only
// when it is set up, holds the whole AGC table and its MPEG mode, runs in the signal's mode, and its
// PLL holds a valid word within the capture range of the signal, along the map's time line.
#pragma once

#include "sim/chips/SimRegisterChip.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint8_t SIM_NXT200X_ADDRESS = 0x14;
constexpr uint8_t SIM_NXT_PLL_ADDRESS = 0xC2;

class CSimNxt200x : public CSimRegisterChip {
public:
    CSimNxt200x();
    bool DeliversTs(const SSimI2cEnv& env) const override;
    void Show(const SSimI2cEnv& env, std::vector<std::string>& lines) const override;

    // Stages of the acquisition: FAT lock, in sync (0xDB bit 1), TS lock (0xEB bit 1).
    enum Stage : int { NONE = 0, FAT = 1, SYNC = 2, TS = 3 };
    // The signal-quality indicator for an SNR in dB (the inverse of the receiver's SNR pieces).
    static uint16_t SqiOfSnr(double db);
    // A register (0..0x1FF outside the reserved ranges, or the AGC table) exists.
    static bool Defined(uint16_t reg);

private:
    // A read needs the register address of a write before it.
    const char* NotReady() const override {
        return PointerComplete() ? nullptr : "without a register address";
    }
    bool OnWrite(const SSimI2cEnv& env, uint16_t reg, uint8_t value) override;
    std::optional<uint8_t> LiveRead(const SSimI2cEnv& env, uint16_t reg) override;
    void OnStop(const SSimI2cEnv& env) override { Evaluate(env); }
    void OnPowerOn() override;
    void State(CSimStateIo& io) override;
    void RunTunerTransfer(const SSimI2cEnv& env, uint8_t control);
    bool Matches(const SSimI2cEnv& env) const;
    int Compute(const SSimI2cEnv& env) const;
    int Evaluate(const SSimI2cEnv& env);
    bool PllLocked(const SSimI2cEnv& env) const;
    bool PllWordValid() const;
    uint64_t TunedHz() const;
    uint16_t ModeWord() const { return static_cast<uint16_t>(m_regs[0x010] << 8 | m_regs[0x011]); }

    // Registers 0x000-0x1FF and the AGC table at 0x300-0x3FF.
    std::array<uint8_t, 0x400> m_regs{};
    std::bitset<256> m_agcWritten;
    CSimTimeLine m_line; // runs from the acquisition start
    SimClock::time_point m_errBase{};
    SimClock::time_point m_corrBase{};
    std::array<uint8_t, 4> m_corrLatch{};
    uint8_t m_iicStatus = 0;
    int m_iicBusyReads = 0;
    // PLL on the internal bus.
    bool m_pllWord = false;
    std::array<uint8_t, 4> m_pll{};
    SimClock::time_point m_pllAt{};
    // The furthest stage reported since the last start (kept with the board).
    int m_reached = NONE;
};
