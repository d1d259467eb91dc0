// An in-memory modulator register interface for unit tests of the modulator modules: 32-bit registers
// at byte addresses, the configuration EEPROM area as bytes, a log of every register write, and
// failures to inject. Reads of registers never written answer the value in defaults (or 0). A register
// can also be given a sequence of values that its next reads answer (lock bits, a searched VCO range)
// before it answers its stored value again; every read address and every wait is logged.
#pragma once

#include "bus/ModulatorTerrestrial.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <utility>
#include <vector>

class CFakeModInterface : public CModulatorInterface {
public:
    std::map<uint16_t, uint32_t> regs;
    std::vector<std::pair<uint16_t, uint32_t>> writes; // every word written, in order
    std::array<uint8_t, 160> config{};                 // configuration addresses 0 to 159
    std::set<uint16_t> failRead;                       // register addresses whose reads fail
    std::set<uint16_t> failWrite;                      // register addresses whose writes fail
    bool failConfigRead = false;
    bool failConfigWrite = false;
    int configWrites = 0;
    uint64_t sleptMs = 0;
    std::map<uint16_t, std::deque<uint32_t>> readSequence; // values the next reads of an address answer
    std::vector<uint16_t> reads;                           // every word read, in order
    std::vector<uint32_t> sleeps;                          // every SleepMs, in order

    CFakeModInterface() { config.fill(0xFF); }

    uint32_t Reg(uint16_t address) const {
        const auto it = regs.find(address);
        return it == regs.end() ? 0 : it->second;
    }

    int Read(uint16_t address, uint8_t* data, uint32_t length) override {
        for (uint32_t i = 0; i < length; i += 4) {
            const auto word = static_cast<uint16_t>(address + i);
            reads.push_back(word);
            if (failRead.count(word) != 0)
                return 0;
            uint32_t value = Reg(word);
            const auto scripted = readSequence.find(word);
            if (scripted != readSequence.end() && !scripted->second.empty()) {
                value = scripted->second.front();
                scripted->second.pop_front();
            }
            uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
            std::memcpy(data + i, bytes, length - i < 4 ? length - i : 4);
        }
        return 1;
    }
    int Write(uint16_t address, uint8_t* data, uint32_t length) override {
        for (uint32_t i = 0; i < length; i += 4) {
            const auto word = static_cast<uint16_t>(address + i);
            if (failWrite.count(word) != 0)
                return 0;
            uint8_t bytes[4] = {};
            std::memcpy(bytes, data + i, length - i < 4 ? length - i : 4);
            const uint32_t value =
                bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
            regs[word] = value;
            writes.emplace_back(word, value);
        }
        return 1;
    }
    int SleepMs(uint32_t ms) override {
        sleptMs += ms;
        sleeps.push_back(ms);
        return 1;
    }
    int GetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) override {
        if (failConfigRead || offset + length > config.size())
            return 0;
        std::memcpy(data, config.data() + offset, length);
        return 1;
    }
    int SetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) override {
        if (failConfigWrite || offset + length > config.size())
            return 0;
        std::memcpy(config.data() + offset, data, length);
        configWrites++;
        return 1;
    }
    // The values written to address, in order.
    std::vector<uint32_t> WritesOf(uint16_t address) const {
        std::vector<uint32_t> values;
        for (const auto& w : writes)
            if (w.first == address)
                values.push_back(w.second);
        return values;
    }
    // Writes to address since the log was last cleared.
    size_t WritesTo(uint16_t address) const {
        size_t n = 0;
        for (const auto& w : writes)
            n += w.first == address ? 1 : 0;
        return n;
    }
};
