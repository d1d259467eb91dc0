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
    controller->SetProgress([label = std::string(what)](uint64_t bytes, uint32_t elapsedMs) {
        const double mbits = elapsedMs > 0 ? bytes * 8.0 / 1000.0 / elapsedMs : 0.0;
        MessageF(3, "%s: %" PRIu64 " bytes, %.3f Mbit/s average, %.1f s", label.c_str(), bytes, mbits,
                 elapsedMs / 1000.0);
    });
}
