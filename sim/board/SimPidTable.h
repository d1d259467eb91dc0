// The PID table port of a simulated board (0x60-0x63): each 4-byte write stores one entry, up to the
// table's capacity; each 4-byte read returns the next entry, round the table.
#pragma once

#include "common/QxFpgaMap.h"
#include "sim/board/SimWindow.h"
#include "sim/farm/SimFarm.h"

#include <cstdint>
#include <vector>

class CSimPidTable final : public CSimWindow {
public:
    static constexpr uint32_t kPort = QX_FPGA_PID_PORT;

    CSimPidTable(const SimBoardConf& conf, CSimViolations& violations)
        : m_conf(conf), m_violations(violations) {}

    const char* Name() const override { return "PID table port"; }
    SSimAccess Read(const SSimNow& now, uint32_t address, uint8_t* data, uint32_t length) override;
    SSimAccess Write(const SSimNow& now, uint32_t address, const uint8_t* data, uint32_t length) override;

    // Entries a board that records keeps (none without a record direction).
    uint32_t Capacity() const { return m_conf.record ? SIM_PID_TABLE_CAPACITY : 0; }
    uint32_t Count() const { return static_cast<uint32_t>(m_entries.size()); }
    void Clear();
    // The next read starts again from the first entry.
    void Rewind() { m_next = 0; }

private:
    const SimBoardConf& m_conf;
    CSimViolations& m_violations;
    std::vector<uint32_t> m_entries;
    size_t m_next = 0;
};
