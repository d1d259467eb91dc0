// What a play adds for the user beside the play itself: the check of the file and output rates against
// the modulator's capacity before the play starts, and the summary of the play after it.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class CQXBoardPlayRec;

// One setting change that would carry the file: the option and keyword, and the capacity it gives.
struct SCapacityChange {
    std::string option; // "--fec"
    std::string value;  // "FEC_3_4"
    uint64_t capacity = 0;
};

struct SCapacityCheck {
    enum class EVerdict { NotAvailable, Below, Match, Above };
    bool modulator = false;           // the board has a modulator (else nothing is checked)
    std::optional<uint64_t> board;    // the capacity the board reports
    std::optional<uint64_t> standard; // the capacity the standard gives for the settings
    std::optional<uint64_t> capacity; // the one the check uses: the board's, else the standard's
    uint64_t fileRate = 0;            // bit/s the file is taken to have
    uint64_t outputRate = 0;          // bit/s the board puts out
    bool measured = true;             // the file's rate was measured or given
    bool transportStream = true;      // the file starts with transport-stream packets
    EVerdict verdict = EVerdict::NotAvailable;
    int64_t ppm = 0;                      // output against capacity, when there is one
    std::vector<SCapacityChange> changes; // when the file rate is above the capacity
};

// The inputs of the check.
struct SPlayRates {
    uint64_t fileRate = 0;
    uint64_t outputRate = 0;
    bool measured = true;
};

// Whether head, the first bytes of a play file, looks like a transport stream: sync bytes at a packet
// stride of 188 or 204 bytes through its first packets.
bool LooksLikeTransportStream(const uint8_t* head, size_t size);
// Reads the first bytes of a regular play file for LooksLikeTransportStream.
std::vector<uint8_t> ReadPlayHead(const char* path);

// Runs the check on the controller's board: the level 3 lines, and on a problem a warning with a hint on
// standard error. Changes nothing on the board.
SCapacityCheck CheckCapacity(CQXBoardPlayRec* controller, const SPlayRates& rates, bool transportStream);

struct SPlaySummary {
    uint64_t bytes = 0;
    uint32_t loops = 0;
    double seconds = 0.0;
    std::optional<uint64_t> rate; // average output rate, bit/s; none for a play that took no time
    std::optional<int> overflow;  // the board's flags read after the play; none when not read
    std::optional<int> underflow;
};

// Reads what the controller's last play did and the board's flags after it, and prints the summary at
// level 3. Prints nothing when no play loop ran.
std::optional<SPlaySummary> ReportPlaySummary(CQXBoardPlayRec* controller);

// The figures as JSON objects, rates as *_bps, null where unknown.
void PlaySummaryToJson(const SPlaySummary& summary, nlohmann::json& out);
void CapacityToJson(const SCapacityCheck& check, nlohmann::json& out);
