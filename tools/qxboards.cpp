/*
 * Takes one snapshot of the boards the driver reports and lets callers pick from it, print it or
 * write it as JSON. The listing turns driver records into plain entries and may add a demo entry
 * at the end. Option parsing only fills a selection and does not look at any board; resolving then
 * matches that selection against a snapshot and yields a board number, or a result code with lines
 * of explanation. The text and JSON writers work from the same entries, so they show the state at
 * listing time and not the present one.
 */
#include "tools/qxboards.h"
#include "tools/qxboards_console.h"

#include "board/QXDeviceRecords.h"
#include "common/QxDriverApi.h"
#include "common/QxKinds.h"
#include "devices/QxBoardManager.h"
#include "devices/QxEnumerate.h"
#include "system/Device.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <set>
#include <unistd.h>

namespace {

// The demo board's name as QXPlayRec's "Board found" line gives it.
constexpr char kDemoName[] = "QX Demo Device";

// Play and Record are consulted for ASI boards only. An ASI board with neither set also ends up as
// "ASI input", the last branch.
std::string KindText(const _QXDEVICEINFO& info) {
    if (QxKindOf(info) != EQxKind::Asi)
        return QxKindWords(QxKindOf(info));
    return info.Play != 0 && info.Record != 0 ? "ASI input/output"
           : info.Play != 0                   ? "ASI output"
                                              : "ASI input";
}

// Where the board sits, as its driver reports it: "PCI slot 3 (00:02.0)" (bus:device.function) or "USB hub
// 1, port 3"; fallback when the driver does not say.
std::string LocationOf(const std::string& path, const std::string& fallback) {
    uint8_t bus = 0;
    unsigned int length = sizeof bus;
    CDevice node;
    node.Open(path.c_str());
    // The bus type counts as known only if the request succeeds and returns exactly one byte;
    // otherwise the location below is not even asked for.
    const bool known = node.Query(QxRequest(QXREQ_BUS_TYPE), &bus, length) != 0 && length == sizeof bus;
    node.Close();
    _QXDEVICELOCATION where{};
    if (!known || GetDeviceLocation(path.c_str(), &where) == 0)
        return fallback;
    // The same array is read differently by bus: b[3] is the slot or the hub, b[0] the bus or the
    // port. With b = {0, 2, 0, 3} a PCI board gives "PCI slot 3 (00:02.0)". Any bus type other
    // than USB gets the PCI form.
    const auto b = [&](int i) { return static_cast<unsigned>(where.b[i]); };
    char text[80];
    if (bus == QX_BUS_USB)
        std::snprintf(text, sizeof text, "USB hub %u, port %u", b(3), b(0));
    else
        std::snprintf(text, sizeof text, "PCI slot %u (%02x:%02x.%u)", b(3), b(0), b(1), b(2));
    return text;
}

// Copies the text and frees it with delete[], so it takes over the array: the caller must not use
// or free the pointer afterwards. Null gives an empty string.
std::string Owned(char* text) {
    const std::unique_ptr<char[]> owned(text);
    return owned != nullptr ? std::string(owned.get()) : std::string();
}

// A whole number in decimal digits only, from 0 to max.
bool ParseWhole(const std::string& text, long long max, long long& value) {
    // Nineteen digits are enough for the largest long long, 9223372036854775807, and leading zeros
    // count towards them. The digit test also keeps out the signs and leading spaces that strtoull
    // would accept.
    if (text.empty() || text.size() > 19 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // strtoull reports overflow through errno but does not clear it on success, so an old error
    // would otherwise reject a good number.
    errno = 0;
    const unsigned long long v = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || v > static_cast<unsigned long long>(max))
        return false;
    // Written only on success; a rejected text leaves the caller's value as it was.
    value = static_cast<long long>(v);
    return true;
}

std::string BoardText(const SQxbBoard& b) {
    return "board " + std::to_string(b.device) + " (" + b.name + ", " + b.location + ", " + b.node + ")";
}

std::string SerialText(long long serial) {
    return serial < 0 ? std::string("-") : std::to_string(serial);
}

} // namespace

std::vector<SQxbBoard> QxbListBoards() {
    // Declared first so that it stays alive through the driver calls below, those in LocationOf
    // included.
    const CRedirectStdout console(STDERR_FILENO); // a failing request's "ioctl error"
    CQxDeviceList list;
    CQxBoardManager::Instance().GetDeviceList(list);
    std::vector<SQxbBoard> boards;
    _SBoardOpenParams params{};
    for (int more = list.GetFirstBoard(&params); more != 0; more = list.GetNextBoard(&params)) {
        SQxbBoard b;
        b.device = params.nIndex;
        b.serial = list.GetSerialNumber(&params);
        // Every negative serial becomes -1, the one value for "no serial number". SerialText shows
        // it as "-", the JSON as null, and QxbResolve never matches it.
        if (b.serial < 0)
            b.serial = -1;
        // n is reused for both queries, so it is read only after a call that reports success;
        // otherwise the field keeps its default.
        unsigned short n = 0;
        if (list.GetOwnInstance(&params, n) != 0)
            b.sub = n;
        if (list.GetNumOfInstances(&params, n) != 0)
            b.subs = n;
        b.name = Owned(list.GetFriendlyName(&params));
        if (const _QXDEVICEINFO* info = list.GetDeviceInfo(&params))
            b.kind = KindText(*info);
        b.node = params.pDevicePath != nullptr ? params.pDevicePath : "";
        // The driver's position string is fetched for each board, even when LocationOf does not
        // need it as a fallback, and Owned frees it either way.
        b.location = LocationOf(b.node, Owned(list.GetBoardPositionString(&params)));
        b.free = list.IsBoardFree(&params) != 0;
        unsigned int holder = 0;
        if (!b.free && list.GetBoardProcessID(&params, holder) != 0)
            b.holder = holder;
        boards.push_back(b);
    }
    // The same test QXPlayRec makes before it takes the demo board.
    _SBoardOpenParams first{};
    // The demo entry is therefore added both when there are no boards and when all of them are in
    // use. It comes last and is marked by its demo flag, which QxbResolve checks so that it can
    // never be selected.
    if (list.GetFreeSize() == 0 || list.GetFirstFreeBoard(&first) == 0) {
        SQxbBoard demo;
        demo.name = kDemoName;
        demo.kind = "demo board";
        demo.location = "-";
        demo.demo = true;
        boards.push_back(demo);
    }
    return boards;
}

std::string QxbStateText(const SQxbBoard& board) {
    if (board.free)
        return "free";
    // A holder of 0 means that the process is not known, so no PID is printed.
    return board.holder != 0 ? "in use by PID " + std::to_string(board.holder) : std::string("in use");
}

bool QxbParseSerial(const std::string& text, SQxbSelection& selection, std::string& why) {
    const size_t slash = text.find('/');
    // Without a slash, find returns npos and substr takes the whole text. "1234/2" gives serial
    // 1234 and sub 2, while "1234" leaves sub at 0, which stands for no particular sub-device.
    // That is why an explicit "/0" is refused, and "1234/" fails because its second part is empty.
    const std::string serial = text.substr(0, slash);
    long long value = 0;
    if (!ParseWhole(serial, 0x7FFFFFFFFFFFFFFFll, value)) {
        why = "bad serial number \"" + text + "\" (expected decimal digits, or SERIAL/k for a sub-device)";
        return false;
    }
    long long sub = 0;
    if (slash != std::string::npos && (!ParseWhole(text.substr(slash + 1), 100, sub) || sub == 0)) {
        why = "bad sub-device in \"" + text + "\" (expected SERIAL/k with k from 1)";
        return false;
    }
    // The selection is touched only after both parts have passed. The device of -1 marks it as a
    // choice by serial for QxbResolve and QxbSelectionText.
    selection.given = true;
    selection.device = -1;
    selection.serial = value;
    selection.sub = static_cast<int>(sub);
    return true;
}

// Returns 0 if args[i] is some other option, leaving i alone; 1 if it was taken, with i moved past
// it and its value; -1 with the reason in why. The caller must ensure that i is less than
// args.size().
int QxbTakeSelection(const std::vector<std::string>& args, size_t& i, SQxbSelection& selection,
                     std::string& why) {
    const std::string& arg = args[i];
    std::string option = arg, value;
    const size_t eq = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && eq != std::string::npos) {
        option = arg.substr(0, eq);
        value = arg.substr(eq + 1);
    }
    if (option != "--device" && option != "--serial")
        return 0;
    // "--device=3" uses up one argument and "--device 3" two. The next argument is taken as the
    // value whatever it looks like, and the number check then rejects anything but digits.
    if (eq == std::string::npos) {
        if (i + 1 >= args.size()) {
            why = option + " needs a value";
            return -1;
        }
        value = args[++i];
    }
    i++;
    // A second choice is refused even if it repeats the first, since one selection holds either a
    // device or a serial.
    if (selection.given) {
        why = "give one --device or --serial";
        return -1;
    }
    if (option == "--serial")
        return QxbParseSerial(value, selection, why) ? 1 : -1;
    long long device = 0;
    if (!ParseWhole(value, 1000, device)) {
        why = "bad value for --device: \"" + value + "\" (expected a board number from 0)";
        return -1;
    }
    selection = {true, static_cast<int>(device), -1, 0};
    return 1;
}

std::string QxbSelectionText(const SQxbSelection& selection) {
    if (selection.device >= 0)
        return "--device " + std::to_string(selection.device);
    return "serial " + std::to_string(selection.serial) +
           (selection.sub > 0 ? "/" + std::to_string(selection.sub) : std::string());
}

// Sets device only when it returns kQxbDone; with any other code it appends the explanation to
// why, one line per entry.
int QxbResolve(const std::vector<SQxbBoard>& boards, const SQxbSelection& selection, int& device,
               std::vector<std::string>& why) {
    const auto inUse = [&](const SQxbBoard& b) {
        why.push_back(BoardText(b) + " is " + QxbStateText(b));
        return kQxbInUse;
    };
    if (selection.device >= 0) {
        for (const SQxbBoard& b : boards) {
            if (!b.demo && b.device == selection.device) {
                if (!b.free)
                    return inUse(b);
                device = b.device;
                return kQxbDone;
            }
        }
        why.push_back("no board " + std::to_string(selection.device));
        return kQxbNoBoard;
    }
    // These pointers point into boards, which must stay unchanged while they are used. Sub-devices
    // of one board share a node, so the number of distinct nodes tells how many boards carry the
    // serial: two entries on one node are one board, two entries on two nodes are two.
    std::vector<const SQxbBoard*> carriers;
    std::set<std::string> nodes;
    for (const SQxbBoard& b : boards) {
        if (!b.demo && b.serial >= 0 && b.serial == selection.serial) {
            carriers.push_back(&b);
            nodes.insert(b.node);
        }
    }
    if (carriers.empty()) {
        std::string present;
        for (const SQxbBoard& b : boards) {
            // Only the first sub-device is listed, so a board with several appears once.
            if (!b.demo && b.sub == 1)
                present += (present.empty() ? "" : ", ") + SerialText(b.serial) + " (board " +
                           std::to_string(b.device) + ")";
        }
        why.push_back("no board has serial number " + std::to_string(selection.serial));
        why.push_back(present.empty() ? "no boards are present" : "serial numbers present: " + present);
        return kQxbNoBoard;
    }
    // This comes before the sub-device and free checks, so a shared serial is ambiguous even if
    // just one of the boards is free.
    if (nodes.size() > 1) {
        why.push_back(std::to_string(nodes.size()) + " boards carry serial number " +
                      std::to_string(selection.serial) +
                      " (blank or copied EEPROMs); choose one with --device:");
        for (const SQxbBoard* b : carriers)
            why.push_back("  " + BoardText(*b) + ", sub-device " + std::to_string(b->sub) + "/" +
                          std::to_string(b->subs) + ", " + QxbStateText(*b));
        return kQxbAmbiguous;
    }
    if (selection.sub > 0) {
        for (const SQxbBoard* b : carriers) {
            if (b->sub == selection.sub) {
                if (!b->free)
                    return inUse(*b);
                device = b->device;
                return kQxbDone;
            }
        }
        why.push_back("the board with serial number " + std::to_string(selection.serial) + " has " +
                      std::to_string(carriers.front()->subs) + " sub-device" +
                      (carriers.front()->subs == 1 ? "" : "s") + ", no sub-device " +
                      std::to_string(selection.sub));
        return kQxbNoBoard;
    }
    // With no sub-device given, the first free one in list order wins.
    for (const SQxbBoard* b : carriers) {
        if (b->free) {
            device = b->device;
            return kQxbDone;
        }
    }
    // All carriers are in use here, and there is at least one, as the empty case returned earlier.
    // Only the first is reported.
    return inUse(*carriers.front());
}

bool QxbNamesDevice(const std::vector<std::string>& args, std::string& which) {
    // QXPlayRec's short options; those followed by ':' take a value, which ends the group.
    static constexpr char kShort[] = "h?p:r:l:c:v:f:s:m:b:t:d:";
    for (const std::string& arg : args) {
        bool names = false;
        if (arg.compare(0, 2, "--") == 0) {
            // A long option is known by any beginning of its name; only "device" begins with d.
            std::string name = arg.substr(2);
            name = name.substr(0, name.find('='));
            // "--dev=2" is cut to "dev" and matches, while "--devices" does not, being longer than
            // the option. A bare "--" has an empty name and is passed over.
            names =
                !name.empty() && name[0] == 'd' && std::string("device").compare(0, name.size(), name) == 0;
        } else if (arg.size() > 1 && arg[0] == '-') {
            for (size_t i = 1; i < arg.size(); i++) {
                // Tested before the table lookup, because d takes a value itself and would end the
                // loop unnoticed. In "-hd1" the h takes no value, so d is reached; in "-p3d" the p
                // takes "3d" as its value and the scan stops.
                if (arg[i] == 'd') {
                    names = true;
                    break;
                }
                const char* at = std::strchr(kShort, arg[i]);
                if (at == nullptr || at[1] == ':')
                    break;
            }
        }
        if (names) {
            which = arg;
            return true;
        }
    }
    return false;
}

std::string QxbIsoTime(std::chrono::system_clock::time_point when) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[40];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    // Written over the terminator that strftime left after its 19 characters. A time of 1500 ms
    // after the epoch gives "1970-01-01T00:00:01.500Z".
    std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(ms % 1000));
    return text;
}

// The ordered type keeps insertion order, so v and t lead each line. A field of either name would
// replace that value. An indent of -1 keeps the record on one line, and line breaks inside strings
// are escaped.
std::string QxbJsonLine(const nlohmann::ordered_json& fields, std::chrono::system_clock::time_point when) {
    nlohmann::ordered_json line;
    line["v"] = kQxbSchema;
    line["t"] = QxbIsoTime(when);
    for (const auto& [key, value] : fields.items())
        line[key] = value;
    // Names from the EEPROM or the catalogue could hold bytes that are not UTF-8: replaced, not thrown.
    return line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

nlohmann::ordered_json QxbBoardJson(const SQxbBoard& b) {
    nlohmann::ordered_json o;
    // Null marks what does not exist or is not known, so that a reader need not recognise -1, 0 or
    // "-" as special values.
    o["device"] = b.demo ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(b.device);
    o["serial"] = b.serial < 0 ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(b.serial);
    o["sub"] = b.sub;
    o["subs"] = b.subs;
    o["name"] = b.name;
    o["kind"] = b.kind;
    o["location"] = b.demo ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(b.location);
    o["node"] = b.demo ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(b.node);
    o["state"] = QxbStateText(b);
    o["pid"] = b.holder != 0 ? nlohmann::ordered_json(b.holder) : nlohmann::ordered_json(nullptr);
    o["demo"] = b.demo;
    return o;
}

std::string QxbBoardTable(const std::vector<SQxbBoard>& boards) {
    std::vector<std::vector<std::string>> rows{
        {"DEV", "SERIAL", "SUB", "NAME", "KIND", "LOCATION", "NODE", "STATE"}};
    for (const SQxbBoard& b : boards) {
        rows.push_back({b.demo ? "-" : std::to_string(b.device), SerialText(b.serial),
                        std::to_string(b.sub) + "/" + std::to_string(b.subs), b.name, b.kind, b.location,
                        b.demo ? "-" : b.node, b.demo ? "stand-in when no board is free" : QxbStateText(b)});
    }
    // The header row is measured too, so a column is never narrower than its title. Widths count
    // bytes. Each is the maximum of its column, which keeps the subtraction for pad below from
    // going under zero.
    std::vector<size_t> widths(rows[0].size(), 0);
    for (const auto& row : rows) {
        for (size_t c = 0; c < row.size(); c++)
            widths[c] = std::max(widths[c], row[c].size());
    }
    std::string text;
    for (const auto& row : rows) {
        std::string line;
        for (size_t c = 0; c < row.size(); c++) {
            // The number column is right-aligned, the others left-aligned; the last is not padded.
            const std::string pad(widths[c] - row[c].size(), ' ');
            if (c == 0)
                line += pad + row[c];
            else
                line += "  " + row[c] + (c + 1 < row.size() ? pad : "");
        }
        text += line + "\n";
    }
    return text;
}
