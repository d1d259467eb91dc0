// The simulated EDT40607 ISDB-T module at 0x20 on the extended master, from our own map
// (docs/sim-chips.md, "EDT40607"). Strict: the read/write bit must match the transfer, before
// initialisation only the ID and control registers answer, undefined registers and values are refused,
// and it locks only on the signal's frequency (within 100 kHz) and bandwidth, 200 ms after the tune.
// TS is delivered only with lock and the TS output enabled.
#pragma once

#include "sim/chips/SimRegisterChip.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

class CSimEdt40607 : public CSimRegisterChip {
public:
    CSimEdt40607();
    bool DeliversTs(const SSimI2cEnv& env) const override;
    void Show(const SSimI2cEnv& env, std::vector<std::string>& lines) const override;

private:
    bool Locked(const SSimI2cEnv& env) const;
    uint32_t KHz() const;
    const char* NotReady() const override { return m_init ? nullptr : "before initialisation"; }
    bool Admit(const SSimI2cEnv& env, bool read, bool repeated) override;
    void OnStop(const SSimI2cEnv& env) override { m_lastLock = Locked(env); }
    bool OnWrite(const SSimI2cEnv& env, uint16_t reg, uint8_t value) override;
    std::optional<uint8_t> LiveRead(const SSimI2cEnv& env, uint16_t reg) override;
    void OnPowerOn() override;
    void State(CSimStateIo& io) override;

    std::array<uint8_t, 0x23> m_regs{};
    bool m_init = false;      // initialised since power-on or the last power down
    bool m_wasInit = false;   // initialised at some time since power-on
    bool m_powerDown = false; // powered down since
    CSimTimeLine m_line;      // runs from the bandwidth write that started the acquisition
    bool m_lastLock = false;  // the lock last seen, for the saved state and `qxsim show` after a run
};
