// Test-stream generator: constant-rate MPEG transport streams whose PCRs match the byte position of
// their packets at the chosen bitrate, so that a PCR-based rate measurement gives the rate back.
//
// Faults can be injected so that a TR 101 290 analyser finds exactly the asked counts:
// - cc-errors N: N packets of PID 0x1000 (program 1's PMT, which has a payload) whose
//   continuity_counter is one more than it should be (a skip of 2, never a repeat), after which the
//   counter goes on from the new value. Never the first packet of the PID, never two packets of the PID
//   in a row: N continuity_count_error.
// - tei N: N null packets with transport_error_indicator set: N transport_error.
// - sync-errors N: N null packets with the sync byte 0xB8, each with at least 10 good packets before
//   and after it: N sync_byte_error, no ts_sync_loss.
// - sync-loss N: N pairs of consecutive null packets with the sync byte 0xB8, each pair with at least
//   10 good packets before and after it, the first 6 of them null packets (nothing is lost while an
//   analyser regains sync): N ts_sync_loss and 2N sync_byte_error.
// - crc-errors N: N sections whose last CRC_32 byte is inverted, taking turns between the PAT and
//   program 1's PMT (PAT first); never two bad sections of one table in a row, never the PAT just
//   before or after a --drop-pat gap: N crc_error.
// - pcr-jitter T: every PCR moved by +T, -T, +T, ... (per PCR PID, starting with +T), T rounded to
//   the nearest 27 MHz tick; the PCR packets stay where they were, so a constant-rate fit of PCR
//   against byte position leaves errors of T (with T such as 2 us, every PCR beyond +-500 ns). A fit
//   that finds its rate too is tilted by the alternation: over n PCRs the largest error is up to about
//   T * (1 + 3 / n), 2.13 us for 2 us and 44 PCRs.
// - drop-pat S (a multiple of 0.1 s): the PAT/PMT groups 10 up to 10 + 10·S - 1 (counted from 0, one
//   every P packets, P = 100 ms of packets rounded to the nearest packet and at least the programs + 3,
//   so starting at about 1 s) send their PMTs but no PAT. The PATs around the gap are (10·S + 1)·P
//   packets apart, one packet more or less when a PCR packet takes the place of a PAT:
//   floor(gap / 0.5 s) pat_error. A gap within one packet of a multiple of 0.5 s is refused, as is a
//   stream that ends before the PAT after the gap.
// Faults land at the first fitting packet at or after the middle of each of N equal parts of the stream,
// and never in the first or last 10 packets for sync faults; a stream too short for them is refused.
// Faults combine without hiding each other: no transport error lands on the null packets after a sync
// loss (an analyser skips them while it regains sync), and the first PMT after a sync loss carries no
// continuity skip (an analyser that lost sync takes that counter as it comes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr size_t kTsGenPacketSize = 188;
// Period of the PCR counter in 27 MHz ticks: 33-bit base times 300 extension ticks.
constexpr uint64_t kTsGenPcrPeriod = (uint64_t{1} << 33) * 300;
constexpr uint16_t kTsGenPatPid = 0x0000;
constexpr uint16_t kTsGenNullPid = 0x1FFF;
constexpr uint16_t kTsGenPmtPid = 0x1000; // program 1's PMT; program k's is kTsGenPmtPid + k - 1
constexpr int kTsGenMaxPrograms = 42;     // as many as one PAT packet lists
constexpr uint8_t kTsGenBadSyncByte = 0xB8;

struct TsGenOptions {
    std::string out;
    uint64_t rate = 0;       // bit/s
    uint64_t secondsNum = 0; // duration in seconds: secondsNum / secondsDen
    uint64_t secondsDen = 1;
    uint16_t pcrPid = 0x100;
    uint32_t pcrIntervalMs = 20;
    int32_t secondPcrPid = -1; // -1: none
    uint32_t secondPcrIntervalMs = 30;
    uint64_t garbage = 0; // bytes without 0x47 before the first packet
    bool wrap = false;    // start the PCRs so that the counter wraps after about 5.5 PCR intervals
    bool noPcr = false;
    uint32_t packetSize = 188; // 204: 16 zero bytes follow each 188-byte packet
    // K programs, program k with PMT PID 0x1000 + k - 1, PCR PID pcrPid + 2(k - 1) (PCRs every
    // pcrIntervalMs) and an elementary PID one above, a PES packet with a PTS every 100 ms.
    // 0: the one or two programs above, whose PMTs list no elementary stream.
    int programs = 0;
    // Injected faults; see the top of this file.
    uint64_t ccErrors = 0;
    uint64_t transportErrors = 0;
    uint64_t syncErrors = 0;
    uint64_t syncLosses = 0;
    uint64_t crcErrors = 0;
    uint64_t pcrJitterPs = 0;    // as asked, in picoseconds
    uint64_t pcrJitterTicks = 0; // as applied, in 27 MHz ticks
    uint32_t dropPatTenths = 0;  // PAT gap in tenths of a second
};

// Where things go in the stream, derived from the options; packets are counted from 0.
struct TsGenLayout {
    uint64_t packets = 0;
    uint64_t pcrSpacing = 0; // packets from one PCR of the PCR PID to the next
    uint64_t pcrFirst = 0;   // packet of the first PCR
    bool pcrExact = false;   // PCR differences equal the byte distance at the rate, without rounding
    uint64_t pcrStart = 0;   // PCR of packet 0 (ticks); a PCR is this plus the packet's time, modulo
                             // the counter's period
    uint64_t secondPcrSpacing = 0;
    uint64_t secondPcrStart = 0;
    uint64_t psiSpacing = 0; // packets from one PAT/PMT group to the next
    int programs = 1;        // programs in the PAT
};

// What a stream with faults holds, found by generating it without writing.
struct TsGenPlan {
    uint64_t ccErrors = 0;
    uint64_t transportErrors = 0;
    uint64_t syncErrors = 0;
    uint64_t syncLosses = 0;
    uint64_t crcErrors = 0;
    uint64_t patGapPackets = 0; // between the PATs around the --drop-pat gap; 0 without one
};

// Parses the arguments after the program name. False with a message when they are wrong.
bool TsGenParseArgs(int argc, const char* const* argv, TsGenOptions& options, std::string& error);

TsGenLayout TsGenMakeLayout(const TsGenOptions& options);

// Places the asked faults without writing. False with a message naming the option and its value when
// the stream has no room for them or the PAT gap would be ambiguous.
bool TsGenMakePlan(const TsGenOptions& options, TsGenPlan& plan, std::string& error);

// Writes the whole stream to options.out. False with a message naming the file and the system error.
bool TsGenWriteFile(const TsGenOptions& options, std::string& error);

// Packet builders, 188 bytes each.
void TsGenNullPacket(uint8_t* packet);
// A packet of pid carrying only an adaptation field with the PCR (ticks, reduced modulo the period).
void TsGenPcrPacket(uint8_t* packet, uint16_t pid, uint64_t pcr, uint8_t continuityCounter);

// CRC-32 of PSI sections (polynomial 0x04C11DB7, initial value all ones, no reflection).
uint32_t TsGenCrc32(const uint8_t* data, size_t size);
