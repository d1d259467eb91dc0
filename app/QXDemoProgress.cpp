#include "app/QXDemoProgress.h"

#include "app/QXEvents.h"
#include "app/msg.h"
#include "board/QXBoard.h"
#include "control/QXBoardPlayRec.h"

#include <cinttypes>
#include <string>

namespace {

// The progress event: the bytes so far, their average rate, the board's FIFO fill where it reports
// it, and how long the count has not moved.
void EmitProgress(CQXBoardPlayRec* controller, bool play, uint64_t bytes, uint32_t elapsedMs,
                  uint32_t stalledMs) {
    uint32_t fifo[3] = {};
    CQXBoard* board = controller->GetCurBoard();
    const bool known = board != nullptr && board->FifoWords(fifo, 3);
    const nlohmann::json none;
    EmitEvent("progress", {{"bytes", bytes},
                           {"elapsed_s", elapsedMs / 1000.0},
                           {"rate_bps", elapsedMs > 0 ? nlohmann::json(bytes * 8000 / elapsedMs) : none},
                           {"fifo_fill_bytes", known ? nlohmann::json(play ? fifo[0] : fifo[2]) : none},
                           {"fifo_size_bytes", known && play ? nlohmann::json(fifo[1]) : none},
                           {"stall_s", stalledMs / 1000.0}});
}

} // namespace

void AttachProgress(CQXBoardPlayRec* controller, const char* what) {
    const bool print = GetVerboseLevel() >= 3;
    if (!print && !EventsOn()) {
        controller->SetProgress(nullptr);
        return;
    }
    // A play counts what left the board, a recording what arrived: either not moving for two seconds
    // is said on the line.
    const bool play = std::string(what) == "Playing";
    controller->SetProgress([label = std::string(what), play, print,
                             controller](uint64_t bytes, uint32_t elapsedMs, uint32_t stalledMs) {
        if (EventsOn())
            EmitProgress(controller, play, bytes, elapsedMs, stalledMs);
        if (!print)
            return;
        const double mbits = elapsedMs > 0 ? bytes * 8.0 / 1000.0 / elapsedMs : 0.0;
        if (stalledMs >= 2000)
            MessageF(3, "%s: %" PRIu64 " bytes, %.3f Mbit/s average, %.1f s, %s stalled for %u s",
                     label.c_str(), bytes, mbits, elapsedMs / 1000.0, play ? "output" : "input",
                     stalledMs / 1000);
        else
            MessageF(3, "%s: %" PRIu64 " bytes, %.3f Mbit/s average, %.1f s", label.c_str(), bytes, mbits,
                     elapsedMs / 1000.0);
    });
}
