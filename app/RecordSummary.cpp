/*
 * Turns a filled STsSummary into text lines, warnings and JSON. ReportRecordSummary passes the
 * lines of RecordSummaryLines to Message, then warns from RecordErrorList and from the gap between
 * the PCR rate and the board's input rate. RecordSummaryToJson reads the same fields on a path of
 * its own, so a new figure needs adding in both places to show in both. The summary is only read,
 * and nothing is kept between calls. A duration or rate that is not known becomes words in the
 * text and null in the JSON.
 */
#include "app/RecordSummary.h"

#include "app/msg.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdarg>
#include <cstdio>

namespace {

// The PCR rate may differ from the board's input rate by this share before it is warned about.
constexpr double kRateTolerance = 0.001;

// The attribute lets the compiler check the arguments against the format. vsnprintf cuts the text
// at 255 characters, so a longer line loses its end without an error.
[[gnu::format(printf, 1, 2)]] std::string Format(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return line;
}

// Bit/s: 2,500,000 bytes in 1 s give 20,000,000. A zero or negative duration gives 0, so callers
// test durationS first and report the rate as unknown instead of printing that 0.
double ByteRate(const STsSummary& s) {
    return s.durationS > 0 ? s.bytes * 8.0 / s.durationS : 0.0;
}

// "name N", and the PIDs with the most errors when there are any.
std::string Counter(const STsSummary& s, int counter) {
    const auto c = static_cast<size_t>(counter);
    std::string text = Format("%s %" PRIu64, kTsCounterNames[counter], s.counts[c]);
    std::string detail;
    if (counter == TS_PCR_ACCURACY_ERROR)
        detail = s.accuracyMeasured ? Format("max %.2f us", s.pcrAccuracyMaxNs / 1000.0) : "max not measured";
    // The accuracy maximum may already stand in detail, so the first PID joins it with a comma and
    // later ones follow a semicolon: pcr_accuracy_error 3 (max 0.80 us, PID 0x0100: 2; 0x0200: 1).
    for (int k = 0; k < s.worstCount[c]; k++) {
        if (!detail.empty())
            detail += k == 0 ? ", PID " : ", ";
        else
            detail = "PID ";
        detail += Format("0x%04X: %" PRIu64, s.worst[c][static_cast<size_t>(k)].pid,
                         s.worst[c][static_cast<size_t>(k)].count);
    }
    if (!detail.empty())
        text += " (" + detail + ")";
    return text;
}

std::string Priority(const STsSummary& s, int from, int to) {
    std::string text;
    for (int counter = from; counter < to; counter++)
        text += (counter > from ? ", " : "") + Counter(s, counter);
    return text;
}

} // namespace

std::vector<std::string> RecordSummaryLines(const STsSummary& s) {
    std::vector<std::string> lines{"Recording summary:"};
    lines.push_back(Format("  Bytes written: %" PRIu64 " (%" PRIu64 " packets of %u bytes)", s.bytes,
                           s.packets, s.packetSize));
    // A duration of 0 is still printed here but yields no rate below, which needs a divisor above
    // 0.
    lines.push_back(s.durationS >= 0 ? Format("  Duration: %.2f s", s.durationS)
                                     : "  Duration: not measured");
    if (s.pcrPid >= 0)
        lines.push_back(Format("  Rate from PCRs: %.0f Bit/s (PID 0x%04X, %" PRIu64 " PCRs)", s.pcrRateBps,
                               s.pcrPid, s.pcrCount));
    else
        lines.emplace_back("  Rate from PCRs: not available (no PCRs to measure)");
    if (s.durationS > 0)
        lines.push_back(Format("  Rate from bytes and time: %.0f Bit/s", ByteRate(s)));
    else
        lines.emplace_back("  Rate from bytes and time: not available");
    lines.push_back("  Priority 1: " + Priority(s, 0, kTsFirstPriority2));
    lines.push_back("  Priority 2: " + Priority(s, kTsFirstPriority2, TS_COUNTER_COUNT));
    lines.push_back(
        Format("  Null packets: %.1f %%", s.packets > 0 ? 100.0 * s.nullPackets / s.packets : 0.0));
    return lines;
}

std::string RecordErrorList(const STsSummary& s) {
    std::vector<int> found;
    for (int counter = 0; counter < TS_COUNTER_COUNT; counter++)
        if (s.counts[static_cast<size_t>(counter)] > 0)
            found.push_back(counter);
    // Stable, so counters with equal counts stay in the enum's order.
    std::stable_sort(found.begin(), found.end(), [&s](int a, int b) {
        return s.counts[static_cast<size_t>(a)] > s.counts[static_cast<size_t>(b)];
    });
    std::string text;
    for (size_t k = 0; k < found.size(); k++) {
        if (k > 0)
            text += k + 1 == found.size() ? " and " : ", ";
        text += Format("%" PRIu64 " %s", s.counts[static_cast<size_t>(found[k])], kTsCounterNames[found[k]]);
    }
    return text;
}

void ReportRecordSummary(const STsSummary& s) {
    for (const std::string& line : RecordSummaryLines(s))
        Message(3, line.c_str());
    const std::string errors = RecordErrorList(s);
    if (!errors.empty())
        WarningF("recording_errors", "the recording has %s (details with -v 3)", errors.c_str());
    if (s.pcrPid >= 0 && s.inputRateBps > 0) {
        // The test above keeps a zero input rate out of this division. A PCR rate of 19,900,000
        // against 20,000,000 gives -0.005, printed as -0.50 %, which exceeds the tolerance of
        // 0.001.
        const double off = (s.pcrRateBps - s.inputRateBps) / s.inputRateBps;
        if (std::fabs(off) > kRateTolerance)
            WarningF(
                "recording_rate_mismatch",
                "the rate from PCRs, %.0f Bit/s, differs from the board's input rate, %u Bit/s, by %+.2f %%: "
                "bytes may have been lost between the board and the file",
                s.pcrRateBps, s.inputRateBps, off * 100.0);
    }
}

// Sets its keys in out and leaves other keys alone. out must be an object or null, since nlohmann
// throws on a string key for other types.
void RecordSummaryToJson(const STsSummary& s, nlohmann::json& out) {
    out["bytes"] = s.bytes;
    out["packets"] = s.packets;
    out["packet_size_bytes"] = s.packetSize;
    out["duration_s"] = s.durationS >= 0 ? nlohmann::json(s.durationS) : nlohmann::json(nullptr);
    out["byte_rate_bps"] =
        s.durationS > 0 ? nlohmann::json(std::llround(ByteRate(s))) : nlohmann::json(nullptr);
    out["input_rate_bps"] = s.inputRateBps > 0 ? nlohmann::json(s.inputRateBps) : nlohmann::json(nullptr);
    out["pcr_rate_bps"] =
        s.pcrPid >= 0 ? nlohmann::json(std::llround(s.pcrRateBps)) : nlohmann::json(nullptr);
    out["pcr_pid"] = s.pcrPid >= 0 ? nlohmann::json(s.pcrPid) : nlohmann::json(nullptr);
    out["pcr_count"] = s.pcrPid >= 0 ? nlohmann::json(s.pcrCount) : nlohmann::json(nullptr);
    out["pcr_accuracy_max_ns"] =
        s.accuracyMeasured ? nlohmann::json(s.pcrAccuracyMaxNs) : nlohmann::json(nullptr);
    out["null_packets"] = s.nullPackets;
    out["null_packets_percent"] =
        s.packets > 0 ? nlohmann::json(100.0 * s.nullPackets / s.packets) : nlohmann::json(nullptr);
    nlohmann::json pids = nlohmann::json::object();
    for (int counter = 0; counter < TS_COUNTER_COUNT; counter++) {
        const auto c = static_cast<size_t>(counter);
        // Counter names share the top level with the fixed keys above, so a new counter must not
        // reuse one of those.
        out[kTsCounterNames[counter]] = s.counts[c];
        // Made an array explicitly, so that a counter without PIDs gives an empty array and not
        // null.
        nlohmann::json worst = nlohmann::json::array();
        for (int k = 0; k < s.worstCount[c]; k++)
            worst.push_back({{"pid", s.worst[c][static_cast<size_t>(k)].pid},
                             {"count", s.worst[c][static_cast<size_t>(k)].count}});
        pids[kTsCounterNames[counter]] = worst;
    }
    out["worst_pids"] = pids;
}
