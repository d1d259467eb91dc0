// qxsim: creates farms of simulated boards by model, and shows or edits a board's state.
#include "board/ChSum.h"
#include "common/QxDriverApi.h"
#include "common/QxEepromMap.h"
#include "common/QxFpgaMap.h"
#include "common/QxVersion.h"
#include "devices/qxdeviceinfo.h"
#include "sim/board/SimFlash.h"
#include "sim/chips/SimI2cMaster.h"
#include "sim/farm/SimFarm.h"
#include "sim/modulator/SimModulator.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Exit codes: 2 for a command line that can't be used, 1 when reading or creating farm data fails,
// 0 on success. The command functions return them and main passes them on unchanged.
constexpr int kUsageError = 2;
constexpr int kFailure = 1;

// Private area of the EEPROM: its checksum range, close marker and stored register record.
constexpr uint32_t kPrivateStart = QX_EEPROM_PRIVATE_START;
constexpr uint32_t kChecksumBytes = QX_EEPROM_CHECK_TAIL + 1;
constexpr uint32_t kCloseMarker = kPrivateStart + QX_EEPROM_CLOSE_MARKER;
constexpr uint32_t kStoredRegisters = kPrivateStart + QX_REGRECORD_OFFSET;

// The usage; the keys of set come from the table of board description keys.
std::string Usage() {
    return "usage: qxsim models\n"
           "       qxsim add FARM PRODUCT [--bus pci|usb] [--input-rate BPS] [--packet 188|204] "
           "[--no-signal]\n"
           "                 [--input-file TS] [--unpaced]\n"
           "       qxsim show NODE|FARM\n"
           "       qxsim show NODE --registers\n"
           "       qxsim set NODE KEY=VALUE...\n"
           "\n"
           "  models  lists the board models of the catalogue, one line per sub-device, after a header\n"
           "  add     adds a simulated board of model PRODUCT (hexadecimal) to the farm folder FARM\n"
           "          and prints its node\n"
           "  show    prints a board's identity, FPGA, control words, input model, faults, EEPROM,\n"
           "          modulator hardware, receiver signal and chips, and the violations the simulated\n"
           "          hardware recorded; of a farm folder, one line per board after a header\n"
           "          (--registers: also, by name, the modulator's registers and the chips' registers\n"
           "          that differ from power-on)\n"
           "  set     changes a board's input model, faults, clock, modulator hardware, receiver signal\n"
           "          and I2C master, and edits its state; keys:\n" +
           SimSetUsage("            ");
}

int UsageError(const std::string& message) {
    fprintf(stderr, "qxsim: %s\n", message.c_str());
    fprintf(stderr, "Run qxsim without arguments for its usage.\n");
    return kUsageError;
}

// The catalogue's names sit in 30-byte fields. A name that fills its field has no terminating
// zero, so strnlen limits the search to the field.
std::string Name(const char (&field)[30]) {
    return std::string(field, strnlen(field, sizeof field));
}

// The digits argument is a minimum width: Hex(0x101, 4) gives "0x0101", while a larger value
// prints in full. Eight digits, the prefix and the terminator fit the buffer.
std::string Hex(uint32_t v, int digits) {
    char buf[16];
    snprintf(buf, sizeof buf, "0x%0*x", digits, v);
    return buf;
}

// Columns of the model list: the fields after the name are the catalogue's nonzero capabilities.
constexpr char kModelsHeader[] = "product\tbus\tsub-device\tname\tcapabilities";

// Starts at index 1, so the entry at index 0 is not listed. Columns are separated by tabs, and
// sub-devices are numbered from 1.
void PrintModels(const _QXDEVICETABLE_* const* table, int count, const char* bus) {
    for (int i = 1; i < count; i++) {
        const _QXDEVICETABLE_& entry = *table[i];
        for (int k = 0; k < entry.Count; k++) {
            const _QXDEVICEINFO& info = entry.Info[k];
            std::string line = Hex(entry.ProductId, 4) + "\t" + bus + "\t" + std::to_string(k + 1) + "\t" +
                               Name(info.FriendlyName);
            const std::pair<const char*, uint8_t> fields[] = {
                {"Play", info.Play},         {"Record", info.Record},   {"RxSat", info.RxSat},
                {"RxCable", info.RxCable},   {"RxTerr", info.RxTerr},   {"ModSat", info.ModSat},
                {"ModCable", info.ModCable}, {"ModTerr", info.ModTerr},
            };
            // Only non-zero capabilities are printed, as KEY=VALUE, so lines differ in their
            // number of columns. DeviceType follows them on every line, even when it is 0.
            for (const auto& [field, value] : fields) {
                if (value != 0)
                    line += "\t" + std::string(field) + "=" + std::to_string(value);
            }
            line += "\tDeviceType=" + std::to_string(info.DeviceType);
            printf("%s\n", line.c_str());
        }
    }
}

// The catalogue entry of product on the given bus (0: either, PCI first); null when unknown.
const _QXDEVICETABLE_* FindProduct(uint16_t product, int bus, bool& usb) {
    // The searches take a table entry as their key; only its product identifier is filled in and
    // the rest stays zero.
    _QXDEVICETABLE_ key{};
    key.ProductId = product;
    if (product == 0)
        return nullptr; // the unknown-board entries are no model
    // With bus 0 both tables are searched, and a product found in both resolves to its PCI entry.
    // The usb argument is written only on a match, so callers give it a value first.
    if (bus != 2) {
        if (const _QXDEVICETABLE_* entry = SearchForPCIQXDeviceInfo(&key)) {
            usb = false;
            return entry;
        }
    }
    if (bus != 1) {
        if (const _QXDEVICETABLE_* entry = SearchForUSBQXDeviceInfo(&key)) {
            usb = true;
            return entry;
        }
    }
    return nullptr;
}

bool ParseNumber(const std::string& text, int base, unsigned long long max, unsigned long long& value) {
    // strtoull would accept a sign and turn "-1" into a huge unsigned number, so signs are refused
    // before it runs.
    if (text.empty() || text[0] == '-' || text[0] == '+' || text[0] == ' ')
        return false;
    char* end = nullptr;
    // strtoull reports overflow only through errno and doesn't clear it on success, so an old
    // error would make a good number fail. The end pointer then rejects trailing characters such
    // as the "g" in "10g". In base 16 both "101" and "0x0101" are accepted.
    errno = 0;
    value = strtoull(text.c_str(), &end, base);
    return errno == 0 && end != text.c_str() && *end == '\0' && value <= max;
}

int Add(const std::vector<std::string>& args) {
    if (args.size() < 2)
        return UsageError("add needs a farm folder and a product identifier");
    const std::string& farm = args[0];
    unsigned long long product = 0;
    if (!ParseNumber(args[1], 16, 0xFFFF, product))
        return UsageError("bad product identifier \"" + args[1] +
                          "\" (expected hexadecimal, such as 0x0101)");
    int bus = 0;
    std::vector<std::string> settings;
    for (size_t i = 2; i < args.size(); i++) {
        std::string option = args[i], value;
        const bool takesValue =
            option.compare(0, 6, "--bus=") == 0 || option.compare(0, 13, "--input-rate=") == 0 ||
            option.compare(0, 9, "--packet=") == 0 || option.compare(0, 13, "--input-file=") == 0;
        if (takesValue) {
            value = option.substr(option.find('=') + 1);
            option = option.substr(0, option.find('='));
        } else if (option == "--bus" || option == "--input-rate" || option == "--packet" ||
                   option == "--input-file") {
            if (i + 1 >= args.size())
                return UsageError(option + " needs a value");
            value = args[++i];
        }
        if (option == "--bus") {
            if (value != "pci" && value != "usb")
                return UsageError("bad bus \"" + value + "\" (expected pci or usb)");
            bus = value == "pci" ? 1 : 2;
        } else if (option == "--input-rate") {
            settings.push_back("rate=" + value);
        } else if (option == "--packet") {
            settings.push_back("packet=" + value);
        } else if (option == "--input-file") {
            settings.push_back("input=" + value);
        } else if (option == "--no-signal") {
            settings.push_back("signal=off");
        } else if (option == "--unpaced") {
            settings.push_back("pace=off");
        } else {
            return UsageError("unknown option \"" + args[i] + "\"");
        }
    }
    bool usb = false;
    const _QXDEVICETABLE_* entry = FindProduct(static_cast<uint16_t>(product), bus, usb);
    if (entry == nullptr)
        return UsageError("unknown product " + Hex(static_cast<uint32_t>(product), 4) +
                          (bus == 1   ? " on the PCI bus"
                           : bus == 2 ? " on the USB bus"
                                      : ""));

    SimBoardConf conf;
    conf.product = entry->ProductId;
    conf.usb = usb;
    conf.fpga = Name(entry->Info[0].FpgaFileName);
    conf.fpgaDefault = Name(entry->Info[0].FpgaDefaultFileName);
    conf.play = false;
    conf.record = false;
    for (int k = 0; k < entry->Count; k++) {
        conf.play = conf.play || entry->Info[k].Play != 0;
        conf.record = conf.record || entry->Info[k].Record != 0;
    }
    // The front end of the first sub-device that has one, in the order of the record's fields.
    constexpr std::pair<SimFrontEnd, uint8_t _QXDEVICEINFO::*> kFrontEnds[] = {
        {SimFrontEnd::RxSat, &_QXDEVICEINFO::RxSat},       {SimFrontEnd::RxCable, &_QXDEVICEINFO::RxCable},
        {SimFrontEnd::RxTerr, &_QXDEVICEINFO::RxTerr},     {SimFrontEnd::ModSat, &_QXDEVICEINFO::ModSat},
        {SimFrontEnd::ModCable, &_QXDEVICEINFO::ModCable}, {SimFrontEnd::ModTerr, &_QXDEVICEINFO::ModTerr},
    };
    for (int k = 0; k < entry->Count && conf.frontend == SimFrontEnd::None; k++) {
        for (const auto& [kind, field] : kFrontEnds) {
            const uint8_t type = entry->Info[k].*field;
            if (type != 0 && conf.frontend == SimFrontEnd::None) {
                conf.frontend = kind;
                conf.frontendType = type;
            }
        }
    }
    // A receiver gets the signal its kind tunes to by default.
    if (SimHasReceiver(conf))
        conf.rf = SimDefaultSignal(conf.frontend, conf.frontendType);
    std::string error;
    for (const std::string& setting : settings) {
        const size_t eq = setting.find('=');
        std::string value = setting.substr(eq + 1);
        if (setting.compare(0, 6, "input=") == 0) {
            std::error_code ec;
            if (!fs::is_regular_file(value, ec))
                return UsageError("no such input file \"" + value + "\"");
            value = fs::absolute(value, ec).lexically_normal().string();
        }
        if (!SimConfSet(conf, setting.substr(0, eq), value, error))
            return UsageError(error);
    }
    std::string node;
    if (!SimFarmAddBoard(farm, conf, node, error) ||
        !SimFarmWriteImages(farm, conf.fpga, conf.fpgaDefault, error)) {
        fprintf(stderr, "qxsim: %s\n", error.c_str());
        return kFailure;
    }
    printf("%s\n", node.c_str());
    return 0;
}

// Level range of a cable/terrestrial modulator: variant 0 (maximum -15.0 dBm) for some device types,
// variant 1 (maximum +2.0 dBm) for the others.
int LevelVariant(SimCoreKind kind, int deviceType) {
    // The device types differ by modulation: 44 gives variant 0 for all three kinds, but 45 and 69
    // do so only for DVB-C, 46 only for DVB-T and 72 only for ATSC.
    switch (kind) {
    case SimCoreKind::DvbC:
        return deviceType == 44 || deviceType == 45 || deviceType == 69 ? 0 : 1;
    case SimCoreKind::DvbT0:
        return deviceType == 44 || deviceType == 46 ? 0 : 1;
    case SimCoreKind::Atsc:
        return deviceType == 44 || deviceType == 72 ? 0 : 1;
    default:
        return 1;
    }
}

// A control word by the names of its fields that are not zero (a wider field with its value), in bit
// order; a set bit that no field names shows as "bitN".
std::string ControlFields(const uint32_t* words, int word) {
    std::string out;
    const auto add = [&out](const std::string& text) { out += (out.empty() ? "" : " ") + text; };
    for (int bit = 0; bit < 32;) {
        const QxRegField* named = nullptr;
        for (const QxRegField& f : QxControlFields)
            if (f.word == word && f.shift == bit)
                named = &f;
        if (named != nullptr) {
            const uint32_t v = named->Get(words);
            if (v != 0)
                add(named->width > 1 ? std::string(named->name) + "=" + std::to_string(v) : named->name);
            bit += named->width;
            continue;
        }
        if ((words[word] >> bit & 1u) != 0)
            add("bit" + std::to_string(bit));
        bit++;
    }
    return out.empty() ? "none" : out;
}

void Line(const std::string& key, const std::string& value) {
    printf("%s: %s\n", key.c_str(), value.c_str());
}

bool IsNode(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path / "board.conf", ec);
}

// The boards of a farm folder in node order: one line each with its product, bus and model name.
int ShowFarm(const std::string& farm) {
    std::vector<std::pair<unsigned, std::string>> nodes;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(farm, ec)) {
        const std::string name = entry.path().filename().string();
        if (name.compare(0, strlen(QX_NODE_PREFIX), QX_NODE_PREFIX) == 0 && IsNode(entry.path()))
            nodes.emplace_back(SimNodeNumber(name), (fs::path(farm) / name).string());
    }
    if (nodes.empty())
        return UsageError("no such node or farm \"" + farm + "\"");
    std::sort(nodes.begin(), nodes.end());
    printf("node\tproduct\tbus\tname\n");
    for (const auto& [number, node] : nodes) {
        SimBoardConf conf;
        std::string error;
        if (!SimNodeLoadConf(node, conf, error)) {
            fprintf(stderr, "qxsim: %s\n", error.c_str());
            return kFailure;
        }
        bool usb = false;
        const _QXDEVICETABLE_* entry = FindProduct(conf.product, conf.usb ? 2 : 1, usb);
        printf("%s\t%s\t%s\t%s\n", node.c_str(), Hex(conf.product, 4).c_str(), conf.usb ? "usb" : "pci",
               entry != nullptr ? Name(entry->Info[0].FriendlyName).c_str() : "unknown");
    }
    return 0;
}

int Show(const std::vector<std::string>& given) {
    // --registers adds each chip and modulator core register by name.
    std::vector<std::string> args = given;
    const auto flag = std::find(args.begin(), args.end(), "--registers");
    const bool registers = flag != args.end();
    if (registers)
        args.erase(flag);
    if (args.size() != 1)
        return UsageError("show needs exactly one node or farm");
    const std::string& node = args[0];
    if (registers && !IsNode(node))
        return UsageError("--registers needs a node");
    std::error_code ec;
    if (!IsNode(node))
        return fs::is_directory(node, ec) ? ShowFarm(node)
                                          : UsageError("no such node or farm \"" + node + "\"");
    SimBoardConf conf;
    SimBoardState state;
    std::string error;
    if (!SimNodeLoadConf(node, conf, error) || !SimNodeLoadState(node, state, error)) {
        fprintf(stderr, "qxsim: %s\n", error.c_str());
        return kFailure;
    }
    bool usb = false;
    const _QXDEVICETABLE_* entry = FindProduct(conf.product, conf.usb ? 2 : 1, usb);

    Line("node", node);
    Line("product", Hex(conf.product, 4));
    Line("bus", conf.usb ? "usb" : "pci");
    Line("name", entry != nullptr ? Name(entry->Info[0].FriendlyName) : "unknown");
    Line("sub-devices", std::to_string(entry != nullptr ? entry->Count : 0));
    Line("revision", std::to_string(conf.revision));
    Line("play", conf.play ? "1" : "0");
    Line("record", conf.record ? "1" : "0");
    Line("frontend", SimConfValue(conf, "frontend"));
    Line("fpga", conf.fpga);
    Line("fpga_default", conf.fpgaDefault);
    Line("fpga status", state.configured ? "configured" : "empty");
    Line("fpga image", state.image.empty() ? "none" : state.image);
    Line("fpga mode", state.mode < 0 ? "none" : std::to_string(state.mode));
    for (int i = 0; i < QX_CONTROL_WORDS; i++)
        Line("control word " + std::to_string(i), Hex(state.words[i], 8));
    for (int word : {QX_WORD_RECORD, QX_WORD_PLAY})
        Line("control word " + std::to_string(word) + " fields", ControlFields(state.words.data(), word));
    const bool modulator = SimHasModulator(conf);
    for (const SimConfKey& key : SimConfKeys()) {
        // Keys that mean nothing to this board (a modulator's knobs on a receiver) are left out.
        if (!key.settable || !key.applies(conf))
            continue;
        const std::string value = key.print(conf);
        Line(key.name, !value.empty() ? value : key.shownEmpty);
    }

    const auto& e = state.eeprom;
    uint64_t serial = 0;
    for (int i = 7; i >= 0; i--)
        serial = serial << 8 | e[kPrivateStart + i]; // serial number, LE u64
    Line("eeprom serial number", std::to_string(static_cast<int64_t>(serial)));
    Line("eeprom close marker", std::to_string(e[kCloseMarker]));
    ChSumClear();
    ChSumAdd(&e[kPrivateStart], kChecksumBytes);
    Line("eeprom checksum", ChSumCheck() ? "consistent" : "inconsistent");
    // Stored register record: magic (LE u16), two zero bytes, then the words (LE u32).
    const uint16_t magic = static_cast<uint16_t>(e[kStoredRegisters] | e[kStoredRegisters + 1] << 8);
    std::string words;
    if (magic == QX_REGRECORD_MAGIC) {
        for (int i = 0; i < QX_CONTROL_WORDS; i++) {
            const uint32_t at = kStoredRegisters + 4 + 4 * i;
            const uint32_t w = static_cast<uint32_t>(e[at]) | static_cast<uint32_t>(e[at + 1]) << 8 |
                               static_cast<uint32_t>(e[at + 2]) << 16 |
                               static_cast<uint32_t>(e[at + 3]) << 24;
            words += (words.empty() ? "" : " ") + Hex(w, 8);
        }
    }
    Line("eeprom stored control words", words.empty() ? "none" : words);
    for (uint32_t at = 0; at < QX_EEPROM_SIZE; at += 16) {
        std::string bytes;
        for (uint32_t i = at; i < at + 16 && i < QX_EEPROM_SIZE; i++) {
            char b[4];
            snprintf(b, sizeof b, "%02x", e[i]);
            bytes += (bytes.empty() ? "" : " ") + std::string(b);
        }
        Line("eeprom " + Hex(at, 3), bytes);
    }
    if (modulator) {
        const int deviceType = entry != nullptr ? entry->Info[0].DeviceType : 0;
        for (const auto& [key, value] :
             SimModShow(conf, state, LevelVariant(SimModCoreKind(conf), deviceType)))
            Line(key, value);
        for (const auto& [key, value] : registers ? SimModRegisterLines(conf, state)
                                                  : std::vector<std::pair<std::string, std::string>>())
            Line(key, value);
    }
    if (SimHasFlash(conf)) {
        std::array<std::string, SIM_FLASH_IMAGES> images;
        if (!SimNodeFlashImages(node, images, error)) {
            fprintf(stderr, "qxsim: %s\n", error.c_str());
            return kFailure;
        }
        for (int i = 0; i < SIM_FLASH_IMAGES; i++)
            Line("flash image " + std::to_string(i + 1), images[i].empty()
                                                             ? "empty"
                                                             : "length " + std::to_string(images[i].size()) +
                                                                   ", digest " + SimFlashDigest(images[i]));
        // Private EEPROM offsets 234 to 241: the versions of images 1 and 2 and two spare words.
        std::string versions;
        for (uint32_t i = 0; i < 4; i++) {
            const uint32_t at = kPrivateStart + QX_EEPROM_FPGA_VERSIONS + 2 * i;
            versions += (i == 0 ? "" : " ") + std::to_string(e[at] | e[at + 1] << 8);
        }
        Line("flash versions", versions);
    }
    // The chips behind the I2C master, as the last run left them: "NAME KEY: VALUE" lines.
    for (const std::string& line : SimI2cShow(conf, state, registers))
        printf("%s\n", line.c_str());
    std::vector<std::string> violations;
    if (!SimNodeViolations(node, violations, error)) {
        fprintf(stderr, "qxsim: %s\n", error.c_str());
        return kFailure;
    }
    Line("violations", std::to_string(violations.size()));
    for (const std::string& violation : violations)
        Line("violation", violation);
    return 0;
}

int Models(const std::vector<std::string>& args) {
    if (!args.empty())
        return UsageError("models takes no arguments");
    printf("%s\n", kModelsHeader);
    PrintModels(pDeviceTablePCI, GetNumberOfDevTablePCI(), "pci");
    PrintModels(pDeviceTableUSB, GetNumberOfDevTableUSB(), "usb");
    return 0;
}

int Set(const std::vector<std::string>& args) {
    if (args.size() < 2)
        return UsageError("set needs a node and at least one KEY=VALUE");
    const std::string& node = args[0];
    std::error_code ec;
    if (!fs::is_regular_file(fs::path(node) / "board.conf", ec))
        return UsageError("no such node \"" + node + "\"");
    std::string error;
    // All settings are handed over in a single call. An error from it is reported as a usage error
    // with exit code 2, whatever its cause.
    if (!SimNodeSet(node, std::vector<std::string>(args.begin() + 1, args.end()), error))
        return UsageError(error);
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fputs(Usage().c_str(), stderr);
        return kUsageError;
    }
    const std::string command = argv[1];
    const std::vector<std::string> args(argv + 2, argv + argc);
    // The commands that take arguments.
    const std::pair<const char*, int (*)(const std::vector<std::string>&)> commands[] = {
        {"models", Models}, {"add", Add}, {"show", Show}, {"set", Set}};
    for (const auto& [name, run] : commands) {
        if (command == name)
            return run(args);
    }
    if (command == "help" || command == "--help" || command == "-h") {
        fputs(Usage().c_str(), stdout);
        return 0;
    }
    if (command == "--version") {
        printf("qxsim %s (driver API %d)\n", QX_VERSION, QX_DRIVER_API_VERSION);
        return 0;
    }
    return UsageError("unknown command \"" + command + "\"");
}
