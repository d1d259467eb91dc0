/*
 * Keeps the entries in the order written and hands them out through a single port address, one per
 * read, with a cursor that wraps at the end. Writing moves the cursor back to the first entry.
 */
#include "sim/board/SimPidTable.h"

#include "common/QxByteOrder.h"

#include <string>

namespace {

bool WholeEntry(uint32_t address, uint32_t length) {
    return address == CSimPidTable::kPort && length == 4;
}

} // namespace

void CSimPidTable::Clear() {
    m_entries.clear();
    m_next = 0;
}

SSimAccess CSimPidTable::Read(const SSimNow&, uint32_t address, uint8_t* data, uint32_t length) {
    if (!WholeEntry(address, length))
        return SSimAccess::Rejected("the PID table port moves one 4-byte entry at 0x60");
    // An empty table has no entry to return, and the modulo below would divide by zero.
    if (m_entries.empty())
        return SSimAccess::Rejected("the PID table is empty");
    QxPutLE32(data, m_entries[m_next]);
    m_next = (m_next + 1) % m_entries.size();
    return SSimAccess::Served();
}

SSimAccess CSimPidTable::Write(const SSimNow&, uint32_t address, const uint8_t* data, uint32_t length) {
    if (!WholeEntry(address, length))
        return SSimAccess::Rejected("the PID table port moves one 4-byte entry at 0x60");
    // A dropped entry rewinds too. Without a record direction the capacity is 0, so every entry is
    // dropped.
    m_next = 0;
    // A full table drops the entry: the transfer itself succeeds, as on the FPGA.
    if (m_entries.size() >= Capacity()) {
        m_violations.Violation("register write of 4 bytes at 0x60: the PID table is full (" +
                               std::to_string(Capacity()) + " entries), the entry was dropped");
        return SSimAccess::Served();
    }
    m_entries.push_back(QxGetLE32(data));
    return SSimAccess::Served();
}
