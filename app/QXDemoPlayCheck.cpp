/*
 * Compares the rates of a coming play with what the modulator can carry, and sums the play up once
 * it has run. PlayFile calls CheckCapacity after InitPlay, with the rates it settled on and the
 * verdict of LooksLikeTransportStream on the first bytes; the filled SCapacityCheck drives the
 * level 3 messages, the warnings with their hints, and the JSON event. Its result is advice only:
 * PlayFile goes on to play whatever the check finds. ReportPlaySummary reads the totals the
 * controller gathered, so it belongs after the play.
 */
#include "app/QXDemoPlayCheck.h"

#include "app/QXDemoModReport.h"
#include "app/QXDemoOptions.h"
#include "app/msg.h"
#include "board/QXBoard.h"
#include "control/QXBoardModRfIf.h"
#include "control/QXBoardPlayRec.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace {

// Output and capacity that differ by no more than this match.
constexpr int64_t kMatchPpm = 50;

// How many packets of the head must carry sync bytes.
constexpr size_t kHeadPackets = 5;

// Signed deviation of rate from capacity in parts per million: 38016000 against 38000000 gives
// 421. Both are converted before the subtraction, as the unsigned difference would wrap for a rate
// below capacity. The capacity must not be zero.
int64_t Ppm(uint64_t rate, uint64_t capacity) {
    const double ppm =
        (static_cast<double>(rate) - static_cast<double>(capacity)) * 1e6 / static_cast<double>(capacity);
    return static_cast<int64_t>(std::llround(ppm));
}

// One-sided, unlike the match test in CheckCapacity: at a capacity of 40000000, a rate of 40002000
// (50 ppm) still fits and 40003000 (75 ppm) does not. Any lower rate fits.
bool Beyond(uint64_t rate, uint64_t capacity) {
    return Ppm(rate, capacity) > kMatchPpm;
}

// These are the command line's own tables, so a suggested keyword is one the parser accepts.
// ChangesThatCarry dereferences the result: a new setting needs a case here and in OptionName.
const CItemValue* KeywordTable(EModSetting setting) {
    switch (setting) {
    case EModSetting::CodeRate:
        return FecItems;
    case EModSetting::Guard:
        return GuardItervalItems;
    case EModSetting::Modulation:
        return ModulationItems;
    case EModSetting::DvbSMode:
        return DvbSModeItems;
    }
    return nullptr;
}

const char* OptionName(EModSetting setting) {
    switch (setting) {
    case EModSetting::CodeRate:
        return "--fec";
    case EModSetting::Guard:
        return "--guard";
    case EModSetting::Modulation:
        return "--modulation";
    case EModSetting::DvbSMode:
        return "--DvbSMode";
    }
    return "";
}

// Single setting changes whose capacity carries the file rate, the smallest capacity first, at most
// three. The setting in force is no change.
std::vector<SCapacityChange> ChangesThatCarry(const CQxBoardModRfIf& controller, uint64_t fileRate,
                                              uint64_t current) {
    std::vector<SCapacityChange> changes;
    for (const EModSetting setting : controller.ChangeableSettings()) {
        for (const CItemValue* item = KeywordTable(setting); item->name != nullptr; ++item) {
            // Asks for the capacity with this one setting replaced; an empty answer drops the
            // keyword from the suggestions.
            const std::optional<uint64_t> capacity =
                controller.StandardCapacity(SModChange{setting, static_cast<uint32_t>(item->value)});
            // The test uses the file's rate, not the output rate: a suggestion has to carry the
            // file itself, and the hint then tells the user to set the output rate to the new
            // capacity.
            if (capacity && *capacity != current && !Beyond(fileRate, *capacity))
                changes.push_back({OptionName(setting), item->name, *capacity});
        }
    }
    // Smallest first, so the cut to three keeps the closest fits. The stable sort leaves equal
    // capacities in the order of the settings and their tables.
    std::stable_sort(changes.begin(), changes.end(), [](const SCapacityChange& a, const SCapacityChange& b) {
        return a.capacity < b.capacity;
    });
    if (changes.size() > 3)
        changes.resize(3);
    return changes;
}

// Apart from the capacity mismatch, at most one problem is reported: the tests run from the most
// basic to the most specific and each returns once it has spoken. capacityText is empty when there
// is no capacity, so it is used only where one is known.
void WarnProblems(const SCapacityCheck& check, const char* capacityText) {
    if (check.board && check.standard && *check.board != *check.standard &&
        std::llabs(Ppm(*check.board, *check.standard)) > kMatchPpm)
        WarningF("capacity_mismatch",
                 "the board reports a capacity of %" PRIu64 " Bit/s, the standard gives %" PRIu64
                 " Bit/s for these settings: the board's figure is used",
                 *check.board, *check.standard);
    if (!check.transportStream) {
        WarningF("not_transport_stream",
                 "the play file has no sync bytes in its first packets: it is not a transport stream "
                 "(it is played as it is)");
        HintF("not_transport_stream", "play a transport stream of 188- or 204-byte packets");
        return;
    }
    // Without a measured or given rate, fileRate is PlayFile's fallback of 40000000, and comparing
    // that with the capacity would say nothing about the file.
    if (!check.measured) {
        WarningF("rate_not_measured",
                 "the file's rate could not be measured (no PCR): it is played at %" PRIu64 " Bit/s",
                 check.fileRate);
        if (check.capacity)
            HintF("rate_not_measured",
                  "give the file's rate with --f_bitrate (the modulator carries %s Bit/s)", capacityText);
        else
            HintF("rate_not_measured", "give the file's rate with --f_bitrate");
        return;
    }
    if (!check.capacity)
        return;
    const uint64_t capacity = *check.capacity;
    // Comes before the verdict on the output rate because PlayFile never sets the output below the
    // file's rate: when the file itself is too fast, no output bitrate can help.
    if (Beyond(check.fileRate, capacity)) {
        WarningF("file_rate_above_capacity",
                 "the file's rate of %" PRIu64
                 " Bit/s is above the modulator's capacity of %s Bit/s: packets "
                 "will be lost",
                 check.fileRate, capacityText);
        if (check.changes.empty()) {
            HintF("file_rate_above_capacity",
                  "no single setting change carries it: remultiplex the file to at most %s Bit/s",
                  capacityText);
            return;
        }
        std::string list;
        for (size_t i = 0; i < check.changes.size(); i++) {
            const SCapacityChange& c = check.changes[i];
            // Joins three changes as "a, b or c" and two as "a or b".
            if (i > 0)
                list += i + 1 == check.changes.size() ? " or " : ", ";
            list += c.option + " " + c.value + " (" + std::to_string(c.capacity) + " Bit/s)";
        }
        HintF("file_rate_above_capacity", "%s, with --o_bitrate set to that capacity", list.c_str());
        return;
    }
    // The file's rate fits from here on, so an output above capacity comes from the requested
    // output bitrate, and lowering it to the capacity is enough.
    if (check.verdict == SCapacityCheck::EVerdict::Above) {
        WarningF("output_above_capacity",
                 "the output rate of %" PRIu64
                 " Bit/s is above the modulator's capacity of %s Bit/s: packets "
                 "will be lost",
                 check.outputRate, capacityText);
        HintF("output_above_capacity", "use --o_bitrate %s", capacityText);
    } else if (check.verdict == SCapacityCheck::EVerdict::Below) {
        WarningF("output_below_capacity",
                 "the output rate of %" PRIu64 " Bit/s is below the modulator's capacity of %s Bit/s: the "
                 "modulator will run short of packets",
                 check.outputRate, capacityText);
        HintF("output_below_capacity", "add --o_bitrate %s", capacityText);
    }
}

bool IsDemoBoard(CQXBoardPlayRec* controller) {
    CQXBoard* board = controller->GetCurBoard();
    return board != nullptr && board->GetDeviceType() == 255;
}

// Writes a missing value as JSON null, so that the key is present in every event.
template <typename T> nlohmann::json OrNull(const std::optional<T>& value) {
    return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

const char* VerdictName(SCapacityCheck::EVerdict verdict) {
    switch (verdict) {
    case SCapacityCheck::EVerdict::Below:
        return "below";
    case SCapacityCheck::EVerdict::Match:
        return "match";
    case SCapacityCheck::EVerdict::Above:
        return "above";
    default:
        return "not_available";
    }
}

} // namespace

bool LooksLikeTransportStream(const uint8_t* head, size_t size) {
    if (size == 0)
        return true; // an empty file fails as such
    for (const size_t stride : {size_t{188}, size_t{204}}) {
        // Asks for five sync bytes in a row, or fewer when the head is short: 400 bytes hold two
        // whole packets of 188 but one of 204. At least one is required.
        const size_t packets = std::max<size_t>(1, std::min(kHeadPackets, size / stride));
        // Tries each start within one packet, since a file may begin in the middle of one.
        for (size_t offset = 0; offset < stride && offset < size; offset++) {
            size_t k = 0;
            while (k < packets && offset + k * stride < size && head[offset + k * stride] == 0x47)
                k++;
            if (k == packets)
                return true;
        }
    }
    return false;
}

// A file that cannot be opened gives an empty head, which LooksLikeTransportStream accepts; the
// failure is then left to the play to report.
std::vector<uint8_t> ReadPlayHead(const char* path) {
    // One packet more than the five tested: the last byte looked at is 203 + 4 * 204 = 1019,
    // within these 1224 bytes.
    std::vector<uint8_t> head(kHeadPackets * 204 + 204);
    FILE* file = fopen(path, "rb");
    if (file == nullptr)
        return {};
    // Cuts the buffer to what was read, so the zeros behind a short file are not taken for its
    // content.
    head.resize(fread(head.data(), 1, head.size(), file));
    fclose(file);
    return head;
}

// Without a modulator it returns before WarnProblems, so such boards get no warnings, and the
// modulator flag stays unset, which keeps PlayFile from sending the capacity event.
SCapacityCheck CheckCapacity(CQXBoardPlayRec* controller, const SPlayRates& rates, bool transportStream) {
    SCapacityCheck check;
    check.fileRate = rates.fileRate;
    check.outputRate = rates.outputRate;
    check.measured = rates.measured;
    check.transportStream = transportStream;
    auto* modulator = dynamic_cast<CQxBoardModRfIf*>(controller);
    if (modulator == nullptr) {
        // ASI boards have no capacity to check; the demo board's modulator reports none.
        if (IsDemoBoard(controller)) {
            Message(3, "Modulator capacity: not available");
            Message(3, "Capacity check: not available");
        }
        return check;
    }
    check.modulator = true;
    // Zero means the board has no figure; leaving the field empty lets the standard's value take
    // over and keeps zero out of the division in Ppm.
    if (const uint32_t reported = modulator->BoardCapacity(); reported != 0)
        check.board = reported;
    check.standard = modulator->StandardCapacity();
    check.capacity = check.board ? check.board : check.standard;
    char capacityText[24] = "";
    if (!check.capacity) {
        Message(3, "Modulator capacity: not available");
        Message(3, "Capacity check: not available");
    } else {
        const uint64_t capacity = *check.capacity;
        std::snprintf(capacityText, sizeof capacityText, "%" PRIu64, capacity);
        check.ppm = Ppm(check.outputRate, capacity);
        // The match band reaches 50 ppm to both sides: for 38000000 an output of 38001900 matches,
        // 38010000 (263 ppm) is above.
        check.verdict = std::llabs(check.ppm) <= kMatchPpm ? SCapacityCheck::EVerdict::Match
                        : check.ppm < 0                    ? SCapacityCheck::EVerdict::Below
                                                           : SCapacityCheck::EVerdict::Above;
        MessageF(3, "Modulator capacity: %s Bit/s", capacityText);
        // 10000 ppm are one percent, so 12500 ppm print as 1.25 %. The sign is dropped because the
        // message names the direction.
        const double percent = std::fabs(static_cast<double>(check.ppm)) / 1e4;
        switch (check.verdict) {
        case SCapacityCheck::EVerdict::Match:
            MessageF(3, "Capacity check: match (%+" PRId64 " ppm)", check.ppm);
            break;
        case SCapacityCheck::EVerdict::Below:
            MessageF(3, "Capacity check: output below capacity by %.2f %%", percent);
            break;
        default:
            MessageF(3, "Capacity check: output above capacity by %.2f %%", percent);
            break;
        }
        if (check.measured && check.transportStream && Beyond(check.fileRate, capacity))
            check.changes = ChangesThatCarry(*modulator, check.fileRate, capacity);
    }
    // Runs without a capacity too: a file that is no transport stream or has no measured rate is
    // worth a warning either way.
    WarnProblems(check, capacityText);
    return check;
}

// Returns nothing when no transfer ran, and PlayFile then sends no summary event.
std::optional<SPlaySummary> ReportPlaySummary(CQXBoardPlayRec* controller) {
    const SPlayTotals& totals = controller->GetPlayTotals();
    if (!totals.ran)
        return std::nullopt;
    SPlaySummary summary;
    summary.bytes = totals.bytes;
    summary.loops = totals.loops;
    summary.seconds = totals.durationMs / 1000.0;
    // The millisecond clock cannot time a shorter play (the demo board's takes no time) to 1 %.
    constexpr uint32_t kShortestTimedPlayMs = 100;
    // At 100 ms one tick of the clock is 1 % of the duration. Bytes times 8000 over milliseconds
    // gives bits per second: 9500000 bytes in 2000 ms are 38000000 Bit/s.
    if (totals.durationMs >= kShortestTimedPlayMs)
        summary.rate = static_cast<uint64_t>(
            std::llround(static_cast<double>(totals.bytes) * 8000.0 / totals.durationMs));
    SModFlowFlags flags;
    auto* modulator = dynamic_cast<CQxBoardModRfIf*>(controller);
    // The flags stay empty, meaning unknown rather than clear, when they cannot be read or the
    // modulator has no underflow flag.
    if (modulator != nullptr && modulator->GetFlowFlags(flags) != 0) {
        summary.overflow = flags.overflow;
        if (flags.hasUnderflow)
            summary.underflow = flags.underflow;
    }
    Message(3, "Play summary:");
    MessageF(3, "  Bytes played out: %" PRIu64, summary.bytes);
    MessageF(3, "  Loops played: %" PRIu32, summary.loops);
    MessageF(3, "  Duration: %.2f s", summary.seconds);
    if (summary.rate)
        MessageF(3, "  Average output rate: %" PRIu64 " Bit/s", *summary.rate);
    else
        Message(3, "  Average output rate: not available");
    if (summary.overflow)
        MessageF(3, "  Overflow after the play: %s", OverflowText(*summary.overflow));
    if (summary.underflow)
        MessageF(3, "  Underflow after the play: %s", OverflowText(*summary.underflow));
    return summary;
}

// Adds to the object it is given, so the "operation" field PlayFile put there stays.
void PlaySummaryToJson(const SPlaySummary& summary, nlohmann::json& out) {
    out["bytes"] = summary.bytes;
    out["loops"] = summary.loops;
    out["duration_s"] = summary.seconds;
    out["rate_bps"] = OrNull(summary.rate);
    out["overflow"] = summary.overflow ? nlohmann::json(*summary.overflow != 0) : nlohmann::json(nullptr);
    out["underflow"] = summary.underflow ? nlohmann::json(*summary.underflow != 0) : nlohmann::json(nullptr);
}

void CapacityToJson(const SCapacityCheck& check, nlohmann::json& out) {
    out["board_capacity_bps"] = OrNull(check.board);
    out["standard_capacity_bps"] = OrNull(check.standard);
    out["capacity_bps"] = OrNull(check.capacity);
    // The fallback rate is not passed off as the file's: an unmeasured rate is written as null.
    out["file_rate_bps"] = check.measured ? nlohmann::json(check.fileRate) : nlohmann::json(nullptr);
    out["output_rate_bps"] = check.outputRate;
    out["transport_stream"] = check.transportStream;
    out["verdict"] = VerdictName(check.verdict);
    // Null without a capacity, as a 0 would read as an exact match.
    out["ppm"] = check.capacity ? nlohmann::json(check.ppm) : nlohmann::json(nullptr);
    // Created as an array so that an empty list is written as [] and not as null.
    nlohmann::json changes = nlohmann::json::array();
    for (const SCapacityChange& c : check.changes)
        changes.push_back({{"option", c.option}, {"value", c.value}, {"capacity_bps", c.capacity}});
    out["changes"] = changes;
}
