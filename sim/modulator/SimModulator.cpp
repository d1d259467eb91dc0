/*
 * Simulates a board's DVB modulator as the host reaches it, through a small mailbox. A mailbox
 * write is decoded into a register command, which the modulator sends to the core below 0x200 and
 * to the shared back end from there on. Register words and the progress facts (write sequences,
 * read counts, DAC search) live in the board state, and lock bits are worked out from them when
 * read. A command makes the mailbox busy until enough status reads have passed. The two listing
 * functions at the end peek at a copy of the state, so printing does not advance a lock.
 */
#include "sim/modulator/SimModulator.h"

#include "common/QxByteOrder.h"
#include "common/QxFpgaMap.h"
#include "sim/farm/SimFiles.h"

#include <cstdio>

namespace {

// 0x200 is also the border between the two address spaces: below it the core's registers step by
// 4, from it on each address is a register of its own.
constexpr uint32_t kDacFirst = 0x200, kDacLast = 0x21E;
constexpr uint32_t kDacReset = 0x21A;   // DAC reset line
constexpr uint32_t kDacVersion = 0x21F; // read-only version: 2 for the plain part
constexpr uint32_t kDacControl = 0x200; // bit 4 power-down, bit 1 PLL lock
constexpr uint32_t kDacPllRange = 0x208, kDacPllControl = 0x209, kDacPllControl2 = 0x20A;
constexpr uint32_t kSiPower = 0x302, kSiN1 = 0x303, kSiR1 = 0x306;
constexpr uint32_t kSiLock = 0x309;
// Wider than the SI4133 rows on purpose of the absence test: the unnamed 0x409 falls in this range
// too and disappears with the first LO.
constexpr uint32_t kFirstLoFirst = 0x300, kFirstLoLast = 0x4FF; // absent without the first LO
constexpr uint32_t kAttenuator = 0x500;
constexpr uint32_t kAdfR0 = 0x700, kAdfR1 = 0x701, kAdfR2 = 0x702, kAdfLock = 0x704;
constexpr uint32_t kCommon = 0x800; // bit 0 mute, bit 1 LO filter, bit 2 low IF range
constexpr uint32_t kCoreId1 = 0x801, kCoreId2 = 0x802;
constexpr uint32_t kControlLast = 0x8FF; // past the core's last control address: reserved

// The lock conditions also demand 13 as R divider and as modulus, which makes N, and 13 x INT +
// FRAC, plain MHz figures.
constexpr uint32_t kReference = 13; // MHz, both synthesizers

// The back end all cores share: one word per address, as wide as its register.
enum class EBackEnd : uint8_t { ReadWrite, WriteOnly, ReadOnly };

struct SBackEndReg {
    // Both ends are inclusive; a single register has first equal to last.
    uint32_t first, last;
    EBackEnd access;
    // Width enforced on writes. 32 means no check, since every 32-bit value fits.
    uint32_t bits;
    const char* name;
};

// Rows must not overlap, because the lookup takes the first match. The DAC range is split around
// 0x21A so that the reset line can have its own width of 1 bit. Addresses in the gaps, such as
// 0x301, are refused as outside the map.
constexpr SBackEndReg kBackEnd[] = {
    {kDacFirst, kDacReset - 1, EBackEnd::ReadWrite, 8, "DAC"},
    {kDacReset, kDacReset, EBackEnd::ReadWrite, 1, "DAC reset line"},
    {kDacReset + 1, kDacLast, EBackEnd::ReadWrite, 8, "DAC"},
    {kDacVersion, kDacVersion, EBackEnd::ReadOnly, 32, "DAC version"},
    {0x300, 0x300, EBackEnd::WriteOnly, 22, "SI4133 main configuration"},
    {kSiPower, 0x308, EBackEnd::WriteOnly, 22, "SI4133 power-down, N and R dividers"},
    {kSiLock, kSiLock, EBackEnd::ReadOnly, 1, "SI4133 lock"},
    {0x409, 0x409, EBackEnd::ReadOnly, 32, "unnamed"},
    {kAttenuator, kAttenuator, EBackEnd::ReadWrite, 7, "attenuator"},
    {kAdfR0, 0x703, EBackEnd::WriteOnly, 22, "ADF4154 R0-R3"},
    {kAdfLock, kAdfLock, EBackEnd::ReadOnly, 1, "ADF4154 lock"},
    {kCommon, kCommon, EBackEnd::ReadWrite, 3, "common control"},
    {kCoreId1, kControlLast, EBackEnd::ReadOnly, 32, "core identifier"}, // up to the core's last control
};

// The back-end row of address; null outside the map and past lastControl.
const SBackEndReg* BackEnd(uint32_t a, uint32_t lastControl) {
    // The last row is the one whose length depends on the core, so only there does lastControl
    // cut. With lastControl 0x802, address 0x802 finds its row and 0x803 gives null.
    for (const SBackEndReg& row : kBackEnd) {
        if (a >= row.first && a <= row.last)
            return row.first == kCoreId1 && a > lastControl ? nullptr : &row;
    }
    return nullptr;
}

std::string Hex4(uint32_t v) {
    return SimHex(v, 4);
}

std::string Hex8(uint32_t v) {
    return SimHex(v, 8);
}

// Success is the default-constructed SSimModAccess, so a refusal is the case that needs a builder.
SSimModAccess Refuse(std::string why) {
    return {false, std::move(why)};
}

} // namespace

// Knows nothing of the board's core: it also says true for SI4133 addresses on a core without one,
// so callers must test HasSi4133 themselves. Passing kControlLast does not matter here, as the row
// it affects is read-only.
bool SimModWriteOnly(uint32_t a) {
    const SBackEndReg* row = BackEnd(a, kControlLast);
    return row != nullptr && row->access == EBackEnd::WriteOnly;
}

// A configured FPGA is not enough: it must be in DVB mode and hold exactly the image named by the
// board's fpga name plus the DVB suffix. The mailbox refuses all access otherwise.
bool SimModPresent(const SimBoardConf& conf, const SimBoardState& state) {
    return SimHasModulator(conf) && state.configured && state.mode == FPGA_DVB &&
           state.image == conf.fpga + QxFpgaModeSuffix[FPGA_DVB];
}

void SimModPowerOn(const SimBoardConf& conf, SimModState& mod) {
    // Cleared before the core is made, so a board whose core is not modelled still starts with no
    // registers and no progress facts.
    mod = SimModState{};
    if (const std::unique_ptr<CSimModCore> core = SimMakeModCore(SimModCoreKind(conf)))
        core->PowerOn(conf, mod);
}

// ---- Core and back end ----

CSimModulator::CSimModulator(const SimBoardConf& conf, SimBoardState& state,
                             std::function<void(const std::string&)> notes)
    : m_conf(conf), m_state(state), m_notes(std::move(notes)) {
    // May be null for a core that is not modelled. Write, Read and Peek test for that first;
    // Status, ReadCore and ReadBackEnd rely on it and use m_core unchecked.
    m_core = SimMakeModCore(SimModCoreKind(conf));
}

uint32_t CSimModulator::Get(uint32_t address) const {
    // Uses find, not the index operator, so that asking for a register never written yields 0
    // without adding an entry to the map.
    const auto it = m_state.mod.regs.find(address);
    return it != m_state.mod.regs.end() ? it->second : 0;
}

bool CSimModulator::CoreInReset() const {
    return m_core && (Get(m_core->ResetAddress()) & 1) != 0;
}

uint32_t CSimModulator::Status() const {
    const uint32_t reset = Get(m_core->ResetAddress());
    // Play ties sync to the output-running flag in the board's words; a setting other than Always
    // or Play never gives sync.
    bool sync = m_conf.modSync == SimModSync::Always ||
                (m_conf.modSync == SimModSync::Play && QX_F_OUTPUT_RUNNING.Test(m_state.words.data()));
    // Bit 0 of the reset register holds the core in reset; bit 1 is the enable, which counts only
    // for cores that need it. In sync with overflow and 204-byte packets the result is 1 + 4 + 8 =
    // 13.
    sync = sync && (reset & 1) == 0 && (!m_core->NeedsEnable() || (reset & 2) != 0);
    // Bit 0 in sync, bit 2 input overflow, bit 3 204-byte packets.
    return (sync ? 1u : 0u) | (m_conf.modOverflow ? 4u : 0u) | (m_conf.modPacket == 204 ? 8u : 0u);
}

bool CSimModulator::SiConditions() const {
    // Needs RF1 powered and siSequence 2, meaning N and then R were written since power-up. With R
    // equal to 13 the output is N x 13 / 13, so N is compared with the range directly: N = 1200
    // stands for 1200 MHz.
    const uint32_t n = Get(kSiN1), r = Get(kSiR1);
    return (Get(kSiPower) & 1) != 0 && m_state.mod.facts.siSequence == 2 && r == kReference &&
           n >= m_conf.lo1Range[0] && n <= m_conf.lo1Range[1];
}

bool CSimModulator::AdfConditions() const {
    const uint32_t r0 = Get(kAdfR0), r1 = Get(kAdfR1), r2 = Get(kAdfR2);
    // R0 holds INT in bits 12-20 and FRAC in bits 0-11. For R0 = 0x64005 that is INT 100 and FRAC
    // 5, so 13 x 100 + 5 = 1305 MHz.
    const uint64_t mhz = uint64_t{kReference} * ((r0 >> 12) & 0x1FF) + (r0 & 0xFFF); // 13 x INT + FRAC
    // Powered (R2 bit 2 clear), out of charge-pump recovery (R2 bit 4 set), modulus 13 in R1.
    return (r2 & 0x4) == 0 && (r2 & 0x10) != 0 && m_state.mod.facts.adfSequence == 2 &&
           (r1 & 0xFFF) == kReference && mhz >= m_conf.lo2Range[0] && mhz <= m_conf.lo2Range[1];
}

// The value 7 is the sum of the marks 1, 2 and 4 left by writes to 0x208, 0x209 and 0x20A, in
// whatever order. The search result comes in as a parameter so that a peek can assume the end of a
// search without storing it.
bool CSimModulator::DacConditions(bool searched) const {
    // PLL enabled (0x209 bit 7), not powered down (0x200 bit 4), the PLL registers written, and on the A
    // part its range search over.
    return (Get(kDacPllControl) & 0x80) != 0 && (Get(kDacControl) & 0x10) == 0 &&
           m_state.mod.facts.dacPll == 7 && (!m_conf.dac9778A || searched);
}

SSimModAccess CSimModulator::Write(uint32_t address, uint32_t value) {
    if (!m_core)
        return Refuse("this board's modulator core is not modelled");
    SSimModAccess result;
    // Set by the core's Write for the mute note below; back-end writes leave it false and so never
    // cause that note.
    bool config = false;
    if (address >= kDacFirst) {
        result = WriteBackEnd(address, value);
    } else if (address % 4 != 0) {
        result = Refuse("core registers sit at multiples of 4, " + Hex4(address) + " is none");
    } else {
        const std::string why = m_core->Write(m_state.mod, address, value, config);
        if (!why.empty())
            result = Refuse(why);
    }
    if (!result.ok)
        return result;
    // Reached only by accepted writes, so the notes list what really changed the registers.
    m_notes("write " + Hex4(address) + " = " + Hex8(value));
    // Bit 0 of common control set means muted. An unmuted configuration write is reported but
    // still takes effect.
    if (config && (Get(kCommon) & 1) == 0)
        m_notes("note: configuration write to " + Hex4(address) + " while the output is not muted");
    return result;
}

// A back-end address the table does not hold, or one absent on this core's back end.
SSimModAccess CSimModulator::BackEndRefusal(uint32_t a) const {
    // Tested first, because these addresses do have table rows and would otherwise be reported
    // with a misleading reason.
    if (!m_core->HasSi4133() && a >= kFirstLoFirst && a <= kFirstLoLast)
        return Refuse(Hex4(a) + " is absent on the " + std::string(m_core->Name()) +
                      " back end (no first LO)");
    if (a > kCommon && a <= kControlLast)
        return Refuse(Hex4(a) + " is reserved on the " + m_core->Name());
    return Refuse(Hex4(a) + " is outside the modulator's register map");
}

// All refusals come before the first change, so a refused write leaves registers and facts as they
// were. The switch then updates the facts while Get still returns the old register value, and the
// new value is stored last.
SSimModAccess CSimModulator::WriteBackEnd(uint32_t a, uint32_t v) {
    const SBackEndReg* row = BackEnd(a, m_core->LastControlAddress());
    if (row == nullptr || (!m_core->HasSi4133() && a >= kFirstLoFirst && a <= kFirstLoLast))
        return BackEndRefusal(a);
    if (row->access == EBackEnd::ReadOnly)
        return Refuse(Hex4(a) + " is read-only");
    // The test for less than 32 is required, since shifting a 32-bit value by 32 is undefined. The
    // 7-bit attenuator takes 0x7F, while 0x80 >> 7 is 1 and is refused.
    if (row->bits < 32 && (v >> row->bits) != 0)
        return Refuse(Hex8(v) + " is wider than the " + std::to_string(row->bits) + "-bit register " +
                      Hex4(a));
    SimModFacts& f = m_state.mod.facts;
    // The reset line itself is exempt, otherwise it could not be lowered again.
    if (a >= kDacFirst && a <= kDacLast && a != kDacReset && Get(kDacReset) != 0)
        return Refuse("DAC write while the DAC reset line " + Hex4(kDacReset) + " is high");
    switch (a) {
    case kDacReset:
        // Acts on the rising edge only. Erased registers read as 0 afterwards, and with dacPll at
        // 0 all three PLL registers must be written again before the DAC can lock.
        if (v != 0 && Get(kDacReset) == 0) {
            // The reset line clears the DAC's registers and its PLL.
            for (uint32_t r = kDacFirst; r <= kDacLast; r++) {
                if (r != kDacReset)
                    m_state.mod.regs.erase(r);
            }
            f.dacPll = f.dacSearch = f.dacSearched = f.dacReads = 0;
        }
        break;
    case kDacControl:
        v &= ~0x2u; // the lock bit is read-only
        break;
    case kDacPllRange:
        // On the A part, range bits 7-2 all set start the automatic search.
        f.dacSearch = m_conf.dac9778A && (v & 0xFC) == 0xFC ? 1 : 0;
        if (f.dacSearch != 0)
            f.dacSearched = 0;
        // Every range write restarts the count of control reads that a search needs.
        f.dacReads = 0;
        // Marks this register as written; 0x209 and 0x20A add 2 and 4, and DacConditions waits for
        // the sum of 7.
        f.dacPll |= 1;
        break;
    case kDacPllControl:
        f.dacPll |= 2;
        break;
    case kDacPllControl2:
        f.dacPll |= 4;
        break;
    case kSiPower:
        // Only the change from off to on restarts the sequence; writing the bit again while
        // powered keeps the dividers valid. Switching off needs no action here, as SiConditions
        // tests the bit itself.
        if ((Get(kSiPower) & 1) == 0 && (v & 1) != 0) {
            f.siSequence = 0; // RF1 powers up without dividers
            f.siReads = 0;
        }
        break;
    case kSiN1:
        // N always falls back to step 1, so after each change of N the R divider has to be written
        // again before a lock can show.
        f.siSequence = 1;
        f.siReads = 0;
        break;
    case kSiR1:
        // R counts only after N: R alone leaves 0, N then R gives 2, and repeating R stays at 2
        // but restarts the lock's read count.
        f.siSequence = f.siSequence >= 1 ? 2 : 0;
        f.siReads = 0;
        break;
    case kAdfR1:
        // The ADF4154 order is R1 first, then R0. A new R1 therefore drops the lock until R0 is
        // written again. R2 has no place in the sequence; only its bits are tested.
        f.adfSequence = 1;
        break;
    case kAdfR0:
        f.adfSequence = f.adfSequence >= 1 ? 2 : 0;
        f.adfReads = 0; // a new R0 loses the lock
        break;
    default:
        break;
    }
    // Must stay after the switch: the reset and power-up cases compare v with the value still
    // stored here.
    Reg(a) = v;
    return {};
}

SSimModAccess CSimModulator::Read(uint32_t address, uint32_t& value) {
    // Cleared up front so that a refused read leaves 0 in the caller's variable, not an old value.
    value = 0;
    if (!m_core)
        return Refuse("this board's modulator core is not modelled");
    return address >= kDacFirst ? ReadBackEnd(address, value, true) : ReadCore(address, value, true);
}

SSimModAccess CSimModulator::Peek(uint32_t address, uint32_t& value) const {
    value = 0;
    if (!m_core)
        return Refuse("this board's modulator core is not modelled");
    // Peek takes the same paths without their side effects.
    auto* self = const_cast<CSimModulator*>(this);
    // The const promise rests on the false passed here: each store in ReadCore and ReadBackEnd has
    // to stay behind the effects flag.
    return address >= kDacFirst ? self->ReadBackEnd(address, value, false)
                                : self->ReadCore(address, value, false);
}

SSimModAccess CSimModulator::ReadCore(uint32_t a, uint32_t& value, bool effects) {
    if (a % 4 != 0)
        return Refuse("core registers sit at multiples of 4, " + Hex4(a) + " is none");
    switch (m_core->KindOf(a)) {
    case CSimModCore::Kind::Reserved:
        return Refuse(Hex4(a) + " is reserved in the " + m_core->Name());
    case CSimModCore::Kind::ReadOnly:
    case CSimModCore::Kind::Status:
        // The core answers these itself, with the status word computed for this read, not from a
        // stored register.
        value = m_core->ReadOnlyValue(m_conf, m_state.mod, a, Status());
        return {};
    case CSimModCore::Kind::Reset: {
        value = Get(a);
        const uint32_t flag = m_core->UnderflowFlag();
        SimModFacts& f = m_state.mod.facts;
        // In the once setting underflowSeen uses up the single event. A peek shows the flag but
        // does not set the fact, so the next real read still gets it.
        const bool underflow = m_conf.modUnderflow == SIM_UNDERFLOW_ALWAYS ||
                               (m_conf.modUnderflow == SIM_UNDERFLOW_ONCE && f.underflowSeen == 0);
        // A flag of 0 means the core has no underflow bit, and the reset register then reads back
        // as stored.
        if (flag != 0 && underflow) {
            value |= flag; // latched until written back as 1
            if (effects) {
                Reg(a) = value;
                f.underflowSeen = 1;
            }
        }
        return {};
    }
    case CSimModCore::Kind::Config:
        value = Get(a);
        return {};
    }
    return {};
}

SSimModAccess CSimModulator::ReadBackEnd(uint32_t a, uint32_t& value, bool effects) {
    const SBackEndReg* row = BackEnd(a, m_core->LastControlAddress());
    if (row == nullptr || (!m_core->HasSi4133() && a >= kFirstLoFirst && a <= kFirstLoLast))
        return BackEndRefusal(a);
    if (row->access == EBackEnd::WriteOnly)
        return Refuse(Hex4(a) + " is write-only");
    SimModFacts& f = m_state.mod.facts;
    // A lock that shows after some reads: the read being answered counts (a peek answers as the next
    // read would).
    const auto after = [&](uint32_t& reads, const std::optional<uint32_t>& limit, bool conditions) {
        if (!conditions || !limit)
            return false;
        if (effects)
            reads++;
        return reads + (effects ? 0 : 1) > *limit;
    };
    switch (a) {
    case kDacControl: {
        // A running search ends after its reads; the range it found then reads back from 0x208.
        if (effects && f.dacSearch != 0 && ++f.dacReads > m_conf.dacLockAfter) {
            f.dacSearch = 0;
            f.dacSearched = 1;
            // Puts the six range bits in bits 7-2 and keeps the two low bits as written: vcoRange
            // 0x15 over 0xFE gives 0x54 | 0x2 = 0x56.
            Reg(kDacPllRange) = (m_conf.vcoRange & 0x3F) << 2 | (Get(kDacPllRange) & 0x3);
        }
        // For a peek, a search that the next read would end counts as over, although the facts and
        // register 0x208 stay unchanged.
        const bool searched =
            f.dacSearched != 0 || (!effects && f.dacSearch != 0 && f.dacReads + 1 > m_conf.dacLockAfter);
        // Bit 1 is computed afresh on each read, so the lock vanishes as soon as one of the
        // conditions no longer holds.
        value = (Get(a) & ~0x2u) | (DacConditions(searched) ? 0x2u : 0u); // bit 1: PLL lock
        break;
    }
    case kDacVersion:
        value = m_conf.dac9778A ? 3 : 2;
        break;
    case kSiLock:
        value = after(f.siReads, m_conf.lockSiAfter, SiConditions()) ? 1 : 0;
        break;
    case kAdfLock:
        value = after(f.adfReads, m_conf.lockAdfAfter, AdfConditions()) ? 1 : 0;
        break;
    case kCoreId1:
        value = m_conf.coreId[0];
        break;
    case kCoreId2:
        value = m_conf.coreId[1];
        break;
    default:
        // The DAC, attenuator and common control read back; the unnamed ones answer 0.
        value = row->access == EBackEnd::ReadWrite ? Get(a) : 0;
        break;
    }
    return {};
}

// ---- Mailbox ----

CSimMailbox::CSimMailbox(const SimBoardConf& conf, SimBoardState& state,
                         std::function<void(const std::string&)> notes, std::function<void()> changed)
    : m_conf(conf), m_state(state), m_modulator(conf, state, std::move(notes)),
      m_changed(std::move(changed)) {}

// Resets the mailbox alone; the modulator's registers are reset by SimModPowerOn. This is also
// what frees a mailbox that got stuck.
void CSimMailbox::PowerOn() {
    m_busyReads = 0;
    m_stuck = false;
    m_readData = 0;
}

SSimAccess CSimMailbox::Read(const SSimNow&, uint32_t address, uint8_t* data, uint32_t length) {
    if (!SimModPresent(m_conf, m_state))
        return SSimAccess::Rejected(
            "the mailbox exists only while the FPGA holds this model's modulator image");
    if (address != QX_MAILBOX_STATUS || (length != 4 && length != 8))
        return SSimAccess::Rejected("the mailbox reads 4 or 8 bytes at 0xa8");
    // Taken before the count goes down, so a busy count of 2 gives two busy answers and the third
    // read is ready.
    const bool busy = m_stuck || m_busyReads > 0;
    if (m_busyReads > 0)
        m_busyReads--;
    // Little-endian order puts bit 24 into the fourth byte, hence 0xab for a read that starts at
    // 0xa8.
    QxPutLE32(data, busy ? 1u << 24 : 0u); // byte 0xab bit 0: busy
    // The second word is the result of the last read command, held back as 0 while busy. Reading
    // does not consume it, so it can be fetched again.
    if (length == 8)
        QxPutLE32(data + 4, busy ? 0 : m_readData);
    return SSimAccess::Served();
}

SSimAccess CSimMailbox::Write(const SSimNow&, uint32_t address, const uint8_t* data, uint32_t length) {
    if (!SimModPresent(m_conf, m_state))
        return SSimAccess::Rejected(
            "the mailbox exists only while the FPGA holds this model's modulator image");
    // One 8-byte write covers both registers: the data word at 0xa0 comes first and the command
    // word at 0xa4 follows, hence data + 4.
    if (address == QX_MAILBOX_WRITE_DATA && length == 8)
        return Command(data + 4, 2, data);
    if (address == QX_MAILBOX_COMMAND && length == 4)
        return Command(data, 1, nullptr);
    return SSimAccess::Rejected("the mailbox takes an 8-byte write at 0xa0 or a 4-byte write at 0xa4");
}

// The caller passes the op that its form of write allows. A read command has null data, and the
// check of op against expected is what keeps that null from being used.
SSimAccess CSimMailbox::Command(const uint8_t* command, uint8_t expected, const uint8_t* data) {
    if (m_stuck || m_busyReads > 0)
        return SSimAccess::Rejected("command while the mailbox is busy");
    // Bytes 0 and 1 are the address, low byte first, byte 2 is the op and byte 3 must be 0. The
    // bytes 00 05 02 00 are a write to 0x500.
    const uint32_t address = static_cast<uint32_t>(command[0]) | static_cast<uint32_t>(command[1]) << 8;
    const uint8_t op = command[2];
    if (command[3] != 0)
        return SSimAccess::Rejected("byte 3 of the command is " + SimHex(command[3], 2) + ", not 0");
    if (op != 1 && op != 2)
        return SSimAccess::Rejected("op " + std::to_string(op) + " is neither 1 (read) nor 2 (write)");
    if (op != expected)
        return SSimAccess::Rejected(
            op == 1 ? "a read command (op 1) goes alone in a 4-byte write at 0xa4"
                    : "a write command (op 2) goes after its data in an 8-byte write at 0xa0");
    SSimModAccess access;
    if (op == 2) {
        const uint32_t value = QxGetLE32(data);
        access = m_modulator.Write(address, value);
        if (!access.ok)
            access.why =
                "modulator write of " + SimHex(value, 8) + " at " + SimHex(address, 4) + ": " + access.why;
    } else {
        uint32_t value = 0;
        access = m_modulator.Read(address, value);
        // A refused read clears the previous result, while a write command leaves it in place.
        m_readData = access.ok ? value : 0;
        if (!access.ok)
            access.why = "modulator read at " + SimHex(address, 4) + ": " + access.why;
    }
    // A refused command returns before the busy count is set, so the next command can follow at
    // once.
    if (!access.ok)
        return SSimAccess::Rejected(access.why);
    // A count of 0 means ready immediately. With no count configured the mailbox stays busy and
    // refuses further commands until PowerOn.
    if (m_conf.mbxBusy)
        m_busyReads = *m_conf.mbxBusy;
    else
        m_stuck = true;
    // Called for read commands as well, since a read can change the state too: lock counters, the
    // DAC search and the underflow flag.
    m_changed();
    return SSimAccess::Served();
}

// ---- What show prints ----

namespace {

// Reads a little-endian number by starting at its highest byte: D2 EF at address 24 gives 0xEFD2.
// There is no bounds check, so at + bytes must stay within the EEPROM.
uint32_t Le(const std::array<uint8_t, QX_EEPROM_SIZE>& e, uint32_t at, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | e[at + static_cast<uint32_t>(i)];
    return v;
}

// Reinterprets the low 16 bits as two's complement, so 0xFFFF becomes -1.
int32_t Signed16(uint32_t v) {
    return static_cast<int16_t>(static_cast<uint16_t>(v));
}

std::string Mhz(double mhz) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.3f MHz", mhz);
    return buf;
}

std::string Db(double db) {
    char buf[32];
    snprintf(buf, sizeof buf, "%.1f", db);
    return buf;
}

// One entry of the DAC's IF-range tables, as the program selects it: PLL loop divider, filter mode, range.
struct SIfRange {
    uint32_t loopDiv, mode;
    const char* range;
};
constexpr SIfRange kIfRanges[] = {
    {2, 2, "69 to 71 MHz"}, {1, 2, "35 to 37 MHz"}, {2, 14, "-71 to -69 MHz"}, {1, 14, "-37 to -35 MHz"}};

} // namespace

std::vector<std::pair<std::string, std::string>> SimModShow(const SimBoardConf& conf,
                                                            const SimBoardState& state, int levelVariant) {
    std::vector<std::pair<std::string, std::string>> lines;
    const SimCoreKind kind = SimModCoreKind(conf);
    lines.emplace_back("mod core", SimModelOf(conf).name);
    lines.emplace_back("mod mailbox", SimModPresent(conf, state) ? "present" : "absent");
    // The modulator takes a state it may change, so it gets a copy and the caller's const state
    // stays untouched.
    SimBoardState copy = state;
    const CSimModulator model(conf, copy, [](const std::string&) {});
    // Returns the stored word directly, which also works for write-only registers that Peek would
    // refuse, such as the synthesizer dividers.
    const auto reg = [&](uint32_t a) {
        const auto it = state.mod.regs.find(a);
        return it != state.mod.regs.end() ? it->second : 0u;
    };
    // Without a modelled core these lines are left out. The rest still prints, with the locks as 0
    // because every Peek is refused.
    if (const CSimModCore* core = model.Core()) {
        for (const auto& [address, text] : core->Describe(state.mod))
            lines.emplace_back("mod core " + SimHex(address, 4), Hex8(reg(address)) + " " + text);
        const uint32_t statusAddress = core->StatusAddress(state.mod);
        uint32_t status = 0;
        model.Peek(statusAddress, status);
        lines.emplace_back("mod core " + SimHex(statusAddress, 4),
                           Hex8(status) + " in sync " + std::to_string(status & 1) + ", overflow " +
                               std::to_string((status >> 2) & 1) + ", 204-byte packets " +
                               std::to_string((status >> 3) & 1));
    }
    // Back end: LO1 = N x 13 MHz / R; LO2 = 13 MHz x (INT + FRAC / modulus).
    // The satellite back end has no first LO: its one synthesizer is the second.
    const bool satellite = kind == SimCoreKind::DvbS2;
    // These frequencies follow from the register words alone and say nothing of lock. R = 0 is
    // tested to avoid a division by zero.
    const uint32_t n = reg(kSiN1), r = reg(kSiR1);
    lines.emplace_back("mod lo1", satellite ? "absent"
                                  : r != 0  ? Mhz(kReference * double(n) / r)
                                            : "not set");
    // Unlike AdfConditions this accepts any modulus but 0: INT 100, FRAC 5 and modulus 13 give 13
    // x (100 + 5 / 13) = 1305.000 MHz.
    const uint32_t r0 = reg(kAdfR0), modulus = reg(kAdfR1) & 0xFFF;
    lines.emplace_back("mod lo2",
                       modulus != 0 ? Mhz(kReference * (((r0 >> 12) & 0x1FF) + double(r0 & 0xFFF) / modulus))
                                    : "not set");
    std::string ifRange = "none";
    const uint32_t filter = reg(0x201), pll = reg(kDacPllControl);
    for (const SIfRange& e : kIfRanges) {
        // The loop divider is in bits 4-3 of 0x209 and the filter mode in bits 5-2 of 0x201. With
        // 0x90 and 0x38 they are 2 and 14, which selects -71 to -69 MHz.
        if (((pll >> 3) & 0x3) == e.loopDiv && ((filter >> 2) & 0xF) == e.mode && filter != 0)
            ifRange = e.range;
    }
    lines.emplace_back("mod dac if range", ifRange);
    lines.emplace_back("mod dac version", conf.dac9778A ? "AD9778A" : "AD9778");
    const uint32_t att = reg(kAttenuator);
    // Variant 1 (maximum +2.0 dBm) engages the 6 dB section with bit 6 set, variant 0 (maximum -15.0 dBm)
    // with it clear.
    // The satellite plan's maximum is -10.0 dBm, with the section engaged as in variant 0.
    const bool section = levelVariant == 0 || satellite ? (att & 0x40) == 0 : (att & 0x40) != 0;
    // Bits 5-0 count steps of 0.5 dB. For 0x4A that is 10 steps or 5.0 dB: variant 1 adds 6 dB and
    // gives 2.0 - 11.0 = -9.0 dBm, variant 0 adds none and gives -15.0 - 5.0 = -20.0 dBm.
    const double attenuation = (att & 0x3F) * 0.5 + (section ? 6.0 : 0.0);
    const double maximum = satellite ? -10.0 : levelVariant == 0 ? -15.0 : 2.0;
    lines.emplace_back(
        "mod attenuator",
        Hex8(att) + " " + Db(attenuation) + " dB below " + Db(maximum) + " dBm (" +
            (satellite ? std::string("satellite") : "variant " + std::to_string(levelVariant)) +
            "): " + Db(maximum - attenuation) + " dBm");
    const uint32_t common = reg(kCommon);
    lines.emplace_back("mod mute", std::to_string(common & 1));
    lines.emplace_back("mod lo filter", std::to_string((common >> 1) & 1));
    lines.emplace_back("mod low if range", std::to_string((common >> 2) & 1));
    uint32_t lock = 0;
    // A refused peek prints as 0, the same as unlocked. The mask picks the lock bit, which is bit
    // 0 for the synthesizers but bit 1 in the DAC control register.
    const auto peek = [&](uint32_t a, uint32_t mask) {
        return model.Peek(a, lock).ok && (lock & mask) != 0 ? "1" : "0";
    };
    lines.emplace_back("mod si4133 lock", satellite ? "absent" : peek(kSiLock, 1));
    lines.emplace_back("mod adf4154 lock", peek(kAdfLock, 1));
    lines.emplace_back("mod dac lock", peek(kDacControl, 2));

    // EEPROM records at their device addresses: (name, address, mark).
    const auto& e = state.eeprom;
    // A record counts as valid when its first two bytes hold the expected mark. The fields are
    // printed either way, so they mean little after an invalid mark.
    const auto mark = [&](uint32_t at, uint32_t want) {
        const uint32_t m = Le(e, at, 2);
        return std::string(m == want ? "mark valid" : "mark invalid (" + std::to_string(m) + ")");
    };
    lines.emplace_back(
        "eeprom calibration (24)",
        mark(24, 0xEFD2) + ", I gain " + std::to_string(Le(e, 26, 2)) + ", Q gain " +
            std::to_string(Le(e, 28, 2)) + ", I offset " + std::to_string(Signed16(Le(e, 30, 2))) +
            ", Q offset " + std::to_string(Signed16(Le(e, 32, 2))) + ", SAW offset " +
            std::to_string(static_cast<int32_t>(Le(e, 36, 4))) + " Hz, second offsets " +
            std::to_string(Signed16(Le(e, 40, 2))) + " " + std::to_string(Signed16(Le(e, 42, 2))));
    lines.emplace_back("eeprom rf/if (44)", mark(44, 0xF3BA) + ", RF " + std::to_string(Le(e, 48, 4)) +
                                                " Hz, IF " + std::to_string(Le(e, 52, 4)) + " Hz, level " +
                                                std::to_string(static_cast<int32_t>(Le(e, 56, 4))) +
                                                ", RF on " + std::to_string(e[60]));
    // Both DVB-T options share one layout, so fields are given relative to the record: bandwidth
    // at offset 14 is byte 90 for option 0 and byte 156 for option 1.
    const auto dvbt = [&](const char* name, uint32_t at, uint32_t want) {
        lines.emplace_back(
            name, mark(at, want) + ", cell " + std::to_string(Le(e, at + 2, 2)) + ", DVB-H " +
                      std::to_string(e[at + 4]) + ", inversion " + std::to_string(e[at + 10]) +
                      ", constellation " + std::to_string(e[at + 11]) + ", transmission mode " +
                      std::to_string(e[at + 12]) + ", guard " + std::to_string(e[at + 13]) + ", bandwidth " +
                      std::to_string(e[at + 14]) + ", hierarchy " + std::to_string(e[at + 15]) +
                      ", code rates " + std::to_string(e[at + 16]) + " " + std::to_string(e[at + 17]));
    };
    // Only the record of the board's own core is decoded. The DVB-T option 0 and DVB-S2 records
    // both start at 76, so the same bytes have to be read by core kind and are told apart by their
    // marks.
    if (kind == SimCoreKind::DvbT0)
        dvbt("eeprom dvb-t option 0 (76)", 76, 0xF7A2);
    if (kind == SimCoreKind::DvbT1)
        dvbt("eeprom dvb-t option 1 (142)", 142, 0xE032);
    if (kind == SimCoreKind::DvbC)
        lines.emplace_back("eeprom dvb-c (104)",
                           mark(104, 0xFB8A) + ", Annex B " + std::to_string(e[106]) + ", symbol rate " +
                               std::to_string(Le(e, 108, 4)) + ", inversion " + std::to_string(e[112]) +
                               ", constellation " + std::to_string(e[113]) + ", roll-off " +
                               std::to_string(e[114]) + ", interleaver " + std::to_string(e[115]));
    if (kind == SimCoreKind::DvbS2)
        lines.emplace_back("eeprom dvb-s2 (76)",
                           mark(76, 0xEBEA) + ", symbol rate " + std::to_string(Le(e, 80, 4)) +
                               ", scrambling " + std::to_string(Le(e, 84, 4)) + ", constellation " +
                               std::to_string(e[88]) + ", code rate " + std::to_string(e[89]) +
                               ", roll-off " + std::to_string(e[90]) + ", standard " + std::to_string(e[93]) +
                               ", inversion " + std::to_string(e[94]) + ", short frames " +
                               std::to_string(e[100]) + ", pilots " + std::to_string(e[101]));
    if (kind == SimCoreKind::Atsc)
        lines.emplace_back("eeprom atsc (128)", mark(128, 0xE41A) + ", inversion " + std::to_string(e[130]) +
                                                    ", flag A " + std::to_string(e[131]) + ", flag B " +
                                                    std::to_string(e[132]));
    return lines;
}

std::vector<std::pair<std::string, std::string>> SimModRegisterLines(const SimBoardConf& conf,
                                                                     const SimBoardState& state) {
    // Both tables are indexed by the numeric value of the access enum, so their order must follow
    // the order of its enumerators.
    static constexpr const char* kCoreAccess[] = {"reserved", "read-only", "reset", "config", "status"};
    static constexpr const char* kBackEndAccess[] = {"read/write", "write-only", "read-only"};
    std::vector<std::pair<std::string, std::string>> lines;
    SimBoardState copy = state;
    const CSimModulator model(conf, copy, [](const std::string&) {});
    const CSimModCore* core = model.Core();
    // With no modelled core there is no register map to walk, and the list is empty.
    if (core == nullptr)
        return lines;
    // A write-only register shows the value last written, as the program's image of it; an absent or
    // reserved one no line.
    const auto line = [&](uint32_t a, const std::string& name, const char* access) {
        uint32_t value = 0;
        if (!model.Peek(a, value).ok) {
            const auto it = state.mod.regs.find(a);
            // Peek refuses write-only and absent registers alike. The first LO range is tested
            // again here because SimModWriteOnly does not look at the core.
            if (!SimModWriteOnly(a) || (!core->HasSi4133() && a >= kFirstLoFirst && a <= kFirstLoLast))
                return;
            value = it != state.mod.regs.end() ? it->second : 0;
        }
        lines.emplace_back("mod reg " + Hex4(a), name + " (" + access + ") " + Hex8(value));
    };
    for (const SSimCoreReg& row : core->Registers()) {
        // Core registers lie 4 apart, so a step of 1 would only meet addresses that ReadCore
        // refuses.
        for (uint32_t a = row.first; a <= row.last; a += 4)
            line(a, row.name, kCoreAccess[static_cast<int>(row.access)]);
    }
    for (const SBackEndReg& row : kBackEnd) {
        for (uint32_t a = row.first; a <= row.last; a++) {
            // Comparing the row's address skips entries the lookup does not grant to this core:
            // with a last control address of 0x802, the identifier row yields 0x801 and 0x802 and
            // not the rest up to 0x8FF.
            if (BackEnd(a, core->LastControlAddress()) == &row)
                line(a, row.name, kBackEndAccess[static_cast<int>(row.access)]);
        }
    }
    return lines;
}
