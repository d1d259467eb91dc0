#include "app/QXDemoPlay.h"

#include "app/QXDemoProgress.h"
#include "app/msg.h"
#include "app/tsrate.h"
#include "control/QXBoardPlayRec.h"
#include "system/SysFunc.h"

#include <cstdio>

namespace {} // namespace

int PlayFile(CQXBoardPlayRec* controller, const char* path, _SPlayOpt options) {
    FILE* file = fopen(path, "rb");
    if (file == nullptr) {
        Message(2, "Error opening input file.");
        return 0;
    }
    const double measured = tsrate(file);
    fclose(file);
    MessageF(0, "Bitrate calculated: %f", measured);

    const double fallback = measured < 100 ? 40000000.0 : measured;
    const double fileRate = options.nFileBitrate > 100 ? static_cast<double>(options.nFileBitrate) : fallback;
    double outRate = fileRate;
    int remux = 0;
    if (options.nOutBitrate > fileRate && options.bRemux != 0) {
        outRate = options.nOutBitrate;
        remux = options.bRemux;
    }
    Message(2, kBanner);
    Message(2, "Initializing Play....");
    if (controller->InitPlay(static_cast<unsigned>(fileRate + 0.5), remux,
                             static_cast<unsigned>(outRate + 0.5), static_cast<_EIOSel>(1), IO_MODE_DVB,
                             static_cast<_EIOSpiMode>(1), TSP_188, 0, 0, 1) == 0) {
        Message(2, "Initializing Play failed");
        return 0;
    }
    SysSleep(100);
    Message(2, "Initializing Play Done");
    MessageF(0, "File bitrate: %ld Bit/s", static_cast<long>(fileRate));
    MessageF(0, "Output bitrate: %ld Bit/s", static_cast<long>(remux != 0 ? outRate : fileRate));
    MessageF(0, "Bitrate remultiplexing: %s", remux != 0 ? "On" : "Off");
    Message(2, "Playing file.....");
    AttachProgress(controller, "Playing");
    if (controller->PlayFile(path, options.nLoops) != 0) {
        Message(2, "Playing file Done");
        return 1;
    }
    Message(2, "Playing file failed");
    return 0;
}

int PlayFileBreak(CQXBoardPlayRec* controller) {
    controller->BreakLoop();
    return 1;
}
