// A tuner PLL behind a demodulator's gate (a repeater or a switch) on a simulated receiver board. It
// answers only while the gate is open, takes its 4-byte word (divider high, divider low, control, band)
// at sub-address 0, and answers any read with its status byte, bit 6 phase lock. The demodulator and
// the PLL share a state Shared that holds the word (pll, pllWord, pllAt), says whether the gate is open
// (GateOpen) and whether the word is valid and locked (PllValid, PllLocked), and retunes the receiver
// on a new word (Retune). Show stays with each PLL: what it prints depends on its plan.
#pragma once

#include "sim/chips/SimI2cDevice.h"
#include "sim/chips/SimRegisterChip.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Bytes as upper-case hexadecimal digits, and back (false unless text holds exactly length bytes), for
// the chips whose state is not yet written through CSimStateIo.
std::string SimHexBytes(const uint8_t* data, size_t length);
bool SimUnhexBytes(const std::string& text, uint8_t* data, size_t length);

template <class Shared> class CSimGatedPll : public CSimI2cDevice {
public:
    CSimGatedPll(const char* name, uint8_t address, std::shared_ptr<Shared> shared)
        : m_s(std::move(shared)), m_name(name), m_address(address) {}

    const char* Name() const override { return m_name; }

    bool Start(const SSimI2cEnv& env, uint8_t addressByte, bool) override {
        if ((addressByte & 0xFE) != m_address || !m_s->GateOpen())
            return false;
        Finish(env);
        m_read = (addressByte & 1) != 0;
        m_bytes.clear();
        return true;
    }

    bool Write(const SSimI2cEnv& env, uint8_t byte) override {
        if (m_read) {
            env.log.Violation(std::string(m_name) + ": byte written in a read transaction");
            return false;
        }
        if (m_bytes.size() >= 5 || (m_bytes.size() == 1 && m_bytes[0] != 0)) {
            env.log.Violation(std::string(m_name) + (m_bytes.size() >= 5
                                                         ? ": word longer than 4 bytes"
                                                         : ": data written at a sub-address other than 0"));
            return false;
        }
        m_bytes.push_back(byte);
        return true;
    }

    bool Read(const SSimI2cEnv& env, uint8_t& byte) override {
        byte = m_s->PllLocked(env) ? 0x40 : 0x00;
        return true;
    }

    void Stop(const SSimI2cEnv& env) override {
        Finish(env);
        m_bytes.clear();
    }

    void PowerOn() override {
        m_bytes.clear();
        m_read = false;
    }

    // "word=" and the four bytes in hexadecimal, or "word=-" before any word.
    std::string SaveState() const override {
        CSimStateIo io = CSimStateIo::Saving();
        bool present = m_s->pllWord;
        std::array<uint8_t, 4> word = m_s->pll;
        io.Bytes("word", present, word);
        return io.Text();
    }

    bool LoadState(const std::string& text) override {
        std::optional<CSimStateIo> check = CSimStateIo::Checking(text);
        bool present = false;
        std::array<uint8_t, 4> word{};
        if (!check)
            return false;
        check->Bytes("word", present, word);
        if (!check->Good())
            return false;
        std::optional<CSimStateIo> io = CSimStateIo::Loading(text);
        io->Bytes("word", present, word);
        m_s->pllWord = present;
        if (present) {
            m_s->pll = word;
            // A word from an earlier run has long settled.
            m_s->pllAt = SimClock::time_point{};
        }
        return true;
    }

protected:
    // The word's state in a show line: "locked", "locking" or "invalid word".
    const char* LockText(const SSimI2cEnv& env) const {
        return m_s->PllLocked(env) ? "locked" : (m_s->PllValid() ? "locking" : "invalid word");
    }

    std::shared_ptr<Shared> m_s;

private:
    // A complete write takes effect: the new word retunes the receiver.
    void Finish(const SSimI2cEnv& env) {
        if (m_read || m_bytes.size() <= 1)
            return;
        if (m_bytes.size() != 5) {
            env.log.Violation(std::string(m_name) + ": incomplete word of " +
                              std::to_string(m_bytes.size() - 1) + " bytes");
            m_bytes.clear();
            return;
        }
        std::copy(m_bytes.begin() + 1, m_bytes.end(), m_s->pll.begin());
        m_s->pllWord = true;
        m_s->pllAt = env.now.board;
        m_s->Retune();
        if (!m_s->PllValid())
            env.log.Violation(std::string(m_name) + ": word with a control or band byte it does not take");
        m_bytes.clear();
    }

    const char* m_name;
    uint8_t m_address;
    std::vector<uint8_t> m_bytes;
    bool m_read = false;
};
