/*
 * Runs one recording from start to finish: it sets up the record direction, reads the input status
 * once, and transfers to the file only when sync, carrier and lock are all reported. The status
 * read also supplies the packet size and bitrate the stream analyser is built with, so it comes
 * before the transfer. While the controller records, it hands blocks to the analyser through an
 * observer, and the findings become the summary and its event.
 */
#include "app/QXDemoRec.h"

#include "app/QXDemoMain.h"
#include "app/QXDemoProgress.h"
#include "app/QXEvents.h"
#include "app/RecordSummary.h"
#include "app/TsAnalyser.h"
#include "app/msg.h"
#include "control/QXBoardPlayRec.h"
#include "system/SysFunc.h"

#include <cstdio>
#include <optional>

const char kRecordBrokenOff[] = "Recording broken off before it started: nothing was recorded";

namespace {

const char* YesNo(int value) {
    return value != 0 ? "YES" : "NO";
}

int BrokenOff() {
    return EndBrokenOff(kRecordBrokenOff);
}

} // namespace

int RecordFile(CQXBoardPlayRec* controller, const char* path, _SRecOpt options) {
    // A break that arrived earlier ends the run here, ahead of the banner and before the
    // controller is touched.
    if (SysBreakRequested())
        return BrokenOff();
    Message(2, kBanner);
    Message(2, "Initializing Record....");
    const bool initialised = controller->InitRec(IO_MODE_DVB, static_cast<_EIOSel>(1), 0, 0, 0, 0,
                                                 static_cast<_EIOSpiMode>(1)) != 0;
    constexpr SSetUpLines kLines{"Initializing Record failed", "Initializing record Done",
                                 "The board has no record direction", kRecordBrokenOff};
    // EndSetUp holds a value only when the run has to end here; an empty optional lets the
    // recording go on.
    if (const std::optional<int> ended = EndSetUp(controller, initialised, BoardCanRecord, kLines))
        return *ended;
    // The starting values read as no input, so an output the status call leaves alone refuses the
    // recording.
    _ETSPSize tsp = TSP_188;
    int inSync = 0;
    int carrier = 0;
    int locked = 0;
    unsigned bitrate = 0;
    controller->GetRecStatus(tsp, inSync, carrier, locked, bitrate);
    MessageF(2, "Packet size: %s", tsp != TSP_188 ? "204" : "188");
    MessageF(2, "InSync: %s", YesNo(inSync));
    MessageF(2, "Carrier Detect: %s", YesNo(carrier));
    MessageF(2, "Locked: %s", YesNo(locked));
    MessageF(2, "Bitrate: %ld Bit/s", static_cast<long>(bitrate));
    // One missing flag is enough to refuse: in sync and locked, but without a carrier, still
    // returns 0.
    if (inSync == 0 || carrier == 0 || locked == 0) {
        Message(2, "No valid input transport stream detected: can't start recording");
        return 0;
    }
    Message(2, "Recording file.....");
    AttachProgress(controller, "Recording");
    // Every block is analysed as it reaches the file, at every message level, so that a damaged
    // recording is warned about even when the summary is not shown.
    CTsAnalyser analyser(tsp == TSP_204 ? 204 : 188, bitrate);
    controller->SetBlockObserver(
        [&analyser](const uint8_t* data, uint32_t length) { analyser.Feed(data, length); });
    const uint32_t startMs = SysGetTickCount();
    const int recorded = controller->RecFile(path, options.nLengthMB, options.nTimeSec);
    // The unsigned difference survives one wrap of the 32-bit count: start 0xFFFFFF00 and end
    // 0x100 give 512 ms.
    const uint32_t elapsedMs = SysGetTickCount() - startMs;
    // The observer refers to the local analyser, so it is taken off before that object goes out of
    // scope.
    controller->SetBlockObserver(nullptr);
    if (*controller->GetWarningText() != '\0')
        WarningF("input_stopped", "%s", controller->GetWarningText());
    Message(2, recorded != 0 ? "Recording file Done" : "Recording file failed");
    // The condition is that the loop ran, not that it succeeded: a recording that failed midway
    // still gets its summary.
    if (controller->RecLoopRan() != 0) {
        STsSummary summary = analyser.Summary();
        summary.inputRateBps = bitrate;
        summary.durationS = elapsedMs / 1000.0;
        ReportRecordSummary(summary);
        if (EventsOn()) {
            nlohmann::json fields{{"operation", "record"}};
            RecordSummaryToJson(summary, fields);
            EmitEvent("summary", std::move(fields));
        }
    }
    return recorded != 0 ? 1 : 0;
}

int RecordFileBreak(CQXBoardPlayRec* controller) {
    controller->BreakLoop();
    return 1;
}
