/*
 * Splits a byte stream into packet slots, follows the sync and counts errors per counter and PID.
 * Feed cuts the input for Slot, which tracks the sync and hands packets to Packet; from there PCRs
 * go to Pcr and the line fit, section bytes to Sections, Gather and SectionDone, and PES starts to
 * Pts. The PATs and PMTs found on the way decide which further PIDs are gathered and watched for
 * absence. Time is measured as byte position against limits that SetRate turns into bytes, so
 * timing checks wait for a rate. Summary finishes the open work on a copy of the state.
 */
#include "app/TsAnalyser.h"

#include <bitstream/mpeg/pes.h>
#include <bitstream/mpeg/psi.h>
#include <bitstream/mpeg/ts.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

// Indexed by ETsCounter, so the order must follow the enum; a name left out would leave a null
// pointer at the end.
const char* const kTsCounterNames[TS_COUNTER_COUNT] = {
    "ts_sync_loss",
    "sync_byte_error",
    "pat_error",
    "continuity_count_error",
    "pmt_error",
    "pid_error",
    "transport_error",
    "crc_error",
    "pcr_repetition_error",
    "pcr_discontinuity_indicator_error",
    "pcr_accuracy_error",
    "pts_error",
};

namespace {

constexpr int kPids = 8192;
constexpr uint16_t kNullPid = 0x1FFF;
// That is 2,576,980,377,600 ticks, about 26.5 hours. PCR differences are taken modulo this, so a
// wrap looks like an ordinary small step.
constexpr uint64_t kPcrPeriod = (uint64_t{1} << 33) * 300; // 27 MHz ticks before the PCR wraps
constexpr double kTicksPerSecond = 27000000.0;
constexpr double kInfinite = std::numeric_limits<double>::infinity();
constexpr uint32_t kMaxSection = 4096; // a private section's largest size
constexpr int kLoseAfter = 2;          // bad sync bytes in a row
constexpr int kRegainAfter = 5;        // good sync bytes in a row
constexpr double kTableGap = 0.5;      // s without a PAT or PMT
constexpr double kPidGap = 5.0;        // s without a packet of a PID a PMT names
constexpr double kPcrGap = 0.040;      // s between two PCRs
constexpr double kPcrStep = 0.100;     // s of PCR difference
constexpr double kPtsGap = 0.700;      // s between two PTS
constexpr double kFitSpan = 10.0;      // s of PCR time in one fit window
constexpr double kAccuracyNs = 500.0;
constexpr uint32_t kHeader = PSI_HEADER_SIZE; // table id and section length

// State of one PID, held for all 8192 so that a packet finds it by index. The slots are indices
// into sections and fits, -1 for none; int8_t is enough because those hold at most 64 and 8.
struct SPid {
    int8_t lastCc = -1; // -1: no packet with payload yet (or forgotten)
    uint8_t repeats = 0;
    bool named = false; // by a PMT
    bool hasPcr = false;
    bool hasPts = false;
    int8_t sectionSlot = -1;
    int8_t fitSlot = -1;
    double absentSince = 0; // byte position the absence of a named PID is measured from
    double lastPcrPos = 0;
    double lastPtsPos = 0;
    uint64_t lastPcr = 0;
    uint64_t pcrCount = 0;
};

struct SSection {
    uint16_t pid = 0;
    bool pmt = false;       // a PMT PID the PAT names
    double absentSince = 0; // byte position its absence is measured from (PMTs)
    bool gathering = false; // a section is being gathered
    uint32_t have = 0;      // bytes of it gathered
    std::array<uint8_t, kMaxSection> buffer{};
};

// One PID's PCR fit: the open window's samples and what the closed windows gave.
struct SFit {
    uint16_t pid = 0;
    uint32_t n = 0;
    double firstPos = 0;
    uint64_t firstPcr = 0;
    std::array<double, CTsAnalyser::kFitWindow> x{}; // bytes from the window's first PCR
    std::array<double, CTsAnalyser::kFitWindow> y{}; // ticks from the window's first PCR
    // Weighting by span lets long windows count for more: slope 10.8 over 3,000 bytes and 10.0
    // over 1,000 give 42,400 / 4,000 = 10.6 ticks per byte.
    double slopeSpan = 0; // sum over windows of slope (ticks per byte) times span (bytes)
    double span = 0;
    double maxNs = 0;
    bool measured = false;
};

// The least-squares line of one window.
struct SFitResult {
    bool fitted = false;   // two samples or more
    bool measured = false; // three or more: the distances mean something
    double slope = 0;
    double span = 0;
    double maxNs = 0;
    uint64_t beyond = 0; // samples more than kAccuracyNs off the line
};

// Least squares of ticks against bytes, taken around the means. Two samples give a slope, but both
// lie on their line, so distances are judged from three on.
SFitResult FitWindow(const SFit& fit) {
    SFitResult r;
    if (fit.n < 2)
        return r;
    double mx = 0;
    double my = 0;
    for (uint32_t i = 0; i < fit.n; i++) {
        mx += fit.x[i];
        my += fit.y[i];
    }
    mx /= fit.n;
    my /= fit.n;
    double sxx = 0;
    double sxy = 0;
    for (uint32_t i = 0; i < fit.n; i++) {
        sxx += (fit.x[i] - mx) * (fit.x[i] - mx);
        sxy += (fit.x[i] - mx) * (fit.y[i] - my);
    }
    if (sxx <= 0)
        return r;
    r.fitted = true;
    r.slope = sxy / sxx;
    r.span = fit.x[fit.n - 1] - fit.x[0];
    if (fit.n < 3)
        return r;
    r.measured = true;
    for (uint32_t i = 0; i < fit.n; i++) {
        // One tick is about 37 ns, so a PCR 13 ticks off the line (481 ns) passes and one 14 ticks
        // off (519 ns) counts.
        const double ns = std::fabs(fit.y[i] - my - r.slope * (fit.x[i] - mx)) * 1e9 / kTicksPerSecond;
        r.maxNs = std::max(r.maxNs, ns);
        if (ns > kAccuracyNs)
            r.beyond++;
    }
    return r;
}

} // namespace

// Held by value and linked by indices instead of pointers, so that Summary can work on a plain
// copy.
struct CTsAnalyser::SState {
    uint32_t size = 188;
    double rate = 0; // time base, bit/s; 0: not known yet
    bool rateFromPcr = false;
    double tableGap = kInfinite; // the gaps in bytes at the rate
    double pidGap = kInfinite;
    double pcrGap = kInfinite;
    double ptsGap = kInfinite;
    uint64_t pos = 0;   // byte position of the next slot
    uint64_t bytes = 0; // bytes fed
    uint64_t packets = 0;
    uint64_t nullPackets = 0;
    bool inSync = true;
    int bad = 0;
    int good = 0;
    std::array<uint8_t, 204> carry{};
    uint32_t carryLen = 0;
    double patAbsentSince = 0;
    // Earliest position at which an absence may be due. It may be too early, since arrivals move
    // the references on without touching it; that costs a sweep and adds no false count. It must
    // not be too late, so code that adds a watched item or shortens a gap has to lower it.
    double nextDeadline = kInfinite;
    std::array<uint64_t, TS_COUNTER_COUNT> counts{};
    std::vector<uint32_t> pidCounts = std::vector<uint32_t>(size_t{TS_COUNTER_COUNT} * kPids, 0);
    std::vector<SPid> pids = std::vector<SPid>(kPids);
    std::vector<uint16_t> named; // PIDs a PMT names, in the order named
    std::vector<SSection> sections;
    std::vector<SFit> fits;

    // At 20,000,000 bit/s, or 2,500,000 bytes/s, a table may be away for 1,250,000 bytes and a PCR
    // for 100,000. bps must be above 0, as the loop in Absence would not end with a gap of 0.
    void SetRate(double bps) {
        rate = bps;
        const double bytesPerSecond = bps / 8;
        tableGap = kTableGap * bytesPerSecond;
        pidGap = kPidGap * bytesPerSecond;
        pcrGap = kPcrGap * bytesPerSecond;
        ptsGap = kPtsGap * bytesPerSecond;
        nextDeadline = 0; // look at every absence again with the new gaps
    }

    // A pid of -1 raises the total alone, for the sync counters, which belong to no PID.
    void Count(ETsCounter counter, int pid) {
        counts[counter]++;
        if (pid >= 0)
            pidCounts[static_cast<size_t>(counter) * kPids + static_cast<size_t>(pid)]++;
    }

    // Counts the absences of one item up to position at, moving its reference past each count.
    void Absence(double& since, double gap, double at, ETsCounter counter, int pid) {
        // With a gap of 1,250,000 bytes, an absence of 3,000,000 counts twice and moves since on
        // by 2,500,000; the remaining 500,000 go towards the next error.
        while (at - since > gap) {
            Count(counter, pid);
            since += gap;
        }
        nextDeadline = std::min(nextDeadline, since + gap);
    }

    // Rebuilds nextDeadline from nothing, each Absence call lowering it to its own next due
    // position. Without a rate it stays infinite, so Packet does not sweep again until SetRate
    // sets it to 0.
    void Sweep(double at) {
        nextDeadline = kInfinite;
        if (rate <= 0)
            return;
        Absence(patAbsentSince, tableGap, at, TS_PAT_ERROR, 0);
        for (SSection& s : sections)
            if (s.pmt)
                Absence(s.absentSince, tableGap, at, TS_PMT_ERROR, s.pid);
        for (const uint16_t pid : named)
            Absence(pids[pid].absentSince, pidGap, at, TS_PID_ERROR, pid);
    }

    int SectionSlot(uint16_t pid) {
        if (pids[pid].sectionSlot >= 0)
            return pids[pid].sectionSlot;
        if (sections.size() >= static_cast<size_t>(kSectionPids))
            return -1;
        sections.emplace_back();
        sections.back().pid = pid;
        pids[pid].sectionSlot = static_cast<int8_t>(sections.size() - 1);
        return pids[pid].sectionSlot;
    }

    void Name(uint16_t pid, double at) {
        // Null packets leave Packet before absentSince is updated, so a named null PID would count
        // as absent for ever. A PID already named keeps its reference and is listed once.
        if (pid == kNullPid || pids[pid].named)
            return;
        pids[pid].named = true;
        pids[pid].absentSince = at;
        named.push_back(pid);
        nextDeadline = std::min(nextDeadline, at + pidGap);
    }

    void SectionDone(SSection& s, double at) {
        uint8_t* section = s.buffer.data();
        if (psi_get_syntax(section)) {
            if (!psi_validate(section))
                return;
            // A section with a wrong CRC leaves before an absence reference moves, so a table that
            // arrives only damaged still counts as absent.
            if (!psi_check_crc(section)) {
                Count(TS_CRC_ERROR, s.pid);
                return;
            }
        }
        const uint8_t table = psi_get_tableid(section);
        // A PAT or PMT is at most 1024 bytes long; a longer one is not looked into.
        const bool sized = psi_get_length(section) <= PSI_MAX_SIZE;
        if (s.pid == 0) {
            if (table != 0) {
                Count(TS_PAT_ERROR, 0);
                return;
            }
            if (!sized || !pat_validate(section))
                return;
            patAbsentSince = at;
            const uint8_t* program = nullptr;
            // The size limit also keeps n from wrapping: 1024 bytes hold at most 253 programs of
            // four bytes. SectionSlot may add to sections while s refers into it, which works only
            // because the constructor reserves the full number.
            for (uint8_t n = 0; (program = pat_get_program(section, n)) != nullptr; n++) {
                if (patn_get_program(program) == 0)
                    continue; // the network PID
                const uint16_t pmtPid = patn_get_pid(program);
                const int slot = SectionSlot(pmtPid);
                // Only the first naming starts the absence clock; if a repeated PAT reset it, a
                // missing PMT could go unnoticed.
                if (slot >= 0 && !sections[static_cast<size_t>(slot)].pmt) {
                    sections[static_cast<size_t>(slot)].pmt = true;
                    sections[static_cast<size_t>(slot)].absentSince = at;
                    nextDeadline = std::min(nextDeadline, at + tableGap);
                }
            }
            return;
        }
        if (!s.pmt || table != PMT_TABLE_ID || !sized || !pmt_validate(section))
            return;
        s.absentSince = at;
        uint8_t* stream = nullptr;
        for (uint8_t n = 0; (stream = pmt_get_es(section, n)) != nullptr; n++)
            Name(pmtn_get_pid(stream), at);
        Name(pmt_get_pcrpid(section), at);
    }

    // Appends up to n bytes to the section being gathered; the bytes it took.
    uint32_t Gather(SSection& s, const uint8_t* data, uint32_t n, double at) {
        uint32_t taken = 0;
        // The header is gathered first because the length is in it: a section split after two
        // bytes waits for the third before its full size is known. Each pass takes at least one
        // byte, as a complete section has already ended gathering.
        while (taken < n && s.gathering) {
            uint32_t want = kHeader;
            if (s.have >= kHeader) {
                want = kHeader + psi_get_length(s.buffer.data());
                // A 12-bit length allows up to 4098 bytes, more than the buffer holds. Returning n
                // makes the caller skip the rest of the payload.
                if (want > kMaxSection) {
                    s.gathering = false;
                    return n;
                }
            }
            const uint32_t part = std::min(n - taken, want - s.have);
            memcpy(s.buffer.data() + s.have, data + taken, part);
            s.have += part;
            taken += part;
            if (s.have >= kHeader && s.have == kHeader + psi_get_length(s.buffer.data())) {
                s.gathering = false;
                SectionDone(s, at);
            }
        }
        return taken;
    }

    void Sections(SSection& s, const uint8_t* payload, const uint8_t* end, bool unitStart, double at) {
        if (!unitStart) {
            if (s.gathering)
                Gather(s, payload, static_cast<uint32_t>(end - payload), at);
            return;
        }
        // The pointer field says how many bytes still belong to the section already open; new ones
        // start after them. Packet calls this with at least one byte of payload, so the read stays
        // inside the packet.
        const uint32_t pointer = *payload++;
        if (pointer > static_cast<uint32_t>(end - payload)) {
            s.gathering = false;
            return;
        }
        if (s.gathering)
            Gather(s, payload, pointer, at);
        s.gathering = false;
        payload += pointer;
        // New sections start here, one after another, until stuffing.
        while (payload < end && *payload != 0xFF) {
            s.gathering = true;
            s.have = 0;
            payload += Gather(s, payload, static_cast<uint32_t>(end - payload), at);
            // Still gathering means the payload ran out; the PID's next packet continues this
            // section.
            if (s.gathering)
                break;
        }
    }

    void CloseWindow(SFit& fit) {
        const SFitResult r = FitWindow(fit);
        if (r.fitted) {
            fit.slopeSpan += r.slope * r.span;
            fit.span += r.span;
            // A rate given by the caller is left alone. Otherwise each closed window with a rising
            // line replaces the time base, whichever fitted PID it belongs to.
            if (rateFromPcr && r.slope > 0)
                SetRate(8 * kTicksPerSecond / r.slope);
        }
        if (r.measured) {
            fit.measured = true;
            fit.maxNs = std::max(fit.maxNs, r.maxNs);
            counts[TS_PCR_ACCURACY_ERROR] += r.beyond;
            pidCounts[static_cast<size_t>(TS_PCR_ACCURACY_ERROR) * kPids + fit.pid] +=
                static_cast<uint32_t>(r.beyond);
        }
        fit.n = 0;
    }

    void AddToFit(SPid& p, uint16_t pid, uint64_t pcr, double at, bool restart) {
        if (p.fitSlot < 0) {
            if (fits.size() >= static_cast<size_t>(kFitPids))
                return;
            fits.emplace_back();
            fits.back().pid = pid;
            p.fitSlot = static_cast<int8_t>(fits.size() - 1);
        }
        SFit& fit = fits[static_cast<size_t>(p.fitSlot)];
        // Adding the period first keeps the unsigned difference from going below zero: a first PCR
        // 100 ticks before the wrap and one 200 after it are 300 apart.
        const double ticks =
            fit.n > 0 ? static_cast<double>((pcr + kPcrPeriod - fit.firstPcr) % kPcrPeriod) : 0;
        // Closing before the store keeps fit.n a valid index. The PCR that closes a window becomes
        // the first of the next, at 0 and 0, so its ticks from the old start are dropped.
        if (fit.n > 0 && (restart || fit.n == kFitWindow || ticks > kFitSpan * kTicksPerSecond))
            CloseWindow(fit);
        if (fit.n == 0) {
            fit.firstPos = at;
            fit.firstPcr = pcr;
        }
        fit.x[fit.n] = at - fit.firstPos;
        fit.y[fit.n] = fit.n > 0 ? ticks : 0;
        fit.n++;
    }

    void Pcr(SPid& p, uint16_t pid, uint64_t pcr, bool discontinuity, double at) {
        p.pcrCount++;
        bool restart = discontinuity;
        if (p.hasPcr) {
            if (at - p.lastPcrPos > pcrGap)
                Count(TS_PCR_REPETITION_ERROR, pid);
            const uint64_t step = (pcr + kPcrPeriod - p.lastPcr) % kPcrPeriod;
            if (!discontinuity) {
                // A PCR that goes back by 10 ticks gives a step of kPcrPeriod - 10, so one test
                // catches jumps ahead and steps back. The restart keeps two clocks out of one
                // line.
                if (static_cast<double>(step) > kPcrStep * kTicksPerSecond) {
                    Count(TS_PCR_DISCONTINUITY_INDICATOR_ERROR, pid);
                    restart = true;
                } else if (rate <= 0 && step > 0) {
                    // No time base given: the PCRs give it, refined as the fit goes on.
                    SetRate((at - p.lastPcrPos) * 8 * kTicksPerSecond / static_cast<double>(step));
                    // A first estimate: 100,000 bytes over 1,080,000 ticks (40 ms) give 20,000,000
                    // bit/s. The flag lets CloseWindow replace it later.
                    rateFromPcr = true;
                }
            }
        }
        AddToFit(p, pid, pcr, at, restart);
        p.hasPcr = true;
        p.lastPcr = pcr;
        p.lastPcrPos = at;
    }

    // Reads a PES header only if enough of it lies in this packet. The interval is measured by
    // position; the PTS values themselves are not compared.
    void Pts(SPid& p, const uint8_t* pes, const uint8_t* end, double at) {
        if (end - pes < static_cast<ptrdiff_t>(PES_HEADER_SIZE_PTS) || !pes_validate(pes))
            return;
        const uint8_t id = pes_get_streamid(pes);
        // Stream ids without the optional header.
        if (id == PES_STREAM_ID_PSM || id == PES_STREAM_ID_PADDING || id == PES_STREAM_ID_PRIVATE_2 ||
            id == PES_STREAM_ID_ECM || id == PES_STREAM_ID_EMM || id == PES_STREAM_ID_DSMCC ||
            id == PES_STREAM_ID_H222_1_E || id == PES_STREAM_ID_PSD)
            return;
        if (!pes_validate_header(pes) || !pes_has_pts(pes))
            return;
        // The PID is p's place in pids, so p must refer into that vector and not to a copy.
        const auto pid = static_cast<uint16_t>(&p - pids.data());
        if (p.hasPts && at - p.lastPtsPos > ptsGap)
            Count(TS_PTS_ERROR, pid);
        p.hasPts = true;
        p.lastPtsPos = at;
    }

    // After a loss each PID's next counter is taken as it comes, and half-gathered sections are
    // dropped because the packets in between are not analysed. hasPcr and hasPts stay set, so a
    // gap across the loss still counts.
    void ForgetContinuity() {
        for (SPid& p : pids)
            p.lastCc = -1;
        for (SSection& s : sections)
            s.gathering = false;
    }

    void Packet(const uint8_t* ts, double at) {
        packets++;
        // Must run before absentSince is set below, or a PID that comes back late would clear its
        // own absence uncounted.
        if (at > nextDeadline)
            Sweep(at);
        const uint16_t pid = ts_get_pid(ts);
        if (ts_get_transporterror(ts))
            Count(TS_TRANSPORT_ERROR, pid);
        if (pid == kNullPid) {
            nullPackets++;
            return;
        }
        SPid& p = pids[pid];
        p.absentSince = at;
        const bool adaptation = ts_has_adaptation(ts);
        const uint8_t adaptationLength = adaptation ? ts_get_adaptation(ts) : 0;
        // An adaptation field of length 0 has no flags byte, and one over 183 would run past the
        // 188-byte packet. The PCR test below asks for 7 bytes: the flags and the PCR's own 6.
        const bool flags = adaptationLength > 0 && adaptationLength <= 183;
        const bool discontinuity = flags && tsaf_has_discontinuity(ts);
        const uint8_t scrambling = ts_get_scrambling(ts);
        int slot = p.sectionSlot;
        if (scrambling != 0) {
            if (pid == 0)
                Count(TS_PAT_ERROR, 0);
            else if (slot >= 0 && sections[static_cast<size_t>(slot)].pmt)
                Count(TS_PMT_ERROR, pid);
        }
        bool fresh = true; // not a repeat of the last packet
        bool broken = false;
        if (ts_has_payload(ts)) {
            const uint8_t cc = ts_get_cc(ts);
            if (p.lastCc < 0 || discontinuity) {
                p.repeats = 0;
            } else if (cc == p.lastCc) {
                // With counters 5, 5 the second packet is an allowed repeat; a third 5 counts an
                // error. Repeats are not read for PCR, PTS or sections, which would take the same
                // data twice.
                fresh = false;
                if (p.repeats++ > 0)
                    Count(TS_CONTINUITY_COUNT_ERROR, pid);
            } else if (cc == ((p.lastCc + 1) & 0x0F)) {
                p.repeats = 0;
            } else {
                // A jump such as 5 to 7 counts once, however many packets are gone; broken then
                // makes the section in progress be dropped below.
                Count(TS_CONTINUITY_COUNT_ERROR, pid);
                p.repeats = 0;
                broken = true;
            }
            p.lastCc = static_cast<int8_t>(cc);
        }
        if (fresh && flags && adaptationLength >= 7 && tsaf_has_pcr(ts))
            Pcr(p, pid, tsaf_get_pcr(ts) * 300 + tsaf_get_pcrext(ts), discontinuity, at);
        if (!ts_has_payload(ts) || !fresh || scrambling != 0)
            return;
        const uint8_t* payload = ts_payload(const_cast<uint8_t*>(ts));
        const uint8_t* end = ts + TS_SIZE;
        if (payload >= end)
            return;
        if (pid == 0 || pid == 1 || (pid >= 0x10 && pid <= 0x12))
            slot = SectionSlot(pid);
        if (slot >= 0) {
            SSection& s = sections[static_cast<size_t>(slot)];
            if (broken)
                s.gathering = false;
            Sections(s, payload, end, ts_get_unitstart(ts), at);
        } else if (ts_get_unitstart(ts)) {
            Pts(p, payload, end, at);
        }
    }

    // One slot of the packet size at pos; the bytes to move on by.
    uint32_t Slot(const uint8_t* ts) {
        const double at = static_cast<double>(pos);
        const bool syncByte = ts_validate(ts);
        uint32_t advance = size;
        if (inSync) {
            if (syncByte) {
                bad = 0;
                Packet(ts, at);
            } else {
                Count(TS_SYNC_BYTE_ERROR, -1);
                // The first bad slot is counted and still analysed. A second in a row adds one to
                // both sync counters and is not analysed.
                if (++bad >= kLoseAfter) {
                    inSync = false;
                    good = 0;
                    Count(TS_SYNC_LOSS, -1);
                    ForgetContinuity();
                } else {
                    Packet(ts, at);
                }
            }
        } else if (syncByte) {
            if (++good >= kRegainAfter) {
                inSync = true;
                bad = 0;
                Packet(ts, at);
            }
        } else {
            // The search starts after the first byte, so the stride moves by at least 1. With the
            // next 0x47 at offset 60, pos moves by 60 and that byte starts the next slot; with
            // none, the whole slot is passed over.
            good = 0;
            const void* next = memchr(ts + 1, 0x47, size - 1);
            if (next != nullptr)
                advance = static_cast<uint32_t>(static_cast<const uint8_t*>(next) - ts);
        }
        pos += advance;
        return advance;
    }
};

CTsAnalyser::CTsAnalyser(uint32_t packetSize, uint32_t rateBps) : m_s(std::make_unique<SState>()) {
    m_s->size = packetSize == 204 ? 204 : 188;
    m_s->named.reserve(kPids);
    m_s->sections.reserve(kSectionPids);
    m_s->fits.reserve(kFitPids);
    // The fixed PIDs take their slots first, so a PAT with many programs cannot use them up.
    for (const uint16_t pid : {0, 1, 0x10, 0x11, 0x12})
        m_s->SectionSlot(pid);
    if (rateBps > 0)
        m_s->SetRate(rateBps);
}

CTsAnalyser::~CTsAnalyser() = default;

void CTsAnalyser::Feed(const uint8_t* data, size_t n) {
    SState& s = *m_s;
    s.bytes += n;
    while (n > 0) {
        if (s.carryLen > 0 || n < s.size) {
            const size_t take = std::min<size_t>(s.size - s.carryLen, n);
            memcpy(s.carry.data() + s.carryLen, data, take);
            s.carryLen += static_cast<uint32_t>(take);
            data += take;
            n -= take;
            if (s.carryLen < s.size)
                break;
            const uint32_t advance = s.Slot(s.carry.data());
            // If the stride moved inside the slot, the rest goes to the front: after 60 of 188
            // bytes, 128 stay and 60 more are needed. The ranges can overlap, hence memmove.
            memmove(s.carry.data(), s.carry.data() + advance, s.size - advance);
            s.carryLen = s.size - advance;
            continue;
        }
        const uint32_t advance = s.Slot(data);
        data += advance;
        n -= advance;
    }
}

STsSummary CTsAnalyser::Summary() const {
    // The open windows and the absences up to the end are applied to a copy, so feeding can go on.
    SState s = *m_s;
    // Runs before the windows are closed, as closing one can change the gaps when the rate comes
    // from PCRs.
    s.Sweep(static_cast<double>(s.pos));
    for (SFit& fit : s.fits)
        s.CloseWindow(fit);
    STsSummary r;
    r.packetSize = s.size;
    r.bytes = s.bytes;
    r.packets = s.bytes / s.size;
    r.nullPackets = s.nullPackets;
    r.counts = s.counts;
    for (int c = 0; c < TS_COUNTER_COUNT; c++) {
        const uint32_t* perPid = &s.pidCounts[static_cast<size_t>(c) * kPids];
        for (int pid = 0; pid < kPids; pid++) {
            if (perPid[pid] == 0)
                continue;
            auto& worst = r.worst[static_cast<size_t>(c)];
            int& used = r.worstCount[static_cast<size_t>(c)];
            int at = used;
            // Insertion into a list of three, largest first: 9, 5, 2 with a new 7 becomes 9, 7, 5.
            // The strict comparison keeps the lower PID ahead on equal counts.
            while (at > 0 && worst[static_cast<size_t>(at - 1)].count < perPid[pid])
                at--;
            if (at >= 3)
                continue;
            for (int k = std::min(used, 2); k > at; k--)
                worst[static_cast<size_t>(k)] = worst[static_cast<size_t>(k - 1)];
            worst[static_cast<size_t>(at)] = {static_cast<uint16_t>(pid), perPid[pid]};
            used = std::min(used + 1, 3);
        }
    }
    for (const SFit& fit : s.fits) {
        if (fit.measured) {
            r.accuracyMeasured = true;
            r.pcrAccuracyMaxNs = std::max(r.pcrAccuracyMaxNs, fit.maxNs);
        }
        const uint64_t count = s.pids[fit.pid].pcrCount;
        // The PID with the most PCRs gives the rate, and on equal counts the one fitted first. A
        // mean slope of 10.8 ticks per byte gives 8 * 27,000,000 / 10.8 = 20,000,000 bit/s.
        if (fit.span > 0 && fit.slopeSpan > 0 && (r.pcrPid < 0 || count > r.pcrCount)) {
            r.pcrPid = fit.pid;
            r.pcrCount = count;
            r.pcrRateBps = 8 * kTicksPerSecond / (fit.slopeSpan / fit.span);
        }
    }
    return r;
}
