// A simulated I2C chip whose registers sit behind a register pointer. The chip describes itself with a
// constexpr table of register rows transcribed from its section of docs/sim-chips.md; this base
// implements the bus side once: address match, the one- or two-byte pointer (high byte first) that
// moves on after each byte except on port registers, repeated-start reads, storage and the standard
// refusals. What a chip does beyond storage it does in hooks: OnWrite, LiveRead, and the stage of its
// acquisition time line (CSimTimeLine). Its persistent state is a list of key=value fields declared
// once in State(), which the base both writes and parses (CSimStateIo).
#pragma once

#include "sim/chips/SimI2cDevice.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

// How a register answers.
enum class ESimRegAccess : uint8_t {
    ReadWrite, // storage: reads give what was last written
    ReadOnly,  // writes are refused; reads give the stored (reset) value unless LiveRead answers
    WriteOnly, // a write is taken by OnWrite and not kept; reads give the reset value
};

// One row of a chip's register table: the registers first..last alike. A register belongs to the first
// row that holds it, so a table may end with one row for all the plain storage around the named rows.
struct SSimRegister {
    uint16_t first = 0;
    uint16_t last = 0; // left out (0) for a row of one register
    ESimRegAccess access = ESimRegAccess::ReadWrite;
    const char* name = "";
    uint8_t reset = 0;                    // value after power-on
    uint8_t mask = 0xFF;                  // bits a written value may have set; others are refused
    std::span<const uint8_t> values = {}; // when not empty: the only values a write may carry
    bool port = false;                    // a data port: the pointer stays on it
    bool startPort = false;               // with port: only in a read that starts on it; one that
                                          // arrives from below reads it once and moves on
    bool early = false;                   // answers also while the chip is not ready (NotReady)
};

struct SSimRange {
    uint16_t first;
    uint16_t last;
};

constexpr uint16_t SimLast(const SSimRegister& row) {
    return std::max(row.first, row.last);
}

// The shape of a chip on the bus.
struct SSimChipShape {
    const char* name;
    uint8_t address;      // 8-bit write address
    uint8_t pointerBytes; // 1 or 2
    std::span<const SSimRegister> registers;
    bool checkPointer = false; // a pointer to no register is refused as it is written
    // Registers that do not exist although a row holds them (holes in the plain storage).
    std::span<const SSimRange> reserved = {};
    // A second address with its own bank of registers: its register r is the table's bankBase + r.
    uint8_t bankAddress = 0;
    uint16_t bankBase = 0;
};

// A chip's persistent fields, written as "key=value key=value" ("-" when there are none) and parsed
// back. One declaration serves both directions: while saving the io reads each field; a loaded text is
// first checked (every field present and in range, nothing set) and only then applied, when the io
// sets each field from the text.
class CSimStateIo {
public:
    static CSimStateIo Saving() { return CSimStateIo(); }
    // To set the fields from text; nullopt when it is not a list of key=value fields (or "-").
    static std::optional<CSimStateIo> Loading(const std::string& text);
    // The same, to check text only: the fields keep their values.
    static std::optional<CSimStateIo> Checking(const std::string& text);

    // True while the fields are being set: what a chip derives from them it sets then.
    bool IsLoading() const { return m_mode == EMode::Applying; }
    // Decimal, at most max.
    void Number(const char* key, uint32_t& value, uint32_t max = UINT32_MAX);
    void Number(const char* key, uint8_t& value);
    // Decimal 0 or 1 (any other number loads as true).
    void Flag(const char* key, bool& value);
    // Two upper-case hexadecimal digits.
    void HexByte(const char* key, uint8_t& value);
    // Exactly data.size() bytes as upper-case hexadecimal digits; with present, "-" when absent.
    void Bytes(const char* key, std::span<uint8_t> data);
    void Bytes(const char* key, bool& present, std::span<uint8_t> data);
    // A decimal number or "-" when absent.
    void Number(const char* key, bool& present, uint32_t& value, uint32_t max = UINT32_MAX);
    // Up to max bytes as lower-case hexadecimal digits; may be empty or missing.
    void ByteList(const char* key, std::vector<uint8_t>& bytes, size_t max);

    // The text as it stands (no space in it).
    void Text(const char* key, std::string& value);
    // While loading: a field the chip found out of range.
    void Require(bool ok) { m_good = m_good && ok; }

    bool Good() const { return m_good; }
    std::string Text() const { return m_text.empty() ? "-" : m_text; }

private:
    CSimStateIo() = default;
    enum class EMode : uint8_t { Saving, Checking, Applying };
    const std::string* Find(const char* key);
    void Put(const char* key, const std::string& value);

    EMode m_mode = EMode::Saving;
    bool m_good = true;
    std::string m_text;
    std::vector<std::pair<std::string, std::string>> m_fields;
};

// Stages of an acquisition from its start, each with its nominal milliseconds (scaled by the signal's
// rf.lock-ms); stage 0 is "no lock" at 0 ms. A chip keeps the start and, from a saved state, the
// stage the previous run reached; it asks the stage with its own conditions for the signal.
struct SSimStage {
    const char* name;
    double ms;
};

class CSimTimeLine {
public:
    explicit constexpr CSimTimeLine(std::span<const SSimStage> stages) : m_stages(stages) {}

    void Start(SimClock::time_point at) {
        Stop();
        m_start = at;
    }
    // A retune: no acquisition runs and nothing has been reached.
    void Stop() {
        m_start.reset();
        m_settled = 0;
        m_seen = 0;
    }
    // The acquisition no longer runs; what it reached stays on show.
    void Drop() {
        m_start.reset();
        m_settled = 0;
    }
    bool Running() const { return m_start.has_value(); }
    // The stage now: 0 unless the conditions hold; else by the time since the start (or the stage from
    // a saved state when none runs).
    int Stage(const SSimI2cEnv& env, bool conditions) const;
    // The furthest stage seen since the last retune (or loaded).
    int Reached() const { return std::max(m_seen, m_settled); }
    int Last() const { return static_cast<int>(m_stages.size()) - 1; }
    const char* Name(int stage) const { return m_stages[static_cast<size_t>(stage)].name; }
    // "stage=N": the stage reached, kept across runs as settled.
    void State(CSimStateIo& io);

private:
    std::span<const SSimStage> m_stages;
    std::optional<SimClock::time_point> m_start;
    int m_settled = 0;
    mutable int m_seen = 0;
};

class CSimRegisterChip : public CSimI2cDevice {
public:
    // regs is the chip's register storage, one byte for each address from the table's lowest first to
    // its highest last; it may live in a state the chip shares with its tuner. The chip calls PowerOn()
    // in its own constructor (the hooks do not dispatch from here).
    CSimRegisterChip(const SSimChipShape& shape, std::span<uint8_t> regs);

    const char* Name() const final { return m_shape.name; }
    bool Start(const SSimI2cEnv& env, uint8_t addressByte, bool repeated) final;
    bool Write(const SSimI2cEnv& env, uint8_t byte) final;
    bool Read(const SSimI2cEnv& env, uint8_t& byte) final;
    void Stop(const SSimI2cEnv& env) final;
    void PowerOn() final;
    std::string SaveState() const final;
    bool LoadState(const std::string& text) final;
    // "register 0xRR NAME: 0xVV" for each stored register that holds other than its reset value.
    void ShowRegisters(std::vector<std::string>& lines) const override;

    // The row of a register; nullptr when it does not exist.
    const SSimRegister* Row(uint16_t reg) const;

protected:
    uint8_t& Reg(uint16_t reg) { return m_regs[reg - m_first]; }
    uint8_t Reg(uint16_t reg) const { return m_regs[reg - m_first]; }
    // The open write transaction has carried its register pointer and nothing else so far.
    bool PointerOnly() const {
        return m_open && !m_read && m_pointerBytes == m_shape.pointerBytes && m_dataBytes == 0;
    }
    // The register pointer has all its bytes (a write transaction has set it since power-on).
    bool PointerComplete() const { return m_pointerBytes == m_shape.pointerBytes; }
    // A violation: "NAME: why".
    bool Refuse(const SSimI2cEnv& env, const std::string& why) const;
    // Every register back at its reset value.
    void ResetRegisters();

    // Every START on the bus, whoever it addresses, before the address match.
    virtual void OnBusStart(uint8_t address) { (void)address; }
    // Whether the chip answers its address now (a chip behind a closed gate does not).
    virtual bool Reachable() const { return true; }
    // Whether the chip takes a START at its address; false leaves it without a transaction (the hook
    // logs why with Refuse).
    virtual bool Admit(const SSimI2cEnv& env, bool read, bool repeated) {
        (void)env, (void)read, (void)repeated;
        return true;
    }
    // The chip took a START; read is the direction.
    virtual void OnStart(bool read) { (void)read; }
    virtual void OnStop(const SSimI2cEnv& env) { (void)env; }
    // Why only the early registers answer now ("in standby"), or nullptr when all do.
    virtual const char* NotReady() const { return nullptr; }
    // A write that passed the table's checks, before it is stored (old value in Reg(reg)); false
    // refuses it (the hook logs why with Refuse).
    virtual bool OnWrite(const SSimI2cEnv& env, uint16_t reg, uint8_t value) {
        (void)env, (void)reg, (void)value;
        return true;
    }
    // A pointer just completed in a write transaction (a gateway, say, takes the bytes after it); false
    // refuses it (the hook logs why with Refuse).
    virtual bool OnPointer(const SSimI2cEnv& env, uint16_t reg) {
        (void)env, (void)reg;
        return true;
    }
    // A read that passed the table's checks; false refuses it (the hook logs why with Refuse).
    virtual bool OnRead(const SSimI2cEnv& env, uint16_t reg) {
        (void)env, (void)reg;
        return true;
    }
    // The value of a register computed now; nullopt reads the stored value.
    virtual std::optional<uint8_t> LiveRead(const SSimI2cEnv& env, uint16_t reg) {
        (void)env, (void)reg;
        return std::nullopt;
    }
    // After the registers are back at their reset values.
    virtual void OnPowerOn() {}
    // The chip's persistent fields (see CSimStateIo). While loading, the chip has just been powered on.
    virtual void State(CSimStateIo& io) = 0;

private:
    bool Access(const SSimI2cEnv& env, const SSimRegister*& row, bool write) const;
    std::string Hex(uint16_t reg) const;
    // The register the pointer is on, in the bank of this transaction.
    uint16_t Current() const { return static_cast<uint16_t>(m_bank + m_pointer); }

    SSimChipShape m_shape;
    std::span<uint8_t> m_regs;
    uint16_t m_first = 0;
    uint16_t m_bank = 0; // the bank base of the address in this transaction
    bool m_open = false;
    bool m_read = false;
    uint8_t m_pointerBytes = 0; // bytes of the pointer written in this write transaction
    uint32_t m_dataBytes = 0;   // bytes after the pointer in this write transaction
    uint32_t m_readBytes = 0;   // bytes given in this read transaction
    uint16_t m_readFrom = 0;    // the register of its first byte
    uint16_t m_pointer = 0;
};

// A register chip that shares its state with the other chips of its board (a tuner behind its gate,
// say); regs lies in that state.
template <class Shared> class CSimSharedChip : public CSimRegisterChip {
protected:
    CSimSharedChip(const SSimChipShape& shape, std::shared_ptr<Shared> shared, std::span<uint8_t> regs)
        : CSimRegisterChip(shape, regs), m_s(std::move(shared)) {}

    std::shared_ptr<Shared> m_s;
};
