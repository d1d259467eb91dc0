// qxtsgen: writes a constant-rate test transport stream whose PCRs measure back to the given rate.
#include "common/QxDriverApi.h"
#include "common/QxVersion.h"
#include "tools/qxtsgen.h"

#include <cinttypes>
#include <cstdio>
#include <string>

namespace {

// Exit status 2 covers arguments that do not parse and also a fault plan that cannot be made for
// them, while 1 is kept for a failed write, so a calling script can tell a bad request from an
// output problem.
constexpr int kUsageError = 2;
constexpr int kFailure = 1;

const char kUsage[] =
    "usage: qxtsgen OUT --rate BPS --seconds S [--pcr-pid PID] [--pcr-interval-ms MS]\n"
    "               [--second-pcr-pid PID] [--second-pcr-interval-ms MS] [--garbage N] [--wrap]\n"
    "               [--packet 188|204] [--no-pcr] [--programs K] [--cc-errors N] [--tei N]\n"
    "               [--sync-errors N] [--sync-loss N] [--crc-errors N] [--pcr-jitter T] [--drop-pat S]\n"
    "\n"
    "Writes the packets that BPS bit/s fill in S seconds (S may have decimals) to OUT: a PAT and\n"
    "PMT every 100 ms, null packets, and PCRs on PID (default 0x100) about every MS ms (default 20)\n"
    "that match the byte position of their packet at BPS exactly; the spacing is the nearest one that\n"
    "keeps them exact.\n"
    "  --second-pcr-pid       a second program whose own clock is carried on PID (default every 30 ms),\n"
    "                         starting after the first PCR of the first\n"
    "  --garbage N            N bytes without a sync byte before the first packet\n"
    "  --wrap                 the PCR counter wraps between the 6th and 7th PCR\n"
    "  --packet 204           16 zero bytes after each 188-byte packet\n"
    "  --no-pcr               no PCR at all\n"
    "  --programs K           K programs (1 to 42) instead: program k has the PMT PID 0x1000+k-1, PCRs\n"
    "                         every MS ms on PID+2(k-1) and PES packets with a PTS every 100 ms on\n"
    "                         PID+2(k-1)+1\n"
    "PIDs are decimal or 0x-prefixed hexadecimal.\n"
    "\n"
    "Faults, each counted once by a TR 101 290 analyser, spread over the stream:\n"
    "  --cc-errors N          N packets of PID 0x1000 whose continuity_counter skips one value (never the\n"
    "                         PID's first packet, never two in a row): N continuity_count_error\n"
    "  --tei N                N null packets with transport_error_indicator set: N transport_error\n"
    "  --sync-errors N        N null packets with sync byte 0xB8, 10 good packets or more around each:\n"
    "                         N sync_byte_error, no ts_sync_loss\n"
    "  --sync-loss N          N pairs of null packets in a row with sync byte 0xB8, 10 good packets or\n"
    "                         more around each pair, the first 6 after it null packets: N ts_sync_loss,\n"
    "                         2N sync_byte_error\n"
    "  --crc-errors N         N sections with a wrong CRC_32, the PAT and program 1's PMT in turn (never\n"
    "                         two of one table in a row): N crc_error\n"
    "  --pcr-jitter T         every PCR moved by +T, -T, +T, ... (per PID, T such as 2us or 500ns,\n"
    "                         rounded to the 27 MHz clock), packets in place: a constant-rate fit of\n"
    "                         PCR against position leaves errors of T\n"
    "  --drop-pat S           the PAT/PMT groups from the 11th (about 1 s) on send no PAT for S seconds\n"
    "                         (steps of 0.1); the PMTs go on. The PATs around the gap are (10*S+1)\n"
    "                         groups of 100 ms of packets (rounded to a packet) apart, a packet more or\n"
    "                         less when a PCR takes a PAT's place: floor(gap / 0.5 s) pat_error. A gap\n"
    "                         within a packet of a multiple of 0.5 s is refused.\n"
    "Faults combine: none lands where a sync loss hides it from an analyser (the null packets it skips\n"
    "while it regains sync, the first PMT after the loss). A stream too short for the faults asked is\n"
    "refused.\n";

} // namespace

// Runs in stages that each may end the program: help or version, parsing, notes on rounding, a
// trial fault plan, then the write. Errors and notes go to stderr, and the file is written only
// once the earlier stages have passed.
int main(int argc, char** argv) {
    // A request for help anywhere, never an output file named "-h".
    for (int i = 1; i < argc; i++) {
        // The scan comes before parsing, so help wins over mistakes elsewhere on the line and the
        // exit status is 0.
        if (std::string(argv[i]) == "-h" || std::string(argv[i]) == "--help") {
            fputs(kUsage, stdout);
            return 0;
        }
        // The scan runs left to right, so whichever of --version and -h stands first decides what
        // is printed.
        if (std::string(argv[i]) == "--version") {
            printf("qxtsgen %s (driver API %d)\n", QX_VERSION, QX_DRIVER_API_VERSION);
            return 0;
        }
    }
    TsGenOptions options;
    std::string error;
    // The program name is left out of what the parser gets. The message it leaves in error is
    // printed ahead of the whole usage text.
    if (!TsGenParseArgs(argc - 1, argv + 1, options, error)) {
        fprintf(stderr, "qxtsgen: %s\n%s", error.c_str(), kUsage);
        return kUsageError;
    }
    // The layout is needed here only for its pcrExact flag; the write below is given the options
    // alone.
    const TsGenLayout layout = TsGenMakeLayout(options);
    // Inexact PCRs are reported but do not stop the run or change the exit status. With --no-pcr
    // there is nothing to round, so the note is left out.
    if (!options.noPcr && !layout.pcrExact)
        fprintf(stderr,
                "qxtsgen: note: no PCR spacing near %" PRIu32 " ms is exact at %" PRIu64
                " bit/s; PCRs are rounded down to the 27 MHz clock\n",
                options.pcrIntervalMs, options.rate);
    // Compares ticks with picoseconds by cross-multiplying, as one 27 MHz tick is 1000000/27 ps;
    // integers keep the test exact. 2us is 2000000 ps, times 27 is 54000000, which equals 54 ticks
    // times 1000000, so no note. 500ns is 13.5 ticks, which no whole number matches, so the note
    // appears.
    if (options.pcrJitterTicks * 1000000 != options.pcrJitterPs * 27)
        fprintf(stderr,
                "qxtsgen: note: the PCR jitter is rounded to %" PRIu64
                " ticks of the 27 MHz clock (%.1f ns)\n",
                options.pcrJitterTicks, static_cast<double>(options.pcrJitterTicks) * 1000 / 27);
    // PCR jitter is not counted here, so asking for it alone makes no plan.
    const bool faults = options.ccErrors > 0 || options.transportErrors > 0 || options.syncErrors > 0 ||
                        options.syncLosses > 0 || options.crcErrors > 0 || options.dropPatTenths > 0;
    TsGenPlan plan;
    // Planning first refuses faults that do not fit before the write is started. Only the reason
    // is printed, without the usage text, though the exit status is the one for usage errors.
    if (faults && !TsGenMakePlan(options, plan, error)) {
        fprintf(stderr, "qxtsgen: %s\n", error.c_str());
        return kUsageError;
    }
    if (!TsGenWriteFile(options, error)) {
        fprintf(stderr, "qxtsgen: %s\n", error.c_str());
        return kFailure;
    }
    return 0;
}
