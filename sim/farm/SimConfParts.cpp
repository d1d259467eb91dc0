// The parts of a board description that every board has: identity, input model, faults, clock, flash
// and I2C master.
#include "sim/farm/SimConfSchema.h"

#include <cstring>
#include <iterator>

namespace {

using C = SimBoardConf;

// Shared by the byte-valued SimOptional keys of the fault and flash parts. The key i2c.fail has
// its own text because it counts commands.
constexpr char kCounts[] = "a byte count, or off";

// The front end's kinds as board.conf names them, in the order of SimFrontEnd.
const char* const kFrontEndNames[] = {"none", "rxsat", "rxcable", "rxterr", "modsat", "modcable", "modterr"};

// "none", or a kind and the field's number ("modterr:3").
auto FrontEnd() {
    // Kind and number are one key, so they are always set together. The parser keeps the rule that
    // None goes with number 0 and every other kind with 1 to 255. SimKeepIdentity depends on the
    // printed form parsing back, because it ignores the parser's result.
    return SimMakeBind(
        [](SimBoardConf& conf, const std::string& value) {
            // The number is cleared as well, so that none of an earlier kind's number stays
            // behind.
            if (value == "none") {
                conf.frontend = SimFrontEnd::None;
                conf.frontendType = 0;
                return true;
            }
            const size_t colon = value.find(':');
            uint64_t type = 0;
            // The colon test comes first because without a colon, colon + 1 wraps to 0 and the
            // whole value would be taken for the number. Zero is refused, so "modterr:0" is no
            // front end.
            if (colon == std::string::npos || !SimParseUnsigned(value.substr(colon + 1), 10, 255, type) ||
                type == 0)
                return false;
            // The search starts at 1 because "none" takes no number and was handled above, so
            // "none:3" is refused.
            for (size_t kind = 1; kind < std::size(kFrontEndNames); kind++) {
                // Only the text before the colon is compared, and it has to be the full name. In
                // "modterr:3" the colon is at 7, the length of "modterr", which gives kind 6,
                // whereas "mod:3" matches nothing.
                if (value.compare(0, colon, kFrontEndNames[kind]) == 0 &&
                    colon == strlen(kFrontEndNames[kind])) {
                    // The index is cast straight to the enumerator, so an entry out of place in
                    // kFrontEndNames would silently select another front end.
                    conf.frontend = static_cast<SimFrontEnd>(kind);
                    conf.frontendType = static_cast<uint8_t>(type);
                    return true;
                }
            }
            // An unknown kind ends here with both fields untouched.
            return false;
        },
        [](const SimBoardConf& conf) {
            if (conf.frontend == SimFrontEnd::None)
                return std::string("none");
            // The enumerator indexes the names without a range check, so a new SimFrontEnd value
            // needs its name in the array before it can be printed.
            return std::string(kFrontEndNames[static_cast<size_t>(conf.frontend)]) + ":" +
                   std::to_string(conf.frontendType);
        });
}

} // namespace

// These keys have no usage text because their part is not settable, and SimSetUsage and
// SimSettableKeys skip such keys. SimConfParse still reads them from a file and demands product.
// SimKeepIdentity copies them from one description to another as text, so a field that identifies
// the board needs a key here to be carried over.
std::vector<SimKeyDecl> SimIdentityKeys() {
    // What the board is; fixed when it is added.
    // clang-format off
    return {
        {.name = "product", .bind = SimHexNumber(SimAt(&C::product), 0xFFFF, 4),
         .expected = "a hexadecimal product identifier such as 0x1234"},
        {.name = "bus", .bind = SimSwitch(SimAt(&C::usb), "usb", "pci"), .expected = "pci or usb"},
        {.name = "fpga", .bind = SimText(SimAt(&C::fpga), SimTextKind::Base),
         .expected = "a file-name base without '/'"},
        {.name = "fpga_default", .bind = SimText(SimAt(&C::fpgaDefault), SimTextKind::Base),
         .expected = "a file-name base without '/'"},
        {.name = "play", .bind = SimSwitch(SimAt(&C::play), "1", "0"), .expected = "0 or 1"},
        {.name = "record", .bind = SimSwitch(SimAt(&C::record), "1", "0"), .expected = "0 or 1"},
        {.name = "revision", .bind = SimNumber(SimAt(&C::revision), 255, 0), .expected = "0 to 255"},
        {.name = "frontend", .bind = FrontEnd(),
         .expected = "none, or a front-end kind and number such as modterr:3"},
    };
    // clang-format on
}

// File names are limited to one line because SimConfText writes each key as one name=value line,
// and a line break inside a value would begin another entry. The key input can share its name with
// its section, since SimConfParse looks up sections and keys separately.
std::vector<SimKeyDecl> SimInputKeys() {
    // clang-format off
    return {
        {.name = "signal", .bind = SimSwitch(SimAt(&C::signal), "on", "off"), .expected = "on or off",
         .usage = "on|off"},
        {.name = "rate", .bind = SimNumber(SimAt(&C::rate), 0xFFFFFFFFu),
         .expected = "a rate in bit/s from 0 to 4294967295", .usage = "BPS"},
        {.name = "packet", .bind = SimChoice(SimAt(&C::packet), {188, 204}), .expected = "188 or 204",
         .usage = "188|204"},
        {.name = "input", .bind = SimText(SimAt(&C::input), SimTextKind::OneLine), .expected = "a file name",
         .usage = "FILE"},
        {.name = "pace", .bind = SimSwitch(SimAt(&C::pace), "on", "off"), .expected = "on or off",
         .usage = "on|off"},
        {.name = "output", .bind = SimText(SimAt(&C::output), SimTextKind::OneLine),
         .expected = "a file name", .usage = "FILE"},
    };
    // clang-format on
}

// In the SimSwitch pairs the word for the fault comes first, matching fields such as openFail that
// are true when the fault is on. The short transfers take counts up to 0xFFFFFFFF, while the
// stalls and vanish take the full 64 bits, so they can lie beyond 4 GiB of stream.
std::vector<SimKeyDecl> SimFaultKeys() {
    // clang-format off
    return {
        {.name = "fail", .bind = SimHexSet(SimAt(&C::fail), 0xFF, false),
         .expected = "hexadecimal request numbers separated by commas, such as 0x09,0x0b",
         .usage = "REQUEST[,REQUEST...] (hexadecimal, empty clears)"},
        {.name = "regstatus", .bind = SimHexNumber(SimAt(&C::regStatus), 255, 2, 0),
         .expected = "status bits 0 to 255", .usage = "BITS"},
        {.name = "open", .bind = SimSwitch(SimAt(&C::openFail), "fail", "ok"), .expected = "fail or ok",
         .usage = "fail|ok", .wrap = true},
        {.name = "upload", .bind = SimSwitch(SimAt(&C::uploadFail), "fail", "ok"), .expected = "fail or ok",
         .usage = "fail|ok"},
        {.name = "eeprom", .bind = SimSwitch(SimAt(&C::eepromUnreadable), "unreadable", "ok"),
         .expected = "unreadable or ok", .usage = "unreadable|ok (every EEPROM read fails)"},
        {.name = "short-read", .bind = SimOptional(SimAt(&C::shortRead), 0xFFFFFFFFu), .expected = kCounts,
         .usage = "N", .wrap = true},
        {.name = "short-write", .bind = SimOptional(SimAt(&C::shortWrite), 0xFFFFFFFFu), .expected = kCounts,
         .usage = "N"},
        {.name = "stall-read", .bind = SimOptional(SimAt(&C::stallRead), UINT64_MAX), .expected = kCounts,
         .usage = "N"},
        {.name = "stall-write", .bind = SimOptional(SimAt(&C::stallWrite), UINT64_MAX), .expected = kCounts,
         .usage = "N (N bytes, or off)"},
        {.name = "vanish", .bind = SimOptional(SimAt(&C::vanish), UINT64_MAX), .expected = kCounts,
         .usage = "N (the board is gone once N bytes were recorded or played, or off)", .wrap = true},
    };
    // clang-format on
}

// A part's first key starts a usage line by itself, so this one needs no wrap.
std::vector<SimKeyDecl> SimClockKeys() {
    // clang-format off
    return {
        {.name = "waits", .bind = SimSwitch(SimAt(&C::realWaits), "real", "board"),
         .expected = "board or real",
         .usage = "board|real (hardware waits move the board's clock on at once, or sleep for real)"},
    };
    // clang-format on
}

// SimHasFlash decides which boards these keys apply to. The offset and the stall count take the
// full 64-bit range and are not compared with the size of a flash here.
std::vector<SimKeyDecl> SimFlashKeys() {
    // The flash memory of the FPGA images.
    // clang-format off
    return {
        {.name = "flash_stall", .bind = SimOptional(SimAt(&C::flashStall), UINT64_MAX), .expected = kCounts,
         .usage = "N"},
        {.name = "flash_corrupt", .bind = SimOptional(SimAt(&C::flashCorrupt), UINT64_MAX),
         .expected = kCounts, .usage = "OFFSET"},
        {.name = "play_refuse", .bind = SimSwitch(SimAt(&C::playRefuse), "on", "off"),
         .expected = "on or off", .usage = "on|off (flash faults)"},
    };
    // clang-format on
}

// The prefix keeps i2c.fail apart from the fault key fail: SimFindConfKey returns the first match
// over all sections, so a repeated name would never be reached. The addresses for i2c.nack are in
// the 8-bit form, whose lowest bit tells a read from a write, so they are even and end at 0xFE:
// 0xd8 names a device and 0xd9 does not.
std::vector<SimKeyDecl> SimI2cKeys() {
    // The FPGA I2C master.
    // clang-format off
    return {
        {.name = "i2c.busy", .bind = SimNumber(SimAt(&C::i2c, &SimI2cConf::busy), 100000),
         .expected = "a number of status reads up to 100000",
         .usage = "N (busy status reads after each command)"},
        {.name = "i2c.stuck", .bind = SimSwitch(SimAt(&C::i2c, &SimI2cConf::stuck), "1", "0"),
         .expected = "0 or 1", .usage = "0|1"},
        {.name = "i2c.nack", .bind = SimHexSet(SimAt(&C::i2c, &SimI2cConf::nack), 0xFE, true),
         .expected = "even hexadecimal address bytes separated by commas, such as 0xd8,0xc2",
         .usage = "ADDR[,ADDR...] (devices off the bus)", .wrap = true},
        {.name = "i2c.fail", .bind = SimOptional(SimAt(&C::i2c, &SimI2cConf::fail), UINT64_MAX),
         .expected = "a command number from 1, or off",
         .usage = "N (the N-th command fails with a bus fault)", .wrap = true},
        {.name = "i2c.trace", .bind = SimText(SimAt(&C::i2c, &SimI2cConf::trace), SimTextKind::OneLine),
         .expected = "a file name", .usage = "FILE (one line per bus transaction)", .wrap = true},
    };
    // clang-format on
}
