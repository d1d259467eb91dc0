// Cost of the recording analysis: ns per 188-byte packet over 1 GiB fed from memory in 1 MiB blocks,
// as a share of one core at 213 Mbit/s, and the analyser's heap with 1 and with 100 stream PIDs.
//   analyser_bench [GIB]
// Build with the plain (optimised) build; run on an otherwise quiet core.
#include "app/TsAnalyser.h"

#include <bitstream/mpeg/pes.h>
#include <bitstream/mpeg/psi.h>
#include <bitstream/mpeg/ts.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <vector>

namespace {

constexpr double kRate = 213000000;
constexpr size_t kBuffer = 128u << 20;
constexpr uint16_t kPmtPid = 0x1000;

uint8_t* Packet(std::vector<uint8_t>& s, size_t at, uint16_t pid, uint8_t cc, bool payload) {
    uint8_t* p = &s[at];
    ts_init(p);
    ts_set_pid(p, pid);
    ts_set_cc(p, cc);
    memset(p + 4, 0xFF, TS_SIZE - 4);
    if (payload)
        ts_set_payload(p);
    else
        ts_set_adaptation(p, TS_SIZE - 5);
    return p;
}

// The start of a section that opens its own packet: unit start, pointer field 0.
uint8_t* Section(std::vector<uint8_t>& s, size_t at, uint16_t pid, uint8_t cc) {
    uint8_t* p = Packet(s, at, pid, cc, true);
    ts_set_unitstart(p);
    p[4] = 0;
    return p + 5;
}

// The continuity counters (cc, one per PID) carry on from the stretch before. A program at 213 Mbit/s: PAT
// and PMT every 100 ms, a PCR every 20 ms, streams round-robin with a PES start and PTS every 40 ms each, 10
// % nulls.
std::vector<uint8_t> Program(int streams, uint64_t firstPacket, std::vector<uint8_t>& cc) {
    std::vector<uint8_t> s(kBuffer / TS_SIZE * TS_SIZE);
    const uint64_t packets = s.size() / TS_SIZE;
    const double perSecond = kRate / (8.0 * TS_SIZE);
    const auto every = [&](double seconds) { return static_cast<uint64_t>(seconds * perSecond); };
    for (uint64_t k = 0; k < packets; k++) {
        const uint64_t i = firstPacket + k;
        const size_t at = k * TS_SIZE;
        if (i % every(0.1) == 0) {
            uint8_t* pat = Section(s, at, 0, cc[0]++ & 15);
            pat_init(pat);
            psi_set_tableidext(pat, 1);
            psi_set_current(pat);
            pat_set_length(pat, PAT_PROGRAM_SIZE);
            uint8_t* program = pat_get_program(pat, 0);
            patn_init(program);
            patn_set_program(program, 1);
            patn_set_pid(program, kPmtPid);
            psi_set_crc(pat);
        } else if (i % every(0.1) == 1) {
            uint8_t* pmt = Section(s, at, kPmtPid, cc[kPmtPid]++ & 15);
            pmt_init(pmt);
            psi_set_tableidext(pmt, 1);
            psi_set_current(pmt);
            pmt_set_pcrpid(pmt, 0x100);
            pmt_set_desclength(pmt, 0);
            const int named = streams < 30 ? streams : 30; // as many as one packet holds
            pmt_set_length(pmt, static_cast<uint16_t>(named * PMT_ES_SIZE));
            for (int e = 0; e < named; e++) {
                uint8_t* es = pmt_get_es(pmt, static_cast<uint8_t>(e));
                pmtn_init(es);
                pmtn_set_streamtype(es, PMT_STREAMTYPE_VIDEO_MPEG2);
                pmtn_set_pid(es, static_cast<uint16_t>(0x200 + e));
                pmtn_set_desclength(es, 0);
            }
            psi_set_crc(pmt);
        } else if (i % every(0.02) == 2) {
            uint8_t* p = Packet(s, at, 0x100, 0, false);
            const uint64_t ticks = static_cast<uint64_t>(i * TS_SIZE * 8 / kRate * 27e6);
            tsaf_set_pcr(p, ticks / 300);
            tsaf_set_pcrext(p, static_cast<uint16_t>(ticks % 300));
        } else if (i % 10 == 9) {
            Packet(s, at, 0x1FFF, 0, true);
        } else {
            const auto pid = static_cast<uint16_t>(0x200 + (i / 10) % static_cast<uint64_t>(streams));
            uint8_t* p = Packet(s, at, pid, cc[pid]++ & 15, true);
            if ((i / static_cast<uint64_t>(streams)) % (every(0.04) / static_cast<uint64_t>(streams) + 1) ==
                0) {
                ts_set_unitstart(p);
                uint8_t* pes = p + 4;
                pes_init(pes);
                pes_set_streamid(pes, PES_STREAM_ID_VIDEO_MPEG);
                pes_set_length(pes, 0);
                pes_set_headerlength(pes, 0);
                pes_set_pts(pes, i * 90000 / static_cast<uint64_t>(perSecond));
            }
        }
    }
    return s;
}

size_t HeapInUse() {
    const struct mallinfo2 m = mallinfo2();
    return m.uordblks + m.hblkhd;
}

} // namespace

int main(int argc, char** argv) {
    const double gib = argc > 1 ? atof(argv[1]) : 1.0;
    printf("%-8s %12s %10s %14s %12s %14s %12s\n", "streams", "bytes", "ns/packet", "core share", "errors",
           "heap (bytes)", "PCR rate");
    for (const int streams : {1, 100}) {
        std::vector<uint8_t> cc(8192, 0);
        std::vector<uint8_t> next = Program(streams, 0, cc);
        const size_t passes = static_cast<size_t>(gib * (1u << 30) / static_cast<double>(next.size()) + 0.5);
        const size_t before = HeapInUse();
        CTsAnalyser analyser(188, static_cast<uint32_t>(kRate));
        const size_t made = HeapInUse() - before;
        double seconds = 0;
        uint64_t fed = 0;
        // The same stretch again would step the PCRs back: each pass is the stream's next stretch,
        // generated outside the timing.
        for (size_t pass = 0; pass < passes; pass++) {
            if (pass > 0)
                next = Program(streams, pass * (next.size() / TS_SIZE), cc);
            const auto start = std::chrono::steady_clock::now();
            for (size_t at = 0; at < next.size(); at += 1u << 20)
                analyser.Feed(next.data() + at, std::min<size_t>(1u << 20, next.size() - at));
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            fed += next.size();
        }
        const size_t after = HeapInUse() - before;
        const STsSummary s = analyser.Summary();
        uint64_t errors = 0;
        for (int k = 0; k < TS_COUNTER_COUNT; k++) {
            errors += s.counts[static_cast<size_t>(k)];
            if (s.counts[static_cast<size_t>(k)] > 0)
                printf("  %s %llu\n", kTsCounterNames[k],
                       static_cast<unsigned long long>(s.counts[static_cast<size_t>(k)]));
        }
        const double packets = static_cast<double>(fed) / TS_SIZE;
        const double ns = seconds * 1e9 / packets;
        const double share = ns * 1e-9 * kRate / (8.0 * TS_SIZE) * 100.0;
        printf("%-8d %12llu %10.2f %13.3f%% %12llu %14zu %12.0f\n", streams,
               static_cast<unsigned long long>(fed), ns, share, static_cast<unsigned long long>(errors),
               after, s.pcrRateBps);
        if (after != made)
            printf("  heap grew while feeding: %zu bytes after construction, %zu after\n", made, after);
    }
    return 0;
}
