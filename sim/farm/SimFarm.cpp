/*
 * Creates simulated boards as folders of files, writes the FPGA images they refer to, and edits or
 * inspects a board afterwards. Nothing is cached between calls: an edit loads the description, and
 * the state when needed, changes the copies in memory and writes them back. A new board folder is
 * claimed first and filled with state, then description. Edits run in a similar order, because
 * state settings are computed from the description's new values. Failures come back as false with
 * a message in error.
 */
#include "sim/farm/SimFarm.h"

#include "common/QxCrc32.h"
#include "common/QxDriverApi.h"
#include "sim/farm/SimFarmText.h"
#include "sim/farm/SimFiles.h"
#include "sim/modulator/SimModulator.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// First line of the image text. The length and CRC stored by a loaded= setting cover it, so a
// change here also changes those values.
const char kImageMagic[] = "QXSIM-FPGA";

} // namespace

// Zero is also the number of a real node 0, so the result alone does not tell it from a name
// without a number.
unsigned SimNodeNumber(const std::string& node) {
    std::string name = fs::path(node).filename().string();
    // A path ending in a slash has an empty filename: "farm/qxldvs3/" gives "", and the parent
    // path "farm/qxldvs3" then gives "qxldvs3".
    if (name.empty())
        name = fs::path(node).parent_path().filename().string();
    // sizeof counts the literal's terminating NUL, which is not part of the name.
    const size_t prefix = sizeof QX_NODE_PREFIX - 1;
    if (name.compare(0, prefix, QX_NODE_PREFIX) != 0)
        return 0;
    uint64_t v = 0;
    return SimParseUnsigned(name.substr(prefix), 10, 0xFFFFFFFFu, v) ? static_cast<unsigned>(v) : 0;
}

// For callers that read the description once and do not watch it for changes; the stamp is
// dropped.
bool SimNodeLoadConf(const std::string& node, SimBoardConf& conf, std::string& error) {
    SimFileStamp stamp;
    return SimNodeLoadConf(node, conf, stamp, error);
}

bool SimNodeLoadConf(const std::string& node, SimBoardConf& conf, SimFileStamp& stamp, std::string& error) {
    std::string text;
    if (!SimReadFileStamped(SimNodeFile(node, SIM_CONF_FILE), text, stamp, error))
        return false;
    if (!SimConfParse(text, conf, error)) {
        // The parser sees only text, so the file's path is put in front of its message here.
        error = SimNodeFile(node, SIM_CONF_FILE) + ": " + error;
        return false;
    }
    return true;
}

bool SimNodeConfStamp(const std::string& node, SimFileStamp& stamp) {
    return SimFileStampOf(SimNodeFile(node, SIM_CONF_FILE), stamp);
}

bool SimFarmAddBoard(const std::string& farm, const SimBoardConf& conf, std::string& nodePath,
                     std::string& error) {
    // Checked before anything is created, so a refused description leaves no folder behind.
    std::error_code ec;
    if (!SimValidBase(conf.fpga) || !SimValidBase(conf.fpgaDefault) ||
        (conf.packet != 188 && conf.packet != 204)) {
        error = "invalid board description";
        return false;
    }
    // A farm folder that already exists is not an error; ec is set only when it cannot be made.
    fs::create_directories(farm, ec);
    if (ec) {
        error = farm + ": " + ec.message();
        return false;
    }
    // mkdir claims the number atomically, so concurrent adds never share a node.
    std::string node;
    unsigned number = 0;
    // Numbers are tried upwards from 0. With qxldvs0 and qxldvs2 present, 0 fails with EEXIST and
    // 1 is created, filling the gap.
    for (;; number++) {
        node = (fs::path(farm) / (std::string(QX_NODE_PREFIX) + std::to_string(number))).string();
        if (mkdir(node.c_str(), 0755) == 0)
            break;
        // Only a taken name is a reason to try the next number. Any other failure, such as a
        // missing permission, would repeat for every number and keep the loop running.
        if (errno != EEXIST) {
            error = node + ": " + SimErrorText(errno);
            return false;
        }
    }
    // The description goes last: a node without it is not a board yet.
    if (!SimNodeSaveState(node, SimNewBoardState(conf, number), error) ||
        !SimWriteFileAtomic(SimNodeFile(node, SIM_CONF_FILE), SimConfText(conf), error))
        return false;
    // Set only once both saves succeeded; on failure the caller's value is untouched.
    nodePath = node;
    return true;
}

// The text depends on nothing but its arguments, so StateSetting can recompute an image's length
// and CRC without reading the farm. The length is 23 bytes plus both names: base "a" and file
// "a_X" give 27.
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
    // Modes are written in turn and the first failure stops the loop, leaving the images already
    // written in place.
    for (int mode = 0; mode < QX_FPGA_MODE_COUNT; mode++) {
        const std::string& base = mode == FPGA_DVB_DEFAULT ? fpgaDefault : fpga;
        const std::string file = base + QxFpgaModeSuffix[mode];
        if (!SimWriteFileAtomic((fs::path(farm) / file).string(), SimFpgaImage(base, file), error))
            return false;
    }
    return true;
}

namespace {

// A setting that edits the board's state rather than its description; false when it is none of them.
// Parses it into state (already loaded); error when it is one of them but wrong.
bool StateSetting(const SimBoardConf& conf, const std::string& setting, SimBoardState& state, bool& fix,
                  std::string& error) {
    // Only noted here: the check bytes must cover serial and EEPROM edits that may follow in the
    // same list, so the caller applies it after the loop.
    if (setting == "fix-checksum") {
        fix = true;
        return true;
    }
    const size_t eq = setting.find('=');
    if (eq == std::string::npos)
        return false;
    const std::string key = setting.substr(0, eq), value = setting.substr(eq + 1);
    if (key == "loaded") {
        uint64_t mode = 0;
        // Both accepted forms go on to the modulator reset below; a bad value returns before it.
        if (value == "none") {
            state.configured = false;
            state.image.clear();
            state.mode = -1;
            state.imageLength = 0;
            state.imageCrc = 0;
        } else if (SimParseUnsigned(value, 10, QX_FPGA_MODE_COUNT - 1, mode)) {
            const std::string& base = mode == FPGA_DVB_DEFAULT ? conf.fpgaDefault : conf.fpga;
            state.configured = true;
            state.mode = static_cast<int>(mode);
            state.image = base + QxFpgaModeSuffix[mode];
            // The driver loaded the model's image of that mode, as the farm holds it.
            const std::string bytes = SimFpgaImage(base, state.image);
            state.imageLength = static_cast<uint32_t>(bytes.size());
            state.imageCrc = QxCrc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        } else {
            error = "bad value for loaded: \"" + value + "\" (expected an FPGA mode 0 to 9, or none)";
            return true;
        }
        // As after an upload: the modulator starts from its power-on values.
        SimModPowerOn(conf, state.mod);
        return true;
    }
    if (key == "serial") {
        uint64_t serial = 0;
        // The prefix only selects the base and is cut off before parsing, so "0x102" and "258" are
        // the same serial, stored as 02 01 and six zero bytes.
        const bool hex = value.compare(0, 2, "0x") == 0 || value.compare(0, 2, "0X") == 0;
        if (!SimParseUnsigned(hex ? value.substr(2) : value, hex ? 16 : 10, 0x7FFFFFFFFFFFFFFFull, serial)) {
            error = "bad value for serial: \"" + value + "\" (expected a number from 0 to " +
                    std::to_string(0x7FFFFFFFFFFFFFFFull) + ")";
            return true;
        }
        for (uint32_t i = 0; i < 8; i++)
            state.eeprom[QX_EEPROM_PRIVATE_START + i] = static_cast<uint8_t>(serial >> (8 * i)); // LE u64
        return true;
    }
    if (key.compare(0, 7, "eeprom@") == 0) {
        uint64_t address = 0;
        // Base 0 reads C notation, so 0x10 and 16 name the same address.
        if (!SimParseUnsigned(key.substr(7), 0, QX_EEPROM_SIZE - 1, address)) {
            error = "bad EEPROM address \"" + key.substr(7) + "\" (expected 0 to " +
                    std::to_string(QX_EEPROM_SIZE - 1) + ")";
            return true;
        }
        std::vector<uint8_t> bytes;
        // An empty value or an odd number of digits is refused before any pair is read.
        bool good = !value.empty() && value.size() % 2 == 0;
        for (size_t i = 0; good && i < value.size(); i += 2) {
            uint64_t b = 0;
            // Both characters must be hexadecimal digits before the pair is parsed. The casts
            // matter because isxdigit is undefined for negative char values.
            good = isxdigit(static_cast<unsigned char>(value[i])) &&
                   isxdigit(static_cast<unsigned char>(value[i + 1])) &&
                   SimParseUnsigned(value.substr(i, 2), 16, 0xFF, b);
            bytes.push_back(static_cast<uint8_t>(b));
        }
        // The address is already below QX_EEPROM_SIZE, so the sum cannot wrap. Nothing is copied
        // until the whole run fits: eeprom@0x10=0AFF puts 0x0A at 16 and 0xFF at 17.
        if (!good || address + bytes.size() > QX_EEPROM_SIZE) {
            error = "bad value for " + key + ": \"" + value +
                    "\" (expected pairs of hexadecimal digits that fit the " +
                    std::to_string(QX_EEPROM_SIZE) + "-byte EEPROM)";
            return true;
        }
        std::copy(bytes.begin(), bytes.end(), state.eeprom.begin() + static_cast<std::ptrdiff_t>(address));
        return true;
    }
    return false;
}

} // namespace

// Settings are sorted into two groups: description keys change conf at once, state edits wait
// until all of those are in. Files are written only after every setting parsed.
bool SimNodeSet(const std::string& node, const std::vector<std::string>& settings, std::string& error) {
    SimBoardConf conf;
    if (!SimNodeLoadConf(node, conf, error))
        return false;
    std::vector<std::string> stateSettings;
    for (const std::string& setting : settings) {
        const size_t eq = setting.find('=');
        // Tested by prefix, ahead of the key lookup. A bare "loaded" does not match and is refused
        // below as not KEY=VALUE; "eeprom@5" without a value does match and is refused when
        // StateSetting returns false.
        if (setting == "fix-checksum" || setting.compare(0, 7, "loaded=") == 0 ||
            setting.compare(0, 7, "serial=") == 0 || setting.compare(0, 7, "eeprom@") == 0) {
            stateSettings.push_back(setting);
            continue;
        }
        if (eq == std::string::npos || eq == 0) {
            error = "not KEY=VALUE: \"" + setting + "\"";
            return false;
        }
        const std::string key = setting.substr(0, eq);
        std::string value = setting.substr(eq + 1);
        const SimConfKey* entry = SimFindConfKey(key);
        // SimConfSet takes any key, so this test is what keeps the identity keys from being
        // changed; they are reported like unknown ones.
        if (entry == nullptr || !entry->settable) {
            error = "unknown key: \"" + key + "\"";
            return false;
        }
        // The description is read later by programs that may run in another folder, so a relative
        // name is fixed against the current one. An empty value stays empty, since it means no
        // file.
        if ((key == "input" || key == "output" || key == "i2c.trace") && !value.empty()) {
            std::error_code ec;
            const fs::path absolute = fs::absolute(value, ec);
            if (ec) {
                error = value + ": " + ec.message();
                return false;
            }
            value = absolute.lexically_normal().string();
            // Only the input must exist already; the output and trace files are written to, so
            // their absence is accepted.
            if (key == "input" && !fs::is_regular_file(value, ec)) {
                error = "bad value for input: \"" + value + "\" (no such file)";
                return false;
            }
        }
        if (!SimConfSet(conf, key, value, error))
            return false;
    }
    if (!stateSettings.empty()) {
        // State edits follow the description's new values (an upload's power-on uses them).
        SimBoardState state;
        if (!SimNodeLoadState(node, state, error))
            return false;
        bool fix = false;
        for (const std::string& setting : stateSettings) {
            // StateSetting reports a bad value through a non-empty error while returning true, so
            // text left from earlier would look like a failure.
            error.clear();
            if (!StateSetting(conf, setting, state, fix, error) || !error.empty()) {
                if (error.empty())
                    error = "not KEY=VALUE: \"" + setting + "\"";
                return false;
            }
        }
        if (fix)
            SimEepromFixChecksum(state.eeprom);
        if (!SimNodeSaveState(node, state, error))
            return false;
    }
    return SimWriteFileAtomic(SimNodeFile(node, SIM_CONF_FILE), SimConfText(conf), error);
}

bool SimNodeModRegister(const std::string& node, uint32_t address, uint32_t& value, std::string& error) {
    SimBoardConf conf;
    SimBoardState state;
    if (!SimNodeLoadConf(node, conf, error) || !SimNodeLoadState(node, state, error))
        return false;
    // Write-only registers are answered from the saved values instead of the model's read path;
    // one never written gives 0.
    if (SimHasModulator(conf) && SimModWriteOnly(address)) {
        const auto it = state.mod.regs.find(address);
        value = it != state.mod.regs.end() ? it->second : 0;
        return true;
    }
    // The model gets a callback that discards its text, so this inspection adds no lines anywhere.
    const CSimModulator model(conf, state, [](const std::string&) {});
    const SSimModAccess access = model.Peek(address, value);
    if (!access.ok)
        error = SimHex(address, 4) + ": " + access.why;
    return access.ok;
}
