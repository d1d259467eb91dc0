// The parts of a board description that only some boards have: the modulator hardware and the radio
// signal at a receiver's input.
#include "sim/farm/SimConfSchema.h"

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

using C = SimBoardConf;
using R = SimRfSignal;
using L1 = SimRfL1;

// Two words such as 0x101,0x1 (C notation).
auto CoreId() {
    // The first lambda reads the value and the second prints it. SimConfText writes the printed
    // form and SimConfParse reads it again, so the two have to stay inverse to each other. Both
    // handle coreId as two words around one comma.
    return SimMakeBind(
        [](SimBoardConf& c, const std::string& v) {
            // Only the first comma separates the words. A further comma stays in the text of the
            // second word, so "1,2,3" hands "2,3" to the number parser.
            const size_t comma = v.find(',');
            uint64_t w1 = 0, w2 = 0;
            // The comma test has to stand first. Without a comma, comma + 1 wraps from npos to 0
            // and both substr calls give the whole text, so a lone "5" would be read as the pair
            // 5,5. Base 0 is what lets the words be written in C notation.
            if (comma == std::string::npos || !SimParseUnsigned(v.substr(0, comma), 0, 0xFFFFFFFFu, w1) ||
                !SimParseUnsigned(v.substr(comma + 1), 0, 0xFFFFFFFFu, w2))
                return false;
            // The limit of 0xFFFFFFFF given to both parses makes these casts lossless. Both words
            // are stored together, after both have been read, so a bad second word leaves coreId
            // alone.
            c.coreId = {static_cast<uint32_t>(w1), static_cast<uint32_t>(w2)};
            return true;
        },
        [](const SimBoardConf& c) { return SimHex(c.coreId[0], 8) + "," + SimHex(c.coreId[1], 8); });
}

// The fixed bits of the ATSC mode register: not zero, none of the bits the program configures.
auto AtscPattern() {
    // The value is read in base 16, so its digits are hexadecimal even without a prefix. The
    // configuration bits are kept out so that the fixed pattern cannot be mistaken for a setting
    // the program made.
    return SimMakeBind(
        [](SimBoardConf& c, const std::string& v) {
            uint64_t n = 0;
            // The zero test is separate because zero has no configuration bit set and would pass
            // the mask test. With bit 4 among the configuration bits, as the key's expected text
            // lists them, 0x20 is accepted and 0x30 is refused.
            if (!SimParseUnsigned(v, 16, 0xFFFFFFFFu, n) || (n & SIM_ATSC_CONFIG_BITS) != 0 || n == 0)
                return false;
            c.atscPattern = static_cast<uint32_t>(n);
            return true;
        },
        [](const SimBoardConf& c) { return SimHex(c.atscPattern, 8); });
}

// One of the words of a signal field, or nothing, read into the field's enumerator.
template <typename A> auto Word(A at) {
    // One definition serves the modulation, both code rates, guard interval and FFT size, since
    // the type of the field that at(c) refers to brings its own Enum, Parse and Name. The lambdas
    // capture the accessor by value because they live on in the key table after this function has
    // returned.
    return SimMakeBind(
        [=](SimBoardConf& c, const std::string& v) {
            // decltype(at(c)) is a reference type, which has no nested names, so the reference is
            // removed before Enum and Parse are looked up.
            typename std::remove_reference_t<decltype(at(c))>::Enum value{};
            // The word goes into a local first, and the field is assigned only when Parse accepts
            // it.
            if (!std::remove_reference_t<decltype(at(c))>::Parse(v, value))
                return false;
            at(c) = value;
            return true;
        },
        [=](const SimBoardConf& c) { return std::string(at(c).Name()); });
}

// Shared by rf.fec and rf.fec.lp, so both rates report a bad value in the same words.
const char kRfFecText[] = "a code rate such as 3/4 (1/4 to 9/10), or nothing";

// dB in steps of 0.1.
auto Snr() {
    return SimMakeBind(
        [](SimBoardConf& c, const std::string& v) {
            double snr = 0;
            // Ten times the value has to be a whole number: 12.3 gives 123 and passes, 12.34 gives
            // 123.4 and is refused. The tolerance of 1e-6 is needed because most tenths have no
            // exact binary form, so the product can miss the whole number slightly.
            if (!SimParseReal(v, -20, 60, snr) || std::fabs(snr * 10 - std::round(snr * 10)) > 1e-6)
                return false;
            // Rounding again drops what the tolerance let through: 12.30000001 is stored as 12.3,
            // so equal settings compare equal and print alike.
            c.rf.snr = std::round(snr * 10) / 10;
            return true;
        },
        [](const SimBoardConf& c) { return SimRealText(c.rf.snr); });
}

// "ID:type:payload:mod:cod:fec,...": the PLPs of a DVB-T2 signal, raw L1 codes; empty: none.
auto Plps() {
    return SimMakeBind(
        [](SimBoardConf& c, const std::string& v) {
            // The list is built aside and replaces the old one as a whole, so setting the key
            // never adds to the PLPs already there.
            std::vector<SimRfPlp> plps;
            // Empty text can stand for no PLPs only if SimSplit returns no items for it, since a
            // single empty item would fail the count of six below.
            for (const std::string& item : SimSplit(v, ',')) {
                std::array<uint8_t, 6> fields{};
                const std::vector<std::string> codes = SimSplit(item, ':');
                // All six codes are required: "1:1:3:3:2" has five and refuses the whole value,
                // not just this entry.
                if (codes.size() != fields.size())
                    return false;
                for (size_t f = 0; f < fields.size(); f++) {
                    uint64_t n = 0;
                    // The limit of 255 makes the cast to uint8_t below lossless. The codes are
                    // decimal, which is also how the printer writes them.
                    if (!SimParseUnsigned(codes[f], 10, 255, n))
                        return false;
                    fields[f] = static_cast<uint8_t>(n);
                }
                // The new id is compared with the entries accepted so far, so the second of two
                // entries with id 1 is refused. As ids are unique and at most 255, the list cannot
                // grow beyond 256 entries.
                if (std::any_of(plps.begin(), plps.end(),
                                [&](const SimRfPlp& p) { return p.id == fields[0]; }))
                    return false; // PLP ids are unique
                // The codes are placed by position, so the members of SimRfPlp have to stay in the
                // order id, type, payload, mod, cod, fec, the order the printer below writes by
                // name.
                plps.push_back({fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]});
            }
            c.rf.plps = plps;
            return true;
        },
        [](const SimBoardConf& c) {
            std::string text;
            for (const SimRfPlp& p : c.rf.plps) {
                // The text is empty only before the first entry, so commas stand between entries
                // and none leads or trails.
                text += (text.empty() ? "" : ",") + std::to_string(p.id) + ":" + std::to_string(p.type) +
                        ":" + std::to_string(p.payload) + ":" + std::to_string(p.mod) + ":" +
                        std::to_string(p.cod) + ":" + std::to_string(p.fec);
            }
            return text;
        });
}

// An rf.l1.* field: a raw code up to max.
SimKeyDecl L1Key(const char* name, uint32_t L1::*field, uint32_t max, const char* expected, bool wrap = false,
                 const char* usage = "N") {
    // The L1 fields are uint32_t, so max alone keeps a code within its range. The expected text
    // repeats that range by hand and has to change along with max. SimAt follows the path from the
    // board through rf and l1 to the field.
    return {.name = name,
            .bind = SimNumber(SimAt(&C::rf, &R::l1, field), max),
            .expected = expected,
            .usage = usage,
            .wrap = wrap};
}

} // namespace

// The order here is the order in board.conf and in the usage text, where wrap starts a new line:
// mod_sync to mod_underflow share the first, rf_bitrate and coreid the next. The names are the
// file format, and SimConfParse refuses a file with an unknown key, so renaming one makes existing
// files unreadable, while a newly added key just keeps its default. SimConfText writes this
// section for boards without a modulator too.
std::vector<SimKeyDecl> SimModulatorKeys() {
    // The modulator's knobs mean nothing to other boards.
    // clang-format off
    return {
        {.name = "mod_sync", .bind = SimNames(SimAt(&C::modSync), {"always", "play", "off"}),
         .expected = "always, play or off", .usage = "always|play|off"},
        {.name = "mod_packet", .bind = SimChoice(SimAt(&C::modPacket), {188, 204}), .expected = "188 or 204",
         .usage = "188|204"},
        {.name = "mod_overflow", .bind = SimSwitch(SimAt(&C::modOverflow), "1", "0"), .expected = "0 or 1",
         .usage = "0|1"},
            // In the order of SIM_UNDERFLOW_NEVER, SIM_UNDERFLOW_ALWAYS and SIM_UNDERFLOW_ONCE.
        {.name = "mod_underflow", .bind = SimNames(SimAt(&C::modUnderflow), {"0", "1", "once"}),
         .expected = "0, 1 or once", .usage = "0|1|once"},
        {.name = "rf_bitrate", .bind = SimNumber(SimAt(&C::rfBitrate), 0xFFFFFFFFu),
         .expected = "a rate in bit/s", .usage = "BPS", .wrap = true},
        {.name = "coreid", .bind = CoreId(), .expected = "two words such as 0x101,0x1",
         .usage = "W1,W2 (core identifier)"},
        {.name = "dac", .bind = SimSwitch(SimAt(&C::dac9778A), "9778A", "9778"), .expected = "9778 or 9778A",
         .usage = "9778|9778A", .wrap = true},
        {.name = "vco_range", .bind = SimNumber(SimAt(&C::vcoRange), 63), .expected = "0 to 63",
         .usage = "N"},
        {.name = "dac_lock_after", .bind = SimNumber(SimAt(&C::dacLockAfter), 0xFFFFFFFFu),
         .expected = "a number of reads", .usage = "N (unlocked reads after a VCO range search starts)"},
        {.name = "lock_si", .bind = SimAfter(SimAt(&C::lockSiAfter)), .expected = "never or after:N",
         .usage = "never|after:N", .wrap = true},
        {.name = "lock_adf", .bind = SimAfter(SimAt(&C::lockAdfAfter)), .expected = "never or after:N",
         .usage = "never|after:N (N unlocked reads first)"},
        {.name = "mbx_busy", .bind = SimNumberOr(SimAt(&C::mbxBusy), "stuck"),
         .expected = "a number of status reads, or stuck",
         .usage = "N|stuck (busy status reads after each command)", .wrap = true},
        {.name = "atsc_pattern", .bind = AtscPattern(),
         .expected = "a non-zero hexadecimal word without bits 0, 4, 8, 10, 14, 18 and 22",
         .usage = "HEX (fixed bits of the ATSC mode register after an upload)", .wrap = true},
        {.name = "lo1_range", .bind = SimRange(SimAt(&C::lo1Range)),
         .expected = "MIN-MAX in MHz, such as 1200-1400", .usage = "MIN-MAX", .wrap = true},
        {.name = "lo2_range", .bind = SimRange(SimAt(&C::lo2Range)),
         .expected = "MIN-MAX in MHz, such as 1000-2300", .usage = "MIN-MAX (MHz the synthesizers lock in)"},
    };
    // clang-format on
}

// Each key is parsed without regard to the others, so a satellite standard together with an FFT
// size is accepted here. The standards come from SimRfStdNames, but their expected and usage texts
// are written by hand and have to follow it. Despite its name, rf.lock-ms holds a factor in
// lockScale and not a time: 0.5 halves the time line to lock and 0 removes the wait. The rf.l1.*
// and rf.plp values are raw codes, checked for range but not for meaning.
std::vector<SimKeyDecl> SimRfKeys() {
    // The radio signal at a receiver's input.
    // clang-format off
    return {
        {.name = "rf", .bind = SimSwitch(SimAt(&C::rf, &R::on), "on", "off"), .expected = "on or off",
         .usage = "on|off"},
        {.name = "rf.std",
         .bind = SimNames(SimAt(&C::rf, &R::std), {std::begin(SimRfStdNames), std::end(SimRfStdNames)}),
         .expected = "dvbc, dvbt, dvbt2, dvbs, dss, dvbs2, j83b, atsc or isdbt",
         .usage = "dvbc|dvbt|dvbt2|dvbs|dss|dvbs2|j83b|atsc|isdbt"},
        {.name = "rf.freq", .bind = SimNumber(SimAt(&C::rf, &R::freq), 0xFFFFFFFFu),
         .expected = "a frequency in Hz up to 4294967295", .usage = "HZ", .wrap = true},
        {.name = "rf.sr", .bind = SimNumber(SimAt(&C::rf, &R::sr), 0xFFFFFFFFu),
         .expected = "a symbol rate in symbols/s", .usage = "SYM/S"},
        {.name = "rf.bw", .bind = SimChoice(SimAt(&C::rf, &R::bw), {5, 6, 7, 8, 10}),
         .expected = "5, 6, 7, 8 or 10 (MHz)", .usage = "MHZ"},
        {.name = "rf.mod",
         .bind = Word(SimAt(&C::rf, &R::mod)),
         .expected = "qpsk, 8psk, 16apsk, 32apsk, qam16, qam32, qam64, qam128, qam256, 8vsb, or nothing",
         .usage = "MOD"},
        {.name = "rf.fec", .bind = Word(SimAt(&C::rf, &R::fec)), .expected = kRfFecText, .usage = "RATE",
         .wrap = true},
        {.name = "rf.fec.lp", .bind = Word(SimAt(&C::rf, &R::fecLp)), .expected = kRfFecText, .usage = "RATE"},
        {.name = "rf.guard",
         .bind = Word(SimAt(&C::rf, &R::guard)),
         .expected = "1/4, 1/8, 1/16, 1/32, 1/128, 19/128, 19/256, or nothing", .usage = "G"},
        {.name = "rf.fft", .bind = Word(SimAt(&C::rf, &R::fft)),
         .expected = "1k, 2k, 4k, 8k, 16k, 32k, or nothing", .usage = "SIZE"},
        {.name = "rf.hier", .bind = SimChoice(SimAt(&C::rf, &R::hier), {0, 1, 2, 4}),
         .expected = "0 (none), 1, 2 or 4", .usage = "0|1|2|4"},
        {.name = "rf.inv", .bind = SimSwitch(SimAt(&C::rf, &R::inv), "on", "off"), .expected = "on or off",
         .usage = "on|off"},
        {.name = "rf.offset", .bind = SimSigned(SimAt(&C::rf, &R::offset), -100000, 100000),
         .expected = "kHz from -100000 to 100000", .usage = "KHZ", .wrap = true},
        {.name = "rf.level", .bind = SimReal(SimAt(&C::rf, &R::level), -120, 20),
         .expected = "dBm from -120 to 20", .usage = "DBM"},
        {.name = "rf.snr", .bind = Snr(), .expected = "dB from -20 to 60 in steps of 0.1", .usage = "DB"},
        {.name = "rf.ber", .bind = SimReal(SimAt(&C::rf, &R::ber), 0, 0.5),
         .expected = "a bit error ratio from 0 to 0.5, such as 2e-6", .usage = "RATIO"},
        {.name = "rf.lock-ms", .bind = SimReal(SimAt(&C::rf, &R::lockScale), 0, 1000),
         .expected = "a factor from 0 to 1000", .usage = "FACTOR (scales every chip's time line to lock)",
         .wrap = true},
            L1Key("rf.l1.mod", &L1::mod, 255, "0 to 255", true),
            L1Key("rf.l1.cod", &L1::cod, 255, "0 to 255"),
            L1Key("rf.l1.fec", &L1::fec, 255, "0 to 255"),
            L1Key("rf.l1.cell", &L1::cell, 65535, "0 to 65535"),
            L1Key("rf.l1.net", &L1::net, 65535, "0 to 65535"),
            L1Key("rf.l1.sys", &L1::sys, 65535, "0 to 65535", true),
            L1Key("rf.l1.gi", &L1::gi, 255, "0 to 255"),
            L1Key("rf.l1.fft", &L1::fft, 255, "0 to 255"),
            L1Key("rf.l1.pp", &L1::pp, 255, "0 to 255"),
            L1Key("rf.l1.papr", &L1::papr, 255, "0 to 255", false, "N (raw L1-pre codes)"),
        {.name = "rf.plp", .bind = Plps(),
         .expected = "ID:type:payload:mod:cod:fec entries (raw codes 0 to 255, unique ids) separated by commas",
         .usage = "ID:TYPE:PAYLOAD:MOD:COD:FEC[,...] (DVB-T2 pipes)", .wrap = true},
        {.name = "rf.modcod", .bind = SimNumber(SimAt(&C::rf, &R::modcod), 31), .expected = "0 to 31",
         .usage = "N", .wrap = true},
        {.name = "rf.pilots", .bind = SimSwitch(SimAt(&C::rf, &R::pilots), "on", "off"),
         .expected = "on or off", .usage = "on|off"},
        {.name = "rf.frame", .bind = SimSwitch(SimAt(&C::rf, &R::shortFrame), "short", "normal"),
         .expected = "normal or short", .usage = "normal|short"},
        {.name = "rf.rolloff", .bind = SimChoice(SimAt(&C::rf, &R::rolloff), {20, 25, 35}),
         .expected = "20, 25 or 35 (percent)", .usage = "20|25|35", .wrap = true},
        {.name = "rf.lnb", .bind = SimSwitch(SimAt(&C::rf, &R::lnbRequired), "required", "direct"),
         .expected = "required or direct", .usage = "required|direct (DVB-S2 and the LNB supply)"},
    };
    // clang-format on
}
