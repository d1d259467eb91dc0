// Command-line arguments of the test-stream generator: each option, its range and the text that
// says what a wrong value should have been.
#include "tools/qxtsgen.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Each limit below is also spelled out in the kExpected texts of TsGenParseArgs, so a changed
// limit needs its text changed too. The limits also keep the 64-bit products in the parsers from
// overflowing.
constexpr uint64_t kMinRate = 10000;
constexpr uint64_t kMaxRate = 10000000000ULL;
constexpr uint64_t kMaxSeconds = 1000000;
constexpr uint64_t kMaxGarbage = uint64_t{1} << 30;
constexpr uint32_t kMaxIntervalMs = 1000;
constexpr uint64_t kMaxFaults = 1000000;
constexpr uint64_t kMaxJitterPs = 1000000000; // 1 ms
constexpr uint32_t kMaxDropPatTenths = 10000;

// Accepts decimal digits only: an empty text, a sign, a space or a point makes it fail. value is
// written on success alone, so a caller's default survives a failure.
bool ParseUnsigned(const char* text, uint64_t max, uint64_t& value) {
    if (*text == '\0')
        return false;
    uint64_t v = 0;
    for (const char* c = text; *c != '\0'; c++) {
        if (*c < '0' || *c > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(*c - '0');
        // Tests before multiplying, so v never passes max or overflows, even with max at ~0. With
        // max 204, "205" stops at v = 20, because (204 - 5) / 10 is 19, while "204" passes with
        // 20. max must be at least 9, or max - digit could wrap below zero; the smallest max
        // passed here is 42.
        if (v > (max - digit) / 10)
            return false;
        v = v * 10 + digit;
    }
    value = v;
    return true;
}

// A PID in decimal or with a 0x prefix in hexadecimal; user PIDs only (0x0010 to 0x1FFE), not a PMT's.
bool ParsePid(const char* text, uint16_t& pid) {
    uint64_t v = 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        const char* digits = text + 2;
        // At most four hex digits, leading zeros included, so v stays within 0xFFFF.
        if (*digits == '\0' || strlen(digits) > 4)
            return false;
        for (const char* c = digits; *c != '\0'; c++) {
            // Setting bit 0x20 turns A to F into a to f, so one range test serves both cases;
            // digits are tested on the unfolded character.
            const char lower = static_cast<char>(*c | 0x20);
            if (*c >= '0' && *c <= '9')
                v = v * 16 + static_cast<uint64_t>(*c - '0');
            else if (lower >= 'a' && lower <= 'f')
                v = v * 16 + static_cast<uint64_t>(lower - 'a' + 10);
            else
                return false;
        }
    } else if (!ParseUnsigned(text, 0xFFFF, v)) {
        return false;
    }
    // 0x1000 and 0x1001 are refused whatever the number of programs. The further PMT PIDs that
    // --programs brings depend on another option, so TsGenParseArgs checks them after its loop.
    if (v < 0x0010 || v >= kTsGenNullPid || v == kTsGenPmtPid || v == kTsGenPmtPid + 1u)
        return false;
    pid = static_cast<uint16_t>(v);
    return true;
}

// A decimal number up to maxWhole with up to maxDecimals fractional digits, kept as an exact fraction.
bool ParseDecimal(const std::string& text, uint64_t maxWhole, size_t maxDecimals, uint64_t& num,
                  uint64_t& den) {
    // Without a point, dot is npos and substr takes the whole text. Digits are needed on both
    // sides of a point: ".5" fails on its empty whole part and "5." on its empty fraction.
    const size_t dot = text.find('.');
    const std::string whole = text.substr(0, dot);
    uint64_t value = 0;
    if (!ParseUnsigned(whole.c_str(), maxWhole, value))
        return false;
    uint64_t fraction = 0;
    uint64_t scale = 1;
    if (dot != std::string::npos) {
        const std::string digits = text.substr(dot + 1);
        // A second point lands in digits and is refused by ParseUnsigned. The length limit, 9 at
        // most among the callers, keeps the fraction and scale far from overflow despite the ~0
        // maximum.
        if (digits.empty() || digits.size() > maxDecimals || !ParseUnsigned(digits.c_str(), ~0ULL, fraction))
            return false;
        for (size_t i = 0; i < digits.size(); i++)
            scale *= 10;
    }
    // The fraction is not reduced: "1.25" gives 125 / 100 and "2.0" gives 20 / 10.
    num = value * scale + fraction;
    den = scale;
    // The whole part alone may equal maxWhole, so the fraction has to be counted here: with a
    // maximum of 1000, "1000.5" gives 10005 > 10000 and fails. num and den have been written by
    // then, so they mean nothing after a false.
    return num <= maxWhole * den;
}

// Seconds as a decimal with up to 9 fractional digits.
bool ParseSeconds(const char* text, uint64_t& num, uint64_t& den) {
    return ParseDecimal(text, kMaxSeconds, 9, num, den);
}

// A time such as 2us or 500ns, in picoseconds.
bool ParseJitter(const std::string& text, uint64_t& ps) {
    // The shortest valid text is one digit and a two-letter unit; the test also keeps size() - 2
    // from wrapping.
    if (text.size() < 3)
        return false;
    const std::string unit = text.substr(text.size() - 2);
    const uint64_t unitPs = unit == "ns" ? 1000 : unit == "us" ? 1000000 : 0;
    if (unitPs == 0)
        return false;
    uint64_t num = 0;
    uint64_t den = 1;
    // The limit is converted to the unit given: 1000000 for ns, 1000 for us. The decimals allowed,
    // 3 or 6, match the powers of ten in unitPs, so den always divides it.
    if (!ParseDecimal(text.substr(0, text.size() - 2), kMaxJitterPs / unitPs, unit == "ns" ? 3 : 6, num, den))
        return false;
    // Exact, with no rounding: "2.5us" is 25 / 10, so 25 * (1000000 / 10) = 2500000 ps.
    ps = num * (unitPs / den);
    return true;
}

} // namespace

// Options may come in any order, so the loop checks each value by itself and the rules between
// options follow once all are read. A repeated option overwrites its earlier value, but a second
// output name is an error. After a false, options may be partly filled.
bool TsGenParseArgs(int argc, const char* const* argv, TsGenOptions& options, std::string& error) {
    options = TsGenOptions{};
    bool haveRate = false;
    bool haveSeconds = false;
    // Set by the options that --no-pcr excludes. The option fields cannot tell this themselves,
    // since a user may give a value equal to the default.
    bool pcrOption = false;
    // An option listed here also needs its own branch in the chain below: the last else takes
    // whatever is left as a fault count and stores it in crcErrors.
    static const char* const kValued[] = {"--rate",
                                          "--seconds",
                                          "--pcr-pid",
                                          "--pcr-interval-ms",
                                          "--garbage",
                                          "--second-pcr-pid",
                                          "--second-pcr-interval-ms",
                                          "--packet",
                                          "--programs",
                                          "--cc-errors",
                                          "--tei",
                                          "--sync-errors",
                                          "--sync-loss",
                                          "--crc-errors",
                                          "--pcr-jitter",
                                          "--drop-pat"};
    for (int i = 0; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            if (!options.out.empty()) {
                error = "unexpected argument '" + arg + "'";
                return false;
            }
            options.out = arg;
            continue;
        }
        if (arg == "--wrap" || arg == "--no-pcr") {
            (arg == "--wrap" ? options.wrap : options.noPcr) = true;
            pcrOption |= arg == "--wrap";
            continue;
        }
        if (std::find(std::begin(kValued), std::end(kValued), arg) == std::end(kValued)) {
            error = "unknown option '" + arg + "'";
            return false;
        }
        if (i + 1 >= argc) {
            error = "option " + arg + " needs a value";
            return false;
        }
        // The next argument is taken as the value even if it starts with "--", so "--rate
        // --seconds" is reported as an invalid value for --rate.
        const char* value = argv[++i];
        uint64_t number = 0;
        bool ok = true;
        if (arg == "--rate") {
            ok = ParseUnsigned(value, kMaxRate, number) && number >= kMinRate;
            options.rate = number;
            haveRate = true;
        } else if (arg == "--seconds") {
            ok = ParseSeconds(value, options.secondsNum, options.secondsDen);
            haveSeconds = true;
        } else if (arg == "--pcr-pid") {
            ok = ParsePid(value, options.pcrPid);
            pcrOption = true;
        } else if (arg == "--second-pcr-pid") {
            uint16_t pid = 0;
            ok = ParsePid(value, pid);
            options.secondPcrPid = pid;
            pcrOption = true;
        } else if (arg == "--pcr-interval-ms" || arg == "--second-pcr-interval-ms") {
            ok = ParseUnsigned(value, kMaxIntervalMs, number) && number >= 1;
            (arg == "--pcr-interval-ms" ? options.pcrIntervalMs : options.secondPcrIntervalMs) =
                static_cast<uint32_t>(number);
            pcrOption = true;
        } else if (arg == "--garbage") {
            ok = ParseUnsigned(value, kMaxGarbage, options.garbage);
        } else if (arg == "--packet") {
            ok = ParseUnsigned(value, 204, number) && (number == 188 || number == 204);
            options.packetSize = static_cast<uint32_t>(number);
        } else if (arg == "--programs") {
            ok = ParseUnsigned(value, kTsGenMaxPrograms, number) && number >= 1;
            options.programs = static_cast<int>(number);
            pcrOption = true;
        } else if (arg == "--pcr-jitter") {
            ok = ParseJitter(value, options.pcrJitterPs);
            // Rounds to the nearest tick of 1000000 / 27 ps: 2us gives (54000000 + 500000) /
            // 1000000 = 54, and 500ns, 13.5 ticks, gives 14.
            options.pcrJitterTicks = (options.pcrJitterPs * 27 + 500000) / 1000000;
            // A time under half a tick rounds to 0 and would inject nothing, so it is refused:
            // 18ns gives 0, 19ns gives 1.
            ok = ok && options.pcrJitterTicks > 0;
            pcrOption = true;
        } else if (arg == "--drop-pat") {
            uint64_t den = 1;
            ok = ParseDecimal(value, kMaxDropPatTenths / 10, 1, number, den) && number > 0;
            // den is 1 or 10, so both forms end in tenths: "2" gives 2 * 10 = 20 and "2.5" gives
            // 25 * 1 = 25.
            options.dropPatTenths = static_cast<uint32_t>(number * (10 / den));
        } else {
            ok = ParseUnsigned(value, kMaxFaults, number) && number >= 1;
            uint64_t& count = arg == "--cc-errors"     ? options.ccErrors
                              : arg == "--tei"         ? options.transportErrors
                              : arg == "--sync-errors" ? options.syncErrors
                              : arg == "--sync-loss"   ? options.syncLosses
                                                       : options.crcErrors;
            count = number;
        }
        if (!ok) {
            static const char* const kExpected[][2] = {
                {"--rate", "a whole number of bit/s from 10000 to 10000000000"},
                {"--seconds", "a decimal number of seconds from 0 to 1000000, at most 9 decimals"},
                {"--pcr-pid", "a PID from 0x0010 to 0x1FFE other than 0x1000 and 0x1001"},
                {"--second-pcr-pid", "a PID from 0x0010 to 0x1FFE other than 0x1000 and 0x1001"},
                {"--pcr-interval-ms", "a whole number of milliseconds from 1 to 1000"},
                {"--second-pcr-interval-ms", "a whole number of milliseconds from 1 to 1000"},
                {"--garbage", "a number of bytes from 0 to 1073741824"},
                {"--packet", "188 or 204"},
                {"--programs", "a number of programs from 1 to 42"},
                {"--cc-errors", "a number from 1 to 1000000"},
                {"--tei", "a number from 1 to 1000000"},
                {"--sync-errors", "a number from 1 to 1000000"},
                {"--sync-loss", "a number from 1 to 1000000"},
                {"--crc-errors", "a number from 1 to 1000000"},
                {"--pcr-jitter",
                 "a time from 19ns to 1000us such as 2us or 500ns (up to 3 decimals in ns, 6 in us)"},
                {"--drop-pat", "seconds from 0.1 to 1000 in steps of 0.1"},
            };
            error = "invalid value '" + std::string(value) + "' for " + arg;
            // An option without an entry in the table still gets the message, just without the
            // expected range.
            for (const auto& [name, expected] : kExpected) {
                if (arg == name)
                    error += ": expected " + std::string(expected);
            }
            return false;
        }
    }
    if (options.out.empty()) {
        error = "no output file given";
        return false;
    }
    // Flags are used rather than the stored values because "--seconds 0" is accepted and would
    // look the same as a missing option.
    if (!haveRate || !haveSeconds) {
        error = !haveRate ? "--rate is required" : "--seconds is required";
        return false;
    }
    if (options.noPcr && pcrOption) {
        error = "--no-pcr cannot be combined with PCR options";
        return false;
    }
    // Without a second PCR PID the field is -1, which no 16-bit PID equals, so no separate test is
    // needed.
    if (options.secondPcrPid == options.pcrPid) {
        error = "--second-pcr-pid must differ from the PCR PID";
        return false;
    }
    if (options.programs > 0) {
        const std::string programs = "--programs " + std::to_string(options.programs);
        if (options.secondPcrPid >= 0) {
            error = programs + " cannot be combined with --second-pcr-pid";
            return false;
        }
        const int first = options.pcrPid;
        // Each program takes two PIDs in a row, PCR then elementary stream: 3 programs from 0x0100
        // use 0x0100 to 0x0105.
        const int last = first + 2 * options.programs - 1;
        const int pmtLast = kTsGenPmtPid + options.programs - 1;
        // The second part is an overlap test of two closed ranges. With 3 programs and --pcr-pid
        // 0x0FFC, the range ends at 0x1001 and runs into the PMTs at 0x1000 to 0x1002.
        if (last >= kTsGenNullPid || (first <= pmtLast && last >= kTsGenPmtPid)) {
            char text[160];
            snprintf(text, sizeof text,
                     " needs PIDs 0x%04X to 0x%04X for PCRs and elementary streams, below 0x1FFF and clear "
                     "of the PMT PIDs 0x1000 to 0x%04X: choose another --pcr-pid",
                     first, last, pmtLast);
            error = programs + text;
            return false;
        }
        // A whole PAT/PMT group and every program's PCR fit in half of their spacings, so that no
        // packet waits long for its turn.
        const TsGenLayout layout = TsGenMakeLayout(options);
        const auto k = static_cast<uint64_t>(options.programs);
        // Packets due in one group period: the PAT and k PMTs, k PES packets, and each program's
        // PCRs, with one extra for a period that does not divide evenly.
        const uint64_t perGroup = (k + 1) + k + k * (layout.psiSpacing / layout.pcrSpacing + 1);
        // The second test sets one PAT/PMT group plus one PCR per program, 2k + 1 packets, against
        // the PCR spacing. With spacings of 100 and 20 packets, 5 programs pass the first test (2
        // * 41 = 82) but fail the second (2 * 11 = 22).
        if (2 * perGroup > layout.psiSpacing || 2 * (2 * k + 1) > layout.pcrSpacing) {
            error = programs + " needs more packets than " + std::to_string(options.rate) +
                    " bit/s give with a PCR every " + std::to_string(options.pcrIntervalMs) +
                    " ms: raise --rate or --pcr-interval-ms";
            return false;
        }
    }
    return true;
}
