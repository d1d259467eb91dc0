#include "tools/qxtsgen.h"

#include <bitstream/mpeg/pes.h>
#include <bitstream/mpeg/psi/pat.h>
#include <bitstream/mpeg/psi/pmt.h>
#include <bitstream/mpeg/psi/psi.h>
#include <bitstream/mpeg/ts.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>
#include <vector>

namespace {

// Time calculations need more than 64 bits: at the highest rate and duration there are about
// 6.6e12 packets, each multiplied by about 4e10. The __extension__ keyword keeps pedantic builds
// from warning about the type.
__extension__ typedef unsigned __int128 u128;

constexpr uint8_t kSyncByte = 0x47;
constexpr uint64_t kSystemClockHz = 27000000;
constexpr uint64_t kPsiIntervalMs = 100;
constexpr size_t kBlockPackets = 4096; // packets written per block
constexpr uint16_t kTransportStreamId = 1;
constexpr uint64_t kDropPatFirstGroup = 10; // the group at about 1 s
constexpr uint64_t kSyncFaultMargin = 10;   // good packets around each bad sync byte or pair
constexpr size_t kSyncLossNulls = 7;    // null packets from the second bad sync byte of a pair on, so that
                                        // what an analyser skips while it regains sync is nothing
constexpr uint8_t kEsStreamType = 0x06; // PES packets with private data
constexpr uint64_t kPtsPeriod = uint64_t{1} << 33;
constexpr uint64_t kPtsAheadTicks = 9000; // PTS 100 ms after the packet's clock time, 90 kHz ticks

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

// A packet of pid starting a PSI section (payload_unit_start_indicator set, pointer_field 0); returns
// where the section goes.
uint8_t* PsiPacket(uint8_t* packet, uint16_t pid) {
    memset(packet, 0xFF, kTsGenPacketSize);
    ts_init(packet);
    ts_set_pid(packet, pid);
    ts_set_unitstart(packet);
    ts_set_payload(packet); // continuity_counter set when sent
    packet[4] = 0x00;       // pointer_field
    return packet + 5;
}

// Version 0, current, section 0 of 0.
void SectionHead(uint8_t* section, uint16_t id) {
    psi_set_tableidext(section, id);
    psi_set_version(section, 0);
    psi_set_current(section);
    psi_set_section(section, 0);
    psi_set_lastsection(section, 0);
}

void PatPacket(uint8_t* packet, int programs) {
    uint8_t* section = PsiPacket(packet, kTsGenPatPid);
    pat_init(section);
    SectionHead(section, kTransportStreamId);
    pat_set_length(section, static_cast<uint16_t>(programs * PAT_PROGRAM_SIZE));
    for (int i = 0; i < programs; i++) {
        uint8_t* entry = pat_get_program(section, static_cast<uint8_t>(i));
        patn_init(entry);
        patn_set_program(entry, static_cast<uint16_t>(i + 1));
        patn_set_pid(entry, static_cast<uint16_t>(kTsGenPmtPid + i));
    }
    psi_set_crc(section);
}

// esPid < 0: no elementary stream.
void PmtPacket(uint8_t* packet, uint16_t program, uint16_t pcrPid, int esPid) {
    uint8_t* section = PsiPacket(packet, static_cast<uint16_t>(kTsGenPmtPid + program - 1));
    pmt_init(section);
    SectionHead(section, program);
    pmt_set_pcrpid(section, pcrPid);
    pmt_set_desclength(section, 0);
    pmt_set_length(section, esPid >= 0 ? PMT_ES_SIZE : 0);
    if (esPid >= 0) {
        uint8_t* es = pmt_get_es(section, 0);
        pmtn_init(es);
        pmtn_set_streamtype(es, kEsStreamType);
        pmtn_set_pid(es, static_cast<uint16_t>(esPid));
        pmtn_set_desclength(es, 0);
    }
    psi_set_crc(section);
}

// A PES packet with a PTS and private data filling one transport packet.
void EsPacket(uint8_t* packet, uint16_t pid, uint64_t pts, uint8_t continuityCounter) {
    memset(packet, 0xFF, kTsGenPacketSize);
    ts_init(packet);
    ts_set_pid(packet, pid);
    ts_set_unitstart(packet);
    ts_set_payload(packet);
    ts_set_cc(packet, continuityCounter);
    uint8_t* pes = packet + TS_HEADER_SIZE;
    pes_init(pes);
    pes_set_streamid(pes, PES_STREAM_ID_PRIVATE_1);
    pes_set_length(pes, static_cast<uint16_t>(kTsGenPacketSize - TS_HEADER_SIZE - PES_HEADER_SIZE));
    pes_set_headerlength(pes, 0);
    pes_set_pts(pes, pts % kPtsPeriod);
}

// Inverts the last CRC_32 byte of the section a PSI packet starts.
void BreakCrc(uint8_t* packet) {
    const uint8_t* section = packet + 5;
    packet[5 + PSI_HEADER_SIZE + psi_get_length(section) - 1] ^= 0xFF;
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

// N faults over a stream: the i-th is due from the middle of the i-th of N equal parts on.
class CSpread {
public:
    CSpread(uint64_t count, uint64_t packets) : m_count(count), m_packets(packets) {}
    bool Due(uint64_t n) const {
        return m_placed < m_count &&
               n >= static_cast<u128>(m_packets) * (2 * m_placed + 1) / (2 * static_cast<u128>(m_count));
    }
    void Place() { m_placed++; }
    uint64_t Placed() const { return m_placed; }

private:
    uint64_t m_count;
    uint64_t m_packets;
    uint64_t m_placed = 0;
};

// Makes the packets one by one: decides what the packets carry a few packets ahead (a pair of bad sync
// bytes wants null packets after it), then builds each with its faults.
class CGenerator {
public:
    explicit CGenerator(const TsGenOptions& options)
        : m_options(options), m_layout(TsGenMakeLayout(options)), m_programs(m_layout.programs),
          m_psiCount(m_programs + 1), m_cc(options.ccErrors, m_layout.packets),
          m_tei(options.transportErrors, m_layout.packets), m_syncError(options.syncErrors, m_layout.packets),
          m_syncLoss(options.syncLosses, m_layout.packets), m_crc(options.crcErrors, m_layout.packets) {
        const bool streams = options.programs > 0;
        m_psi.resize(static_cast<size_t>(m_psiCount));
        m_psiCc.assign(m_psi.size(), 0);
        PatPacket(m_psi[0].data(), m_programs);
        for (int i = 0; i < m_programs; i++) {
            const uint16_t pcrPid = options.noPcr ? kTsGenNullPid : PcrPid(i); // 0x1FFF: no PCR
            PmtPacket(m_psi[static_cast<size_t>(i) + 1].data(), static_cast<uint16_t>(i + 1), pcrPid,
                      streams ? PcrPid(i) + 1 : -1);
        }
        m_nextSecondPcr = m_layout.pcrFirst + std::max<uint64_t>(1, m_layout.secondPcrSpacing / 2);
        m_pcrCount.assign(static_cast<size_t>(m_programs), 0);
        if (streams) {
            const auto programs = static_cast<uint64_t>(m_programs);
            for (uint64_t i = 0; i < programs; i++) {
                m_pcrDue.push_back(m_layout.pcrFirst + i * m_layout.pcrSpacing / programs);
                m_esDue.push_back(static_cast<uint64_t>(m_psiCount) + i * m_layout.psiSpacing / programs);
            }
            m_esCc.assign(m_esDue.size(), 0);
        }
        while (m_decided < m_layout.packets && m_ahead.size() < kSyncLossNulls)
            m_ahead.push_back(Decide());
    }

    uint64_t Packets() const { return m_layout.packets; }

    // Builds the next packet's first 188 bytes.
    void Next(uint8_t* p) {
        const Slot slot = m_ahead.front();
        const uint64_t n = m_made++;
        m_ahead.pop_front();
        if (m_decided < m_layout.packets)
            m_ahead.push_back(Decide());
        switch (slot.kind) {
        case Kind::Pcr:
            MakePcr(p, n, slot.index);
            break;
        case Kind::Psi:
            MakePsi(p, n, slot);
            break;
        case Kind::Es: {
            const size_t i = static_cast<size_t>(slot.index);
            EsPacket(p, static_cast<uint16_t>(PcrPid(slot.index) + 1),
                     (m_layout.pcrStart + PacketTime(m_options, n)) / 300 + kPtsAheadTicks, m_esCc[i]);
            m_esCc[i] = static_cast<uint8_t>((m_esCc[i] + 1) & 0x0F);
            break;
        }
        case Kind::Null:
            TsGenNullPacket(p);
            MakeNullFaults(p, n);
            break;
        case Kind::End:
            break;
        }
    }

    void Plan(TsGenPlan& plan) const {
        plan.ccErrors = m_cc.Placed();
        plan.transportErrors = m_tei.Placed();
        plan.syncErrors = m_syncError.Placed();
        plan.syncLosses = m_syncLoss.Placed();
        plan.crcErrors = m_crc.Placed();
        plan.patGapPackets = m_havePatAfter ? m_patAfter - m_patBefore : 0;
    }

private:
    enum class Kind { End, Null, Pcr, Psi, Es };
    struct Slot {
        Kind kind = Kind::End;
        int index = 0; // program of a PCR or elementary packet, table of a PSI packet (0: PAT)
        uint64_t group = 0;
    };

    // PCR PID of program i (from 0).
    int PcrPid(int i) const {
        if (m_options.programs > 0)
            return m_options.pcrPid + 2 * i;
        return i == 0 ? m_options.pcrPid : m_options.secondPcrPid;
    }

    uint64_t HoleEnd() const { return kDropPatFirstGroup + m_options.dropPatTenths; }
    bool InHole(uint64_t group) const {
        return m_options.dropPatTenths > 0 && group >= kDropPatFirstGroup && group < HoleEnd();
    }
    bool NextToHole(uint64_t group) const {
        return m_options.dropPatTenths > 0 && (group + 1 == kDropPatFirstGroup || group == HoleEnd());
    }

    Slot Decide() {
        const uint64_t n = m_decided++;
        if (n % m_layout.psiSpacing == 0 && m_psiPending == 0) {
            m_group = n / m_layout.psiSpacing;
            m_psiPending = m_psiCount - (InHole(m_group) ? 1 : 0);
        }
        if (!m_options.noPcr && n >= m_layout.pcrFirst && (n - m_layout.pcrFirst) % m_layout.pcrSpacing == 0)
            return {Kind::Pcr, 0, 0};
        if (m_psiPending > 0)
            return {Kind::Psi, m_psiCount - m_psiPending--, m_group};
        if (m_options.secondPcrPid >= 0 && n >= m_nextSecondPcr) {
            m_nextSecondPcr += m_layout.secondPcrSpacing;
            return {Kind::Pcr, 1, 0};
        }
        // The most overdue PCR (of programs 2 on) or elementary packet.
        uint64_t* due = nullptr;
        Slot slot{Kind::Null, 0, 0};
        for (size_t i = 1; i < m_pcrDue.size(); i++) {
            if (m_pcrDue[i] <= n && (due == nullptr || m_pcrDue[i] < *due)) {
                due = &m_pcrDue[i];
                slot = {Kind::Pcr, static_cast<int>(i), 0};
            }
        }
        for (size_t i = 0; i < m_esDue.size(); i++) {
            if (m_esDue[i] <= n && (due == nullptr || m_esDue[i] < *due)) {
                due = &m_esDue[i];
                slot = {Kind::Es, static_cast<int>(i), 0};
            }
        }
        if (due != nullptr)
            *due += slot.kind == Kind::Pcr ? m_layout.pcrSpacing : m_layout.psiSpacing;
        return slot;
    }

    void MakePcr(uint8_t* p, uint64_t n, int program) {
        const uint64_t origin =
            program == 1 && m_options.secondPcrPid >= 0 ? m_layout.secondPcrStart : m_layout.pcrStart;
        uint64_t pcr = origin + PacketTime(m_options, n);
        const uint64_t jitter = m_options.pcrJitterTicks;
        if (jitter > 0)
            pcr += m_pcrCount[static_cast<size_t>(program)]++ % 2 == 0 ? jitter : kTsGenPcrPeriod - jitter;
        TsGenPcrPacket(p, static_cast<uint16_t>(PcrPid(program)), pcr, 0);
    }

    void MakePsi(uint8_t* p, uint64_t n, const Slot& slot) {
        const auto k = static_cast<size_t>(slot.index);
        memcpy(p, m_psi[k].data(), kTsGenPacketSize);
        if (k == 1) {
            // A skip: the counter runs one ahead from here on. Not on the first PMT after a sync loss:
            // an analyser that lost sync takes that counter as it comes.
            const bool skip = m_cc.Due(n) && m_pmtSent > 0 && !m_lastPmtSkipped;
            if (skip) {
                m_psiCc[k] = static_cast<uint8_t>((m_psiCc[k] + 1) & 0x0F);
                m_cc.Place();
            }
            m_lastPmtSkipped = skip;
            m_pmtSent++;
        }
        ts_set_cc(p, m_psiCc[k]);
        m_psiCc[k] = static_cast<uint8_t>((m_psiCc[k] + 1) & 0x0F);
        if (k <= 1) {
            const bool bad = m_crc.Due(n) && m_crc.Placed() % 2 == k && !m_lastCrcBad[k] &&
                             (k == 1 || !NextToHole(slot.group));
            if (bad) {
                BreakCrc(p);
                m_crc.Place();
            }
            m_lastCrcBad[k] = bad;
        }
        if (k == 0 && m_options.dropPatTenths > 0) {
            if (slot.group < kDropPatFirstGroup) {
                m_patBefore = n;
            } else if (!m_havePatAfter) {
                m_patAfter = n;
                m_havePatAfter = true;
            }
        }
    }

    bool NullsAhead() const {
        return m_ahead.size() == kSyncLossNulls &&
               std::all_of(m_ahead.begin(), m_ahead.end(),
                           [](const Slot& s) { return s.kind == Kind::Null; });
    }

    void MakeNullFaults(uint8_t* p, uint64_t n) {
        bool badSync = false;
        if (m_secondBadSync) {
            badSync = true;
            m_secondBadSync = false;
        } else if (n >= kSyncFaultMargin && n + kSyncFaultMargin + 2 < m_layout.packets &&
                   (!m_haveBadSync || n > m_lastBadSync + kSyncFaultMargin)) {
            if (m_syncLoss.Due(n) && NullsAhead()) {
                badSync = true;
                m_secondBadSync = true;
                m_syncLoss.Place();
                m_pmtSent = 0;
                m_regainedAt = n + kSyncLossNulls;
            } else if (m_syncError.Due(n)) {
                badSync = true;
                m_syncError.Place();
            }
        }
        if (badSync) {
            p[0] = kTsGenBadSyncByte;
            m_lastBadSync = n;
            m_haveBadSync = true;
        } else if (m_tei.Due(n) && n > m_regainedAt) {
            // Never on the null packets after a sync loss, which an analyser skips while it regains
            // sync.
            ts_set_transporterror(p);
            m_tei.Place();
        }
    }

    const TsGenOptions& m_options;
    const TsGenLayout m_layout;
    const int m_programs;
    const int m_psiCount; // the PAT and each program's PMT
    std::vector<std::array<uint8_t, kTsGenPacketSize>> m_psi;
    std::vector<uint8_t> m_psiCc;
    std::vector<uint8_t> m_esCc;
    std::vector<uint64_t> m_pcrDue; // of programs 2 on with --programs
    std::vector<uint64_t> m_esDue;
    std::vector<uint64_t> m_pcrCount;
    uint64_t m_nextSecondPcr = 0;
    int m_psiPending = 0; // packets of the current group still to send
    uint64_t m_group = 0;
    uint64_t m_decided = 0;
    uint64_t m_made = 0;
    std::deque<Slot> m_ahead; // what the next packets carry

    CSpread m_cc;
    CSpread m_tei;
    CSpread m_syncError;
    CSpread m_syncLoss;
    CSpread m_crc;
    uint64_t m_pmtSent = 0; // PMTs of program 1 since the start or the last sync loss
    bool m_lastPmtSkipped = false;
    std::array<bool, 2> m_lastCrcBad{};
    bool m_secondBadSync = false;
    bool m_haveBadSync = false;
    uint64_t m_lastBadSync = 0;
    uint64_t m_regainedAt = 0; // the last null packet after the last sync loss
    uint64_t m_patBefore = 0;
    uint64_t m_patAfter = 0;
    bool m_havePatAfter = false;
};

bool WriteStream(const TsGenOptions& options, FILE* file) {
    const size_t size = options.packetSize;
    CBlockWriter writer(file, kBlockPackets * size);

    for (uint64_t done = 0; done < options.garbage;) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(options.garbage - done, size));
        uint8_t* p = writer.Next(n);
        for (size_t i = 0; i < n; i++)
            p[i] = GarbageByte(done + i);
        done += n;
    }
    CGenerator generator(options);
    for (uint64_t n = 0; n < generator.Packets(); n++) {
        uint8_t* p = writer.Next(size);
        generator.Next(p);
        if (size > kTsGenPacketSize)
            memset(p + kTsGenPacketSize, 0, size - kTsGenPacketSize);
    }
    return writer.Flush();
}

} // namespace

TsGenLayout TsGenMakeLayout(const TsGenOptions& options) {
    TsGenLayout layout;
    const uint64_t size = options.packetSize;
    layout.packets = static_cast<uint64_t>(static_cast<u128>(options.rate) * options.secondsNum /
                                           (static_cast<u128>(options.secondsDen) * 8 * size));
    layout.programs = options.programs > 0 ? options.programs : options.secondPcrPid >= 0 ? 2 : 1;
    const auto psiCount = static_cast<uint64_t>(layout.programs) + 1;
    layout.psiSpacing = std::max(psiCount + 2, PacketsIn(options, kPsiIntervalMs));
    if (options.noPcr)
        return layout;

    // A PCR difference over k packets is k * ticksTimesRate / rate: a whole number of ticks exactly when
    // k is a multiple of step.
    const uint64_t ticksTimesRate = PacketTicksTimesRate(options);
    const uint64_t step = options.rate / Gcd(options.rate, ticksTimesRate);
    const u128 wantNum = static_cast<u128>(options.pcrIntervalMs) * options.rate; // packets wanted,
    const u128 wantDen = static_cast<u128>(8000) * size;                          // as a fraction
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
    layout.pcrFirst = layout.pcrSpacing > psiCount ? psiCount : 0;
    if (options.wrap) {
        // The counter wraps halfway between the 6th and the 7th PCR.
        const uint64_t wrapPacket = layout.pcrFirst + 5 * layout.pcrSpacing + layout.pcrSpacing / 2;
        layout.pcrStart =
            (kTsGenPcrPeriod - PacketTime(options, wrapPacket) % kTsGenPcrPeriod) % kTsGenPcrPeriod;
    }
    if (options.secondPcrPid >= 0) {
        layout.secondPcrSpacing = std::max<uint64_t>(1, PacketsIn(options, options.secondPcrIntervalMs));
        // The second program's clock runs from its own origin.
        layout.secondPcrStart = (layout.pcrStart + kTsGenPcrPeriod / 3) % kTsGenPcrPeriod;
    }
    return layout;
}

bool TsGenMakePlan(const TsGenOptions& options, TsGenPlan& plan, std::string& error) {
    CGenerator generator(options);
    std::array<uint8_t, kTsGenPacketSize> packet{};
    for (uint64_t n = 0; n < generator.Packets(); n++)
        generator.Next(packet.data());
    plan = TsGenPlan{};
    generator.Plan(plan);
    const struct {
        const char* name;
        uint64_t asked;
        uint64_t placed;
    } faults[] = {
        {"--cc-errors", options.ccErrors, plan.ccErrors},
        {"--tei", options.transportErrors, plan.transportErrors},
        {"--sync-errors", options.syncErrors, plan.syncErrors},
        {"--sync-loss", options.syncLosses, plan.syncLosses},
        {"--crc-errors", options.crcErrors, plan.crcErrors},
    };
    for (const auto& f : faults) {
        if (f.placed < f.asked) {
            error = std::string(f.name) + " " + std::to_string(f.asked) + ": the stream has room for " +
                    std::to_string(f.placed) + " only; give a longer --seconds";
            return false;
        }
    }
    if (options.dropPatTenths == 0)
        return true;
    std::string dropPat = "--drop-pat " + std::to_string(options.dropPatTenths / 10);
    if (options.dropPatTenths % 10 != 0)
        dropPat += "." + std::to_string(options.dropPatTenths % 10);
    if (plan.patGapPackets == 0) {
        error = dropPat + ": the stream ends before the PAT after the gap; give a longer --seconds";
        return false;
    }
    // The gap in units of a packet's time over 2 bits: a multiple of 0.5 s is a multiple of the rate.
    const u128 gap = static_cast<u128>(plan.patGapPackets) * 16 * options.packetSize;
    const u128 halves = (gap + options.rate / 2) / options.rate;
    const u128 nearest = halves * options.rate;
    const u128 off = gap > nearest ? gap - nearest : nearest - gap;
    if (off < static_cast<u128>(16) * options.packetSize) {
        error = dropPat + ": the gap of " + std::to_string(plan.patGapPackets) +
                " packets is within a packet of " + std::to_string(static_cast<uint64_t>(halves)) +
                " x 0.5 s, where the count of PAT errors is not clear; choose another length";
        return false;
    }
    return true;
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

void TsGenNullPacket(uint8_t* packet) {
    ts_pad(packet); // PID 0x1FFF, payload only, 0xFF stuffing
}

void TsGenPcrPacket(uint8_t* packet, uint16_t pid, uint64_t pcr, uint8_t continuityCounter) {
    pcr %= kTsGenPcrPeriod;
    ts_init(packet);
    ts_set_pid(packet, pid);
    ts_set_cc(packet, continuityCounter);
    ts_set_adaptation(packet, kTsGenPacketSize - TS_HEADER_SIZE - 1); // adaptation field only
    tsaf_set_pcr(packet, pcr / 300);
    tsaf_set_pcrext(packet, static_cast<uint16_t>(pcr % 300));
}

uint32_t TsGenCrc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; i++)
        crc = (crc << 8) ^ p_psi_crc_table[((crc >> 24) ^ data[i]) & 0xFF];
    return crc;
}
