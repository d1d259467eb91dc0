/*
 * Writes an artificial MPEG transport stream with exact timing: clock references (PCR), program
 * tables (PAT and PMT) and null packets as filler. Options are parsed and checked first, then
 * turned into a layout of packet counts and spacings, and the writer walks the packet numbers and
 * picks the content of each slot. PCR values are computed from the packet number and the rate in
 * integer arithmetic, so equal options give equal streams. The layout and writer divide by the
 * rate, the duration's denominator and the packet size, and rely on the parser for valid values.
 */
#include "tools/qxtsgen.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Time calculations need more than 64 bits: at the highest rate and duration there are about
// 6.6e12 packets, each multiplied by about 4e10. The __extension__ keyword keeps pedantic builds
// from warning about the type.
__extension__ typedef unsigned __int128 u128;

constexpr uint8_t kSyncByte = 0x47;
constexpr uint64_t kSystemClockHz = 27000000;
// The lower limit also keeps the rate away from zero, by which PacketTime divides.
constexpr uint64_t kMinRate = 10000;
constexpr uint64_t kMaxRate = 10000000000ULL;
constexpr uint64_t kMaxSeconds = 1000000;
constexpr uint64_t kMaxGarbage = uint64_t{1} << 30;
constexpr uint32_t kMaxIntervalMs = 1000;
constexpr uint64_t kPsiIntervalMs = 100;
constexpr size_t kBlockPackets = 4096; // packets written per block
constexpr uint16_t kTransportStreamId = 1;

// Accepts digits only, without sign, blank or prefix, and writes value only on success. The limit
// must be at least 9, or max - digit below could wrap around.
bool ParseUnsigned(const char* text, uint64_t max, uint64_t& value) {
    if (*text == '\0')
        return false;
    uint64_t v = 0;
    for (const char* c = text; *c != '\0'; c++) {
        if (*c < '0' || *c > '9')
            return false;
        const uint64_t digit = static_cast<uint64_t>(*c - '0');
        // Tests whether v * 10 + digit would exceed max without computing it, so nothing can
        // overflow. With max 204 and v 20, digit 4 passes since 200 / 10 is 20, and digit 5 fails
        // since 199 / 10 is 19.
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
        // At most four digits keep the value within 16 bits, the same limit the decimal branch
        // sets.
        if (*digits == '\0' || strlen(digits) > 4)
            return false;
        for (const char* c = digits; *c != '\0'; c++) {
            // Setting bit 0x20 turns capital letters into small ones. Digits are tested on the
            // original character, since the same bit would turn some control characters into
            // digits.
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
    // Both PMT PIDs are refused even when the stream has only one program. The upper test also
    // excludes the null PID and everything above it.
    if (v < 0x0010 || v >= kTsGenNullPid || v == kTsGenPmtPid || v == kTsGenPmtPid + 1u)
        return false;
    pid = static_cast<uint16_t>(v);
    return true;
}

// Seconds as a decimal with up to 9 fractional digits, kept as an exact fraction.
bool ParseSeconds(const char* text, uint64_t& num, uint64_t& den) {
    // "2.5" becomes 25/10 and "1.05" becomes 105/100. Digits are needed on both sides of a dot, so
    // ".5" and "5." are refused.
    const char* dot = strchr(text, '.');
    const std::string whole = dot != nullptr ? std::string(text, dot) : std::string(text);
    uint64_t seconds = 0;
    if (!ParseUnsigned(whole.c_str(), kMaxSeconds, seconds))
        return false;
    uint64_t fraction = 0;
    uint64_t scale = 1;
    if (dot != nullptr) {
        const char* digits = dot + 1;
        if (*digits == '\0' || strlen(digits) > 9 || !ParseUnsigned(digits, 999999999, fraction))
            return false;
        // Counts the written digits rather than the size of the fraction, so that leading zeros
        // keep their weight.
        for (size_t i = 0; i < strlen(digits); i++)
            scale *= 10;
    }
    num = seconds * scale + fraction;
    den = scale;
    // The whole part alone may equal the limit, so "1000000.5" is caught only here. The largest
    // numerator is near 1e15 and fits in 64 bits.
    return num <= kMaxSeconds * den;
}

uint64_t Gcd(uint64_t a, uint64_t b) {
    while (b != 0) {
        const uint64_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

// 27 MHz ticks one packet lasts at the rate, times the rate.
uint64_t PacketTicksTimesRate(const TsGenOptions& options) {
    // The division by the rate is left to the callers, to keep the value exact. For 188 bytes it
    // is 40,608,000,000, which at 27 Mbit/s makes 1504 ticks per packet.
    return uint64_t{options.packetSize} * 8 * kSystemClockHz;
}

// Time of the start of packet n in ticks, rounded down.
uint64_t PacketTime(const TsGenOptions& options, uint64_t n) {
    // Each time is computed from n, not by adding up packet durations, so rounding never
    // accumulates. At 10 Mbit/s a packet lasts 4060.8 ticks: packet 1 starts at 4060 and packet 5
    // at exactly 20304.
    return static_cast<uint64_t>(static_cast<u128>(n) * PacketTicksTimesRate(options) / options.rate);
}

// Packets in ms milliseconds at the rate, rounded to the nearest whole packet.
uint64_t PacketsIn(const TsGenOptions& options, uint64_t ms) {
    // Adding half the divisor rounds to nearest: 100 ms at 10 Mbit/s are 664.9 packets of 188
    // bytes, giving 665. Low rates can give 0, so callers apply their own minimum.
    const u128 num = static_cast<u128>(ms) * options.rate;
    const u128 den = static_cast<u128>(1000) * 8 * options.packetSize;
    return static_cast<uint64_t>((num + den / 2) / den);
}

const std::array<uint32_t, 256>& CrcTable() {
    // Built once, on the first call. Each entry is the effect of shifting one byte value through
    // the CRC register, highest bit first, which lets TsGenCrc32 handle a byte per step.
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i << 24;
            for (int bit = 0; bit < 8; bit++)
                c = (c & 0x80000000u) != 0 ? (c << 1) ^ 0x04C11DB7u : c << 1;
            t[i] = c;
        }
        return t;
    }();
    return table;
}

// A packet of pid starting a PSI section (payload_unit_start_indicator set, pointer_field 0).
void PsiPacket(uint8_t* packet, uint16_t pid, const std::vector<uint8_t>& section) {
    // The 0xFF fill doubles as stuffing behind the section. A section may have at most 183 bytes
    // to fit; the longest built here, a PAT with two programs, has 20.
    memset(packet, 0xFF, kTsGenPacketSize);
    packet[0] = kSyncByte;
    // payload_unit_start_indicator, then the top 5 bits of the PID.
    packet[1] = static_cast<uint8_t>(0x40 | ((pid >> 8) & 0x1F));
    packet[2] = static_cast<uint8_t>(pid & 0xFF);
    // adaptation_field_control 01 (payload only), continuity_counter set when sent.
    packet[3] = 0x10;
    packet[4] = 0x00; // pointer_field
    memcpy(packet + 5, section.data(), section.size());
}

// Fills in section_length and appends the CRC; section holds the bytes up to the CRC.
void CloseSection(std::vector<uint8_t>& section) {
    // The length leaves out the first three bytes and includes the four CRC bytes still to come: a
    // PAT with one program has 12 bytes so far, giving 13. It must be stored before the CRC is
    // computed, because the CRC covers it.
    const size_t length = section.size() - 3 + 4; // after the length field, CRC included
    // section_syntax_indicator 1, '0', reserved 11, section_length (12 bits).
    section[1] = static_cast<uint8_t>(0xB0 | ((length >> 8) & 0x0F));
    section[2] = static_cast<uint8_t>(length & 0xFF);
    const uint32_t crc = TsGenCrc32(section.data(), section.size());
    section.push_back(static_cast<uint8_t>(crc >> 24));
    section.push_back(static_cast<uint8_t>(crc >> 16));
    section.push_back(static_cast<uint8_t>(crc >> 8));
    section.push_back(static_cast<uint8_t>(crc));
}

// Common section head after section_length: a 16-bit id, version 0, current, section 0 of 0.
void SectionHead(std::vector<uint8_t>& section, uint8_t tableId, uint16_t id) {
    // Replaces whatever the vector held. The two zeros are placeholders for the length that
    // CloseSection fills in.
    section = {tableId, 0, 0, static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id & 0xFF)};
    section.push_back(0xC1); // reserved 11, version_number 0, current_next_indicator 1
    section.push_back(0x00); // section_number
    section.push_back(0x00); // last_section_number
}

std::vector<uint8_t> PatSection(int programs) {
    std::vector<uint8_t> section;
    SectionHead(section, 0x00, kTransportStreamId); // table_id 0: program_association_section
    for (int i = 0; i < programs; i++) {
        const uint16_t number = static_cast<uint16_t>(i + 1);
        // Program i + 1 gets PID kTsGenPmtPid + i. WriteStream sends the PMTs on the same PIDs and
        // ParsePid keeps them free, so these three places must change together.
        const uint16_t pmtPid = static_cast<uint16_t>(kTsGenPmtPid + i);
        section.push_back(static_cast<uint8_t>(number >> 8)); // program_number
        section.push_back(static_cast<uint8_t>(number & 0xFF));
        section.push_back(static_cast<uint8_t>(0xE0 | (pmtPid >> 8))); // reserved 111, program_map_PID
        section.push_back(static_cast<uint8_t>(pmtPid & 0xFF));
    }
    CloseSection(section);
    return section;
}

// The table lists no elementary streams: it names the PCR PID and ends after the empty program
// information.
std::vector<uint8_t> PmtSection(uint16_t program, uint16_t pcrPid) {
    std::vector<uint8_t> section;
    SectionHead(section, 0x02, program);                           // table_id 2: TS_program_map_section
    section.push_back(static_cast<uint8_t>(0xE0 | (pcrPid >> 8))); // reserved 111, PCR_PID
    section.push_back(static_cast<uint8_t>(pcrPid & 0xFF));
    section.push_back(0xF0); // reserved 1111, program_info_length 0
    section.push_back(0x00);
    CloseSection(section);
    return section;
}

// Garbage before the first packet: a repeating pattern without a sync byte.
uint8_t GarbageByte(uint64_t i) {
    // Since 37 is odd, the low byte runs through all 256 values before repeating. The sync value
    // comes up once per round, first at i = 140, and is replaced.
    const uint8_t b = static_cast<uint8_t>(i * 37 + 11);
    return b == kSyncByte ? 0xB8 : b;
}

// Collects output in a block so that the file gets few large writes. It neither owns nor closes
// the file, and there is no destructor that flushes, so the last block needs an explicit Flush.
class CBlockWriter {
public:
    CBlockWriter(FILE* file, size_t size) : m_file(file), m_block(size) {}
    // Returns room for the given bytes, which the caller fills afterwards; the pointer holds until
    // the next call of Next or Flush. The room may contain old data, so every byte must be
    // written. A request must not exceed the block size.
    uint8_t* Next(size_t bytes) {
        if (m_fill + bytes > m_block.size())
            Flush();
        uint8_t* p = m_block.data() + m_fill;
        m_fill += bytes;
        return p;
    }
    bool Flush() {
        if (m_fill > 0 && fwrite(m_block.data(), 1, m_fill, m_file) != m_fill)
            m_failed = true;
        // Emptied even after a failed write, so that Next stays inside the block. The failure flag
        // is never cleared, so the final Flush also reports errors of earlier blocks.
        m_fill = 0;
        return !m_failed;
    }
    bool Failed() const { return m_failed; }

private:
    FILE* m_file;
    std::vector<uint8_t> m_block;
    size_t m_fill = 0;
    bool m_failed = false;
};

bool WriteStream(const TsGenOptions& options, FILE* file) {
    const TsGenLayout layout = TsGenMakeLayout(options);
    const size_t size = options.packetSize;
    CBlockWriter writer(file, kBlockPackets * size);

    // Garbage is produced in pieces of at most one packet, which respects the block limit: 500
    // bytes become 188, 188 and 124. The pattern index continues across pieces.
    for (uint64_t done = 0; done < options.garbage;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(options.garbage - done, size));
        uint8_t* p = writer.Next(n);
        for (size_t i = 0; i < n; i++)
            p[i] = GarbageByte(done + i);
        done += n;
    }

    const int programs = options.secondPcrPid >= 0 ? 2 : 1;
    std::array<uint8_t, kTsGenPacketSize> null{};
    TsGenNullPacket(null.data());
    // The PAT/PMT group: PAT, then each program's PMT.
    std::array<std::array<uint8_t, kTsGenPacketSize>, 3> psi{};
    // One counter for each table packet, because continuity is counted per PID and each table has
    // its own.
    std::array<uint8_t, 3> psiCc{};
    PsiPacket(psi[0].data(), kTsGenPatPid, PatSection(programs));
    const uint16_t noPcrPid = kTsGenNullPid; // PCR_PID of a program without PCR
    PsiPacket(psi[1].data(), static_cast<uint16_t>(kTsGenPmtPid),
              PmtSection(1, options.noPcr ? noPcrPid : options.pcrPid));
    if (programs == 2)
        PsiPacket(psi[2].data(), static_cast<uint16_t>(kTsGenPmtPid + 1),
                  PmtSection(2, static_cast<uint16_t>(options.secondPcrPid)));
    const int psiCount = programs + 1;

    int psiPending = 0; // packets of the current group still to send
    // The second program's first PCR is due half its spacing after the first program's, and at
    // least one packet later, so the two don't compete for the same slot at the start.
    uint64_t nextSecondPcr = layout.pcrFirst + std::max<uint64_t>(1, layout.secondPcrSpacing / 2);
    for (uint64_t n = 0; n < layout.packets; n++) {
        uint8_t* p = writer.Next(size);
        // A group falls due at fixed packet numbers, starting with packet 0, but one in progress
        // is finished before another begins.
        if (n % layout.psiSpacing == 0 && psiPending == 0)
            psiPending = psiCount;
        // The order of these branches is a priority. The first program's PCR must hit its planned
        // slot to keep its spacing; tables and the second PCR can wait for the next free slot, and
        // null packets fill the rest.
        if (!options.noPcr && n >= layout.pcrFirst && (n - layout.pcrFirst) % layout.pcrSpacing == 0) {
            TsGenPcrPacket(p, options.pcrPid, layout.pcrStart + PacketTime(options, n), 0);
        } else if (psiPending > 0) {
            // Counts up from 0 as the pending number falls, so the PAT goes first and the PMTs
            // follow in program order.
            const int k = psiCount - psiPending;
            memcpy(p, psi[k].data(), kTsGenPacketSize);
            p[3] = static_cast<uint8_t>(0x10 | psiCc[k]); // payload only, continuity_counter
            psiCc[k] = static_cast<uint8_t>((psiCc[k] + 1) & 0x0F);
            psiPending--;
        } else if (options.secondPcrPid >= 0 && n >= nextSecondPcr) {
            // The time comes from the packet actually used, so a delayed PCR still carries the
            // right value. The due number advances from the plan instead, which keeps delays from
            // adding up. The continuity counter stays 0, as it doesn't advance on packets without
            // payload.
            TsGenPcrPacket(p, static_cast<uint16_t>(options.secondPcrPid),
                           layout.secondPcrStart + PacketTime(options, n), 0);
            nextSecondPcr += layout.secondPcrSpacing;
        } else {
            memcpy(p, null.data(), kTsGenPacketSize);
        }
        // In 204-byte packets the last 16 bytes are set to zero, which also clears leftovers from
        // the previous block.
        if (size > kTsGenPacketSize)
            memset(p + kTsGenPacketSize, 0, size - kTsGenPacketSize);
    }
    return writer.Flush();
}

} // namespace

// Expects the arguments without the program name. On failure error is set and options may be
// partly filled or hold rejected values, so callers must not use them.
bool TsGenParseArgs(int argc, const char* const* argv, TsGenOptions& options, std::string& error) {
    options = TsGenOptions{};
    bool haveRate = false;
    bool haveSeconds = false;
    bool pcrOption = false;
    for (int i = 0; i < argc; i++) {
        const std::string arg = argv[i];
        // Anything that doesn't start with two dashes is the output file, including names such as
        // "-x".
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
            // Only --wrap counts as a PCR option here. The conflict with --no-pcr is checked after
            // the loop, so the order of the options doesn't matter.
            pcrOption |= arg == "--wrap";
            continue;
        }
        if (arg != "--rate" && arg != "--seconds" && arg != "--pcr-pid" && arg != "--pcr-interval-ms" &&
            arg != "--garbage" && arg != "--second-pcr-pid" && arg != "--second-pcr-interval-ms" &&
            arg != "--packet") {
            error = "unknown option '" + arg + "'";
            return false;
        }
        if (i + 1 >= argc) {
            error = "option " + arg + " needs a value";
            return false;
        }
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
            // ParsePid needs a 16-bit target, while the option field also has to hold a negative
            // value that stands for no second program.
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
        } else { // --packet
            ok = ParseUnsigned(value, 204, number) && (number == 188 || number == 204);
            options.packetSize = static_cast<uint32_t>(number);
        }
        if (!ok) {
            // These texts repeat the numeric limits checked above and in the parse functions, so a
            // changed limit has to be changed here too.
            static const char* const kExpected[][2] = {
                {"--rate", "a whole number of bit/s from 10000 to 10000000000"},
                {"--seconds", "a decimal number of seconds from 0 to 1000000, at most 9 decimals"},
                {"--pcr-pid", "a PID from 0x0010 to 0x1FFE other than 0x1000 and 0x1001"},
                {"--second-pcr-pid", "a PID from 0x0010 to 0x1FFE other than 0x1000 and 0x1001"},
                {"--pcr-interval-ms", "a whole number of milliseconds from 1 to 1000"},
                {"--second-pcr-interval-ms", "a whole number of milliseconds from 1 to 1000"},
                {"--garbage", "a number of bytes from 0 to 1073741824"},
                {"--packet", "188 or 204"},
            };
            error = "invalid value '" + std::string(value) + "' for " + arg;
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
    if (!haveRate || !haveSeconds) {
        error = !haveRate ? "--rate is required" : "--seconds is required";
        return false;
    }
    if (options.noPcr && pcrOption) {
        error = "--no-pcr cannot be combined with PCR options";
        return false;
    }
    // Checked once all arguments are read, so that a PCR PID left at its default is compared as
    // well. Without a second program the field is negative and can't match.
    if (options.secondPcrPid == options.pcrPid) {
        error = "--second-pcr-pid must differ from the PCR PID";
        return false;
    }
    return true;
}

TsGenLayout TsGenMakeLayout(const TsGenOptions& options) {
    TsGenLayout layout;
    const uint64_t size = options.packetSize;
    // Rounded down, so the stream never exceeds the requested time: 2.5 s at 10 Mbit/s with 188
    // bytes give 16622 packets. Garbage bytes aren't counted.
    layout.packets = static_cast<uint64_t>(static_cast<u128>(options.rate) * options.secondsNum /
                                           (static_cast<u128>(options.secondsDen) * 8 * size));
    const uint64_t psiCount = options.secondPcrPid >= 0 ? 3 : 2;
    // Leaves room for the whole table group plus two other packets. At 10,000 bit/s, 100 ms are
    // only one packet, so a single program gets the minimum of 4.
    layout.psiSpacing = std::max(psiCount + 2, PacketsIn(options, kPsiIntervalMs));
    if (options.noPcr)
        return layout;

    // A PCR difference over k packets is k * ticksTimesRate / rate: a whole number of ticks exactly when
    // k is a multiple of step.
    const uint64_t ticksTimesRate = PacketTicksTimesRate(options);
    // At 10 Mbit/s with 188-byte packets the greatest common divisor is 2,000,000, so step is 5:
    // five packets last exactly 20304 ticks.
    const uint64_t step = options.rate / Gcd(options.rate, ticksTimesRate);
    const u128 wantNum = static_cast<u128>(options.pcrIntervalMs) * options.rate; // packets wanted,
    const u128 wantDen = static_cast<u128>(8000) * size;                          // as a fraction
    // Exact spacing is used only if one step fits into the wanted interval. For 40 ms at 10
    // Mbit/s, 265.96 packets are wanted, and the nearest multiple of 5 is 265. At 10,000,001 bit/s
    // the step is 10,000,001 packets, so the spacing becomes 266 and PCR values are rounded down
    // to whole ticks.
    if (step * wantDen <= wantNum) {
        const u128 stepDen = step * wantDen;
        layout.pcrSpacing = static_cast<uint64_t>((wantNum + stepDen / 2) / stepDen) * step;
        layout.pcrExact = true;
    } else {
        layout.pcrSpacing = static_cast<uint64_t>((wantNum + wantDen / 2) / wantDen);
    }
    // Every other packet at least stays free for the PAT and PMT. Still exact: a spacing below 2 came
    // from a step of 1.
    layout.pcrSpacing = std::max<uint64_t>(layout.pcrSpacing, 2);
    // If the table group fits before the second PCR, it goes first: with one program and a spacing
    // of 265, the tables take packets 0 and 1 and the first PCR packet 2. With a tighter spacing
    // the PCR starts at 0.
    layout.pcrFirst = layout.pcrSpacing > psiCount ? psiCount : 0;
    if (options.wrap) {
        // The counter wraps halfway between the 6th and the 7th PCR.
        const uint64_t wrapPacket = layout.pcrFirst + 5 * layout.pcrSpacing + layout.pcrSpacing / 2;
        // Chosen so that start plus the time of wrapPacket reaches a multiple of the period. The
        // inner remainder handles times beyond one period, and the outer one turns a result equal
        // to the period into 0.
        layout.pcrStart =
            (kTsGenPcrPeriod - PacketTime(options, wrapPacket) % kTsGenPcrPeriod) % kTsGenPcrPeriod;
    }
    if (options.secondPcrPid >= 0) {
        // At least 1, since a spacing of 0 would never move the due number on and the second PCR
        // would take every free slot.
        layout.secondPcrSpacing = std::max<uint64_t>(1, PacketsIn(options, options.secondPcrIntervalMs));
        // The second program's clock runs from its own origin.
        layout.secondPcrStart = (layout.pcrStart + kTsGenPcrPeriod / 3) % kTsGenPcrPeriod;
    }
    return layout;
}

bool TsGenWriteFile(const TsGenOptions& options, std::string& error) {
    // An existing file is emptied. Binary mode matters where text mode would alter bytes that look
    // like line ends.
    FILE* file = fopen(options.out.c_str(), "wb");
    if (file == nullptr) {
        // Saved at once, because building the message may change errno.
        const int e = errno;
        error = "cannot create " + options.out + ": " + strerror(e);
        return false;
    }
    bool ok = WriteStream(options, file);
    int e = errno;
    // Closing writes out what the C library still buffers, so a full disk may show up only here.
    // The error number is replaced only if the stream had been written without error, which keeps
    // the first cause.
    if (fclose(file) != 0 && ok) {
        e = errno;
        ok = false;
    }
    if (!ok)
        error = "cannot write " + options.out + ": " + strerror(e);
    return ok;
}

// Writes exactly 188 bytes, so the buffer must have that much room; the extra bytes of longer
// packets are left to the caller.
void TsGenNullPacket(uint8_t* packet) {
    memset(packet, 0xFF, kTsGenPacketSize);
    packet[0] = kSyncByte;
    packet[1] = static_cast<uint8_t>(kTsGenNullPid >> 8); // PID 0x1FFF
    packet[2] = static_cast<uint8_t>(kTsGenNullPid & 0xFF);
    packet[3] = 0x10; // adaptation_field_control 01: payload only
}

void TsGenPcrPacket(uint8_t* packet, uint16_t pid, uint64_t pcr, uint8_t continuityCounter) {
    // Lets callers pass start plus elapsed time without reducing it themselves; the wrap of the
    // counter happens here.
    pcr %= kTsGenPcrPeriod;
    // The field holds a 90 kHz count and a 27 MHz remainder from 0 to 299: 20304 ticks give base
    // 67 and extension 204.
    const uint64_t base = pcr / 300;
    const uint64_t extension = pcr % 300;
    memset(packet, 0xFF, kTsGenPacketSize);
    packet[0] = kSyncByte;
    packet[1] = static_cast<uint8_t>((pid >> 8) & 0x1F); // top 5 bits of the PID
    packet[2] = static_cast<uint8_t>(pid & 0xFF);
    // adaptation_field_control 10 (adaptation field only), continuity_counter.
    packet[3] = static_cast<uint8_t>(0x20 | (continuityCounter & 0x0F));
    // The 0xFF fill from above serves as stuffing after the PCR, up to the end of the adaptation
    // field.
    packet[4] = 183;  // adaptation_field_length: the rest of the packet
    packet[5] = 0x10; // PCR_flag
    // program_clock_reference_base (33 bits), 6 reserved bits, program_clock_reference_extension (9 bits).
    packet[6] = static_cast<uint8_t>(base >> 25);
    packet[7] = static_cast<uint8_t>(base >> 17);
    packet[8] = static_cast<uint8_t>(base >> 9);
    packet[9] = static_cast<uint8_t>(base >> 1);
    // Holds the lowest bit of the base, the six reserved bits set to 1 and the top bit of the
    // extension. For base 67 and extension 204, bytes 9 to 11 are 0x21, 0xFE and 0xCC.
    packet[10] = static_cast<uint8_t>(((base & 1) << 7) | 0x7E | (extension >> 8));
    packet[11] = static_cast<uint8_t>(extension & 0xFF);
}

// Starts with all ones, takes the highest bit first and doesn't invert the result. Run over a
// section together with its stored CRC, it therefore gives 0, which is a handy check.
uint32_t TsGenCrc32(const uint8_t* data, size_t size) {
    const std::array<uint32_t, 256>& table = CrcTable();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; i++)
        crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}
