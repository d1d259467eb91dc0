// What a recording's analysis says: the summary block at message level 3, the warnings on standard
// error when the recording has errors or its PCRs disagree with the board's input rate, and the same
// figures as a JSON object for scripts.
#pragma once

#include "app/TsAnalyser.h"

#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

// The block's lines, "Recording summary:" first.
std::vector<std::string> RecordSummaryLines(const STsSummary& summary);
// The counts above 0, most first: "7 continuity_count_error, 2 transport_error and 1 ts_sync_loss";
// empty when there are none.
std::string RecordErrorList(const STsSummary& summary);
// Prints the block at level 3 and warns about errors and a rate that does not match.
void ReportRecordSummary(const STsSummary& summary);
// Every figure: the counters under their own names, the PIDs with the most of each, rates in bit/s
// (*_bps), the duration in s; null where it is not known (no PCR, no time).
void RecordSummaryToJson(const STsSummary& summary, nlohmann::json& out);
