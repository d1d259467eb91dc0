#include "app/QXDemoRec.h"

#include "app/QXDemoMain.h"
#include "app/QXDemoProgress.h"
#include "app/msg.h"
#include "control/QXBoardPlayRec.h"
#include "system/SysFunc.h"

#include <cstdio>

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
    if (SysBreakRequested())
        return BrokenOff();
    Message(2, kBanner);
    Message(2, "Initializing Record....");
    if (controller->InitRec(IO_MODE_DVB, static_cast<_EIOSel>(1), 0, 0, 0, 0, static_cast<_EIOSpiMode>(1)) ==
        0) {
        if (SysBreakRequested())
            return BrokenOff();
        Message(2, "Initializing Record failed");
        if (*controller->GetFailureText() == '\0' && !BoardCanRecord(controller))
            controller->SetFailureText("The board has no record direction");
        return 0;
    }
    SysSleep(100);
    Message(2, "Initializing record Done");
    if (SysBreakRequested())
        return BrokenOff();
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
    if (inSync == 0 || carrier == 0 || locked == 0) {
        Message(2, "No valid input transport stream detected: can't start recording");
        return 0;
    }
    Message(2, "Recording file.....");
    AttachProgress(controller, "Recording");
    const int recorded = controller->RecFile(path, options.nLengthMB, options.nTimeSec);
    if (*controller->GetWarningText() != '\0')
        WarningF("input_stopped", "%s", controller->GetWarningText());
    if (recorded != 0) {
        Message(2, "Recording file Done");
        return 1;
    }
    Message(2, "Recording file failed");
    return 0;
}

int RecordFileBreak(CQXBoardPlayRec* controller) {
    controller->BreakLoop();
    return 1;
}
