/*
 * Decides what each access to a modulator core's registers does by looking its address up in the
 * core's table. The register values live in the caller's SimModState, where a missing entry counts
 * as 0; the core object itself holds no changing state. A write is matched to its row, checked for
 * bits, reset state and codes, and stored only if nothing objects; a refusal comes back as text,
 * and an empty string means accepted. Configuration needs an earlier write that set bit 0 of the
 * reset register. Reads of status and bitrate are computed on demand through the hooks of the
 * derived cores.
 */
#include "sim/modulator/SimModCore.h"

#include "sim/farm/SimFiles.h"

#include <algorithm>
#include <bit>

namespace {

std::string Hex4(uint32_t v) {
    return SimHex(v, 4);
}

std::string Hex8(uint32_t v) {
    return SimHex(v, 8);
}

// Width 32 is handled apart because shifting a 32-bit value by 32 is undefined. Field(0x102, 8, 2)
// gives 1.
uint32_t Field(uint32_t value, uint8_t shift, uint8_t width) {
    return (value >> shift) & (width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1);
}

// Looks up with find, since operator[] would add an entry and needs a mutable map.
uint32_t Get(const SimModState& mod, uint32_t address) {
    const auto it = mod.regs.find(address);
    return it != mod.regs.end() ? it->second : 0;
}

} // namespace

// Named rows are tried first, then the reserved ranges, then the readable ones. In the DVB-C table
// 0x0C finds its status row, 0x08 the shared unnamed row and 0x10 null. The unnamed row's bounds
// span the whole space, so they say nothing about the range that matched.
const SSimCoreReg* CSimModCore::Find(uint32_t address) const {
    static constexpr SSimCoreReg kUnnamed{
        .first = 0, .last = 0x1FF, .access = Kind::ReadOnly, .name = "unnamed"};
    const auto within = [address](const SSimCoreRange& r) { return address >= r.first && address <= r.last; };
    for (const SSimCoreReg& row : m_traits.regs) {
        if (row.Holds(address))
            return &row;
    }
    if (std::any_of(m_traits.reserved.begin(), m_traits.reserved.end(), within))
        return nullptr;
    return std::any_of(m_traits.readable.begin(), m_traits.readable.end(), within) ? &kUnnamed : nullptr;
}

CSimModCore::Kind CSimModCore::KindOf(uint32_t address) const {
    const SSimCoreReg* row = Find(address);
    return row != nullptr ? row->access : Kind::Reserved;
}

std::string CSimModCore::CheckBitsAndCodes(const SSimCoreReg& row, uint32_t a, uint32_t old,
                                           uint32_t v) const {
    // Keep looks at the bits that change, the other two at the bits that are set. With allowed 0x1
    // and old 0x20, writing 0x21 passes under Keep but is refused under Zero.
    const uint32_t outside = row.bits == SimCoreBits::Keep ? (old ^ v) & ~row.allowed : v & ~row.allowed;
    if (outside != 0) {
        switch (row.bits) {
        case SimCoreBits::Zero:
            return Hex8(v) + " sets bits outside the fields of " + Hex4(a) + " (allowed " +
                   Hex8(row.allowed) + ")";
        case SimCoreBits::Width:
            return std::string(row.name) + " " + Hex8(v) + " at " + Hex4(a) + " is wider than " +
                   std::to_string(std::popcount(row.allowed)) + " bits";
        case SimCoreBits::Keep:
            return Hex8(v) + " changes the fixed bits of the " + row.name + " " + Hex4(a) + " (they hold " +
                   Hex8(old & ~row.allowed) + ")";
        }
    }
    // These fields need the core in reset both before and after the write. With fields 0xF0000,
    // going from 0x1 to 0x10001 is accepted; from 0x0 to 0x10001 is refused because reset is only
    // now being set, and from 0x1 to 0x10000 because it is being cleared.
    if (row.access == Kind::Reset && ((old ^ v) & row.inReset) != 0) {
        if ((old & 1) == 0)
            return "fields " + Hex8(row.inReset) + " of " + Hex4(a) +
                   " change only while the core is held in reset (bit 0 already set)";
        if ((v & 1) == 0)
            return "fields " + Hex8(row.inReset) + " of " + Hex4(a) +
                   " may not change in the write that clears the reset";
    }
    for (const SSimCoreCode& c : row.codes) {
        if (c.name == nullptr)
            continue;
        const uint32_t code = (v >> c.shift) & c.mask;
        // The range test comes first and so also bounds the shift. For the DVB-C interleaver, code
        // 16 fails against last 15, while code 11 is in range but has its bit set in refused,
        // 0x2802.
        if (code <= c.last && ((c.refused >> code) & 1) == 0)
            continue;
        const std::string head = std::string(c.name) + " code " + std::to_string(code) + " at " + Hex4(a);
        return c.oneOf != nullptr ? head + " is not one of " + c.oneOf
                                  : head + " is outside 0-" + std::to_string(c.last);
    }
    return std::string();
}

// Judges bits and codes only; the access kind and the need for reset are tested in Write.
std::string CSimModCore::CheckConfig(uint32_t address, uint32_t old, uint32_t value) const {
    const SSimCoreReg* row = Find(address);
    return row != nullptr ? CheckBitsAndCodes(*row, address, old, value) : std::string();
}

std::string CSimModCore::WriteReset(uint32_t old, uint32_t value, uint32_t& result) const {
    const uint32_t a = ResetAddress();
    const SSimCoreReg* row = Find(a);
    const std::string why = row != nullptr ? CheckBitsAndCodes(*row, a, old, value) : std::string();
    // The check sees the value as written, but what gets stored is the hook's answer. For DVB-T,
    // writing 0x3 over 0x3 clears the latched bit 1 and gives 0x1. On refusal result is not
    // touched.
    if (why.empty())
        result = ResetValue(old, value);
    return why;
}

std::string CSimModCore::Write(SimModState& mod, uint32_t address, uint32_t value, bool& config) const {
    config = false;
    const SSimCoreReg* row = Find(address);
    const uint32_t reset = ResetAddress();
    switch (row != nullptr ? row->access : Kind::Reserved) {
    case Kind::Reserved:
        return Hex4(address) + " is reserved in the " + Name();
    case Kind::ReadOnly:
        return Hex4(address) + " is read-only in the " + Name();
    case Kind::Status:
        // Clearing latched flags: the live conditions assert them again on the next read.
        if ((value & ~row->allowed) != 0)
            return Hex8(value) + " sets bits outside the status flags of " + Hex4(address);
        return std::string();
    case Kind::Reset: {
        uint32_t next = 0;
        const std::string why = WriteReset(Get(mod, reset), value, next);
        if (!why.empty())
            return why;
        // Fields besides the reset and enable bits (roll-off, gain compensation) configure the core.
        config = ((Get(mod, reset) ^ next) & ~0x3u) != 0;
        // Stored only after config has been worked out, since that compares the old value with the
        // new one.
        mod.regs[reset] = next;
        return std::string();
    }
    case Kind::Config: {
        if ((Get(mod, reset) & 1) == 0)
            return "configuration write while the core is not held in reset (bit 0 of " + Hex4(reset) +
                   " clear)";
        const std::string why = CheckBitsAndCodes(*row, address, Get(mod, address), value);
        if (!why.empty())
            return why;
        // Uses the address and not the row's first one, because a row such as the NCO words covers
        // several registers.
        mod.regs[address] = value;
        config = true;
        return std::string();
    }
    }
    return std::string();
}

uint32_t CSimModCore::ReadOnlyValue(const SimBoardConf& conf, const SimModState& mod, uint32_t address,
                                    uint32_t status) const {
    const SSimCoreReg* row = Find(address);
    // The selection test comes before the board's rf_bitrate, so the bitrate register of an
    // unselected standard reads 0 even when that knob is set.
    if (row == nullptr || !Selected(mod, address))
        return 0;
    switch (row->live) {
    case SimCoreLive::Zero:
        break;
    case SimCoreLive::TsStatus:
        return StatusValue(mod, address, status);
    case SimCoreLive::Bitrate:
        return conf.rfBitrate != 0 ? conf.rfBitrate : Bitrate(mod, address);
    }
    return 0;
}

// The DVB-S2 table has status rows at 0x14 and 0x84, and the selection hook leaves one of them.
// The result is 0 if no status row is selected.
uint32_t CSimModCore::StatusAddress(const SimModState& mod) const {
    for (const SSimCoreReg& row : m_traits.regs) {
        if (row.live == SimCoreLive::TsStatus && Selected(mod, row.first))
            return row.first;
    }
    return 0;
}

void CSimModCore::PowerOn(const SimBoardConf& conf, SimModState& mod) const {
    for (const SSimCoreReg& row : m_traits.regs) {
        // Rows without a power-on value are skipped by the loop condition; the others fill each
        // 4-byte step of their range.
        for (uint32_t a = row.first; row.powerOn != 0 && a <= row.last; a += 4)
            mod.regs[a] = row.powerOn;
    }
    // Runs last so that values from the board description replace those of the table.
    PowerOnFromBoard(conf, mod);
}

std::vector<std::pair<uint32_t, std::string>> CSimModCore::Describe(const SimModState& mod) const {
    std::vector<std::pair<uint32_t, std::string>> lines;
    for (const SSimCoreReg& row : m_traits.regs) {
        // A row covering several registers is described by its first one alone, and a register
        // never stored is decoded as 0.
        const uint32_t v = Get(mod, row.first);
        std::string text = row.text != nullptr ? row.text(v) : std::string();
        for (const SSimCoreShow& f : row.show) {
            if (f.label == nullptr)
                continue;
            const uint32_t field = Field(v, f.shift, f.width);
            text += (text.empty() ? "" : ", ") + std::string(f.label) + " " +
                    (f.hex ? Hex8(field) : std::to_string(field));
        }
        if (!text.empty())
            lines.emplace_back(row.first, text);
    }
    return lines;
}
