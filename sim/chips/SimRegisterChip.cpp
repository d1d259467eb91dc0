/*
 * Implements a register-based I2C device for the simulator: its bus transactions, its saved state
 * and the timing of its signal lock. START picks the bank and direction, Write first collects the
 * pointer and then data, Read goes on from that pointer, and both pass Access before the derived
 * chip's hooks run. Refusals are logged and returned as false. Saving and loading run the same
 * State() declaration through CSimStateIo, whose mode decides whether a field is written out,
 * checked or set. CSimTimeLine turns elapsed board time into a stage, or falls back on the stage a
 * loaded state brought.
 */
#include "sim/chips/SimRegisterChip.h"

#include <cstdio>
#include <cstdlib>

namespace {

// Ten digits are enough for the largest uint32_t, 4294967295, and cannot overflow strtoull, so the
// range test sees the true number. Signs, blanks and empty text fail, and value is untouched on
// failure.
bool ParseNumber(const std::string& text, uint32_t max, uint32_t& value) {
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (v > max)
        return false;
    value = static_cast<uint32_t>(v);
    return true;
}

// The length must match exactly, so two bytes need four digits. Both checks come before the first
// store, which leaves data unchanged on failure.
bool ParseHex(const std::string& text, std::span<uint8_t> data) {
    if (text.size() != 2 * data.size() ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(std::strtoul(text.substr(2 * i, 2).c_str(), nullptr, 16));
    return true;
}

std::string HexText(std::span<const uint8_t> data, const char* format) {
    std::string text;
    char digits[3];
    for (const uint8_t b : data) {
        snprintf(digits, sizeof digits, format, unsigned{b});
        text += digits;
    }
    return text;
}

} // namespace

// Parsing is shared with Checking; only the mode differs, and it is what lets the field methods
// store values.
std::optional<CSimStateIo> CSimStateIo::Loading(const std::string& text) {
    std::optional<CSimStateIo> io = Checking(text);
    if (io)
        io->m_mode = EMode::Applying;
    return io;
}

std::optional<CSimStateIo> CSimStateIo::Checking(const std::string& text) {
    CSimStateIo io;
    io.m_mode = EMode::Checking;
    if (text == "-")
        return io;
    size_t at = 0;
    while (at < text.size()) {
        // Without a further space, find gives npos and min cuts the field at the end of the text.
        // Two spaces in a row make an empty field, which has no '=' and rejects the whole text.
        const size_t end = std::min(text.find(' ', at), text.size());
        const std::string field = text.substr(at, end - at);
        const size_t equals = field.find('=');
        if (equals == std::string::npos || equals == 0)
            return std::nullopt;
        io.m_fields.emplace_back(field.substr(0, equals), field.substr(equals + 1));
        at = end + 1;
    }
    return io;
}

// A missing key marks the io as bad here, so callers can simply return on nullptr. With a
// duplicate key the first one counts.
const std::string* CSimStateIo::Find(const char* key) {
    for (const auto& [name, value] : m_fields)
        if (name == key)
            return &value;
    m_good = false;
    return nullptr;
}

void CSimStateIo::Put(const char* key, const std::string& value) {
    if (!m_text.empty())
        m_text += ' ';
    m_text += key;
    m_text += '=';
    m_text += value;
}

// In checking mode the text is parsed but value stays as it is; only the applying mode stores it.
// The overloads for bytes and flags rely on this, as they copy the value back afterwards.
void CSimStateIo::Number(const char* key, uint32_t& value, uint32_t max) {
    if (m_mode == EMode::Saving) {
        Put(key, std::to_string(value));
        return;
    }
    const std::string* text = Find(key);
    uint32_t v = 0;
    if (text != nullptr && !ParseNumber(*text, max, v))
        m_good = false;
    else if (text != nullptr && IsLoading())
        value = v;
}

void CSimStateIo::Number(const char* key, uint8_t& value) {
    uint32_t v = value;
    Number(key, v, 0xFF);
    value = static_cast<uint8_t>(v);
}

void CSimStateIo::Flag(const char* key, bool& value) {
    uint32_t v = value ? 1 : 0;
    Number(key, v);
    value = v != 0;
}

void CSimStateIo::HexByte(const char* key, uint8_t& value) {
    Bytes(key, std::span<uint8_t>(&value, 1));
}

void CSimStateIo::Bytes(const char* key, std::span<uint8_t> data) {
    if (m_mode != EMode::Saving) {
        const std::string* text = Find(key);
        // The overload below accepts "-" as absent, but this field has no absent state, so it is
        // refused here first.
        if (text != nullptr && *text == "-")
            m_good = false;
    }
    bool present = true;
    Bytes(key, present, data);
}

void CSimStateIo::Bytes(const char* key, bool& present, std::span<uint8_t> data) {
    if (m_mode == EMode::Saving) {
        Put(key, present ? HexText(data, "%02X") : "-");
        return;
    }
    const std::string* text = Find(key);
    if (text == nullptr)
        return;
    // Digits go into a temporary buffer, so a text of the wrong length or with a bad digit leaves
    // both data and present alone.
    std::vector<uint8_t> bytes(data.size());
    const bool given = *text != "-";
    if (given && !ParseHex(*text, bytes))
        m_good = false;
    else if (IsLoading()) {
        present = given;
        if (given)
            std::copy(bytes.begin(), bytes.end(), data.begin());
    }
}

void CSimStateIo::Number(const char* key, bool& present, uint32_t& value, uint32_t max) {
    if (m_mode == EMode::Saving) {
        Put(key, present ? std::to_string(value) : "-");
        return;
    }
    const std::string* text = Find(key);
    if (text == nullptr)
        return;
    uint32_t v = 0;
    const bool given = *text != "-";
    if (given && !ParseNumber(*text, max, v))
        m_good = false;
    else if (IsLoading()) {
        present = given;
        if (given)
            value = v;
    }
}

void CSimStateIo::Text(const char* key, std::string& value) {
    if (m_mode == EMode::Saving) {
        Put(key, value);
        return;
    }
    const std::string* text = Find(key);
    if (text != nullptr && IsLoading())
        value = *text;
}

void CSimStateIo::ByteList(const char* key, std::vector<uint8_t>& bytes, size_t max) {
    if (m_mode == EMode::Saving) {
        Put(key, HexText(bytes, "%02x"));
        return;
    }
    // Searching the fields directly instead of through Find keeps a missing key from marking the
    // io as bad. If the key occurs twice, the later valid list wins.
    for (const auto& [name, value] : m_fields) {
        if (name != key)
            continue;
        // An odd last digit is dropped, as are bytes beyond max.
        const size_t count = std::min(value.size() / 2, max);
        std::vector<uint8_t> parsed(count);
        if (!ParseHex(value.substr(0, 2 * count), parsed))
            m_good = false;
        else if (IsLoading())
            bytes = std::move(parsed);
    }
}

int CSimTimeLine::Stage(const SSimI2cEnv& env, bool conditions) const {
    if (!conditions)
        return 0;
    int stage = m_settled;
    if (m_start) {
        // The highest stage whose scaled time has passed wins. With scaled times of 0, 50 and 120
        // ms, t = 60 gives stage 1 and t = 120 gives stage 2.
        const double t = std::chrono::duration<double, std::milli>(env.now.board - *m_start).count();
        stage = 0;
        for (size_t i = 1; i < m_stages.size(); i++)
            if (t >= SimLockMs(env.conf.rf, m_stages[i].ms))
                stage = static_cast<int>(i);
    }
    m_seen = std::max(m_seen, stage);
    return stage;
}

void CSimTimeLine::State(CSimStateIo& io) {
    // Saves the furthest stage seen, not the current one. Loading clears the start time, so Stage
    // reports the loaded stage at once when the conditions hold, without waiting again.
    uint32_t stage = static_cast<uint32_t>(Reached());
    io.Number("stage", stage, static_cast<uint32_t>(Last()));
    if (io.IsLoading()) {
        m_start.reset();
        m_settled = static_cast<int>(stage);
        m_seen = m_settled;
    }
}

CSimRegisterChip::CSimRegisterChip(const SSimChipShape& shape, std::span<uint8_t> regs)
    : m_shape(shape), m_regs(regs) {
    // The lowest register address maps to index 0 of the storage. Rows may come in any order,
    // hence the scan over all of them.
    m_first = shape.registers.empty() ? 0 : shape.registers.front().first;
    for (const SSimRegister& row : shape.registers)
        m_first = std::min(m_first, row.first);
}

// Holes are tested first because a wide storage row may span them. After that the first matching
// row wins, so named rows must stand before a catch-all row.
const SSimRegister* CSimRegisterChip::Row(uint16_t reg) const {
    for (const SSimRange& hole : m_shape.reserved)
        if (reg >= hole.first && reg <= hole.last)
            return nullptr;
    for (const SSimRegister& row : m_shape.registers)
        if (reg >= row.first && reg <= SimLast(row))
            return &row;
    return nullptr;
}

std::string CSimRegisterChip::Hex(uint16_t reg) const {
    char text[24];
    if (m_shape.bankAddress != 0 && reg >= m_shape.bankBase)
        snprintf(text, sizeof text, "0x%02X at 0x%02X", unsigned(reg - m_shape.bankBase),
                 unsigned{m_shape.bankAddress});
    else
        snprintf(text, sizeof text, m_shape.pointerBytes == 2 ? "0x%04X" : "0x%02X", unsigned{reg});
    return text;
}

bool CSimRegisterChip::Refuse(const SSimI2cEnv& env, const std::string& why) const {
    env.log.Violation(std::string(m_shape.name) + ": " + why);
    return false;
}

bool CSimRegisterChip::Start(const SSimI2cEnv& env, uint8_t addressByte, bool repeated) {
    const uint8_t address = addressByte & 0xFE;
    OnBusStart(address);
    const bool banked = m_shape.bankAddress != 0 && address == m_shape.bankAddress;
    if ((address != m_shape.address && !banked) || !Reachable())
        return false;
    m_bank = banked ? m_shape.bankBase : 0;
    if (!Admit(env, (addressByte & 1) != 0, repeated)) {
        m_open = false;
        return false;
    }
    m_open = true;
    m_read = (addressByte & 1) != 0;
    // A write sets the pointer anew; a read (a repeated START included) goes on from it.
    if (!m_read) {
        // The old pointer value is kept until the first pointer byte replaces it. A read leaves
        // the byte count alone, so PointerComplete still holds for the address written before it.
        m_pointerBytes = 0;
        m_dataBytes = 0;
    }
    m_readBytes = 0;
    OnStart(m_read);
    return true;
}

// Checks run in the order existence, readiness, direction, and the first failure is the one
// logged. Reading a write-only register passes.
bool CSimRegisterChip::Access(const SSimI2cEnv& env, const SSimRegister*& row, bool write) const {
    const char* what = write ? "write" : "read";
    const uint16_t reg = Current();
    row = Row(reg);
    if (row == nullptr)
        return Refuse(env, std::string(what) + " of undefined register " + Hex(reg));
    const char* notReady = NotReady();
    if (notReady != nullptr && !row->early)
        return Refuse(env, std::string(what) + " of register " + Hex(reg) + " " + notReady);
    if (write && row->access == ESimRegAccess::ReadOnly)
        return Refuse(env, "write to read-only register " + Hex(reg));
    return true;
}

bool CSimRegisterChip::Write(const SSimI2cEnv& env, uint8_t byte) {
    if (!m_open || m_read)
        return Refuse(env, "byte written in a read transaction");
    if (m_pointerBytes < m_shape.pointerBytes) {
        // The first byte replaces the old pointer and a second shifts it up: 0x01 then 0x23 gives
        // 0x0123.
        m_pointer = static_cast<uint16_t>(m_pointerBytes == 0 ? byte : (m_pointer << 8) | byte);
        if (++m_pointerBytes < m_shape.pointerBytes)
            return true;
        const uint16_t reg = Current();
        if (m_shape.checkPointer && Row(reg) == nullptr)
            return Refuse(env, "pointer to undefined register " + Hex(reg));
        return OnPointer(env, reg);
    }
    // Counted before the checks, so even a refused data byte ends the PointerOnly state.
    m_dataBytes++;
    const uint16_t reg = Current();
    const SSimRegister* row = nullptr;
    if (!Access(env, row, true))
        return false;
    char value[8];
    snprintf(value, sizeof value, "0x%02X", unsigned{byte});
    // A bit outside the mask refuses the byte: with mask 0x0F, 0x1F leaves 0x10 and fails.
    if ((byte & ~row->mask) != 0 || (!row->values.empty() && std::find(row->values.begin(), row->values.end(),
                                                                       byte) == row->values.end()))
        return Refuse(env, std::string("value ") + value + " refused at register " + Hex(reg));
    // The hook runs before the store so that it can compare with the old value. If it refuses,
    // neither the register nor the pointer changes.
    if (!OnWrite(env, reg, byte))
        return false;
    if (row->access == ESimRegAccess::ReadWrite)
        Reg(reg) = byte;
    if (!row->port)
        m_pointer++;
    return true;
}

bool CSimRegisterChip::Read(const SSimI2cEnv& env, uint8_t& byte) {
    if (!m_open || !m_read)
        return Refuse(env, "read in a write transaction");
    const uint16_t reg = Current();
    const SSimRegister* row = nullptr;
    if (!Access(env, row, false) || !OnRead(env, reg))
        return false;
    if (m_readBytes++ == 0)
        m_readFrom = reg;
    const std::optional<uint8_t> live = LiveRead(env, reg);
    byte = live ? *live : Reg(reg);
    // With a startPort register at 0x20, a read starting at 0x1F returns 0x1F, 0x20, 0x21, while
    // one starting at 0x20 stays there.
    if (!row->port || (row->startPort && m_readFrom != reg))
        m_pointer++;
    return true;
}

void CSimRegisterChip::Stop(const SSimI2cEnv& env) {
    // The transaction is still open during OnStop, so the hook can use PointerOnly. Afterwards
    // bytes are refused until the next accepted START.
    if (m_open)
        OnStop(env);
    m_open = false;
}

void CSimRegisterChip::ResetRegisters() {
    for (size_t i = 0; i < m_regs.size(); i++) {
        const SSimRegister* row = Row(static_cast<uint16_t>(m_first + i));
        m_regs[i] = row != nullptr ? row->reset : 0;
    }
}

void CSimRegisterChip::PowerOn() {
    // Registers are reset before OnPowerOn, so values the hook sets are not overwritten.
    ResetRegisters();
    m_open = false;
    m_read = false;
    m_pointerBytes = 0;
    m_dataBytes = 0;
    m_pointer = 0;
    OnPowerOn();
}

// State() runs on a const chip here, so an override may change members only while IsLoading() is
// true.
std::string CSimRegisterChip::SaveState() const {
    CSimStateIo io = CSimStateIo::Saving();
    // While saving the io only reads the fields.
    const_cast<CSimRegisterChip*>(this)->State(io);
    return io.Text();
}

bool CSimRegisterChip::LoadState(const std::string& text) {
    // Text that does not fit leaves the chip as it was.
    std::optional<CSimStateIo> check = CSimStateIo::Checking(text);
    if (!check)
        return false;
    // This pass finds missing keys and bad values before PowerOn wipes the current state.
    State(*check);
    if (!check->Good())
        return false;
    std::optional<CSimStateIo> io = CSimStateIo::Loading(text);
    PowerOn();
    State(*io);
    return io->Good();
}

void CSimRegisterChip::ShowRegisters(std::vector<std::string>& lines) const {
    char text[32];
    for (size_t i = 0; i < m_regs.size(); i++) {
        const auto reg = static_cast<uint16_t>(m_first + i);
        const SSimRegister* row = Row(reg);
        // Write-only registers are skipped because their storage does not hold what was written.
        if (row == nullptr || row->access == ESimRegAccess::WriteOnly || m_regs[i] == row->reset)
            continue;
        snprintf(text, sizeof text, ": 0x%02X", unsigned{m_regs[i]});
        lines.push_back("register " + Hex(reg) + " " + row->name + text);
    }
}
