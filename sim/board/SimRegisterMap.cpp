/*
 * Routes register transfers to the windows mapped over the address space and keeps an error bit
 * for each direction. A transfer has to fit inside one window; the window may still reject it.
 * Both kinds of failure come back as a line of text, where an empty string means success.
 */
#include "sim/board/SimRegisterMap.h"

#include "sim/farm/SimFiles.h"

#include <algorithm>
#include <cstring>

namespace {

std::string Hex2(uint32_t v) {
    return SimHex(v, 2);
}

// What a journal line says the transfer was: "register write of 4 bytes at 0x60".
std::string Transfer(const char* direction, uint32_t address, uint32_t length) {
    return std::string("register ") + direction + " of " + std::to_string(length) +
           (length == 1 ? " byte at " : " bytes at ") + Hex2(address);
}

} // namespace

bool CSimRegisterMap::Map(uint32_t first, uint32_t last, CSimWindow& window) {
    if (first > last || last >= kSpace)
        return false;
    for (const SRange& r : m_ranges) {
        // Both ends are inclusive, so 0x60-0x63 and 0x63-0x70 overlap. Keeping ranges disjoint
        // lets the lookups stop at the first match.
        if (first <= r.last && r.first <= last)
            return false;
    }
    // Only the address of the window is kept, so it has to stay alive until it is unmapped.
    m_ranges.push_back({first, last, &window});
    return true;
}

void CSimRegisterMap::Unmap(const CSimWindow& window) {
    m_ranges.erase(std::remove_if(m_ranges.begin(), m_ranges.end(),
                                  [&](const SRange& r) { return r.window == &window; }),
                   m_ranges.end());
}

CSimWindow* CSimRegisterMap::At(uint32_t address) const {
    for (const SRange& r : m_ranges) {
        if (address >= r.first && address <= r.last)
            return r.window;
    }
    return nullptr;
}

const CSimRegisterMap::SRange* CSimRegisterMap::Route(uint32_t address, uint32_t length,
                                                      std::string& why) const {
    // The last byte touched: 4 bytes at 0x60 end at 0x63. A transfer that starts in one window and
    // ends in its neighbour is refused, not split.
    const uint32_t end = address + length - 1;
    for (const SRange& r : m_ranges) {
        if (address < r.first || address > r.last)
            continue;
        if (end <= r.last)
            return &r;
        why = std::string("runs past the end of the ") + r.window->Name() + " at " + Hex2(r.last);
        return nullptr;
    }
    why = "no window serves " + Hex2(address);
    return nullptr;
}

std::string CSimRegisterMap::Outcome(const char* direction, uint8_t errorBit, uint32_t address,
                                     uint32_t length, SSimAccess access) {
    // Only this direction's bit is renewed, so a good read does not hide an earlier failed write.
    m_status = static_cast<uint8_t>(m_status & ~errorBit);
    if (access.ok)
        return std::string();
    m_status |= errorBit;
    return Transfer(direction, address, length) + ": " + access.why;
}

std::string CSimRegisterMap::Read(const SSimNow& now, uint32_t address, uint8_t* data, uint32_t length) {
    std::string why;
    const SRange* range = Route(address, length, why);
    std::string failure = Outcome("read", QX_REG_STATUS_READ_ERROR, address, length,
                                  range != nullptr ? range->window->Read(now, address, data, length)
                                                   : SSimAccess::Rejected(why));
    // A rejected read returns zeros, so the caller's old buffer contents never pass for register
    // data.
    if (!failure.empty())
        memset(data, 0, length);
    return failure;
}

std::string CSimRegisterMap::Write(const SSimNow& now, uint32_t address, const uint8_t* data,
                                   uint32_t length) {
    std::string why;
    const SRange* range = Route(address, length, why);
    return Outcome("write", QX_REG_STATUS_WRITE_ERROR, address, length,
                   range != nullptr ? range->window->Write(now, address, data, length)
                                    : SSimAccess::Rejected(why));
}

// Adds what each window reports about itself to the bits of the last read and write. Asking for
// the status clears nothing.
uint8_t CSimRegisterMap::Status() const {
    uint8_t status = m_status;
    for (const SRange& r : m_ranges)
        status |= r.window->AccessStatus();
    return status;
}
