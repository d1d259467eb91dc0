// qxtsgen: writes a constant-rate test transport stream whose PCRs measure back to the given rate.
#include "tools/qxtsgen.h"

#include <cinttypes>
#include <cstdio>
#include <string>

namespace {

constexpr int kUsageError = 2;
constexpr int kFailure = 1;

const char kUsage[] =
    "usage: qxtsgen OUT --rate BPS --seconds S [--pcr-pid PID] [--pcr-interval-ms MS]\n"
    "               [--second-pcr-pid PID] [--second-pcr-interval-ms MS] [--garbage N] [--wrap]\n"
    "               [--packet 188|204] [--no-pcr]\n"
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
    "PIDs are decimal or 0x-prefixed hexadecimal.\n";

} // namespace

int main(int argc, char** argv) {
    // A request for help anywhere, never an output file named "-h".
    for (int i = 1; i < argc; i++) {
        if (std::string(argv[i]) == "-h" || std::string(argv[i]) == "--help") {
            fputs(kUsage, stdout);
            return 0;
        }
    }
    TsGenOptions options;
    std::string error;
    if (!TsGenParseArgs(argc - 1, argv + 1, options, error)) {
        fprintf(stderr, "qxtsgen: %s\n%s", error.c_str(), kUsage);
        return kUsageError;
    }
    const TsGenLayout layout = TsGenMakeLayout(options);
    if (!options.noPcr && !layout.pcrExact)
        fprintf(stderr,
                "qxtsgen: note: no PCR spacing near %" PRIu32 " ms is exact at %" PRIu64
                " bit/s; PCRs are rounded down to the 27 MHz clock\n",
                options.pcrIntervalMs, options.rate);
    if (!TsGenWriteFile(options, error)) {
        fprintf(stderr, "qxtsgen: %s\n", error.c_str());
        return kFailure;
    }
    return 0;
}
