// board.conf as text and back, from the keys the parts of the description declare.
#include "sim/board/SimFlash.h"
#include "sim/farm/SimConfSchema.h"

#include <algorithm>
#include <cstring>

namespace {

bool All(const SimBoardConf&) {
    return true;
}

// The parts in the order board.conf lists them.
const std::vector<SimConfPart>& Parts() {
    static const std::vector<SimConfPart> parts = {
        {.section = "identity", .settable = false, .applies = All, .keys = SimIdentityKeys()},
        {.section = "input", .settable = true, .applies = All, .keys = SimInputKeys()},
        {.section = "faults", .settable = true, .applies = All, .keys = SimFaultKeys()},
        {.section = "clock", .settable = true, .applies = All, .keys = SimClockKeys()},
        // The modulator's knobs mean nothing to other boards, nor the flash's or the signal's.
        {.section = "modulator", .settable = true, .applies = SimHasModulator, .keys = SimModulatorKeys()},
        {.section = "flash", .settable = true, .applies = SimHasFlash, .keys = SimFlashKeys()},
        {.section = "rf", .settable = true, .applies = SimHasReceiver, .keys = SimRfKeys()},
        {.section = "i2c", .settable = true, .applies = All, .keys = SimI2cKeys()},
    };
    return parts;
}

bool Bad(std::string& error, const std::string& key, const std::string& value, const char* expected) {
    error = "bad value for " + key + ": \"" + value + "\" (expected " + expected + ")";
    return false;
}

} // namespace

const std::vector<SimConfKey>& SimConfKeys() {
    static const std::vector<SimConfKey> keys = [] {
        std::vector<SimConfKey> all;
        // Each part's keys begin a line of the usage, as does every key that wraps.
        int line = 0;
        for (const SimConfPart& part : Parts()) {
            for (size_t i = 0; i < part.keys.size(); i++) {
                const SimKeyDecl& key = part.keys[i];
                if (part.settable && (i == 0 || key.wrap))
                    line++;
                all.push_back({key.name, part.section, part.settable, key.bind.parse, key.bind.print,
                               key.expected, key.usage, part.settable ? line : 0, key.bind.shownEmpty,
                               part.applies});
            }
        }
        return all;
    }();
    return keys;
}

const SimConfKey* SimFindConfKey(const std::string& name) {
    for (const SimConfKey& key : SimConfKeys()) {
        if (name == key.name)
            return &key;
    }
    return nullptr;
}

bool SimConfSet(SimBoardConf& conf, const std::string& key, const std::string& value, std::string& error) {
    const SimConfKey* entry = SimFindConfKey(key);
    if (entry == nullptr) {
        error = "unknown key: \"" + key + "\"";
        return false;
    }
    // A value that does not parse leaves the field as it was.
    SimBoardConf changed = conf;
    if (!entry->parse(changed, value))
        return Bad(error, key, value, entry->expected);
    conf = changed;
    return true;
}

std::string SimConfValue(const SimBoardConf& conf, const std::string& key) {
    const SimConfKey* entry = SimFindConfKey(key);
    return entry != nullptr ? entry->print(conf) : std::string();
}

void SimKeepIdentity(const SimBoardConf& board, SimBoardConf& conf) {
    for (const SimConfKey& key : SimConfKeys()) {
        // A value printed from a description always parses back.
        if (!key.settable)
            key.parse(conf, key.print(board));
    }
}

std::string SimConfText(const SimBoardConf& conf) {
    std::string text = "# Simulated board: identity, input model, injected faults.\n";
    for (const SimConfPart& part : Parts()) {
        text += "[" + std::string(part.section) + "]\n";
        for (const SimKeyDecl& key : part.keys)
            text += std::string(key.name) + "=" + key.bind.print(conf) + "\n";
    }
    return text;
}

bool SimConfParse(const std::string& text, SimBoardConf& conf, std::string& error) {
    std::vector<SimTextLine> lines;
    if (!SimParseLines(text, lines, error))
        return false;
    // Keys are unique across sections, so a key is read wherever it stands: a file from before the
    // sections (none at all) loads as well, and a key missing keeps its default.
    SimBoardConf parsed;
    bool haveProduct = false;
    for (const SimTextLine& line : lines) {
        if (line.section) {
            const bool known = std::any_of(Parts().begin(), Parts().end(),
                                           [&](const SimConfPart& p) { return line.key == p.section; });
            if (!known) {
                error = SimAtLine(line) + "unknown section: \"" + line.key + "\"";
                return false;
            }
            continue;
        }
        if (!SimConfSet(parsed, line.key, line.value, error)) {
            error = SimAtLine(line) + error;
            return false;
        }
        haveProduct = haveProduct || line.key == "product";
    }
    if (!haveProduct) {
        error = "no product identifier";
        return false;
    }
    conf = parsed;
    return true;
}

const std::vector<std::string>& SimSettableKeys() {
    static const std::vector<std::string> keys = [] {
        std::vector<std::string> names;
        for (const SimConfKey& key : SimConfKeys()) {
            if (key.settable)
                names.emplace_back(key.name);
        }
        return names;
    }();
    return keys;
}

std::string SimSetUsage(const std::string& indent) {
    std::string text;
    int line = -1;
    for (const SimConfKey& key : SimConfKeys()) {
        if (!key.settable)
            continue;
        if (key.usageLine != line) {
            text += (line < 0 ? "" : "\n") + indent;
            line = key.usageLine;
        } else {
            text += "  ";
        }
        text += std::string(key.name) + "=" + key.usage;
    }
    // Edits of the board's state rather than its description.
    text += "\n" + indent + "loaded=MODE|none (the FPGA holds mode MODE's image, as after an upload)";
    text += "\n" + indent +
            "eeprom@ADDR=HEX (bytes at an EEPROM device address)  fix-checksum (closes the private area)";
    text += "\n" + indent + "serial=N (the serial number kept in the EEPROM, decimal or 0x hexadecimal)";
    return text + "\n";
}
