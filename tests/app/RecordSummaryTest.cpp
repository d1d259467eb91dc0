// The recording summary's text, its warning list and its JSON form.
#include "app/RecordSummary.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

// A summary as an analysis with errors on three PIDs leaves it.
STsSummary WithErrors() {
    STsSummary s;
    s.bytes = 31457280;
    s.packets = 167326;
    // 20749 of 167326 packets is the 12.4 % of the last summary line.
    s.nullPackets = 20749;
    s.counts[TS_CONTINUITY_COUNT_ERROR] = 7;
    // Pairs of PID and error count, largest first; they add up to the 7 counted above. worstCount
    // tells how many entries are filled, so it must change together with this list.
    s.worst[TS_CONTINUITY_COUNT_ERROR] = {{{0x0100, 4}, {0x0101, 2}, {0x1FFE, 1}}};
    s.worstCount[TS_CONTINUITY_COUNT_ERROR] = 3;
    s.counts[TS_TRANSPORT_ERROR] = 2;
    s.worst[TS_TRANSPORT_ERROR] = {{{0x0101, 2}}};
    s.worstCount[TS_TRANSPORT_ERROR] = 1;
    // A count without PIDs: the summary prints the bare number, with no parentheses after it.
    s.counts[TS_SYNC_LOSS] = 1;
    s.pcrPid = 0x100;
    s.pcrCount = 331;
    // The fraction is there to be dropped: both the text and the JSON show 38000012.
    s.pcrRateBps = 38000012.4;
    // With this set the report adds the largest deviation even at an error count of 0: 41 ns
    // prints as "max 0.04 us".
    s.accuracyMeasured = true;
    s.pcrAccuracyMaxNs = 41;
    s.inputRateBps = 38000000;
    s.durationS = 6.62;
    return s;
}

TEST(RecordSummary, LinesNameTheWorstPids) {
    // The byte rate is worked out from the summary's own figures: 31457280 * 8 / 6.62 s = 38014840
    // bit/s, so it differs slightly from the PCR rate.
    const std::vector<std::string> lines = RecordSummaryLines(WithErrors());
    const std::vector<std::string> expected{
        "Recording summary:",
        "  Bytes written: 31457280 (167326 packets of 188 bytes)",
        "  Duration: 6.62 s",
        "  Rate from PCRs: 38000012 Bit/s (PID 0x0100, 331 PCRs)",
        "  Rate from bytes and time: 38014840 Bit/s",
        "  Priority 1: ts_sync_loss 1, sync_byte_error 0, pat_error 0, continuity_count_error 7 (PID 0x0100: "
        "4, "
        "0x0101: 2, 0x1FFE: 1), pmt_error 0, pid_error 0",
        "  Priority 2: transport_error 2 (PID 0x0101: 2), crc_error 0, pcr_repetition_error 0, "
        "pcr_discontinuity_indicator_error 0, pcr_accuracy_error 0 (max 0.04 us), pts_error 0",
        "  Null packets: 12.4 %",
    };
    EXPECT_EQ(lines, expected);
    // The list puts the largest count first, not the priority order of the lines above, and leaves
    // out counters at zero. The last two entries are joined by "and".
    EXPECT_EQ(RecordErrorList(WithErrors()),
              "7 continuity_count_error, 2 transport_error and 1 ts_sync_loss");
    STsSummary one;
    one.counts[TS_PAT_ERROR] = 3;
    EXPECT_EQ(RecordErrorList(one), "3 pat_error");
    EXPECT_EQ(RecordErrorList(STsSummary{}), "");
}

TEST(RecordSummary, JsonHoldsEveryFigureAndNullWhereUnknown) {
    nlohmann::json j;
    RecordSummaryToJson(WithErrors(), j);
    EXPECT_EQ(j["bytes"], 31457280u);
    EXPECT_EQ(j["continuity_count_error"], 7u);
    EXPECT_EQ(j["ts_sync_loss"], 1u);
    EXPECT_EQ(j["pcr_rate_bps"], 38000012);
    // The comparison above would also accept 38000012.0, since the JSON library compares integers
    // and floats by value; this pins the stored type.
    EXPECT_TRUE(j["pcr_rate_bps"].is_number_integer());
    EXPECT_EQ(j["pcr_pid"], 256);
    EXPECT_EQ(j["input_rate_bps"], 38000000u);
    EXPECT_DOUBLE_EQ(j["duration_s"].get<double>(), 6.62);
    EXPECT_EQ(
        j["worst_pids"]["continuity_count_error"],
        nlohmann::json::parse(R"([{"pid":256,"count":4},{"pid":257,"count":2},{"pid":8190,"count":1}])"));
    // A counter without errors still has its entry, as an empty array.
    EXPECT_EQ(j["worst_pids"]["pat_error"], nlohmann::json::array());
    // contains only looks; operator[] on a non-const object would add a missing name with a null
    // value.
    for (const char* name : kTsCounterNames)
        EXPECT_TRUE(j.contains(name)) << name;
    // Nothing measured: no PCR, no time, no packets.
    nlohmann::json empty;
    RecordSummaryToJson(STsSummary{}, empty);
    for (const char* key : {"duration_s", "byte_rate_bps", "input_rate_bps", "pcr_rate_bps", "pcr_pid",
                            "pcr_count", "pcr_accuracy_max_ns", "null_packets_percent"})
        EXPECT_TRUE(empty[key].is_null()) << key;
    // Counters are 0 when nothing was analysed, while measured figures are null.
    EXPECT_EQ(empty["pcr_accuracy_error"], 0u);
}

} // namespace
