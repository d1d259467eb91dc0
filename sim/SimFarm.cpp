/*
 * Keeps simulated boards on disk, one folder per node: a text description, a raw EEPROM image, a
 * text state, and a journal and a violation log that grow by lines. Two key tables hold a parser
 * and a printer for each key, so a saved text is read back through the same entries. Loaders fill
 * a local object and assign it to the caller's once the checks have passed. A new board gets its
 * state before its description, because the description is what makes the folder a board.
 * SimNodeSet edits a node: description keys first, state settings after them, and files last.
 */
#include "sim/SimFarm.h"

#include "common/QxCrc32.h"
#include "common/QxDriverApi.h"
#include "sim/SimFiles.h"
#include "sim/SimModulator.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Names of the files in a node's folder, joined to it by NodeFile. The loaders look for exactly
// these names, so renaming one makes existing farms unreadable.
const char kConfFile[] = "board.conf";
const char kEepromFile[] = "eeprom.bin";
const char kStateFile[] = "state";
// First line of the image text that SimFpgaImage builds. Length and CRC of that text go into the
// state for loaded=MODE, so a change here also changes image_length and image_crc.
const char kImageMagic[] = "QXSIM-FPGA";
const char kViolationsFile[] = "violations";
const char kJournalFile[] = "journal";
// Marks a state line that belongs to an I2C chip. What follows the prefix is the chip's name in
// state.chips, and it is not checked against the key table.
const char kChipPrefix[] = "chip.";

// Pads with zeros to at least the given number of digits, not counting the 0x: Hex(0x102, 8) gives
// 0x00000102. A larger number is printed whole, not cut to digits. The buffer leaves room for at
// most 29 digits after the prefix.
std::string Hex(uint64_t v, int digits) {
    char buf[32];
    snprintf(buf, sizeof buf, "0x%0*llx", digits, static_cast<unsigned long long>(v));
    return buf;
}

// An unsigned number in the given base (16 accepts a "0x" prefix, 0 takes C notation) that uses the
// whole text and does not exceed max.
bool ParseUnsigned(const std::string& text, int base, uint64_t max, uint64_t& value) {
    // strtoull skips leading blanks and takes signs, turning "-1" into the largest number, so such
    // texts are turned away before the call.
    if (text.empty() || text[0] == '-' || text[0] == '+' || isspace(static_cast<unsigned char>(text[0])))
        return false;
    // strtoull tells an overflow through errno but leaves errno alone on success, so an old error
    // must be cleared first.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = strtoull(text.c_str(), &end, base);
    // The number has to reach the end of the text: "12x" stops at the x and fails. value is
    // written only after these tests, so the caller's number survives a bad text.
    if (errno != 0 || end == text.c_str() || *end != '\0' || v > max)
        return false;
    value = v;
    return true;
}

// The match is exact and case-sensitive; for any other word value stays as it was.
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
    // An empty base passes. A slash would make the image name point into another folder, and a
    // line break would split the key=value line on which the base is saved.
    return text.find_first_of("/\n\r") == std::string::npos;
}

// Returns false so that a caller can report the problem and fail in one return statement.
bool Bad(std::string& error, const std::string& key, const std::string& value, const char* expected) {
    error = "bad value for " + key + ": \"" + value + "\" (expected " + expected + ")";
    return false;
}

// An unset field and 0 are different values: "0" sets the field to 0, while "off" or nothing
// clears it. The caller must choose max so that it fits T, since the cast would cut off higher
// bits without notice.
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

// An unset field prints as an empty text, not as "off". ParseOptional reads that back as unset, so
// saving and loading keep the difference from 0.
template <typename T> std::string OptionalText(const std::optional<T>& v) {
    return v ? std::to_string(*v) : std::string();
}

// One key=value line of a description or state file, with its line number and text for messages.
struct SLine {
    // Counted from 1 with blank and comment lines included, so the number in a message matches
    // what an editor shows.
    int number = 0;
    std::string text;
    std::string key; // the section's name on a section line
    // Everything after the first '=', blanks included; nothing is trimmed on either side.
    std::string value;
    bool section = false; // "[NAME]": the keys that follow belong to section NAME
};

// Where a problem with one line of a file is: "line N: "TEXT": " before the reason.
std::string AtLine(const SLine& line) {
    return "line " + std::to_string(line.number) + ": \"" + line.text + "\": ";
}

// Splits a text into section lines and key=value lines in file order, dropping blank lines and
// those that begin with '#'. It knows no names: SimConfParse and SimNodeLoadState check keys and
// sections against their tables. After a failure lines still holds what stood before the bad line.
bool ParseLines(const std::string& text, std::vector<SLine>& lines, std::string& error) {
    size_t pos = 0;
    int number = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // A last line without a line feed still counts here, unlike in ReadLines, because a
        // description may have been edited by hand.
        if (end == std::string::npos)
            end = text.size();
        SLine line;
        line.text = text.substr(pos, end - pos);
        pos = end + 1;
        line.number = ++number;
        // Lets files with CR LF line ends load like those with LF. One CR is dropped before the
        // text is tested or quoted in a message.
        if (!line.text.empty() && line.text.back() == '\r')
            line.text.pop_back();
        if (line.text.empty() || line.text[0] == '#')
            continue;
        // There must be a name between the brackets: "[]" fails this test, goes on to the
        // key=value split and is refused there for lack of an '='.
        if (line.text.size() > 2 && line.text.front() == '[' && line.text.back() == ']') {
            line.section = true;
            line.key = line.text.substr(1, line.text.size() - 2);
            lines.push_back(std::move(line));
            continue;
        }
        // The first '=' is the divider, so a value may hold more of them: "input=a=b.ts" has the
        // key input and the value a=b.ts. An '=' in first place would leave an empty key and is
        // refused.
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

// "0x0084:0x00000102 0x0800:0x00000001": modulator registers by address.
bool ParseModRegisters(const std::string& text, std::map<uint32_t, uint32_t>& regs) {
    // The map is emptied first and filled pair by pair, so a failure leaves it half filled.
    // SimNodeLoadState copes with that by parsing into a local state that it drops on an error.
    regs.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find(' ', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string pair = text.substr(pos, end - pos);
        pos = end + 1;
        // Two blanks in a row, or one at the end, give an empty piece, which is passed over.
        if (pair.empty())
            continue;
        const size_t colon = pair.find(':');
        uint64_t address = 0, value = 0;
        // Addresses must fit in 16 bits and values in 32; the 0x is optional in both. The missing
        // colon is tested first because npos + 1 wraps to 0, and substr would then take the whole
        // pair as the value.
        if (colon == std::string::npos || !ParseUnsigned(pair.substr(0, colon), 16, 0xFFFF, address) ||
            !ParseUnsigned(pair.substr(colon + 1), 16, 0xFFFFFFFFu, value))
            return false;
        // An address given twice keeps its last value.
        regs[static_cast<uint32_t>(address)] = static_cast<uint32_t>(value);
    }
    return true;
}

// One key of the state file. Keys the first format had are required (a file without one is damaged);
// keys added since have a default, so the state of an older farm still loads.
struct SStateKey {
    // A std::string rather than a literal, since the names of the control words are put together
    // at run time.
    std::string name;
    // SimNodeSaveState starts a heading whenever this differs from the entry before, so the
    // entries of one section have to stand next to each other or the heading would appear twice.
    const char* section;
    bool required;
    // False refuses the value, and the load of the whole file fails with it.
    std::function<bool(SimBoardState&, const std::string&)> parse;
    // Must give a text without line breaks that parse accepts again, otherwise a saved board
    // cannot be loaded.
    std::function<std::string(const SimBoardState&)> print;
};

// Builds the table at the first call and hands out the same vector from then on; C++ guards the
// first construction against other threads. Saving follows the table's order, and loading uses the
// index of an entry to remember that its line was seen.
const std::vector<SStateKey>& StateKeys() {
    static const std::vector<SStateKey> keys = [] {
        std::vector<SStateKey> k = {
            {"configured", "fpga", true,
             [](SimBoardState& s, const std::string& v) { return ParseSwitch(v, "1", "0", s.configured); },
             [](const SimBoardState& s) { return std::string(s.configured ? "1" : "0"); }},
            {"image", "fpga", true,
             [](SimBoardState& s, const std::string& v) {
                 // Any text is accepted, an empty one too: a board set with loaded=none is saved
                 // as "image=" with nothing behind it.
                 s.image = v;
                 return true;
             },
             [](const SimBoardState& s) { return s.image; }},
            {"mode", "fpga", true,
             [](SimBoardState& s, const std::string& v) {
                 uint64_t n = 0;
                 // "-1" stands for no mode, as set by loaded=none. It is compared as text because
                 // ParseUnsigned refuses a sign; other values have to lie below
                 // QX_FPGA_MODE_COUNT.
                 if (v != "-1" && !ParseUnsigned(v, 10, QX_FPGA_MODE_COUNT - 1, n))
                     return false;
                 s.mode = v == "-1" ? -1 : static_cast<int>(n);
                 return true;
             },
             [](const SimBoardState& s) { return std::to_string(s.mode); }},
            {"image_length", "fpga", false,
             [](SimBoardState& s, const std::string& v) {
                 // A decimal byte count. The key is not required, so a state file without it keeps
                 // the default of SimBoardState.
                 uint64_t n = 0;
                 if (!ParseUnsigned(v, 10, 0xFFFFFFFFu, n))
                     return false;
                 s.imageLength = static_cast<uint32_t>(n);
                 return true;
             },
             [](const SimBoardState& s) { return std::to_string(s.imageLength); }},
            {"image_crc", "fpga", false,
             [](SimBoardState& s, const std::string& v) {
                 // Printed with 0x and eight digits, and read in base 16, which takes the prefix
                 // or does without it.
                 uint64_t n = 0;
                 if (!ParseUnsigned(v, 16, 0xFFFFFFFFu, n))
                     return false;
                 s.imageCrc = static_cast<uint32_t>(n);
                 return true;
             },
             [](const SimBoardState& s) { return Hex(s.imageCrc, 8); }},
        };
        for (int i = 0; i < QX_CONTROL_WORDS; i++) {
            // Makes one required key per control word, from word0 up to QX_CONTROL_WORDS - 1. The
            // lambdas capture i by value, since they run long after the loop variable is gone.
            k.push_back({"word" + std::to_string(i), "control", true,
                         [i](SimBoardState& s, const std::string& v) {
                             uint64_t n = 0;
                             if (!ParseUnsigned(v, 16, 0xFFFFFFFFu, n))
                                 return false;
                             s.words[i] = static_cast<uint32_t>(n);
                             return true;
                         },
                         [i](const SimBoardState& s) { return Hex(s.words[i], 8); }});
        }
        // The modulator's registers ("ADDRESS:VALUE" pairs, values that are not 0) and its lock progress.
        k.push_back({"registers", "modulator", false,
                     [](SimBoardState& s, const std::string& v) { return ParseModRegisters(v, s.mod.regs); },
                     [](const SimBoardState& s) {
                         std::string text;
                         for (const auto& [address, value] : s.mod.regs) {
                             // Registers holding 0 are left out, so a map with nothing but zeros
                             // is saved as "registers=" and comes back empty. Pairs are parted by
                             // one blank, the divider ParseModRegisters splits at.
                             if (value != 0)
                                 text += (text.empty() ? "" : " ") + Hex(address, 4) + ":" + Hex(value, 8);
                         }
                         return text;
                     }});
        // Pointers to members let one loop make parser and printer for these counters. A fact that
        // is not listed here is lost at a save, and one that is added also belongs in the pristine
        // test of SimNodeSaveState.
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
        for (const auto& fact : facts) {
            // A plain copy: structured bindings cannot be captured by every compiler we build with.
            const auto member = fact.second;
            // Not required, so a state file without a modulator section loads and leaves the facts
            // at their defaults.
            k.push_back({fact.first, "modulator", false,
                         [member](SimBoardState& s, const std::string& v) {
                             uint64_t n = 0;
                             if (!ParseUnsigned(v, 10, 0xFFFFFFFFu, n))
                                 return false;
                             s.mod.facts.*member = static_cast<uint32_t>(n);
                             return true;
                         },
                         [member](const SimBoardState& s) { return std::to_string(s.mod.facts.*member); }});
        }
        return k;
    }();
    return keys;
}

// fs::path puts a separator between folder and name where one is needed, so node may be given with
// or without a trailing slash.
std::string NodeFile(const std::string& node, const char* name) {
    return (fs::path(node) / name).string();
}

} // namespace

namespace {

// Reads a comma-separated list of hexadecimal request numbers into a set, which sorts them and
// drops repeats: "0x0b,0x09,0x09" prints back as 0x09,0x0b. An empty text skips the loop and so
// clears the fault. conf is touched after the last item has parsed, not before.
bool ParseFail(SimBoardConf& conf, const std::string& value) {
    std::set<uint32_t> requests;
    size_t pos = 0;
    while (pos < value.size()) {
        size_t comma = value.find(',', pos);
        if (comma == std::string::npos)
            comma = value.size();
        uint64_t v = 0;
        // An empty item, as between the commas of "0x09,,0x0b", fails here because ParseUnsigned
        // refuses an empty text.
        if (!ParseUnsigned(value.substr(pos, comma - pos), 16, 0xFF, v))
            return false;
        requests.insert(static_cast<uint32_t>(v));
        pos = comma + 1;
        // Catches a trailing comma, which would otherwise end the loop unnoticed. In "0x09," the
        // comma is at 4 and 4 + 1 equals the size of 5; without a comma, comma is the size itself
        // and the test is false.
        if (comma + 1 == value.size())
            return false;
    }
    conf.fail = requests;
    return true;
}

// The empty set prints as an empty text, which ParseFail reads back as no failing requests.
std::string PrintFail(const SimBoardConf& conf) {
    std::string text;
    for (const uint32_t n : conf.fail)
        text += (text.empty() ? "" : ",") + Hex(n, 2);
    return text;
}

// The front end's kinds as board.conf names them, in the order of SimFrontEnd.
const char* const kFrontEndNames[] = {"none", "rxsat", "rxcable", "rxterr", "modsat", "modcable", "modterr"};

// Takes "none" or KIND:TYPE. For "modterr:3" the colon is at 7, the type is 3 and the name matches
// at index 6, which becomes the enum value. On a failure both fields keep what they held.
bool ParseFrontEnd(SimBoardConf& conf, const std::string& value) {
    if (value == "none") {
        conf.frontend = SimFrontEnd::None;
        conf.frontendType = 0;
        return true;
    }
    const size_t colon = value.find(':');
    uint64_t type = 0;
    // Type 0 is refused with a kind, since 0 is the type that goes with "none".
    if (colon == std::string::npos || !ParseUnsigned(value.substr(colon + 1), 10, 255, type) || type == 0)
        return false;
    // Starts at 1 because "none" takes no number: "none:3" finds no match and fails.
    for (size_t kind = 1; kind < std::size(kFrontEndNames); kind++) {
        if (value.compare(0, colon, kFrontEndNames[kind]) == 0 && colon == strlen(kFrontEndNames[kind])) {
            conf.frontend = static_cast<SimFrontEnd>(kind);
            conf.frontendType = static_cast<uint8_t>(type);
            return true;
        }
    }
    return false;
}

std::string PrintFrontEnd(const SimBoardConf& conf) {
    if (conf.frontend == SimFrontEnd::None)
        return "none";
    // The enum value picks the name, so a kind added to SimFrontEnd needs its name at the same
    // place in kFrontEndNames.
    return std::string(kFrontEndNames[static_cast<size_t>(conf.frontend)]) + ":" +
           std::to_string(conf.frontendType);
}

// A key whose value is on or off (or another pair of words) in a bool field.
#define QX_SWITCH(field, on, off)                                                                            \
    [](SimBoardConf& c, const std::string& v) { return ParseSwitch(v, on, off, c.field); },                  \
        [](const SimBoardConf& c) { return std::string(c.field ? on : off); }
// A key whose value is a byte count, or off, in an optional field.
#define QX_OPTIONAL(field, max)                                                                              \
    [](SimBoardConf& c, const std::string& v) { return ParseOptional(v, max, c.field); },                    \
        [](const SimBoardConf& c) { return OptionalText(c.field); }
// A key whose value is any text of one line (a file name) in a string field.
#define QX_TEXT(field)                                                                                       \
    [](SimBoardConf& c, const std::string& v) {                                                              \
        if (v.find_first_of("\n\r") != std::string::npos)                                                    \
            return false;                                                                                    \
        c.field = v;                                                                                         \
        return true;                                                                                         \
    },                                                                                                       \
        [](const SimBoardConf& c) { return c.field; }
// A key whose value is a file-name base in a string field.
#define QX_BASE(field)                                                                                       \
    [](SimBoardConf& c, const std::string& v) {                                                              \
        if (!ValidBase(v))                                                                                   \
            return false;                                                                                    \
        c.field = v;                                                                                         \
        return true;                                                                                         \
    },                                                                                                       \
        [](const SimBoardConf& c) { return c.field; }

// A key whose value is a decimal number up to max in a uint32_t field.
#define QX_NUMBER(field, max)                                                                                \
    [](SimBoardConf& c, const std::string& v) {                                                              \
        uint64_t n = 0;                                                                                      \
        if (!ParseUnsigned(v, 10, max, n))                                                                   \
            return false;                                                                                    \
        c.field = static_cast<uint32_t>(n);                                                                  \
        return true;                                                                                         \
    },                                                                                                       \
        [](const SimBoardConf& c) { return std::to_string(c.field); }
// A lock that never comes ("never") or comes after N reads ("after:N").
#define QX_AFTER(field)                                                                                      \
    [](SimBoardConf& c, const std::string& v) { return ParseAfter(v, c.field); },                            \
        [](const SimBoardConf& c) {                                                                          \
            return c.field ? "after:" + std::to_string(*c.field) : std::string("never");                     \
        }

// A frequency window "MIN-MAX" in MHz.
#define QX_RANGE(field)                                                                                      \
    [](SimBoardConf& c, const std::string& v) { return ParseRange(v, c.field); },                            \
        [](const SimBoardConf& c) { return std::to_string(c.field[0]) + "-" + std::to_string(c.field[1]); }

// Splits at the first dash: "1200-1400" gives 1200 and 1400. Both ends may be equal, but a window
// with its ends swapped is refused. A second dash lands in the upper part and makes that number
// fail.
bool ParseRange(const std::string& v, std::array<uint32_t, 2>& field) {
    const size_t dash = v.find('-');
    uint64_t low = 0, high = 0;
    if (dash == std::string::npos || !ParseUnsigned(v.substr(0, dash), 10, 0xFFFFFFFFu, low) ||
        !ParseUnsigned(v.substr(dash + 1), 10, 0xFFFFFFFFu, high) || low > high)
        return false;
    field = {static_cast<uint32_t>(low), static_cast<uint32_t>(high)};
    return true;
}

// An empty optional means that the lock never comes. That is not the same as "after:0", which asks
// for no unlocked reads before the lock.
bool ParseAfter(const std::string& v, std::optional<uint32_t>& field) {
    if (v == "never") {
        field.reset();
        return true;
    }
    uint64_t n = 0;
    // The prefix is compared first, so substr(6) runs on a text of at least six characters and
    // cannot throw.
    if (v.compare(0, 6, "after:") != 0 || !ParseUnsigned(v.substr(6), 10, 0xFFFFFFFFu, n))
        return false;
    field = static_cast<uint32_t>(n);
    return true;
}

// Three fixed words, matched exactly; any other text leaves modSync unchanged.
bool ParseModSync(SimBoardConf& c, const std::string& v) {
    if (v == "always")
        c.modSync = SimModSync::Always;
    else if (v == "play")
        c.modSync = SimModSync::Play;
    else if (v == "off")
        c.modSync = SimModSync::Off;
    else
        return false;
    return true;
}

std::string PrintModSync(const SimBoardConf& c) {
    return c.modSync == SimModSync::Always ? "always" : c.modSync == SimModSync::Play ? "play" : "off";
}

// Base 0 means C notation for both words: "0x101,0x1" is stored as 257 and 1, while a leading zero
// makes a number octal, so 010 is 8. PrintCoreId writes 0x00000101,0x00000001, which reads back
// the same.
bool ParseCoreId(SimBoardConf& c, const std::string& v) {
    const size_t comma = v.find(',');
    uint64_t w1 = 0, w2 = 0;
    if (comma == std::string::npos || !ParseUnsigned(v.substr(0, comma), 0, 0xFFFFFFFFu, w1) ||
        !ParseUnsigned(v.substr(comma + 1), 0, 0xFFFFFFFFu, w2))
        return false;
    c.coreId = {static_cast<uint32_t>(w1), static_cast<uint32_t>(w2)};
    return true;
}

std::string PrintCoreId(const SimBoardConf& c) {
    return Hex(c.coreId[0], 8) + "," + Hex(c.coreId[1], 8);
}

// Shared by several keys as the end of the message from Bad, which then reads: bad value for
// stall-read: "x" (expected a byte count, or off).
const char kCounts[] = "a byte count, or off";

// ---- The signal description (rf.*) and the I2C master's knobs (i2c.*) ----

// A decimal number (C notation, such as -40.5 or 1e-6) that uses the whole text and lies in [low, high].
bool ParseReal(const std::string& text, double low, double high, double& value) {
    // strtod would skip leading blanks, so they have to be refused here for the text to count as
    // used in full.
    if (text.empty() || isspace(static_cast<unsigned char>(text[0])))
        return false;
    errno = 0;
    char* end = nullptr;
    const double v = strtod(text.c_str(), &end);
    // The range test is negated on purpose: strtod accepts "nan", and for NaN both comparisons are
    // false, so this form refuses it where v < low || v > high would let it pass. Infinity falls
    // outside finite bounds.
    if (errno != 0 || end == text.c_str() || *end != '\0' || !(v >= low && v <= high))
        return false;
    value = v;
    return true;
}

// %g keeps six significant digits and drops trailing zeros: 2e-6 is saved as 2e-06, and
// -40.1234567 as -40.1235. A value with more digits therefore comes back rounded after a save.
std::string RealText(double v) {
    char buf[32];
    snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

// A signed decimal number in [low, high].
bool ParseSigned(const std::string& text, int64_t low, int64_t high, int64_t& value) {
    // A minus sign is let through, unlike in ParseUnsigned. Blanks and a plus sign, which strtoll
    // would also take, are refused.
    if (text.empty() || isspace(static_cast<unsigned char>(text[0])) || text[0] == '+')
        return false;
    errno = 0;
    char* end = nullptr;
    const long long v = strtoll(text.c_str(), &end, 10);
    // A number beyond the range of long long sets errno to ERANGE; one that merely leaves [low,
    // high] is caught by the last two tests.
    if (errno != 0 || end == text.c_str() || *end != '\0' || v < low || v > high)
        return false;
    value = v;
    return true;
}

// A value that must be one of words (or empty, when empty is allowed).
bool ParseWord(const std::string& text, std::initializer_list<const char*> words, bool empty,
               std::string& field) {
    const bool known = std::any_of(words.begin(), words.end(), [&](const char* w) { return text == w; });
    // An unknown word fails and leaves field as it was. The empty text passes when the caller
    // allows it, which QX_RFWORD does.
    if (!known && !(empty && text.empty()))
        return false;
    field = text;
    return true;
}

// As constants at namespace scope these lists and the arrays behind them last as long as the
// program, so the lambdas of the key table can use them without a capture.
constexpr std::initializer_list<const char*> kRfMods = {"qpsk",  "8psk",  "16apsk", "32apsk", "qam16",
                                                        "qam32", "qam64", "qam128", "qam256", "8vsb"};
// Serves both rf.fec and rf.fec.lp. kRfFecText names the ends of this list in messages and has to
// follow when the list changes.
constexpr std::initializer_list<const char*> kRfFecs = {"1/4", "1/3", "2/5", "1/2", "3/5", "2/3", "3/4",
                                                        "4/5", "5/6", "6/7", "7/8", "8/9", "9/10"};
constexpr std::initializer_list<const char*> kRfGuards = {"1/4",   "1/8",    "1/16",  "1/32",
                                                          "1/128", "19/128", "19/256"};
constexpr std::initializer_list<const char*> kRfFfts = {"1k", "2k", "4k", "8k", "16k", "32k"};

// The index of the name becomes the enum value, so SimRfStdNames and SimRfStd must keep the same
// order.
bool ParseRfStd(SimBoardConf& c, const std::string& v) {
    for (size_t i = 0; i < std::size(SimRfStdNames); i++) {
        if (v == SimRfStdNames[i]) {
            c.rf.std = static_cast<SimRfStd>(i);
            return true;
        }
    }
    return false;
}

std::string PrintRfStd(const SimBoardConf& c) {
    const auto i = static_cast<size_t>(c.rf.std);
    // A value outside the name table prints as an empty text instead of reading beyond the array.
    return i < std::size(SimRfStdNames) ? SimRfStdNames[i] : "";
}

// "ID:type:payload:mod:cod:fec,...": the PLPs of a DVB-T2 signal, raw L1 codes; empty: none.
bool ParsePlps(SimBoardConf& c, const std::string& v) {
    // Entries gather in a local list, so a bad one leaves the pipes in c as they were.
    std::vector<SimRfPlp> plps;
    size_t pos = 0;
    while (pos < v.size()) {
        size_t comma = v.find(',', pos);
        if (comma == std::string::npos)
            comma = v.size();
        const std::string item = v.substr(pos, comma - pos);
        std::array<uint8_t, 6> fields{};
        size_t at = 0;
        for (size_t f = 0; f < fields.size(); f++) {
            size_t colon = item.find(':', at);
            // Ties the missing colon to the sixth field. With "0:1:0:3:2:1" fields 0 to 4 each end
            // at a colon and field 5 runs to the end of the item. With fewer fields the colon is
            // missing too early, and with more one is still found at field 5; both are refused.
            if ((colon == std::string::npos) != (f == fields.size() - 1))
                return false;
            if (colon == std::string::npos)
                colon = item.size();
            uint64_t n = 0;
            if (!ParseUnsigned(item.substr(at, colon - at), 10, 255, n))
                return false;
            fields[f] = static_cast<uint8_t>(n);
            at = colon + 1;
        }
        if (std::any_of(plps.begin(), plps.end(), [&](const SimRfPlp& p) { return p.id == fields[0]; }))
            return false; // PLP ids are unique
        // Fills SimRfPlp by position, so its members must stay in the order id, type, payload,
        // mod, cod, fec. PrintPlps writes the same order by name.
        plps.push_back({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]});
        pos = comma + 1;
        // Refuses a trailing comma, as in ParseFail, since the empty entry behind it would never
        // enter the loop.
        if (comma + 1 == v.size())
            return false;
    }
    c.rf.plps = plps;
    return true;
}

std::string PrintPlps(const SimBoardConf& c) {
    std::string text;
    for (const SimRfPlp& p : c.rf.plps) {
        text += (text.empty() ? "" : ",") + std::to_string(p.id) + ":" + std::to_string(p.type) + ":" +
                std::to_string(p.payload) + ":" + std::to_string(p.mod) + ":" + std::to_string(p.cod) + ":" +
                std::to_string(p.fec);
    }
    return text;
}

// I2C address bytes (write form, hexadecimal) separated by commas; empty clears.
bool ParseNack(SimBoardConf& c, const std::string& v) {
    // Collects into a local set, so repeats fall away and a bad byte leaves c.i2c.nack unchanged.
    std::set<uint8_t> addresses;
    size_t pos = 0;
    while (pos < v.size()) {
        size_t comma = v.find(',', pos);
        if (comma == std::string::npos)
            comma = v.size();
        uint64_t n = 0;
        // In the write form of an I2C address byte bit 0 is the read/write bit and is 0. So 0xd8
        // is accepted and 0xd9 refused, and 0xFE is the highest byte possible.
        if (!ParseUnsigned(v.substr(pos, comma - pos), 16, 0xFE, n) || (n & 1) != 0)
            return false;
        addresses.insert(static_cast<uint8_t>(n));
        pos = comma + 1;
        if (comma + 1 == v.size())
            return false;
    }
    c.i2c.nack = addresses;
    return true;
}

std::string PrintNack(const SimBoardConf& c) {
    std::string text;
    for (const uint8_t a : c.i2c.nack)
        text += (text.empty() ? "" : ",") + Hex(a, 2);
    return text;
}

// rf.l1.* fields: a raw code up to max.
#define QX_L1(field, max)                                                                                    \
    [](SimBoardConf& c, const std::string& v) {                                                              \
        uint64_t n = 0;                                                                                      \
        if (!ParseUnsigned(v, 10, max, n))                                                                   \
            return false;                                                                                    \
        c.rf.l1.field = static_cast<uint32_t>(n);                                                            \
        return true;                                                                                         \
    },                                                                                                       \
        [](const SimBoardConf& c) { return std::to_string(c.rf.l1.field); }, "0 to " #max, "N"
// rf.* fields that take one of a list of words, or nothing.
#define QX_RFWORD(field, words)                                                                              \
    [](SimBoardConf& c, const std::string& v) { return ParseWord(v, words, true, c.rf.field); },             \
        [](const SimBoardConf& c) { return c.rf.field; }

const char kRfFecText[] = "a code rate such as 3/4 (1/4 to 9/10), or nothing";

} // namespace

// The one list of description keys, used for setting, printing, loading, keeping the identity and
// the usage text. An entry needs a parser, a printer and the expected text for messages; macros
// such as QX_SWITCH fill in parser and printer, and QX_L1 also the expected and usage texts.
// Entries of one section, and settable ones of one usage line, have to stay neighbours, because
// the writers start a new heading or line whenever the number or name changes.
const std::vector<SimConfKey>& SimConfKeys() {
    static const std::vector<SimConfKey> keys = {
        // Identity: what the board is; fixed when it is added.
        {"product", "identity", false,
         [](SimBoardConf& c, const std::string& v) {
             // Base 16 with or without a prefix, so "1234" means 0x1234 and not the decimal
             // number.
             uint64_t n = 0;
             if (!ParseUnsigned(v, 16, 0xFFFF, n))
                 return false;
             c.product = static_cast<uint16_t>(n);
             return true;
         },
         [](const SimBoardConf& c) { return Hex(c.product, 4); },
         "a hexadecimal product identifier such as 0x1234", nullptr, nullptr, 0, "none"},
        {"bus", "identity", false, QX_SWITCH(usb, "usb", "pci"), "pci or usb", nullptr, nullptr, 0, "none"},
        {"fpga", "identity", false, QX_BASE(fpga), "a file-name base without '/'", nullptr, nullptr, 0,
         "none"},
        {"fpga_default", "identity", false, QX_BASE(fpgaDefault), "a file-name base without '/'", nullptr,
         nullptr, 0, "none"},
        {"play", "identity", false, QX_SWITCH(play, "1", "0"), "0 or 1", nullptr, nullptr, 0, "none"},
        {"record", "identity", false, QX_SWITCH(record, "1", "0"), "0 or 1", nullptr, nullptr, 0, "none"},
        {"revision", "identity", false,
         [](SimBoardConf& c, const std::string& v) {
             // C notation is accepted, so 16, 0x10 and 020 are the same revision; it is saved in
             // decimal.
             uint64_t n = 0;
             if (!ParseUnsigned(v, 0, 255, n))
                 return false;
             c.revision = static_cast<uint8_t>(n);
             return true;
         },
         [](const SimBoardConf& c) { return std::to_string(c.revision); }, "0 to 255", nullptr, nullptr, 0,
         "none"},
        {"frontend", "identity", false, ParseFrontEnd, PrintFrontEnd,
         "none, or a front-end kind and number such as modterr:3", nullptr, nullptr, 0, "none"},
        // Input model.
        {"signal", "input", true, QX_SWITCH(signal, "on", "off"), "on or off", "on|off", nullptr, 1, "none"},
        {"rate", "input", true,
         [](SimBoardConf& c, const std::string& v) {
             // The bound is the largest 32-bit number, so the cast below loses nothing. 0 is
             // accepted as a rate.
             uint64_t n = 0;
             if (!ParseUnsigned(v, 10, 0xFFFFFFFFu, n))
                 return false;
             c.rate = static_cast<uint32_t>(n);
             return true;
         },
         [](const SimBoardConf& c) { return std::to_string(c.rate); }, "a rate in bit/s from 0 to 4294967295",
         "BPS", nullptr, 1, "none"},
        {"packet", "input", true,
         [](SimBoardConf& c, const std::string& v) {
             // Compared as text, so other spellings of the same number, such as "0188", are
             // refused.
             if (v != "188" && v != "204")
                 return false;
             c.packet = v == "188" ? 188 : 204;
             return true;
         },
         [](const SimBoardConf& c) { return std::to_string(c.packet); }, "188 or 204", "188|204", nullptr, 1,
         "none"},
        {"input", "input", true, QX_TEXT(input), "a file name", "FILE", nullptr, 1, "none"},
        {"pace", "input", true, QX_SWITCH(pace, "on", "off"), "on or off", "on|off", nullptr, 1, "none"},
        {"output", "input", true, QX_TEXT(output), "a file name", "FILE", nullptr, 1, "none"},
        // Injected faults.
        {"fail", "faults", true, ParseFail, PrintFail,
         "hexadecimal request numbers separated by commas, such as 0x09,0x0b", "REQUEST[,REQUEST...]",
         "(hexadecimal, empty clears)", 2, "none"},
        {"regstatus", "faults", true,
         [](SimBoardConf& c, const std::string& v) {
             // C notation again: 12, 0x0c and 014 set the same bits, which print as 0x0c.
             uint64_t n = 0;
             if (!ParseUnsigned(v, 0, 255, n))
                 return false;
             c.regStatus = static_cast<uint8_t>(n);
             return true;
         },
         [](const SimBoardConf& c) { return Hex(c.regStatus, 2); }, "status bits 0 to 255", "BITS", nullptr,
         2, "none"},
        {"open", "faults", true, QX_SWITCH(openFail, "fail", "ok"), "fail or ok", "fail|ok", nullptr, 3,
         "none"},
        {"upload", "faults", true, QX_SWITCH(uploadFail, "fail", "ok"), "fail or ok", "fail|ok", nullptr, 3,
         "none"},
        {"eeprom", "faults", true, QX_SWITCH(eepromUnreadable, "unreadable", "ok"), "unreadable or ok",
         "unreadable|ok", "(every EEPROM read fails)", 3, "none"},
        {"short-read", "faults", true, QX_OPTIONAL(shortRead, 0xFFFFFFFFu), kCounts, "N", nullptr, 4, "off"},
        {"short-write", "faults", true, QX_OPTIONAL(shortWrite, 0xFFFFFFFFu), kCounts, "N", nullptr, 4,
         "off"},
        {"stall-read", "faults", true, QX_OPTIONAL(stallRead, UINT64_MAX), kCounts, "N", nullptr, 4, "off"},
        {"stall-write", "faults", true, QX_OPTIONAL(stallWrite, UINT64_MAX), kCounts, "N",
         "(N bytes, or off)", 4, "off"},
        {"vanish", "faults", true, QX_OPTIONAL(vanish, UINT64_MAX), kCounts, "N",
         "(the board is gone once N bytes were recorded or played, or off)", 5, "off"},
        // The board's clock.
        {"waits", "clock", true, QX_SWITCH(realWaits, "real", "board"), "board or real", "board|real",
         "(hardware waits move the board's clock on at once, or sleep for real)", 6, "none"},
        // Modulator hardware.
        {"mod_sync", "modulator", true, ParseModSync, PrintModSync, "always, play or off", "always|play|off",
         nullptr, 7, "none"},
        {"mod_packet", "modulator", true,
         [](SimBoardConf& c, const std::string& v) {
             if (v != "188" && v != "204")
                 return false;
             c.modPacket = v == "188" ? 188 : 204;
             return true;
         },
         [](const SimBoardConf& c) { return std::to_string(c.modPacket); }, "188 or 204", "188|204", nullptr,
         7, "none"},
        {"mod_overflow", "modulator", true, QX_SWITCH(modOverflow, "1", "0"), "0 or 1", "0|1", nullptr, 7,
         "none"},
        {"mod_underflow", "modulator", true,
         [](SimBoardConf& c, const std::string& v) {
             // "0" and "1" look like a switch but are compared as words next to "once", since the
             // field has three values.
             if (v != "0" && v != "1" && v != "once")
                 return false;
             c.modUnderflow = v == "0"   ? SIM_UNDERFLOW_NEVER
                              : v == "1" ? SIM_UNDERFLOW_ALWAYS
                                         : SIM_UNDERFLOW_ONCE;
             return true;
         },
         [](const SimBoardConf& c) {
             // Whatever is neither NEVER nor ALWAYS prints as "once", so a fourth kind would need
             // a branch here as well as in the parser.
             return std::string(c.modUnderflow == SIM_UNDERFLOW_NEVER    ? "0"
                                : c.modUnderflow == SIM_UNDERFLOW_ALWAYS ? "1"
                                                                         : "once");
         },
         "0, 1 or once", "0|1|once", nullptr, 7, "none"},
        {"rf_bitrate", "modulator", true, QX_NUMBER(rfBitrate, 0xFFFFFFFFu), "a rate in bit/s", "BPS",
         nullptr, 8, "none"},
        {"coreid", "modulator", true, ParseCoreId, PrintCoreId, "two words such as 0x101,0x1", "W1,W2",
         "(core identifier)", 8, "none"},
        {"dac", "modulator", true, QX_SWITCH(dac9778A, "9778A", "9778"), "9778 or 9778A", "9778|9778A",
         nullptr, 9, "none"},
        {"vco_range", "modulator", true, QX_NUMBER(vcoRange, 63), "0 to 63", "N", nullptr, 9, "none"},
        {"dac_lock_after", "modulator", true, QX_NUMBER(dacLockAfter, 0xFFFFFFFFu), "a number of reads", "N",
         "(unlocked reads after a VCO range search starts)", 9, "none"},
        {"lock_si", "modulator", true, QX_AFTER(lockSiAfter), "never or after:N", "never|after:N", nullptr,
         10, "none"},
        {"lock_adf", "modulator", true, QX_AFTER(lockAdfAfter), "never or after:N", "never|after:N",
         "(N unlocked reads first)", 10, "none"},
        {"mbx_busy", "modulator", true,
         [](SimBoardConf& c, const std::string& v) {
             // "stuck" is kept as an empty optional, which leaves 0 free as a real count of no
             // busy reads.
             if (v == "stuck") {
                 c.mbxBusy.reset();
                 return true;
             }
             uint64_t n = 0;
             if (!ParseUnsigned(v, 10, 0xFFFFFFFFu, n))
                 return false;
             c.mbxBusy = static_cast<uint32_t>(n);
             return true;
         },
         [](const SimBoardConf& c) { return c.mbxBusy ? std::to_string(*c.mbxBusy) : std::string("stuck"); },
         "a number of status reads, or stuck", "N|stuck", "(busy status reads after each command)", 11,
         "none"},
        {"atsc_pattern", "modulator", true,
         [](SimBoardConf& c, const std::string& v) {
             uint64_t n = 0;
             // ParseUnsigned comes first, as the two other tests look at the number it stores. By
             // the list in the expected text bit 0 is excluded, so 0x1 is refused and 0x2
             // accepted.
             if (!ParseUnsigned(v, 16, 0xFFFFFFFFu, n) || (n & SIM_ATSC_CONFIG_BITS) != 0 || n == 0)
                 return false;
             c.atscPattern = static_cast<uint32_t>(n);
             return true;
         },
         [](const SimBoardConf& c) { return Hex(c.atscPattern, 8); },
         "a non-zero hexadecimal word without bits 0, 4, 8, 10, 14, 18 and 22", "HEX",
         "(fixed bits of the ATSC mode register after an upload)", 12, "none"},
        {"lo1_range", "modulator", true, QX_RANGE(lo1Range), "MIN-MAX in MHz, such as 1200-1400", "MIN-MAX",
         nullptr, 13, "none"},
        {"lo2_range", "modulator", true, QX_RANGE(lo2Range), "MIN-MAX in MHz, such as 1000-2300", "MIN-MAX",
         "(MHz the synthesizers lock in)", 13, "none"},
        // Flash memory of the FPGA images.
        {"flash_stall", "flash", true, QX_OPTIONAL(flashStall, UINT64_MAX), kCounts, "N", nullptr, 14, "off"},
        {"flash_corrupt", "flash", true, QX_OPTIONAL(flashCorrupt, UINT64_MAX), kCounts, "OFFSET", nullptr,
         14, "off"},
        {"play_refuse", "flash", true, QX_SWITCH(playRefuse, "on", "off"), "on or off", "on|off",
         "(flash faults)", 14, "none"},
        // The radio signal at a receiver's input.
        {"rf", "rf", true, QX_SWITCH(rf.on, "on", "off"), "on or off", "on|off", nullptr, 15, "none"},
        {"rf.std", "rf", true, ParseRfStd, PrintRfStd,
         "dvbc, dvbt, dvbt2, dvbs, dss, dvbs2, j83b, atsc or isdbt",
         "dvbc|dvbt|dvbt2|dvbs|dss|dvbs2|j83b|atsc|isdbt", nullptr, 15, "none"},
        {"rf.freq", "rf", true,
         [](SimBoardConf& c, const std::string& v) {
             uint64_t n = 0;
             // The frequency is in Hz and bounded to 32 bits, so it ends just below 4.295 GHz.
             if (!ParseUnsigned(v, 10, 0xFFFFFFFFu, n))
                 return false;
             c.rf.freq = n;
             return true;
         },
         [](const SimBoardConf& c) { return std::to_string(c.rf.freq); },
         "a frequency in Hz up to 4294967295", "HZ", nullptr, 16, "none"},
        {"rf.sr", "rf", true, QX_NUMBER(rf.sr, 0xFFFFFFFFu), "a symbol rate in symbols/s", "SYM/S", nullptr,
         16, "none"},
        {"rf.bw", "rf", true,
         [](SimBoardConf& c, const std::string& v) {
             if (v != "5" && v != "6" && v != "7" && v != "8" && v != "10")
                 return false;
             // stoul cannot throw here, because the text is one of the five numbers tested above.
             c.rf.bw = static_cast<uint32_t>(std::stoul(v));
             return true;
         },
         [](const SimBoardConf& c) { return std::to_string(c.rf.bw); }, "5, 6, 7, 8 or 10 (MHz)", "MHZ",
         nullptr, 16, "none"},
        {"rf.mod", "rf", true, QX_RFWORD(mod, kRfMods),
         "qpsk, 8psk, 16apsk, 32apsk, qam16, qam32, qam64, qam128, qam256, 8vsb, or nothing", "MOD", nullptr,
         16, "none"},
        {"rf.fec", "rf", true, QX_RFWORD(fec, kRfFecs), kRfFecText, "RATE", nullptr, 17, "none"},
        {"rf.fec.lp", "rf", true, QX_RFWORD(fecLp, kRfFecs), kRfFecText, "RATE", nullptr, 17, "none"},
        {"rf.guard", "rf", true, QX_RFWORD(guard, kRfGuards),
         "1/4, 1/8, 1/16, 1/32, 1/128, 19/128, 19/256, or nothing", "G", nullptr, 17, "none"},
        {"rf.fft", "rf", true, QX_RFWORD(fft, kRfFfts), "1k, 2k, 4k, 8k, 16k, 32k, or nothing", "SIZE",
         nullptr, 17, "none"},
        {"rf.hier", "rf", true,
         [](SimBoardConf& c, const std::string& v) {
             if (v != "0" && v != "1" && v != "2" && v != "4")
                 return false;
             // The accepted texts are single digits, so taking away '0' gives the number: '4' -
             // '0' is 4.
             c.rf.hier = static_cast<uint8_t>(v[0] - '0');
             return true;
         },
         [](const SimBoardConf& c) { return std::to_string(c.rf.hier); }, "0 (none), 1, 2 or 4", "0|1|2|4",
         nullptr, 17, "none"},
        {"rf.inv", "rf", true, QX_SWITCH(rf.inv, "on", "off"), "on or off", "on|off", nullptr, 17, "none"},
        {"rf.offset", "rf", true,
         [](SimBoardConf& c, const std::string& v) {
             int64_t n = 0;
             // An offset may lie on either side of the carrier, hence ParseSigned; the bounds fit
             // an int32_t with room to spare.
             if (!ParseSigned(v, -100000, 100000, n))
                 return false;
             c.rf.offset = static_cast<int32_t>(n);
             return true;
         },
         [](const SimBoardConf& c) { return std::to_string(c.rf.offset); }, "kHz from -100000 to 100000",
         "KHZ", nullptr, 18, "none"},
        {"rf.level", "rf", true,
         [](SimBoardConf& c, const std::string& v) { return ParseReal(v, -120, 20, c.rf.level); },
         [](const SimBoardConf& c) { return RealText(c.rf.level); }, "dBm from -120 to 20", "DBM", nullptr,
         18, "none"},
        {"rf.snr", "rf", true,
         [](SimBoardConf& c, const std::string& v) {
             double snr = 0;
             // Steps of 0.1 dB.
             if (!ParseReal(v, -20, 60, snr) || std::fabs(snr * 10 - std::round(snr * 10)) > 1e-6)
                 return false;
             // Stores the exact tenth, without the small error that the tolerance lets in. "12.3"
             // is 123 tenths and is kept as 12.3; "12.34" is 123.4 tenths, 0.4 away from a whole
             // number, and has been refused by then.
             c.rf.snr = std::round(snr * 10) / 10;
             return true;
         },
         [](const SimBoardConf& c) { return RealText(c.rf.snr); }, "dB from -20 to 60 in steps of 0.1", "DB",
         nullptr, 18, "none"},
        {"rf.ber", "rf", true,
         [](SimBoardConf& c, const std::string& v) { return ParseReal(v, 0, 0.5, c.rf.ber); },
         [](const SimBoardConf& c) { return RealText(c.rf.ber); },
         "a bit error ratio from 0 to 0.5, such as 2e-6", "RATIO", nullptr, 18, "none"},
        {"rf.lock-ms", "rf", true,
         [](SimBoardConf& c, const std::string& v) { return ParseReal(v, 0, 1000, c.rf.lockScale); },
         [](const SimBoardConf& c) { return RealText(c.rf.lockScale); }, "a factor from 0 to 1000", "FACTOR",
         "(scales every chip's time line to lock)", 19, "none"},
        {"rf.l1.mod", "rf", true, QX_L1(mod, 255), nullptr, 20, "none"},
        {"rf.l1.cod", "rf", true, QX_L1(cod, 255), nullptr, 20, "none"},
        {"rf.l1.fec", "rf", true, QX_L1(fec, 255), nullptr, 20, "none"},
        {"rf.l1.cell", "rf", true, QX_L1(cell, 65535), nullptr, 20, "none"},
        {"rf.l1.net", "rf", true, QX_L1(net, 65535), nullptr, 20, "none"},
        {"rf.l1.sys", "rf", true, QX_L1(sys, 65535), nullptr, 21, "none"},
        {"rf.l1.gi", "rf", true, QX_L1(gi, 255), nullptr, 21, "none"},
        {"rf.l1.fft", "rf", true, QX_L1(fft, 255), nullptr, 21, "none"},
        {"rf.l1.pp", "rf", true, QX_L1(pp, 255), nullptr, 21, "none"},
        {"rf.l1.papr", "rf", true, QX_L1(papr, 255), "(raw L1-pre codes)", 21, "none"},
        {"rf.plp", "rf", true, ParsePlps, PrintPlps,
         "ID:type:payload:mod:cod:fec entries (raw codes 0 to 255, unique ids) separated by commas",
         "ID:TYPE:PAYLOAD:MOD:COD:FEC[,...]", "(DVB-T2 pipes)", 22, "none"},
        {"rf.modcod", "rf", true, QX_NUMBER(rf.modcod, 31), "0 to 31", "N", nullptr, 23, "none"},
        {"rf.pilots", "rf", true, QX_SWITCH(rf.pilots, "on", "off"), "on or off", "on|off", nullptr, 23,
         "none"},
        {"rf.frame", "rf", true, QX_SWITCH(rf.shortFrame, "short", "normal"), "normal or short",
         "normal|short", nullptr, 23, "none"},
        {"rf.rolloff", "rf", true,
         [](SimBoardConf& c, const std::string& v) {
             // Whole percents compared as text, so stoul below sees nothing but these three
             // numbers.
             if (v != "20" && v != "25" && v != "35")
                 return false;
             c.rf.rolloff = static_cast<uint32_t>(std::stoul(v));
             return true;
         },
         [](const SimBoardConf& c) { return std::to_string(c.rf.rolloff); }, "20, 25 or 35 (percent)",
         "20|25|35", nullptr, 24, "none"},
        {"rf.lnb", "rf", true, QX_SWITCH(rf.lnbRequired, "required", "direct"), "required or direct",
         "required|direct", "(DVB-S2 and the LNB supply)", 24, "none"},
        // The FPGA I2C master.
        {"i2c.busy", "i2c", true, QX_NUMBER(i2c.busy, 100000), "a number of status reads up to 100000", "N",
         "(busy status reads after each command)", 25, "none"},
        {"i2c.stuck", "i2c", true, QX_SWITCH(i2c.stuck, "1", "0"), "0 or 1", "0|1", nullptr, 25, "none"},
        {"i2c.nack", "i2c", true, ParseNack, PrintNack,
         "even hexadecimal address bytes separated by commas, such as 0xd8,0xc2", "ADDR[,ADDR...]",
         "(devices off the bus)", 26, "none"},
        {"i2c.fail", "i2c", true, QX_OPTIONAL(i2c.fail, UINT64_MAX), "a command number from 1, or off", "N",
         "(the N-th command fails with a bus fault)", 27, "off"},
        {"i2c.trace", "i2c", true, QX_TEXT(i2c.trace), "a file name", "FILE",
         "(one line per bus transaction)", 28, "none"},
    };
    return keys;
}

#undef QX_SWITCH
#undef QX_NUMBER
#undef QX_AFTER
#undef QX_RANGE
#undef QX_OPTIONAL
#undef QX_TEXT
#undef QX_BASE
#undef QX_L1
#undef QX_RFWORD

// Returns null for an unknown name. The pointer stays good until the program ends, because the
// table is a static vector that is not changed after it is built.
const SimConfKey* SimFindConfKey(const std::string& name) {
    for (const SimConfKey& key : SimConfKeys()) {
        if (name == key.name)
            return &key;
    }
    return nullptr;
}

// Takes identity keys as well as settable ones, because SimConfParse loads whole files through it.
// A caller that must protect the identity has to test settable itself, as SimNodeSet does.
bool SimConfSet(SimBoardConf& conf, const std::string& key, const std::string& value, std::string& error) {
    const SimConfKey* entry = SimFindConfKey(key);
    if (entry == nullptr) {
        error = "unknown key: \"" + key + "\"";
        return false;
    }
    // A value that does not parse leaves the field as it was.
    SimBoardConf changed = conf;
    // The expected text comes from the table entry, so message and parser have to be changed
    // together.
    if (!entry->parse(changed, value))
        return Bad(error, key, value, entry->expected);
    conf = changed;
    return true;
}

// An unknown key gives an empty text, just as an unset field does. Ask SimFindConfKey where the
// two must be told apart.
std::string SimConfValue(const SimBoardConf& conf, const std::string& key) {
    const SimConfKey* entry = SimFindConfKey(key);
    return entry != nullptr ? entry->print(conf) : std::string();
}

// Copies the keys that are not settable from board into conf, by printing and parsing each one. A
// new identity key is thus covered without a change here, and the other fields of conf stay as
// they are.
void SimKeepIdentity(const SimBoardConf& board, SimBoardConf& conf) {
    for (const SimConfKey& key : SimConfKeys()) {
        // A value printed from a description always parses back.
        if (!key.settable)
            key.parse(conf, key.print(board));
    }
}

// Writes every key of the table, also those that hold their default. Values go in unescaped, so a
// line break in one would split its line; that is why QX_TEXT and QX_BASE refuse line breaks.
std::string SimConfText(const SimBoardConf& conf) {
    std::string text = "# Simulated board: identity, input model, injected faults.\n";
    const char* section = "";
    for (const SimConfKey& key : SimConfKeys()) {
        // Sections are compared by content, since equal literals need not share an address. The
        // empty start value differs from the first section, so that one gets its heading too.
        if (strcmp(key.section, section) != 0) {
            section = key.section;
            text += "[" + std::string(section) + "]\n";
        }
        text += std::string(key.name) + "=" + key.print(conf) + "\n";
    }
    return text;
}

// conf is replaced only when each line has parsed and a product was given. A key that stands twice
// is no error: the later line wins.
bool SimConfParse(const std::string& text, SimBoardConf& conf, std::string& error) {
    std::vector<SLine> lines;
    if (!ParseLines(text, lines, error))
        return false;
    // Keys are unique across sections, so a key is read wherever it stands: a file from before the
    // sections (none at all) loads as well, and a key missing keeps its default.
    SimBoardConf parsed;
    bool haveProduct = false;
    for (const SLine& line : lines) {
        if (line.section) {
            // Headings do not steer the reading, yet an unknown one is an error, so a misspelled
            // heading does not go by in silence.
            const bool known = std::any_of(SimConfKeys().begin(), SimConfKeys().end(),
                                           [&](const SimConfKey& k) { return line.key == k.section; });
            if (!known) {
                error = AtLine(line) + "unknown section: \"" + line.key + "\"";
                return false;
            }
            continue;
        }
        if (!SimConfSet(parsed, line.key, line.value, error)) {
            error = AtLine(line) + error;
            return false;
        }
        haveProduct = haveProduct || line.key == "product";
    }
    // product is the one key a description must have. This also refuses an empty file, which would
    // otherwise load as a board made of defaults.
    if (!haveProduct) {
        error = "no product identifier";
        return false;
    }
    conf = parsed;
    return true;
}

// Collected once from the table and in its order. The state settings that SimNodeSet also
// understands, such as loaded and serial, are not among them.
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

// Builds the help for settings from the table. Keys with the same usageLine share a line, two
// blanks apart, each with its usage and, where there is one, its remark.
std::string SimSetUsage(const std::string& indent) {
    std::string text;
    // No key has -1 as its usage line, so the first settable key starts a line, and the negative
    // value keeps a line break from being put before it.
    int line = -1;
    for (const SimConfKey& key : SimConfKeys()) {
        if (!key.settable)
            continue;
        // Looks back at the previous settable key alone, so keys meant for one line must follow
        // each other in the table.
        if (key.usageLine != line) {
            text += (line < 0 ? "" : "\n") + indent;
            line = key.usageLine;
        } else {
            text += "  ";
        }
        text += std::string(key.name) + "=" + key.usage;
        if (key.remark != nullptr)
            text += " " + std::string(key.remark);
    }
    // Edits of the board's state rather than its description.
    text += "\n" + indent + "loaded=MODE|none (the FPGA holds mode MODE's image, as after an upload)";
    // These settings are not in the table. One added to StateSetting needs its text here and its
    // prefix in the test at the top of the loop in SimNodeSet.
    text += "\n" + indent +
            "eeprom@ADDR=HEX (bytes at an EEPROM device address)  fix-checksum (closes the private area)";
    text += "\n" + indent + "serial=N (the serial number kept in the EEPROM, decimal or 0x hexadecimal)";
    return text + "\n";
}

// Reads the number behind QX_NODE_PREFIX in the folder's name. A name without the prefix or with a
// bad number also gives 0, the same as the first node, so the result does not show whether the
// path is a node.
unsigned SimNodeNumber(const std::string& node) {
    std::string name = fs::path(node).filename().string();
    // A path that ends in a slash has an empty file name in std::filesystem; the folder's name is
    // then found one step up.
    if (name.empty())
        name = fs::path(node).parent_path().filename().string();
    // sizeof counts the closing zero of the literal, so one is taken off to get the length of the
    // prefix.
    const size_t prefix = sizeof QX_NODE_PREFIX - 1;
    if (name.compare(0, prefix, QX_NODE_PREFIX) != 0)
        return 0;
    uint64_t v = 0;
    return ParseUnsigned(name.substr(prefix), 10, 0xFFFFFFFFu, v) ? static_cast<unsigned>(v) : 0;
}

// Product 0x1234 is 4660 in decimal, so its node 7 gets 1046600007. The largest product, 65535,
// just fills its five digits. The node takes four, so its number is reduced modulo 10000 to keep
// it from running into the product.
uint64_t SimSerialNumber(uint16_t product, unsigned nodeNumber) {
    // Decimal digits that read as product then node: 1 PPPPP NNNN.
    return 1000000000ull + static_cast<uint64_t>(product) * 10000u + nodeNumber % 10000u;
}

// The state of a board as it leaves the factory: an EEPROM that is blank except for the serial
// number, and for PCI the default FPGA configuration. The private area gets no checksum here; the
// fix-checksum setting writes one.
SimBoardState SimNewBoardState(const SimBoardConf& conf, unsigned nodeNumber) {
    SimBoardState state;
    // An erased EEPROM reads as 0xFF in every byte.
    state.eeprom.fill(0xFF);
    const uint64_t serial = SimSerialNumber(conf.product, nodeNumber);
    // Lowest byte first: serial 1046600007 is 0x3E61D947 and is stored as 47 D9 61 3E 00 00 00 00.
    for (int i = 0; i < 8; i++)
        state.eeprom[QX_EEPROM_PRIVATE_START + i] =
            static_cast<uint8_t>(serial >> (8 * i)); // serial number, LE
    // A USB board skips this and keeps the defaults of SimBoardState for its configuration.
    if (!conf.usb) {
        // A PCI board loads its default configuration from its own flash at power-up.
        state.configured = true;
        // The default mode takes its name from fpgaDefault, not from fpga; SimFarmWriteImages and
        // the loaded setting make the same choice, so the name matches a file of the farm.
        state.image = conf.fpgaDefault + QxFpgaModeSuffix[FPGA_DVB_DEFAULT];
        state.mode = FPGA_DVB_DEFAULT;
    }
    return state;
}

// The file is the bare bytes without a header, so its length is exactly QX_EEPROM_SIZE, which
// SimNodeLoadState insists on. This can also be called alone, when nothing but the EEPROM has
// changed.
bool SimNodeSaveEeprom(const std::string& node, const std::array<uint8_t, QX_EEPROM_SIZE>& eeprom,
                       std::string& error) {
    return SimWriteFileAtomic(NodeFile(node, kEepromFile), std::string(eeprom.begin(), eeprom.end()), error);
}

// Prints the state through the key table, adds the chips and writes it beside the EEPROM image. A
// chip's text goes in unescaped, so it must not hold a line break: ParseLines would take the rest
// for a line of its own.
bool SimNodeSaveState(const std::string& node, const SimBoardState& state, std::string& error) {
    std::string text;
    const char* section = "";
    // A board whose modulator never held anything (every board without one) keeps no modulator section.
    const SimModFacts& f = state.mod.facts;
    // Has to test each fact that StateKeys saves; one left out here would be dropped from the file
    // whenever it is the only one set. Leaving out the section does not hinder loading, because
    // none of its keys is required.
    const bool pristine = state.mod.regs.empty() && f.siSequence == 0 && f.siReads == 0 &&
                          f.adfSequence == 0 && f.adfReads == 0 && f.dacPll == 0 && f.dacSearch == 0 &&
                          f.dacSearched == 0 && f.dacReads == 0 && f.underflowSeen == 0;
    for (const SStateKey& key : StateKeys()) {
        if (pristine && strcmp(key.section, "modulator") == 0)
            continue;
        if (strcmp(key.section, section) != 0) {
            section = key.section;
            text += "[" + std::string(section) + "]\n";
        }
        text += key.name + "=" + key.print(state) + "\n";
    }
    // The I2C chips' state, one line per chip ("chip.NAME=TEXT"), once a chip has kept any.
    if (!state.chips.empty())
        text += "[chips]\n";
    for (const auto& [name, chip] : state.chips)
        text += std::string(kChipPrefix) + name + "=" + chip + "\n";
    // The EEPROM goes first, and the state is not written when that fails. The files are replaced
    // one after the other, so a stop between the two leaves the new EEPROM beside the earlier
    // state.
    return SimNodeSaveEeprom(node, state.eeprom, error) &&
           SimWriteFileAtomic(NodeFile(node, kStateFile), text, error);
}

// For callers that have no use for the file stamp; it is read and dropped.
bool SimNodeLoadConf(const std::string& node, SimBoardConf& conf, std::string& error) {
    SimFileStamp stamp;
    return SimNodeLoadConf(node, conf, stamp, error);
}

// The stamp comes from the same read as the text. A caller can keep it and compare it with
// SimNodeConfStamp later to learn whether the description has changed. conf is left alone on a
// failure.
bool SimNodeLoadConf(const std::string& node, SimBoardConf& conf, SimFileStamp& stamp, std::string& error) {
    std::string text;
    if (!SimReadFileStamped(NodeFile(node, kConfFile), text, stamp, error))
        return false;
    if (!SimConfParse(text, conf, error)) {
        // Messages from parsing know the line but not the file, so the path is put in front; the
        // reader's own error goes out as it is.
        error = NodeFile(node, kConfFile) + ": " + error;
        return false;
    }
    return true;
}

// Fetches the stamp without parsing the description, which makes it the cheap way to look for a
// change.
bool SimNodeConfStamp(const std::string& node, SimFileStamp& stamp) {
    return SimFileStampOf(NodeFile(node, kConfFile), stamp);
}

// Reads both files before it checks either, builds the result in loaded and assigns it at the very
// end, so state is untouched by a failure.
bool SimNodeLoadState(const std::string& node, SimBoardState& state, std::string& error) {
    const std::string eepromFile = NodeFile(node, kEepromFile);
    const std::string stateFile = NodeFile(node, kStateFile);
    std::string bytes, text;
    if (!SimReadFile(eepromFile, bytes, error) || !SimReadFile(stateFile, text, error))
        return false;
    // A file of another length is refused rather than padded or cut. The copy loop below relies on
    // this, since it reads QX_EEPROM_SIZE bytes without a check.
    if (bytes.size() != QX_EEPROM_SIZE) {
        error = eepromFile + ": " + std::to_string(bytes.size()) + " bytes, expected " +
                std::to_string(QX_EEPROM_SIZE);
        return false;
    }
    std::vector<SLine> lines;
    if (!ParseLines(text, lines, error)) {
        error = stateFile + ": " + error;
        return false;
    }
    SimBoardState loaded;
    for (size_t i = 0; i < QX_EEPROM_SIZE; i++)
        loaded.eeprom[i] = static_cast<uint8_t>(bytes[i]);
    const std::vector<SStateKey>& keys = StateKeys();
    // One flag for each table entry, under the same index, for the test for missing lines at the
    // end.
    std::vector<bool> seen(keys.size(), false);
    for (const SLine& line : lines) {
        if (line.section) {
            // "chips" is allowed by name, because chips have no entries in the key table.
            const bool known =
                line.key == "chips" || std::any_of(keys.begin(), keys.end(),
                                                   [&](const SStateKey& k) { return line.key == k.section; });
            if (!known) {
                error = stateFile + ": " + AtLine(line) + "unknown section: \"" + line.key + "\"";
                return false;
            }
            continue;
        }
        // Tested before the table, since the names of chips are open. A bare "chip." has no name
        // behind the prefix, goes on to the table and is refused as an unknown key.
        if (line.key.compare(0, strlen(kChipPrefix), kChipPrefix) == 0 &&
            line.key.size() > strlen(kChipPrefix)) {
            loaded.chips[line.key.substr(strlen(kChipPrefix))] = line.value;
            continue;
        }
        // Keys are unique across sections: the state of a farm from before the sections has none.
        const auto key =
            std::find_if(keys.begin(), keys.end(), [&](const SStateKey& k) { return k.name == line.key; });
        if (key == keys.end()) {
            error = stateFile + ": " + AtLine(line) + "unknown key: \"" + line.key + "\"";
            return false;
        }
        if (!key->parse(loaded, line.value)) {
            error = stateFile + ": " + AtLine(line) + "bad value for " + line.key;
            return false;
        }
        // A key may stand twice: the later line overwrites the earlier value, and the flag just
        // stays set.
        seen[static_cast<size_t>(key - keys.begin())] = true;
    }
    // Done after the last line, so the order of lines does not matter. A file cut short is refused
    // as soon as a required line is missing from it.
    for (size_t i = 0; i < keys.size(); i++) {
        if (keys[i].required && !seen[i]) {
            error = stateFile + ": incomplete, no " + keys[i].name + " line";
            return false;
        }
    }
    state = loaded;
    return true;
}

// Claims the next free number, writes EEPROM and state, then the description, and sets nodePath on
// success alone. When a file cannot be written the new folder stays, so its number remains taken.
bool SimFarmAddBoard(const std::string& farm, const SimBoardConf& conf, std::string& nodePath,
                     std::string& error) {
    std::error_code ec;
    // Tested here as well as in the parsers, because conf can also be filled in by code that never
    // went through them.
    if (!ValidBase(conf.fpga) || !ValidBase(conf.fpgaDefault) || (conf.packet != 188 && conf.packet != 204)) {
        error = "invalid board description";
        return false;
    }
    // An existing folder is no error for create_directories, so the first board of a farm needs no
    // special step.
    fs::create_directories(farm, ec);
    if (ec) {
        error = farm + ": " + ec.message();
        return false;
    }
    // mkdir claims the number atomically, so concurrent adds never share a node.
    std::string node;
    unsigned number = 0;
    // Tries numbers from 0 upwards and takes the first that is free, so gaps are filled: with
    // nodes 0 and 2 present the new board becomes node 1.
    for (;; number++) {
        node = (fs::path(farm) / (std::string(QX_NODE_PREFIX) + std::to_string(number))).string();
        if (mkdir(node.c_str(), 0755) == 0)
            break;
        // EEXIST means that the number is taken, and the search goes on. Another error, such as a
        // missing permission, would most likely return for the next number too, so it ends the
        // search instead of looping on.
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

// A short readable text in place of a real bitstream, naming its base and its file. The loaded
// setting computes length and CRC from a second call, so the text must depend on nothing but the
// two arguments.
std::string SimFpgaImage(const std::string& base, const std::string& file) {
    return std::string(kImageMagic) + "\nbase=" + base + "\nfile=" + file + "\n";
}

// Writes one image file for each FPGA mode into the farm folder, which is made when it is missing.
// The first failure ends the loop, and the images written before it stay.
bool SimFarmWriteImages(const std::string& farm, const std::string& fpga, const std::string& fpgaDefault,
                        std::string& error) {
    std::error_code ec;
    fs::create_directories(farm, ec);
    if (ec) {
        error = farm + ": " + ec.message();
        return false;
    }
    for (int mode = 0; mode < QX_FPGA_MODE_COUNT; mode++) {
        // The default mode has a base of its own; the remaining modes differ in their suffix only.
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
    // Just notes the wish. SimNodeSet closes the checksum after the last state edit, so
    // fix-checksum may stand anywhere in the list and still covers an eeprom@ edit that follows
    // it.
    if (setting == "fix-checksum") {
        fix = true;
        return true;
    }
    const size_t eq = setting.find('=');
    // "eeprom@16" without a value ends here. error is still empty then, and SimNodeSet reports the
    // setting as not KEY=VALUE.
    if (eq == std::string::npos)
        return false;
    const std::string key = setting.substr(0, eq), value = setting.substr(eq + 1);
    if (key == "loaded") {
        uint64_t mode = 0;
        // Clears the five fields that describe the loaded image. The control words are not
        // touched, but the modulator is reset below as for a mode.
        if (value == "none") {
            state.configured = false;
            state.image.clear();
            state.mode = -1;
            state.imageLength = 0;
            state.imageCrc = 0;
        } else if (ParseUnsigned(value, 10, QX_FPGA_MODE_COUNT - 1, mode)) {
            const std::string& base = mode == FPGA_DVB_DEFAULT ? conf.fpgaDefault : conf.fpga;
            state.configured = true;
            state.mode = static_cast<int>(mode);
            state.image = base + QxFpgaModeSuffix[mode];
            // The driver loaded the model's image of that mode, as the farm holds it.
            const std::string bytes = SimFpgaImage(base, state.image);
            state.imageLength = static_cast<uint32_t>(bytes.size());
            state.imageCrc = QxCrc32(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
        } else {
            // Returning true with error set means that the setting was recognised but its value is
            // wrong. SimNodeSet therefore has to look at both the result and error.
            error = "bad value for loaded: \"" + value + "\" (expected an FPGA mode 0 to 9, or none)";
            return true;
        }
        // As after an upload: the modulator starts from its power-on values.
        SimModPowerOn(conf, state.mod);
        return true;
    }
    if (key == "serial") {
        uint64_t serial = 0;
        // The prefix is tested by hand instead of using base 0, which would read leading zeros as
        // octal: serial=0123 is 123 here.
        const bool hex = value.compare(0, 2, "0x") == 0 || value.compare(0, 2, "0X") == 0;
        if (!ParseUnsigned(hex ? value.substr(2) : value, hex ? 16 : 10, 0x7FFFFFFFFFFFFFFFull, serial)) {
            error = "bad value for serial: \"" + value + "\" (expected a number from 0 to " +
                    std::to_string(0x7FFFFFFFFFFFFFFFull) + ")";
            return true;
        }
        // Writes the same eight bytes as SimNewBoardState. They lie inside the checked range, so
        // an area that was closed before needs fix-checksum along with this setting.
        for (uint32_t i = 0; i < 8; i++)
            state.eeprom[QX_EEPROM_PRIVATE_START + i] = static_cast<uint8_t>(serial >> (8 * i)); // LE u64
        return true;
    }
    if (key.compare(0, 7, "eeprom@") == 0) {
        uint64_t address = 0;
        // The address counts from the start of the whole EEPROM, not of the private area, and is
        // in C notation: eeprom@0x10=0A1B puts 0x0A at 16 and 0x1B at 17.
        if (!ParseUnsigned(key.substr(7), 0, QX_EEPROM_SIZE - 1, address)) {
            error = "bad EEPROM address \"" + key.substr(7) + "\" (expected 0 to " +
                    std::to_string(QX_EEPROM_SIZE - 1) + ")";
            return true;
        }
        std::vector<uint8_t> bytes;
        // Two digits make a byte, so an odd count is refused, and so is an empty value. The loop
        // ends at the first bad pair.
        bool good = !value.empty() && value.size() % 2 == 0;
        for (size_t i = 0; good && i < value.size(); i += 2) {
            uint64_t b = 0;
            // The casts matter because isxdigit is undefined for a negative char. They also keep
            // signs and blanks out of a pair.
            good = isxdigit(static_cast<unsigned char>(value[i])) &&
                   isxdigit(static_cast<unsigned char>(value[i + 1])) &&
                   ParseUnsigned(value.substr(i, 2), 16, 0xFF, b);
            bytes.push_back(static_cast<uint8_t>(b));
        }
        // Checked before the copy, as std::copy would run past the array. At the last address one
        // byte fits and two are refused.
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

// Works in two passes, description keys first and state settings second. Files are written after
// the last setting has been accepted, so a bad one leaves the node as it was. The state is saved
// before the description; if the description then cannot be written, the state edits remain.
bool SimNodeSet(const std::string& node, const std::vector<std::string>& settings, std::string& error) {
    SimBoardConf conf;
    if (!SimNodeLoadConf(node, conf, error))
        return false;
    std::vector<std::string> stateSettings;
    for (const std::string& setting : settings) {
        const size_t eq = setting.find('=');
        // Set aside for the second pass. The '=' is part of the tested prefix, so a bare "loaded"
        // is not caught here and fails below as not KEY=VALUE.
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
        // A key that exists but is fixed, such as product, gets the same message as an unknown
        // one, so the identity of a board cannot be changed this way.
        if (entry == nullptr || !entry->settable) {
            error = "unknown key: \"" + key + "\"";
            return false;
        }
        // A relative name is tied to the caller's current folder now, since the process that later
        // opens the board may run in another one. An empty value skips this and clears the name.
        if ((key == "input" || key == "output" || key == "i2c.trace") && !value.empty()) {
            std::error_code ec;
            const fs::path absolute = fs::absolute(value, ec);
            if (ec) {
                error = value + ": " + ec.message();
                return false;
            }
            // Resolves "." and ".." by the text alone, without following links: /a/b/../c.ts
            // becomes /a/c.ts.
            value = absolute.lexically_normal().string();
            // The input must be there already; output and i2c.trace may name files that do not
            // exist yet.
            if (key == "input" && !fs::is_regular_file(value, ec)) {
                error = "bad value for input: \"" + value + "\" (no such file)";
                return false;
            }
        }
        if (!SimConfSet(conf, key, value, error))
            return false;
    }
    // Without state settings neither the EEPROM file nor the state file is read or written, so
    // plain description changes leave them alone.
    if (!stateSettings.empty()) {
        // State edits follow the description's new values (an upload's power-on uses them).
        SimBoardState state;
        if (!SimNodeLoadState(node, state, error))
            return false;
        bool fix = false;
        for (const std::string& setting : stateSettings) {
            // An empty error is the sign of success in the test below, so whatever an earlier call
            // left in it must go first.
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
    // The text is made anew from conf, even when nothing but state settings was given. Comments
    // added to the file by hand are lost, and keys it lacked appear with their defaults.
    return SimWriteFileAtomic(NodeFile(node, kConfFile), SimConfText(conf), error);
}

// Closes the private area in place: first the marker and the tail byte, then the two check bytes
// that bring both running sums back to 0 modulo 255. Call it after the last change to the area,
// because a later edit opens the sums again.
void SimEepromFixChecksum(std::array<uint8_t, QX_EEPROM_SIZE>& eeprom) {
    // The private area starts at device address 16: close marker at its offset 244, check bytes at 245
    // and 246 closing a Fletcher sum (modulo 255) over offsets 0 to 244; offset 247 is inside the checked
    // range and keeps the sums closed only as 0 or 0xFF.
    constexpr uint32_t kStart = QX_EEPROM_PRIVATE_START, kMarker = QX_EEPROM_CLOSE_MARKER;
    constexpr uint32_t kTail = QX_EEPROM_CHECK_TAIL;
    // The marker lies within the summed range, so it must be set before the loop.
    eeprom[kStart + kMarker] = 1;
    // 0 and 0xFF both count as 0 modulo 255, so as the last byte they leave closed sums closed.
    // Any other value is replaced by 0xFF, the erased state.
    if (eeprom[kStart + kTail] != 0 && eeprom[kStart + kTail] != 0xFF)
        eeprom[kStart + kTail] = 0xFF;
    uint32_t sum1 = 0, sum2 = 0;
    // The marker itself is included, hence <=. sum2 adds up the running values of sum1, which
    // makes the result depend on the order of the bytes and not just on their total.
    for (uint32_t i = 0; i <= kMarker; i++) {
        sum1 = (sum1 + eeprom[kStart + i]) % 255;
        sum2 = (sum2 + sum1) % 255;
    }
    // With sum1 = 10 and sum2 = 20, x is 30, the first check byte 225 and the second 255 - 235 =
    // 20. Reading on, sum1 becomes 235 and sum2 255, which is 0; then sum1 becomes 255, also 0,
    // and sum2 stays at 0.
    const uint32_t x = (sum1 + sum2) % 255;
    // A remainder lies between 0 and 254, so both check bytes come out between 1 and 255.
    eeprom[kStart + QX_EEPROM_CHECK1] = static_cast<uint8_t>(255 - x);
    eeprom[kStart + QX_EEPROM_CHECK2] = static_cast<uint8_t>(255 - ((sum1 + 255 - x) % 255));
}

namespace {

// The whole lines of a file, oldest first; none when the file is missing.
bool ReadLines(const std::string& path, std::vector<std::string>& lines, std::string& error) {
    lines.clear();
    std::error_code ec;
    // A node that has logged nothing has no file yet, and that counts as success with an empty
    // list.
    if (!fs::exists(path, ec))
        return true;
    std::string text;
    if (!SimReadFile(path, text, error, size_t{64} << 20))
        return false;
    size_t pos = 0;
    // Takes lines up to their newline. An empty line is kept as an empty entry, unlike in
    // ParseLines.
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

// A journal line: the text on one line.
std::string JournalLine(const std::string& text) {
    // Line breaks become blanks rather than vanish, so words on either side stay apart; a CR LF
    // pair gives two blanks.
    std::string line = text;
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    return line;
}

} // namespace

// Returns a descriptor that the caller owns and closes, or -1 with errno set. O_APPEND moves each
// write to the current end of the file, also with several processes writing, and O_CLOEXEC closes
// the descriptor when the process executes another program.
int SimNodeOpenJournal(const std::string& node) {
    return open(NodeFile(node, kJournalFile).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
}

bool SimJournalAppend(int fd, const std::string& text) {
    // One write of the whole line: appends of whole lines never interleave.
    const std::string line = JournalLine(text) + "\n";
    ssize_t n = -1;
    do {
        // Tried again only when a signal interrupted the call before it wrote anything. A partial
        // write is not continued, because its rest would be a second append and another writer's
        // line could come between.
        n = write(fd, line.data(), line.size());
    } while (n < 0 && errno == EINTR);
    // A short count, as on a full disk, is reported as a failure just like -1.
    return n == static_cast<ssize_t>(line.size());
}

bool SimNodeJournal(const std::string& node, std::vector<std::string>& lines, std::string& error) {
    return ReadLines(NodeFile(node, kJournalFile), lines, error);
}

// Counts how often the output went from muted to unmuted in the journal's writes to 0x0800. The
// values 1, 1, 0, 0, 1 give one: repeats change nothing, and the last mute is still open. The
// prefix must match the wording of the journal lines to the letter, so the two have to change
// together.
int SimCountMuteBrackets(const std::vector<std::string>& journal) {
    const std::string prefix = "write 0x0800 = ";
    int brackets = 0;
    // Starts as unmuted, so a journal that begins with an unmute does not count it.
    bool muted = false;
    for (const std::string& line : journal) {
        if (line.compare(0, prefix.size(), prefix) != 0)
            continue;
        uint64_t value = 0;
        // A line whose value is not a clean hexadecimal number is passed over, and the mute state
        // carries on from the line before.
        if (!ParseUnsigned(line.substr(prefix.size()), 16, 0xFFFFFFFFu, value))
            continue;
        const bool mute = (value & 1) != 0; // bit 0: output muted
        if (muted && !mute)
            brackets++;
        muted = mute;
    }
    return brackets;
}

// Answers from the saved files, without a running board, so it shows the state as of the last
// save. Both files must load; nothing is written back.
bool SimNodeModRegister(const std::string& node, uint32_t address, uint32_t& value, std::string& error) {
    SimBoardConf conf;
    SimBoardState state;
    if (!SimNodeLoadConf(node, conf, error) || !SimNodeLoadState(node, state, error))
        return false;
    if (SimHasModulator(conf) && SimModWriteOnly(address)) {
        // Write-only registers are looked up in the saved map and not asked of the model. One that
        // is missing reads as 0, which fits the state file, where zeros are left out.
        const auto it = state.mod.regs.find(address);
        value = it != state.mod.regs.end() ? it->second : 0;
        return true;
    }
    // The model works on the local conf and state and gets a callback that ignores its text, so a
    // look at a register leaves no mark in the node's logs through it.
    const CSimModulator model(conf, state, [](const std::string&) {});
    const SSimModAccess access = model.Peek(address, value);
    if (!access.ok)
        error = SimHex(address, 4) + ": " + access.why;
    return access.ok;
}

bool SimNodeAddViolation(const std::string& node, const std::string& text, std::string& error) {
    // One line each: a line break in the text would split the entry.
    std::string line = text;
    // Does the same as JournalLine, so that ReadLines later gives back one entry for each call.
    std::replace(line.begin(), line.end(), '\n', ' ');
    std::replace(line.begin(), line.end(), '\r', ' ');
    return SimAppendLine(NodeFile(node, kViolationsFile), line, error);
}

bool SimNodeViolations(const std::string& node, std::vector<std::string>& lines, std::string& error) {
    return ReadLines(NodeFile(node, kViolationsFile), lines, error);
}
