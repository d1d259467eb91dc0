// The simulated EDT40607 ISDB-T module at 0x20 on the extended master, from our own map
// (docs/sim-chips.md, "EDT40607"). Strict: the read/write bit must match the transfer, before
// initialisation only the ID and control registers answer, undefined registers and values are refused,
// and it locks only on the signal's frequency (within 100 kHz) and bandwidth, 200 ms after the tune.
// TS is delivered only with lock and the TS output enabled.
#pragma once

#include "sim/SimI2cDevice.h"

#include <cstdint>
#include <string>
#include <vector>

class CSimEdt40607 : public CSimI2cDevice {
public:
    CSimEdt40607() { PowerOn(); }
    const char* Name() const override { return "EDT40607"; }
    bool Start(const SSimI2cEnv& env, uint8_t addressByte, bool repeated) override;
    bool Write(const SSimI2cEnv& env, uint8_t byte) override;
    bool Read(const SSimI2cEnv& env, uint8_t& byte) override;
    void Stop(const SSimI2cEnv& env) override;
    void PowerOn() override;
    bool DeliversTs(const SSimI2cEnv& env) const override;
    std::string SaveState() const override;
    bool LoadState(const std::string& text) override;
    void Show(const SSimI2cEnv& env, std::vector<std::string>& lines) const override;

private:
    bool Locked(const SSimI2cEnv& env) const;
    bool WriteRegister(const SSimI2cEnv& env, uint8_t reg, uint8_t value);
    bool ReadRegister(const SSimI2cEnv& env, uint8_t reg, uint8_t& value);
    bool Refuse(const SSimI2cEnv& env, const std::string& why);

    // Module state.
    bool m_init = false;      // initialised since power-on or the last power down
    bool m_wasInit = false;   // initialised at some time since power-on
    bool m_powerDown = false; // powered down since
    uint32_t m_kHz = 0;       // 0x10-0x12
    uint8_t m_bandwidth = 0;  // 0x13, MHz
    uint8_t m_ts = 0;         // 0x14
    bool m_acquiring = false;
    SimClock::time_point m_acqStart{};
    bool m_lastLock = false; // the lock last seen, for the saved state and `qxsim show` after a run
    // Transaction.
    bool m_open = false;
    bool m_reading = false;
    bool m_pointerSet = false;
    bool m_pointerOnly = false; // the open write carries only the register pointer so far
    uint8_t m_pointer = 0;
};
