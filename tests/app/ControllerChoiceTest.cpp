// Which controller the program opens a board with, by run mode and the board's functions.
#include "app/QXDemoMain.h"
#include "app/QXDemoOptions.h"

#include <gtest/gtest.h>

namespace {

TEST(ControllerChoice, ModulatorsGetTheirControllersInEveryMode) {
    struct Case {
        const char* what;
        uint8_t modCable, modTerr, modSat;
        EController controller;
    };
    const Case cases[] = {
        {"DVB-C", 1, 0, 0, EController::ModDVBC},   {"DVB-T", 0, 1, 0, EController::ModDVBT},
        {"ATSC", 0, 2, 0, EController::ModDVBATSC}, {"DVB-T, second core", 0, 3, 0, EController::ModDVBT},
        {"DVB-S2", 0, 0, 1, EController::ModDVBS2}, {"ASI", 0, 0, 0, EController::PlayRec},
    };
    for (const Case& c : cases) {
        _QXDEVICEINFO info{};
        info.DeviceType = 44;
        info.ModCable = c.modCable;
        info.ModTerr = c.modTerr;
        info.ModSat = c.modSat;
        for (const int mode : {RUN_PLAY, RUN_RECORD, RUN_INIT})
            EXPECT_EQ(SelectController(mode, &info).kind, c.controller) << c.what << ", mode " << mode;
    }
    EXPECT_EQ(SelectController(RUN_PLAY, nullptr).kind, EController::PlayRec) << "the demo board";
}

} // namespace
