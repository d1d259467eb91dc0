// The persistent state of a board besides its description: eeprom.bin and the state file.
#include "common/QxDriverApi.h"
#include "sim/farm/SimConfSchema.h"

#include <algorithm>
#include <cstring>

namespace {

using S = SimBoardState;

// Saving puts this before each chip name and loading strips it again, so both must use the same
// text. It also marks a chip line without any help from its section.
const char kChipPrefix[] = "chip.";

// "0x0084:0x00000102 0x0800:0x00000001": modulator registers by address.
bool ParseModRegisters(const std::string& text, std::map<uint32_t, uint32_t>& regs) {
    // The parsed text replaces the map and is not merged into it, so an empty text leaves no
    // registers. After a failure the map holds just the pairs read so far; SimNodeLoadState then
    // discards the whole state it was filling.
    regs.clear();
    for (const std::string& pair : SimSplit(text, ' ')) {
        if (pair.empty())
            continue;
        const size_t colon = pair.find(':');
        uint64_t address = 0, value = 0;
        if (colon == std::string::npos || !SimParseUnsigned(pair.substr(0, colon), 16, 0xFFFF, address) ||
            !SimParseUnsigned(pair.substr(colon + 1), 16, 0xFFFFFFFFu, value))
            return false;
        // If an address appears twice, the later pair wins.
        regs[static_cast<uint32_t>(address)] = static_cast<uint32_t>(value);
    }
    return true;
}

// One key of the state file. Keys the first format had are required (a file without one is damaged);
// keys added since have a default, so the state of an older farm still loads.
struct SStateKey {
    // Loading finds a key by name alone, so a name may appear once in the whole table. The section
    // serves only to group lines and print headings when saving.
    std::string name;
    const char* section;
    bool required;
    // The two directions of one key: parse sets the field of a state from text and returns false
    // on a bad value, print gives the text that parse reads back.
    SimBinder<SimBoardState> bind;
};

// The table is built on the first call and drives both saving and loading. Its order is the order
// of lines in the file, and the keys of one section must stay together, because the writer starts
// a new heading whenever the section changes.
const std::vector<SStateKey>& StateKeys() {
    static const std::vector<SStateKey> keys = [] {
        std::vector<SStateKey> k = {
            {"configured", "fpga", true, SimSwitch(SimAt(&S::configured), "1", "0")},
            {"image", "fpga", true, SimText(SimAt(&S::image), SimTextKind::Any)},
            {"mode", "fpga", true,
             SimMakeBind(
                 [](SimBoardState& s, const std::string& v) {
                     // The text "-1" is let through before the unsigned parser, which handles the
                     // other modes, 0 to QX_FPGA_MODE_COUNT - 1.
                     uint64_t n = 0;
                     if (v != "-1" && !SimParseUnsigned(v, 10, QX_FPGA_MODE_COUNT - 1, n))
                         return false;
                     s.mode = v == "-1" ? -1 : static_cast<int>(n);
                     return true;
                 },
                 [](const SimBoardState& s) { return std::to_string(s.mode); })},
            {"image_length", "fpga", false, SimNumber(SimAt(&S::imageLength), 0xFFFFFFFFu)},
            {"image_crc", "fpga", false, SimHexNumber(SimAt(&S::imageCrc), 0xFFFFFFFFu, 8)},
        };
        for (size_t i = 0; i < QX_CONTROL_WORDS; i++) {
            // The generic parameter accepts a const or a mutable state, so one accessor serves
            // both printing and parsing. The index is captured by value because the binder
            // outlives the loop.
            const auto word = [i](auto& s) -> auto& {
                return s.words[i];
            };
            k.push_back({"word" + std::to_string(i), "control", true, SimHexNumber(word, 0xFFFFFFFFu, 8)});
        }
        // The modulator's registers ("ADDRESS:VALUE" pairs, values that are not 0) and its lock progress.
        k.push_back({"registers", "modulator", false,
                     SimMakeBind([](SimBoardState& s,
                                    const std::string& v) { return ParseModRegisters(v, s.mod.regs); },
                                 [](const SimBoardState& s) {
                                     std::string text;
                                     for (const auto& [address, value] : s.mod.regs) {
                                         // A register left out here still reads the same after
                                         // loading, since the core treats one missing from the map
                                         // as 0.
                                         if (value != 0)
                                             text += (text.empty() ? "" : " ") + SimHex(address, 4) + ":" +
                                                     SimHex(value, 8);
                                     }
                                     return text;
                                 })});
        // A counter added here must also join the pristine test in SimNodeSaveState, or a board
        // where only that counter is set would lose it on saving.
        const std::pair<const char*, uint32_t SimModFacts::*> facts[] = {
            {"si_sequence", &SimModFacts::siSequence},
            {"si_reads", &SimModFacts::siReads},
            {"adf_sequence", &SimModFacts::adfSequence},
            {"adf_reads", &SimModFacts::adfReads},
            {"dac_pll", &SimModFacts::dacPll},
            {"dac_search", &SimModFacts::dacSearch},
            {"dac_searched", &SimModFacts::dacSearched},
            {"dac_reads", &SimModFacts::dacReads},
            {"underflow_seen", &SimModFacts::underflowSeen},
        };
        for (const auto& [name, member] : facts)
            k.push_back({name, "modulator", false,
                         SimNumber(SimAt(&S::mod, &SimModState::facts, member), 0xFFFFFFFFu)});
        return k;
    }();
    return keys;
}

} // namespace

// For example, product 215 and node 3 give 1002150003. The node is cut to four digits so that it
// can't carry into the product's: node 12345 shows as 2345. The largest product, 65535, just fills
// its five digits.
uint64_t SimSerialNumber(uint16_t product, unsigned nodeNumber) {
    // Decimal digits that read as product then node: 1 PPPPP NNNN.
    return 1000000000ull + static_cast<uint64_t>(product) * 10000u + nodeNumber % 10000u;
}

SimBoardState SimNewBoardState(const SimBoardConf& conf, unsigned nodeNumber) {
    SimBoardState state;
    state.eeprom.fill(0xFF);
    const uint64_t serial = SimSerialNumber(conf.product, nodeNumber);
    // Serial 1002150003 is 0x3BBB9873, so the bytes stored are 73 98 BB 3B and then four zeros.
    for (int i = 0; i < 8; i++)
        state.eeprom[QX_EEPROM_PRIVATE_START + i] =
            static_cast<uint8_t>(serial >> (8 * i)); // serial number, LE
    if (!conf.usb) {
        // A PCI board loads its default configuration from its own flash at power-up.
        state.configured = true;
        // The file name's suffix and the mode below must come from the same mode constant, so that
        // the recorded image is the one the mode stands for.
        state.image = conf.fpgaDefault + QxFpgaModeSuffix[FPGA_DVB_DEFAULT];
        state.mode = FPGA_DVB_DEFAULT;
    }
    return state;
}

bool SimNodeSaveEeprom(const std::string& node, const std::array<uint8_t, QX_EEPROM_SIZE>& eeprom,
                       std::string& error) {
    // The string is built from the iterator range, so zero bytes are kept and the file has exactly
    // the length that SimNodeLoadState demands.
    return SimWriteFileAtomic(SimNodeFile(node, SIM_EEPROM_FILE), std::string(eeprom.begin(), eeprom.end()),
                              error);
}

// All the text is built before anything is written. The EEPROM goes first, and if that fails the
// state file is left alone and error describes the EEPROM write.
bool SimNodeSaveState(const std::string& node, const SimBoardState& state, std::string& error) {
    std::string text;
    const char* section = "";
    // A board whose modulator never held anything (every board without one) keeps no modulator section.
    const SimModFacts& f = state.mod.facts;
    // Leaving the section out is possible because every modulator key is optional on loading: the
    // fields then keep their defaults.
    const bool pristine = state.mod.regs.empty() && f.siSequence == 0 && f.siReads == 0 &&
                          f.adfSequence == 0 && f.adfReads == 0 && f.dacPll == 0 && f.dacSearch == 0 &&
                          f.dacSearched == 0 && f.dacReads == 0 && f.underflowSeen == 0;
    for (const SStateKey& key : StateKeys()) {
        if (pristine && strcmp(key.section, "modulator") == 0)
            continue;
        // A heading is printed only where the section differs from that of the previous key. The
        // empty starting value makes the first key print one.
        if (strcmp(key.section, section) != 0) {
            section = key.section;
            text += "[" + std::string(section) + "]\n";
        }
        text += key.name + "=" + key.bind.print(state) + "\n";
    }
    // The I2C chips' state, one line per chip ("chip.NAME=TEXT"), once a chip has kept any.
    if (!state.chips.empty())
        text += "[chips]\n";
    for (const auto& [name, chip] : state.chips)
        text += std::string(kChipPrefix) + name + "=" + chip + "\n";
    return SimNodeSaveEeprom(node, state.eeprom, error) &&
           SimWriteFileAtomic(SimNodeFile(node, SIM_STATE_FILE), text, error);
}

// Loading is all or nothing: everything goes into a local state that is copied to the caller's
// only at the end, so on failure the caller's state is unchanged and error names the file.
bool SimNodeLoadState(const std::string& node, SimBoardState& state, std::string& error) {
    const std::string eepromFile = SimNodeFile(node, SIM_EEPROM_FILE);
    const std::string stateFile = SimNodeFile(node, SIM_STATE_FILE);
    std::string bytes, text;
    if (!SimReadFile(eepromFile, bytes, error) || !SimReadFile(stateFile, text, error))
        return false;
    // The copy loop below reads QX_EEPROM_SIZE bytes without further checks, so a shorter file has
    // to be refused here.
    if (bytes.size() != QX_EEPROM_SIZE) {
        error = eepromFile + ": " + std::to_string(bytes.size()) + " bytes, expected " +
                std::to_string(QX_EEPROM_SIZE);
        return false;
    }
    std::vector<SimTextLine> lines;
    if (!SimParseLines(text, lines, error)) {
        error = stateFile + ": " + error;
        return false;
    }
    // Optional keys that the file lacks keep the values this fresh state starts with.
    SimBoardState loaded;
    for (size_t i = 0; i < QX_EEPROM_SIZE; i++)
        loaded.eeprom[i] = static_cast<uint8_t>(bytes[i]);
    const std::vector<SStateKey>& keys = StateKeys();
    std::vector<bool> seen(keys.size(), false);
    for (const SimTextLine& line : lines) {
        if (line.section) {
            // A heading is only checked for a known name. It isn't remembered, so a key is
            // accepted under any section or under none.
            const bool known =
                line.key == "chips" || std::any_of(keys.begin(), keys.end(),
                                                   [&](const SStateKey& k) { return line.key == k.section; });
            if (!known) {
                error = stateFile + ": " + SimAtLine(line) + "unknown section: \"" + line.key + "\"";
                return false;
            }
            continue;
        }
        // Chip names are open-ended and can't be in the key table, so they are taken out before
        // the lookup. A bare "chip." has no name and falls through to the unknown-key error.
        if (line.key.compare(0, strlen(kChipPrefix), kChipPrefix) == 0 &&
            line.key.size() > strlen(kChipPrefix)) {
            loaded.chips[line.key.substr(strlen(kChipPrefix))] = line.value;
            continue;
        }
        // Keys are unique across sections: the state of a farm from before the sections has none.
        const auto key =
            std::find_if(keys.begin(), keys.end(), [&](const SStateKey& k) { return k.name == line.key; });
        if (key == keys.end()) {
            error = stateFile + ": " + SimAtLine(line) + "unknown key: \"" + line.key + "\"";
            return false;
        }
        if (!key->bind.parse(loaded, line.value)) {
            error = stateFile + ": " + SimAtLine(line) + "bad value for " + line.key;
            return false;
        }
        // The flag shares its index with the key table, which lets the final loop name a missing
        // required key.
        seen[static_cast<size_t>(key - keys.begin())] = true;
    }
    for (size_t i = 0; i < keys.size(); i++) {
        if (keys[i].required && !seen[i]) {
            error = stateFile + ": incomplete, no " + keys[i].name + " line";
            return false;
        }
    }
    state = loaded;
    return true;
}

// Edits the EEPROM image in place and must run after the last change to the private area, since
// any later change to a summed byte breaks the check.
void SimEepromFixChecksum(std::array<uint8_t, QX_EEPROM_SIZE>& eeprom) {
    // The private area starts at device address 16: close marker at its offset 244, check bytes at 245
    // and 246 closing a Fletcher sum (modulo 255) over offsets 0 to 244; offset 247 is inside the checked
    // range and keeps the sums closed only as 0 or 0xFF.
    constexpr uint32_t kStart = QX_EEPROM_PRIVATE_START, kMarker = QX_EEPROM_CLOSE_MARKER;
    constexpr uint32_t kTail = QX_EEPROM_CHECK_TAIL;
    // The marker is itself inside the summed range, so it is set before the loop.
    eeprom[kStart + kMarker] = 1;
    if (eeprom[kStart + kTail] != 0 && eeprom[kStart + kTail] != 0xFF)
        eeprom[kStart + kTail] = 0xFF;
    uint32_t sum1 = 0, sum2 = 0;
    for (uint32_t i = 0; i <= kMarker; i++) {
        sum1 = (sum1 + eeprom[kStart + i]) % 255;
        sum2 = (sum2 + sum1) % 255;
    }
    // The check bytes bring both sums to 0 modulo 255. With sum1 = 10 and sum2 = 20, x is 30 and
    // the first byte 225: sum1 becomes 235 and sum2 255, which is 0. The second byte is 255 - 235
    // = 20, which takes sum1 to 255, again 0, and leaves sum2 at 0.
    const uint32_t x = (sum1 + sum2) % 255;
    eeprom[kStart + QX_EEPROM_CHECK1] = static_cast<uint8_t>(255 - x);
    eeprom[kStart + QX_EEPROM_CHECK2] = static_cast<uint8_t>(255 - ((sum1 + 255 - x) % 255));
}
