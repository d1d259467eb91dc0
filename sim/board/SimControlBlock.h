// The control block of a simulated board (0x00-0x3F): control words 0 to 6 as written, and the
// read-only words 7 to 15 driven by the input model (input status, rate measurement, free-running
// counters, PID table capacity and fill).
#pragma once

#include "common/QxFpgaMap.h"
#include "sim/board/SimDataPath.h"
#include "sim/board/SimPidTable.h"
#include "sim/board/SimWindow.h"
#include "sim/farm/SimFarm.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

class CSimControlBlock final : public CSimWindow {
public:
    static constexpr uint32_t kFirst = QX_FPGA_REG_BLOCK;
    static constexpr uint32_t kLast = QX_FPGA_REG_BLOCK_END;
    // Board time the front-end reset pulse (word 0 bit 29) must be held.
    static constexpr std::chrono::milliseconds kResetPulse{100};

    // words are the board's persisted control words; wake is called when the play pace changed.
    CSimControlBlock(const SimBoardConf& conf, std::array<uint32_t, QX_CONTROL_WORDS>& words,
                     CSimDataPath& data, CSimPidTable& pids, CSimViolations& violations,
                     std::function<void()> wake, SimClock::time_point now);

    const char* Name() const override { return "control block"; }
    SSimAccess Read(const SSimNow& now, uint32_t address, uint8_t* data, uint32_t length) override;
    SSimAccess Write(const SSimNow& now, uint32_t address, const uint8_t* data, uint32_t length) override;

    // Moves the counters on to now (before the input model changes).
    void UpdateCounters(SimClock::time_point now);

private:
    uint32_t Word7() const;

    const SimBoardConf& m_conf;
    std::array<uint32_t, QX_CONTROL_WORDS>& m_words;
    CSimDataPath& m_data;
    CSimPidTable& m_pids;
    CSimViolations& m_violations;
    const std::function<void()> m_wake;

    SimClock::time_point m_countersAt;
    double m_syncCount = 0;
    double m_errorCount = 0;
    // Board time the front-end reset pulse rose at, while it is held.
    std::optional<SimClock::time_point> m_resetSince;
};
