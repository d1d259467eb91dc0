#include "app/QXDemoProgress.h"

#include "app/msg.h"
#include "control/QXBoardPlayRec.h"

#include <cinttypes>
#include <string>

void AttachProgress(CQXBoardPlayRec* controller, const char* what) {
    if (GetVerboseLevel() < 3) {
        controller->SetProgress(nullptr);
        return;
    }
    // A play counts what left the board, a recording what arrived: either not moving for two seconds
    // is said on the line.
    const bool play = std::string(what) == "Playing";
    controller->SetProgress(
        [label = std::string(what), play](uint64_t bytes, uint32_t elapsedMs, uint32_t stalledMs) {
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
