#include "sim/SimFarm.h"

#include "sim/SimFiles.h"
#include "system/QxDriverApi.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

const char kConfFile[] = "board.conf";
const char kEepromFile[] = "eeprom.bin";
const char kStateFile[] = "state";
const char kImageMagic[] = "QXSIM-FPGA";
const char kViolationsFile[] = "violations";

// Every key of board.conf, in the order the file lists them.
const std::vector<std::string>& ConfKeys() {
    static const std::vector<std::string> keys = {
        "product",     "bus",        "fpga",        "fpga_default", "play",   "record",
        "revision",    "signal",     "rate",        "packet",       "input",  "pace",
        "output",      "fail",       "regstatus",   "open",         "upload", "short-read",
        "short-write", "stall-read", "stall-write", "vanish",
    };
    return keys;
}

std::string Hex(uint64_t v, int digits) {
    char buf[32];
    snprintf(buf, sizeof buf, "0x%0*llx", digits, static_cast<unsigned long long>(v));
    return buf;
}

// An unsigned number in the given base (16 accepts a "0x" prefix, 0 takes C notation) that uses the
// whole text and does not exceed max.
bool ParseUnsigned(const std::string& text, int base, uint64_t max, uint64_t& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || isspace(static_cast<unsigned char>(text[0])))
        return false;
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = strtoull(text.c_str(), &end, base);
    if (errno != 0 || end == text.c_str() || *end != '\0' || v > max)
        return false;
    value = v;
    return true;
}

bool ParseSwitch(const std::string& text, const char* on, const char* off, bool& value) {
    if (text == on)
        value = true;
    else if (text == off)
        value = false;
    else
        return false;
    return true;
}

// A file-name base: no folder separator, no line break.
bool ValidBase(const std::string& text) {
    return text.find_first_of("/\n\r") == std::string::npos;
}

bool Bad(std::string& error, const std::string& key, const std::string& value, const char* expected) {
    error = "bad value for " + key + ": \"" + value + "\" (expected " + expected + ")";
    return false;
}

template <typename T> bool ParseOptional(const std::string& value, uint64_t max, std::optional<T>& out) {
    if (value.empty() || value == "off") {
        out.reset();
        return true;
    }
    uint64_t v = 0;
    if (!ParseUnsigned(value, 10, max, v))
        return false;
    out = static_cast<T>(v);
    return true;
}

template <typename T> std::string OptionalText(const std::optional<T>& v) {
    return v ? std::to_string(*v) : std::string();
}

// One key=value line of a description or state file, with its line number and text for messages.
struct SLine {
    int number = 0;
    std::string text;
    std::string key;
    std::string value;
};

// Where a problem with one line of a file is: "line N: "TEXT": " before the reason.
std::string AtLine(const SLine& line) {
    return "line " + std::to_string(line.number) + ": \"" + line.text + "\": ";
}

bool ParseLines(const std::string& text, std::vector<SLine>& lines, std::string& error) {
    size_t pos = 0;
    int number = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        SLine line;
        line.text = text.substr(pos, end - pos);
        pos = end + 1;
        line.number = ++number;
        if (!line.text.empty() && line.text.back() == '\r')
            line.text.pop_back();
        if (line.text.empty() || line.text[0] == '#')
            continue;
        const size_t eq = line.text.find('=');
        if (eq == std::string::npos || eq == 0) {
            error = AtLine(line) + "not key=value";
            return false;
        }
        line.key = line.text.substr(0, eq);
        line.value = line.text.substr(eq + 1);
        lines.push_back(std::move(line));
    }
    return true;
}

// The key of the state file that bit n of the loader's seen mask stands for: configured, image, mode,
// then word0 to word6.
std::string StateKey(int n) {
    static const char* const named[] = {"configured", "image", "mode"};
    return n < 3 ? std::string(named[n]) : "word" + std::to_string(n - 3);
}

std::string NodeFile(const std::string& node, const char* name) {
    return (fs::path(node) / name).string();
}

} // namespace

bool SimConfSet(SimBoardConf& conf, const std::string& key, const std::string& value, std::string& error) {
    uint64_t v = 0;
    if (key == "product") {
        if (!ParseUnsigned(value, 16, 0xFFFF, v))
            return Bad(error, key, value, "a hexadecimal product identifier such as 0x1234");
        conf.product = static_cast<uint16_t>(v);
    } else if (key == "bus") {
        bool usb = false;
        if (!ParseSwitch(value, "usb", "pci", usb))
            return Bad(error, key, value, "pci or usb");
        conf.usb = usb;
    } else if (key == "fpga" || key == "fpga_default") {
        if (!ValidBase(value))
            return Bad(error, key, value, "a file-name base without '/'");
        (key == "fpga" ? conf.fpga : conf.fpgaDefault) = value;
    } else if (key == "play" || key == "record") {
        bool on = false;
        if (!ParseSwitch(value, "1", "0", on))
            return Bad(error, key, value, "0 or 1");
        (key == "play" ? conf.play : conf.record) = on;
    } else if (key == "revision") {
        if (!ParseUnsigned(value, 0, 255, v))
            return Bad(error, key, value, "0 to 255");
        conf.revision = static_cast<uint8_t>(v);
    } else if (key == "signal" || key == "pace") {
        bool on = false;
        if (!ParseSwitch(value, "on", "off", on))
            return Bad(error, key, value, "on or off");
        (key == "signal" ? conf.signal : conf.pace) = on;
    } else if (key == "rate") {
        if (!ParseUnsigned(value, 10, 0xFFFFFFFFu, v))
            return Bad(error, key, value, "a rate in bit/s from 0 to 4294967295");
        conf.rate = static_cast<uint32_t>(v);
    } else if (key == "packet") {
        if (value != "188" && value != "204")
            return Bad(error, key, value, "188 or 204");
        conf.packet = value == "188" ? 188 : 204;
    } else if (key == "input" || key == "output") {
        if (value.find_first_of("\n\r") != std::string::npos)
            return Bad(error, key, value, "a file name");
        (key == "input" ? conf.input : conf.output) = value;
    } else if (key == "fail") {
        std::set<uint32_t> requests;
        size_t pos = 0;
        while (pos < value.size()) {
            size_t comma = value.find(',', pos);
            if (comma == std::string::npos)
                comma = value.size();
            if (!ParseUnsigned(value.substr(pos, comma - pos), 16, 0xFF, v))
                return Bad(error, key, value,
                           "hexadecimal request numbers separated by commas, such as 0x09,0x0b");
            requests.insert(static_cast<uint32_t>(v));
            pos = comma + 1;
            if (comma + 1 == value.size())
                return Bad(error, key, value,
                           "hexadecimal request numbers separated by commas, such as 0x09,0x0b");
        }
        conf.fail = requests;
    } else if (key == "regstatus") {
        if (!ParseUnsigned(value, 0, 255, v))
            return Bad(error, key, value, "status bits 0 to 255");
        conf.regStatus = static_cast<uint8_t>(v);
    } else if (key == "open" || key == "upload") {
        bool fails = false;
        if (!ParseSwitch(value, "fail", "ok", fails))
            return Bad(error, key, value, "fail or ok");
        (key == "open" ? conf.openFail : conf.uploadFail) = fails;
    } else if (key == "short-read" || key == "short-write") {
        if (!ParseOptional(value, 0xFFFFFFFFu, key == "short-read" ? conf.shortRead : conf.shortWrite))
            return Bad(error, key, value, "a byte count, or off");
    } else if (key == "stall-read" || key == "stall-write") {
        if (!ParseOptional(value, UINT64_MAX, key == "stall-read" ? conf.stallRead : conf.stallWrite))
            return Bad(error, key, value, "a byte count, or off");
    } else if (key == "vanish") {
        if (!ParseOptional(value, UINT64_MAX, conf.vanish))
            return Bad(error, key, value, "a byte count, or off");
    } else {
        error = "unknown key: \"" + key + "\"";
        return false;
    }
    return true;
}

std::string SimConfValue(const SimBoardConf& conf, const std::string& key) {
    if (key == "product")
        return Hex(conf.product, 4);
    if (key == "bus")
        return conf.usb ? "usb" : "pci";
    if (key == "fpga")
        return conf.fpga;
    if (key == "fpga_default")
        return conf.fpgaDefault;
    if (key == "play")
        return conf.play ? "1" : "0";
    if (key == "record")
        return conf.record ? "1" : "0";
    if (key == "revision")
        return std::to_string(conf.revision);
    if (key == "signal")
        return conf.signal ? "on" : "off";
    if (key == "rate")
        return std::to_string(conf.rate);
    if (key == "packet")
        return std::to_string(conf.packet);
    if (key == "input")
        return conf.input;
    if (key == "pace")
        return conf.pace ? "on" : "off";
    if (key == "output")
        return conf.output;
    if (key == "fail") {
        std::string text;
        for (const uint32_t n : conf.fail)
            text += (text.empty() ? "" : ",") + Hex(n, 2);
        return text;
    }
    if (key == "regstatus")
        return Hex(conf.regStatus, 2);
    if (key == "open")
        return conf.openFail ? "fail" : "ok";
    if (key == "upload")
        return conf.uploadFail ? "fail" : "ok";
    if (key == "short-read")
        return OptionalText(conf.shortRead);
    if (key == "short-write")
        return OptionalText(conf.shortWrite);
    if (key == "stall-read")
        return OptionalText(conf.stallRead);
    if (key == "stall-write")
        return OptionalText(conf.stallWrite);
    if (key == "vanish")
        return OptionalText(conf.vanish);
    return std::string();
}

std::string SimConfText(const SimBoardConf& conf) {
    std::string text = "# Simulated board: identity, input model, injected faults.\n";
    for (const std::string& key : ConfKeys())
        text += key + "=" + SimConfValue(conf, key) + "\n";
    return text;
}

bool SimConfParse(const std::string& text, SimBoardConf& conf, std::string& error) {
    std::vector<SLine> lines;
    if (!ParseLines(text, lines, error))
        return false;
    SimBoardConf parsed;
    bool haveProduct = false;
    for (const SLine& line : lines) {
        if (!SimConfSet(parsed, line.key, line.value, error)) {
            error = AtLine(line) + error;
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
    static const std::vector<std::string> keys(ConfKeys().begin() + 7, ConfKeys().end());
    return keys;
}

unsigned SimNodeNumber(const std::string& node) {
    std::string name = fs::path(node).filename().string();
    if (name.empty())
        name = fs::path(node).parent_path().filename().string();
    const size_t prefix = sizeof QX_NODE_PREFIX - 1;
    if (name.compare(0, prefix, QX_NODE_PREFIX) != 0)
        return 0;
    uint64_t v = 0;
    return ParseUnsigned(name.substr(prefix), 10, 0xFFFFFFFFu, v) ? static_cast<unsigned>(v) : 0;
}

uint64_t SimSerialNumber(uint16_t product, unsigned nodeNumber) {
    // Decimal digits that read as product then node: 1 PPPPP NNNN.
    return 1000000000ull + static_cast<uint64_t>(product) * 10000u + nodeNumber % 10000u;
}

SimBoardState SimNewBoardState(const SimBoardConf& conf, unsigned nodeNumber) {
    SimBoardState state;
    state.eeprom.fill(0xFF);
    const uint64_t serial = SimSerialNumber(conf.product, nodeNumber);
    for (int i = 0; i < 8; i++)
        state.eeprom[SIM_SERIAL_ADDRESS + i] = static_cast<uint8_t>(serial >> (8 * i)); // serial number, LE
    if (!conf.usb) {
        // A PCI board loads its default configuration from its own flash at power-up.
        state.configured = true;
        state.image = conf.fpgaDefault + SimFpgaModeSuffix[SIM_FPGA_DEFAULT_MODE];
        state.mode = SIM_FPGA_DEFAULT_MODE;
    }
    return state;
}

bool SimNodeSaveEeprom(const std::string& node, const std::array<uint8_t, SIM_EEPROM_SIZE>& eeprom,
                       std::string& error) {
    return SimWriteFileAtomic(NodeFile(node, kEepromFile), std::string(eeprom.begin(), eeprom.end()), error);
}

bool SimNodeSaveState(const std::string& node, const SimBoardState& state, std::string& error) {
    std::string text = "configured=" + std::string(state.configured ? "1" : "0") + "\n";
    text += "image=" + state.image + "\n";
    text += "mode=" + std::to_string(state.mode) + "\n";
    for (int i = 0; i < SIM_CONTROL_WORDS; i++)
        text += "word" + std::to_string(i) + "=" + Hex(state.words[i], 8) + "\n";
    return SimNodeSaveEeprom(node, state.eeprom, error) &&
           SimWriteFileAtomic(NodeFile(node, kStateFile), text, error);
}

bool SimNodeLoadConf(const std::string& node, SimBoardConf& conf, std::string& error) {
    std::string text;
    if (!SimReadFile(NodeFile(node, kConfFile), text, error))
        return false;
    if (!SimConfParse(text, conf, error)) {
        error = NodeFile(node, kConfFile) + ": " + error;
        return false;
    }
    return true;
}

bool SimNodeLoadState(const std::string& node, SimBoardState& state, std::string& error) {
    const std::string eepromFile = NodeFile(node, kEepromFile);
    const std::string stateFile = NodeFile(node, kStateFile);
    std::string bytes, text;
    if (!SimReadFile(eepromFile, bytes, error) || !SimReadFile(stateFile, text, error))
        return false;
    if (bytes.size() != SIM_EEPROM_SIZE) {
        error = eepromFile + ": " + std::to_string(bytes.size()) + " bytes, expected " +
                std::to_string(SIM_EEPROM_SIZE);
        return false;
    }
    std::vector<SLine> lines;
    if (!ParseLines(text, lines, error)) {
        error = stateFile + ": " + error;
        return false;
    }
    SimBoardState loaded;
    for (size_t i = 0; i < SIM_EEPROM_SIZE; i++)
        loaded.eeprom[i] = static_cast<uint8_t>(bytes[i]);
    unsigned seen = 0; // one bit for each key of StateKey
    for (const SLine& line : lines) {
        const std::string& key = line.key;
        const std::string& value = line.value;
        uint64_t v = 0;
        bool ok = true;
        bool known = true;
        if (key == "configured") {
            ok = ParseSwitch(value, "1", "0", loaded.configured);
            seen |= 1;
        } else if (key == "image") {
            loaded.image = value;
            seen |= 2;
        } else if (key == "mode") {
            ok = value == "-1" || ParseUnsigned(value, 10, SIM_FPGA_MODE_COUNT - 1, v);
            loaded.mode = value == "-1" ? -1 : static_cast<int>(v);
            seen |= 4;
        } else if (key.size() == 5 && key.compare(0, 4, "word") == 0 && key[4] >= '0' &&
                   key[4] < '0' + SIM_CONTROL_WORDS) {
            ok = ParseUnsigned(value, 16, 0xFFFFFFFFu, v);
            loaded.words[key[4] - '0'] = static_cast<uint32_t>(v);
            seen |= 8u << (key[4] - '0');
        } else {
            known = false;
        }
        if (!known || !ok) {
            error = stateFile + ": " + AtLine(line) +
                    (known ? "bad value for " + key : "unknown key: \"" + key + "\"");
            return false;
        }
    }
    for (int bit = 0; bit < 3 + SIM_CONTROL_WORDS; bit++) {
        if ((seen & (1u << bit)) == 0) {
            error = stateFile + ": incomplete, no " + StateKey(bit) + " line";
            return false;
        }
    }
    state = loaded;
    return true;
}

bool SimFarmAddBoard(const std::string& farm, const SimBoardConf& conf, std::string& nodePath,
                     std::string& error) {
    std::error_code ec;
    if (!ValidBase(conf.fpga) || !ValidBase(conf.fpgaDefault) || (conf.packet != 188 && conf.packet != 204)) {
        error = "invalid board description";
        return false;
    }
    fs::create_directories(farm, ec);
    if (ec) {
        error = farm + ": " + ec.message();
        return false;
    }
    // mkdir claims the number atomically, so concurrent adds never share a node.
    std::string node;
    unsigned number = 0;
    for (;; number++) {
        node = (fs::path(farm) / (std::string(QX_NODE_PREFIX) + std::to_string(number))).string();
        if (mkdir(node.c_str(), 0755) == 0)
            break;
        if (errno != EEXIST) {
            error = node + ": " + SimErrorText(errno);
            return false;
        }
    }
    // The description goes last: a node without it is not a board yet.
    if (!SimNodeSaveState(node, SimNewBoardState(conf, number), error) ||
        !SimWriteFileAtomic(NodeFile(node, kConfFile), SimConfText(conf), error))
        return false;
    nodePath = node;
    return true;
}

std::string SimFpgaImage(const std::string& base, const std::string& file) {
    return std::string(kImageMagic) + "\nbase=" + base + "\nfile=" + file + "\n";
}

bool SimFarmWriteImages(const std::string& farm, const std::string& fpga, const std::string& fpgaDefault,
                        std::string& error) {
    std::error_code ec;
    fs::create_directories(farm, ec);
    if (ec) {
        error = farm + ": " + ec.message();
        return false;
    }
    for (int mode = 0; mode < SIM_FPGA_MODE_COUNT; mode++) {
        const std::string& base = mode == SIM_FPGA_DEFAULT_MODE ? fpgaDefault : fpga;
        const std::string file = base + SimFpgaModeSuffix[mode];
        if (!SimWriteFileAtomic((fs::path(farm) / file).string(), SimFpgaImage(base, file), error))
            return false;
    }
    return true;
}

bool SimNodeSet(const std::string& node, const std::vector<std::string>& settings, std::string& error) {
    SimBoardConf conf;
    if (!SimNodeLoadConf(node, conf, error))
        return false;
    const std::vector<std::string>& keys = SimSettableKeys();
    for (const std::string& setting : settings) {
        const size_t eq = setting.find('=');
        if (eq == std::string::npos || eq == 0) {
            error = "not KEY=VALUE: \"" + setting + "\"";
            return false;
        }
        const std::string key = setting.substr(0, eq);
        std::string value = setting.substr(eq + 1);
        if (std::find(keys.begin(), keys.end(), key) == keys.end()) {
            error = "unknown key: \"" + key + "\"";
            return false;
        }
        if ((key == "input" || key == "output") && !value.empty()) {
            std::error_code ec;
            const fs::path absolute = fs::absolute(value, ec);
            if (ec) {
                error = value + ": " + ec.message();
                return false;
            }
            value = absolute.lexically_normal().string();
            if (key == "input" && !fs::is_regular_file(value, ec)) {
                error = "bad value for input: \"" + value + "\" (no such file)";
                return false;
            }
        }
        if (!SimConfSet(conf, key, value, error))
            return false;
    }
    return SimWriteFileAtomic(NodeFile(node, kConfFile), SimConfText(conf), error);
}

bool SimNodeAddViolation(const std::string& node, const std::string& text, std::string& error) {
    // One line each: a line break in the text would split the entry.
    std::string line = text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    return SimAppendLine(NodeFile(node, kViolationsFile), line, error);
}

bool SimNodeViolations(const std::string& node, std::vector<std::string>& lines, std::string& error) {
    lines.clear();
    const std::string path = NodeFile(node, kViolationsFile);
    std::error_code ec;
    if (!fs::exists(path, ec))
        return true;
    std::string text;
    if (!SimReadFile(path, text, error, size_t{64} << 20))
        return false;
    size_t pos = 0;
    for (;;) {
        const size_t end = text.find('\n', pos);
        // A last line without its newline was never written whole.
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return true;
}
