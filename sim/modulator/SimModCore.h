// A modulator core's registers as a table, and the one checker that walks it. Each core kind gives a
// constexpr table of its 32-bit registers below 0x200 (range, access, power-on value, the bits and codes
// a write may carry, what a read answers, how `qxsim show` decodes it, name); what a core does beyond
// the table (a write-1-to-clear reset register, the bitrates it computes, a standard that silences
// some registers) are hooks of its class.
#pragma once

#include "sim/farm/SimFarm.h"

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

enum class SimCoreKind : uint8_t { None, DvbT0, DvbT1, DvbC, Atsc, DvbS2 };

// How a core register takes an access. Status: latched flags the program clears by writing the word
// back; a flag whose condition still holds is set again at once.
enum class SimCoreAccess : uint8_t { Reserved, ReadOnly, Reset, Config, Status };

// How the bits outside a register's allowed mask are checked.
enum class SimCoreBits : uint8_t {
    Zero,  // they must be 0
    Width, // the same, said as a value wider than the register
    Keep,  // they must keep the value they hold
};

// What a read of a read-only or status register answers.
enum class SimCoreLive : uint8_t {
    Zero,
    TsStatus, // the transport-stream status word (bit 0 in sync, 2 overflow, 3 204-byte packets)
    Bitrate,  // the board's rf_bitrate when set, else the rate the core computes
};

// A field of a register that takes codes 0..last, less the refused ones (bit n of refused: code n).
struct SSimCoreCode {
    const char* name = nullptr; // null: no field
    uint8_t shift = 0;
    uint32_t mask = 0; // after shifting
    uint32_t last = 0;
    uint32_t refused = 0;
    const char* oneOf = nullptr; // the codes taken, as refusals name them when some are refused
};

// A field `qxsim show` decodes: "label value".
struct SSimCoreShow {
    const char* label = nullptr; // null: no field
    uint8_t shift = 0;
    uint8_t width = 32;
    bool hex = false;
};

struct SSimCoreReg {
    uint32_t first;
    uint32_t last;
    SimCoreAccess access;
    const char* name;
    uint32_t allowed = 0xFFFFFFFFu; // bits a write may set
    SimCoreBits bits = SimCoreBits::Zero;
    std::array<SSimCoreCode, 2> codes{};
    uint32_t inReset = 0; // reset register: fields that change only while the core is already in reset
    SimCoreLive live = SimCoreLive::Zero;
    uint32_t powerOn = 0;
    // Decoded by `qxsim show` at the first address; a core's own text when the fields do not say it.
    std::array<SSimCoreShow, 4> show{};
    std::string (*text)(uint32_t value) = nullptr;

    constexpr bool Holds(uint32_t address) const { return address >= first && address <= last; }
};

// A range of addresses, both ends included.
struct SSimCoreRange {
    uint32_t first;
    uint32_t last;
};

// What a core kind is besides its named registers.
struct SSimCoreTraits {
    const char* name;
    uint32_t resetAddress; // bit 0 reset, and for some cores bit 1 enable
    bool needsEnable;      // sync only with the enable bit set
    bool hasSi4133;        // false: the first-LO synthesizer's back-end range is absent
    uint32_t lastControl;  // highest back-end address of 0x800-0x8FF that reads
    std::span<const SSimCoreReg> regs;
    // Below 0x200, the ranges that read (the named registers among them; the others answer 0) and the
    // reserved ones, which refuse every access. Together they cover the core's space once.
    std::span<const SSimCoreRange> readable;
    std::span<const SSimCoreRange> reserved;
};

class CSimModCore {
public:
    using Kind = SimCoreAccess;
    explicit CSimModCore(const SSimCoreTraits& traits) : m_traits(traits) {}
    virtual ~CSimModCore() = default;

    const char* Name() const { return m_traits.name; }
    uint32_t ResetAddress() const { return m_traits.resetAddress; }
    bool NeedsEnable() const { return m_traits.needsEnable; }
    bool HasSi4133() const { return m_traits.hasSi4133; }
    uint32_t LastControlAddress() const { return m_traits.lastControl; }
    std::span<const SSimCoreReg> Registers() const { return m_traits.regs; }

    std::span<const SSimCoreRange> Readable() const { return m_traits.readable; }
    std::span<const SSimCoreRange> Reserved() const { return m_traits.reserved; }

    // The row of a 4-aligned address below 0x200: a named register, an unnamed read-only one, or null
    // for a reserved address.
    const SSimCoreReg* Find(uint32_t address) const;
    Kind KindOf(uint32_t address) const;
    // Empty when value may replace old in the configuration register at address; the reason otherwise.
    std::string CheckConfig(uint32_t address, uint32_t old, uint32_t value) const;
    // A write of value to the reset register holding old: the reason it is refused, or empty with the
    // new value in result.
    std::string WriteReset(uint32_t old, uint32_t value, uint32_t& result) const;
    // A write of value to the 4-aligned address below 0x200 of mod: the reason it is refused, or empty
    // with the register written and config set when the write configures the core.
    std::string Write(SimModState& mod, uint32_t address, uint32_t value, bool& config) const;
    // Value of a read-only or status register. status is the transport-stream status word the board's
    // knobs give.
    uint32_t ReadOnlyValue(const SimBoardConf& conf, const SimModState& mod, uint32_t address,
                           uint32_t status) const;
    // Power-on values that are not 0.
    void PowerOn(const SimBoardConf& conf, SimModState& mod) const;
    // The status register of the standard the configuration selects.
    uint32_t StatusAddress(const SimModState& mod) const;
    // The reset register's bit that latches an input underflow (DVB-T's bit 1); 0 for none.
    virtual uint32_t UnderflowFlag() const { return 0; }
    // One line per register the core decodes for `qxsim show`: (address, decoded text).
    std::vector<std::pair<uint32_t, std::string>> Describe(const SimModState& mod) const;

protected:
    // Hooks. The reset register's new value after a write the table allows.
    virtual uint32_t ResetValue(uint32_t, uint32_t value) const { return value; }
    // The rate the core computes for a bitrate register from its configuration.
    virtual uint32_t Bitrate(const SimModState& mod, uint32_t address) const = 0;
    // False when the register belongs to a standard the configuration does not select: it reads 0.
    virtual bool Selected(const SimModState&, uint32_t) const { return true; }
    // The status word a status register shows.
    virtual uint32_t StatusValue(const SimModState&, uint32_t, uint32_t status) const { return status; }
    // Power-on values the board description gives.
    virtual void PowerOnFromBoard(const SimBoardConf&, SimModState&) const {}

private:
    std::string CheckBitsAndCodes(const SSimCoreReg& row, uint32_t address, uint32_t old,
                                  uint32_t value) const;

    SSimCoreTraits m_traits;
};

std::unique_ptr<CSimModCore> SimMakeModCore(SimCoreKind kind);
