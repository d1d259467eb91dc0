// Transport-stream analysis of a recording as it is written: the first- and second-priority checks of
// the DVB measurement guidelines, counted per PID, in bounded memory and without allocating per packet.
//
// How each count is made (stream time is byte position at the time-base rate, see below):
// - ts_sync_loss: the packet slots are taken in strides of the packet size from the first byte, which
//   is taken to be in sync (a board delivers a recording only once it is in sync). Two slots in a row
//   that do not start with 0x47 lose the sync (one count); it is regained after five slots in a row that
//   do. While the sync is lost, a slot that does not start with 0x47 moves the stride to the next 0x47
//   inside it, and no packet is analysed; every PID's continuity is forgotten.
// - sync_byte_error: each slot that does not start with 0x47 while in sync (the one that loses the
//   sync included). An isolated bad sync byte is analysed as a packet; it counts 1 and loses nothing.
// - pat_error: each time 0.5 s of stream time passes without a PAT section (table 0x00 on PID 0 with a
//   correct CRC) since the start, the last PAT or the last such error: a gap of G seconds counts
//   floor(G / 0.5) (G not a multiple of 0.5). Also each section on PID 0 with another table id, and
//   each PID 0 packet with a non-zero scrambling control.
// - continuity_count_error: per PID except 0x1FFF, on packets with a payload: a counter that is neither
//   the last one plus 1 (modulo 16) nor a first repeat of the last one. The first packet of a PID, a
//   packet with the discontinuity indicator and the first packet after a sync loss set the counter
//   without a check; packets without payload are not looked at.
// - pmt_error: per PMT PID the PAT names, counted like the PAT's absence from the time the PAT first
//   named it (a PMT section is table 0x02 with a correct CRC); also each scrambled PMT PID packet.
// - pid_error: per PID a PMT names (its streams and its PCR PID), each 5 s of stream time without a
//   packet of it, counted like the PAT's absence from the PMT that first named it. A PID stays named
//   once named.
// - transport_error: packets with the transport error indicator (they are analysed as usual).
// - crc_error: sections with the section syntax indicator on PIDs 0x0000, 0x0001, 0x0010, 0x0011,
//   0x0012 and the PMT PIDs whose CRC_32 is wrong. Sections are gathered across packets; a continuity
//   error drops the section being gathered.
// - pcr_repetition_error: per PID, each interval of more than 40 ms of stream time between two PCRs.
// - pcr_discontinuity_indicator_error: per PID, each PCR that differs from the PID's last PCR by more
//   than 100 ms or goes back, without the discontinuity indicator (the 2^33 * 300 wrap is not a step).
// - pcr_accuracy_error: per PID, the PCRs are fitted by least squares against byte position with a
//   constant rate, over windows of at most 10 s of PCR time and at most kFitWindow PCRs (a
//   discontinuity indicator starts a new window); each PCR more than 500 ns from its window's line
//   counts 1. Windows of fewer than three PCRs are not fitted. The largest distance is reported in ns.
// - pts_error: per PID, each interval of more than 700 ms of stream time between two PTS of unscrambled
//   PES packets.
// Time base: the rate the caller gives (the board's input rate); when that is 0, the rate the PCRs
// show once a PID has two of them (until then no timing check runs). The rate from PCRs is the fit's,
// on the PID with the most PCRs.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

enum ETsCounter : int {
    TS_SYNC_LOSS,
    TS_SYNC_BYTE_ERROR,
    TS_PAT_ERROR,
    TS_CONTINUITY_COUNT_ERROR,
    TS_PMT_ERROR,
    TS_PID_ERROR,
    TS_TRANSPORT_ERROR,
    TS_CRC_ERROR,
    TS_PCR_REPETITION_ERROR,
    TS_PCR_DISCONTINUITY_INDICATOR_ERROR,
    TS_PCR_ACCURACY_ERROR,
    TS_PTS_ERROR,
    TS_COUNTER_COUNT
};
// The counters' names as the measurement guidelines give them, lower-cased.
extern const char* const kTsCounterNames[TS_COUNTER_COUNT];
// The counters of the first priority are the ones before this.
constexpr int kTsFirstPriority2 = TS_TRANSPORT_ERROR;

struct STsPidCount {
    uint16_t pid = 0;
    uint64_t count = 0;
};

// What an analysis found.
struct STsSummary {
    uint32_t packetSize = 188;
    uint64_t bytes = 0;   // bytes fed
    uint64_t packets = 0; // whole packets among them
    uint64_t nullPackets = 0;
    std::array<uint64_t, TS_COUNTER_COUNT> counts{};
    // Per counter, the PIDs with the most errors (at most three, most first); counts without a PID (the
    // sync) name none.
    std::array<std::array<STsPidCount, 3>, TS_COUNTER_COUNT> worst{};
    std::array<int, TS_COUNTER_COUNT> worstCount{};
    int pcrPid = -1; // the PID the rate from PCRs comes from; -1: no PCR rate
    uint64_t pcrCount = 0;
    double pcrRateBps = 0;
    bool accuracyMeasured = false; // a fit window had three PCRs or more
    double pcrAccuracyMaxNs = 0;
    // Filled by the caller: the rate the board measured at its input (0: none) and the time the
    // recording took (negative: unknown).
    uint32_t inputRateBps = 0;
    double durationS = -1;
};

class CTsAnalyser {
public:
    // PCRs one fit window holds at most.
    static constexpr uint32_t kFitWindow = 512;
    // PIDs whose PCRs are fitted (further PCR PIDs get the other PCR checks).
    static constexpr int kFitPids = 8;
    // PIDs whose sections are gathered: the fixed tables' and up to this many minus five PMT PIDs.
    static constexpr int kSectionPids = 64;

    // packetSize 188 or 204; rateBps the time base (0: from the PCRs).
    CTsAnalyser(uint32_t packetSize, uint32_t rateBps);
    ~CTsAnalyser();
    CTsAnalyser(const CTsAnalyser&) = delete;
    CTsAnalyser& operator=(const CTsAnalyser&) = delete;

    // Analyses the next bytes of the stream; blocks may have any size. A packet that straddles two
    // blocks is kept until it is whole.
    void Feed(const uint8_t* data, size_t n);
    // The figures so far: the timing rules are applied up to the end of what was fed, and open fit
    // windows are fitted; a partial packet at the end is not analysed. Feeding may go on afterwards.
    STsSummary Summary() const;

private:
    struct SState;
    std::unique_ptr<SState> m_s;
};
