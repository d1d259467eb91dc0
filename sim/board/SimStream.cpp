#include "sim/board/SimStream.h"

#include "sim/farm/SimFiles.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace {

constexpr uint32_t kTsPacket = 188;
constexpr uint16_t kPcrPid = 0x100;
constexpr uint16_t kPmtPid = 0x1000;
constexpr uint16_t kNullPid = 0x1FFF;
constexpr uint64_t kSystemClock = 27000000;
// A PCR well within the 40 ms that receivers expect, and a cycle that stays small enough to copy from.
constexpr double kPcrPeriodSeconds = 0.030;
constexpr uint32_t kMaxCycle = 2048;
constexpr size_t kMaxInputFile = 256u << 20;

// Packet header: sync byte, PID and flags, adaptation field control, continuity counter.
void PutHeader(uint8_t* p, uint16_t pid, bool unitStart, uint8_t adaptation, uint8_t counter) {
    p[0] = 0x47;                                                                  // sync byte
    p[1] = static_cast<uint8_t>((unitStart ? 0x40 : 0x00) | ((pid >> 8) & 0x1F)); // unit start, PID 12..8
    p[2] = static_cast<uint8_t>(pid & 0xFF);                                      // PID 7..0
    p[3] = static_cast<uint8_t>((adaptation << 4) | (counter & 0x0F)); // adaptation control, counter
}

// A PSI section in a packet of its own: pointer field 0, the section, its CRC, stuffing.
void PutSection(uint8_t* p, uint16_t pid, const std::vector<uint8_t>& section) {
    PutHeader(p, pid, true, 1, 0);
    memset(p + 4, 0xFF, kTsPacket - 4);
    p[4] = 0; // pointer field
    memcpy(p + 5, section.data(), section.size());
    const uint32_t crc = SimCrc32(section.data(), section.size());
    for (int i = 0; i < 4; i++)
        p[5 + section.size() + i] = static_cast<uint8_t>(crc >> (24 - 8 * i));
}

// A section with four bytes after its header: section length 13, table id extension 1, version 0
// current, section 0 of 0.
std::vector<uint8_t> Section(uint8_t table, std::array<uint8_t, 4> body) {
    return {table, 0xB0, 13, 0x00, 0x01, 0xC1, 0x00, 0x00, body[0], body[1], body[2], body[3]};
}

// A PID after the three reserved bits, high byte first.
std::array<uint8_t, 2> PidBytes(uint16_t pid) {
    return {static_cast<uint8_t>(0xE0 | (pid >> 8)), static_cast<uint8_t>(pid & 0xFF)};
}

std::vector<uint8_t> PatSection() {
    // Program 1 on the PMT PID.
    const auto pmt = PidBytes(kPmtPid);
    return Section(0x00, {0x00, 0x01, pmt[0], pmt[1]});
}

std::vector<uint8_t> PmtSection() {
    // The PCR PID, no descriptors, no streams.
    const auto pcr = PidBytes(kPcrPid);
    return Section(0x02, {pcr[0], pcr[1], 0xF0, 0x00});
}

} // namespace

uint32_t SimCrc32(const uint8_t* data, size_t n) {
    static const auto table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t i = 0; i < 256; i++) {
            uint32_t c = i << 24;
            for (int b = 0; b < 8; b++)
                c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
            t[i] = c;
        }
        return t;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++)
        crc = (crc << 8) ^ table[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}

std::unique_ptr<CSimInputStream> CSimInputStream::Generated(uint32_t rate, uint32_t packetSize) {
    std::unique_ptr<CSimInputStream> s(new CSimInputStream);
    s->m_rate = rate > 0 ? rate : 1;
    s->m_packetSize = packetSize;
    const double perCycle = s->m_rate * kPcrPeriodSeconds / (8.0 * packetSize);
    s->m_pcrInterval = static_cast<uint32_t>(std::clamp(perCycle, 1.0, static_cast<double>(kMaxCycle)));
    // A cycle of fewer than three packets has no room for the PAT and the PMT: at such rates a PCR goes
    // in every second packet, and two such cycles, one with the PAT and one with the PMT, repeat.
    s->m_paired = s->m_pcrInterval < 3;
    if (s->m_paired)
        s->m_pcrInterval = 2;
    const uint32_t cycle = s->m_paired ? 4 : s->m_pcrInterval;
    s->m_patchPackets = std::min<uint32_t>(cycle, s->m_paired ? 4 : 3);
    const uint32_t patAt = 1;
    const uint32_t pmtAt = s->m_paired ? 3 : 2;
    s->m_cycle.assign(static_cast<size_t>(cycle) * packetSize, 0);
    for (uint32_t k = 0; k < cycle; k++) {
        uint8_t* p = &s->m_cycle[static_cast<size_t>(k) * packetSize];
        if (k % s->m_pcrInterval == 0) {
            // Adaptation field only, carrying the PCR (filled in per cycle).
            PutHeader(p, kPcrPid, false, 2, 0);
            memset(p + 4, 0xFF, kTsPacket - 4);
            p[4] = kTsPacket - 5; // adaptation field length
            p[5] = 0x10;          // PCR flag
        } else if (k == patAt && cycle >= 3) {
            PutSection(p, 0, PatSection());
        } else if (k == pmtAt && cycle >= 3) {
            PutSection(p, kPmtPid, PmtSection());
        } else {
            PutHeader(p, kNullPid, false, 1, 0);
            memset(p + 4, 0xFF, kTsPacket - 4);
        }
        // Bytes 188..203 of a 204-byte packet stay zero.
    }
    return s;
}

std::unique_ptr<CSimInputStream> CSimInputStream::FromFile(const std::string& path, uint32_t packetSize,
                                                           std::string& error) {
    std::string data;
    if (!SimReadFile(path, data, error, kMaxInputFile))
        return nullptr;
    const size_t whole = data.size() / packetSize * packetSize;
    if (whole == 0) {
        error = path + ": less than one packet of " + std::to_string(packetSize) + " bytes";
        return nullptr;
    }
    std::unique_ptr<CSimInputStream> s(new CSimInputStream);
    s->m_packetSize = packetSize;
    s->m_cycle.assign(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(whole));
    return s;
}

void CSimInputStream::Patch(uint64_t cycle, uint64_t cycleStart, uint64_t from, uint64_t to,
                            uint8_t* dst) const {
    auto put = [&](uint64_t at, uint8_t value) {
        if (at >= from && at < to)
            dst[at - from] = value;
    };
    const uint32_t packets = static_cast<uint32_t>(m_cycle.size() / m_packetSize);
    for (uint32_t k = 0; k < m_patchPackets; k += m_pcrInterval) {
        // PCR of the packet: 27 MHz ticks at this position of a stream of m_rate bit/s.
        const uint64_t start = cycleStart + uint64_t{k} * m_packetSize;
        const uint64_t packet = cycle * packets + k;
        const uint64_t bits = packet * m_packetSize * 8;
        const uint64_t pcr = bits / m_rate * kSystemClock + bits % m_rate * kSystemClock / m_rate;
        const uint64_t base = (pcr / 300) & ((uint64_t{1} << 33) - 1);
        const uint64_t extension = pcr % 300;
        put(start + 6, static_cast<uint8_t>(base >> 25));                               // PCR base 32..25
        put(start + 7, static_cast<uint8_t>(base >> 17));                               // PCR base 24..17
        put(start + 8, static_cast<uint8_t>(base >> 9));                                // PCR base 16..9
        put(start + 9, static_cast<uint8_t>(base >> 1));                                // PCR base 8..1
        put(start + 10, static_cast<uint8_t>((base & 1) << 7 | 0x7E | extension >> 8)); // base 0, ext 8
        put(start + 11, static_cast<uint8_t>(extension & 0xFF));                        // PCR extension 7..0
    }
    if (packets >= 3) {
        // Continuity counters of the PAT and the PMT advance once per cycle.
        const auto counter = static_cast<uint8_t>(0x10 | (cycle & 0x0F));
        put(cycleStart + m_packetSize + 3, counter);
        put(cycleStart + (m_paired ? 3 : 2) * m_packetSize + 3, counter);
    }
}

void CSimInputStream::Fill(uint64_t pos, uint8_t* dst, size_t n) const {
    const uint64_t size = m_cycle.size();
    const uint64_t special = uint64_t{m_patchPackets} * m_packetSize;
    while (n > 0) {
        const uint64_t cycle = pos / size;
        const uint64_t offset = pos % size;
        const size_t chunk = static_cast<size_t>(std::min<uint64_t>(n, size - offset));
        memcpy(dst, m_cycle.data() + offset, chunk);
        if (offset < special)
            Patch(cycle, pos - offset, pos, pos + chunk, dst);
        pos += chunk;
        dst += chunk;
        n -= chunk;
    }
}
