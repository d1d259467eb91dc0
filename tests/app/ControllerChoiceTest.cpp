// Which controller the program opens a board with, by run mode and the board's functions.
#include "control/FakeReceiverBoard.h"

#include "app/QXDemoMain.h"
#include "app/QXDemoOptions.h"
#include "app/msg.h"
#include "control/QXBoardTunDVBCAnnexA.h"
#include "control/QXBoardTunDVBCAnnexB.h"
#include "control/QXBoardTunDVBT.h"
#include "control/QXBoardTunDVBT2.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Whether the controller made for a board is of the class it should be.
template <class T> bool IsA(CQXBoardPlayRec* c) {
    // The cast yields null for a null pointer as well as for an object of another class, so a
    // controller that was not made fails the check too. A class derived from T would pass.
    return dynamic_cast<T*>(c) != nullptr;
}

// The kind must depend on the three modulator fields alone and not on the run mode. In the
// terrestrial field 2 gives ATSC, while 1 and 3 both give DVB-T; with all three fields at zero the
// plain PlayRec remains.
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
        // The braces zero the whole record for each case, so fields that a row does not name, the
        // receiver ones among them, cannot influence the choice.
        _QXDEVICEINFO info{};
        info.DeviceType = 44;
        info.ModCable = c.modCable;
        info.ModTerr = c.modTerr;
        info.ModSat = c.modSat;
        for (const int mode : {RUN_PLAY, RUN_RECORD, RUN_INIT})
            EXPECT_EQ(SelectController(mode, &info).kind, c.controller) << c.what << ", mode " << mode;
    }
    // Without a device record there is nothing to choose by, and a null pointer must be accepted.
    EXPECT_EQ(SelectController(RUN_PLAY, nullptr).kind, EController::PlayRec) << "the demo board";
}

// Receiver boards are tuned before they record (or instead, with --init); they are never played.
TEST(ControllerChoice, ReceiversGetTheirControllersForRecordAndInit) {
    struct Case {
        const char* what;
        uint8_t rxCable, rxTerr;
        EController controller;
        // Holds an instance of IsA, which fixes the expected class at compile time, so rows with
        // different classes fit in one table.
        bool (*isIt)(CQXBoardPlayRec*);
    };
    const Case cases[] = {
        {"DVB-C", 1, 0, EController::TunDVBCAnnexA, &IsA<CQXBoardTunDVBCAnnexA>},
        {"DVB-C rev. 3", 3, 0, EController::TunDVBCAnnexA, &IsA<CQXBoardTunDVBCAnnexA>},
        {"ATSC / Annex B", 2, 0, EController::TunDVBCAnnexB, &IsA<CQXBoardTunDVBCAnnexB>},
        {"DVB-C, extended bus", 4, 0, EController::TunDVBCAnnexA, &IsA<CQXBoardTunDVBCAnnexA>},
        {"DVB-T", 0, 1, EController::TunDVBT, &IsA<CQXBoardTunDVBT>},
        {"DVB-T, extended bus", 0, 4, EController::TunDVBT, &IsA<CQXBoardTunDVBT>},
        {"DVB-T2", 0, 5, EController::TunDVBT2, &IsA<CQXBoardTunDVBT2>},
    };
    for (const Case& c : cases) {
        _QXDEVICEINFO info{};
        info.DeviceType = 15;
        info.Record = 1;
        info.RxCable = c.rxCable;
        info.RxTerr = c.rxTerr;
        // The same record that selects a tuner below must give the plain controller for play.
        EXPECT_EQ(SelectController(RUN_PLAY, &info).kind, EController::PlayRec) << c.what;
        for (const int mode : {RUN_RECORD, RUN_INIT}) {
            const SControllerChoice choice = SelectController(mode, &info);
            EXPECT_EQ(choice.kind, c.controller) << c.what << ", mode " << mode;
            EXPECT_EQ(choice.doneLevel, 1) << c.what;
        }
        // Made from the row's expected kind and not from the choice above, so the mapping from
        // kind to class is checked even when the selection is wrong.
        const std::unique_ptr<CQXBoardPlayRec> controller = MakeController(c.controller);
        EXPECT_TRUE(c.isIt(controller.get())) << c.what;
    }
}

// The report variant follows the board's kind: the extended-bus DVB-C receiver reports what it
// detected, the extended-bus DVB-T receiver its SNR in 1/1000 dB without a strength line.
TEST(ControllerChoice, ReceiverReportVariantFollowsTheBoardKind) {
    struct Case {
        const char* what;
        uint8_t rxCable, rxTerr;
        EController controller;
        const char* shown;    // a line the variant prints
        const char* notShown; // a line it does not
    };
    const Case cases[] = {
        {"DVB-C", 1, 0, EController::TunDVBCAnnexA,
         "Inversion: AUTO\nModulation: AUTO\nStatus:", "SymbolRate: 0 Symbols/s"},
        {"DVB-C, extended bus", 4, 0, EController::TunDVBCAnnexA, "Bit error rate: 0 Bit/s\nSymbolRate: 0",
         "Modulation: AUTO"},
        {"DVB-T", 0, 1, EController::TunDVBT, "Signal strength: 320\nSignal to noise ratio: 14.2 dB",
         "Signal to noise ratio: 0.5 dB"},
        {"DVB-T, extended bus", 0, 4, EController::TunDVBT, "In sync: NO\nSignal to noise ratio: 0.5 dB",
         "Signal strength"},
    };
    // The level is process-wide and has to be raised before the reports are captured; it goes back
    // to 0 after the loop.
    SetVerboseLevel(2);
    for (const Case& c : cases) {
        // Declared before the controller, which is given its address: locals are destroyed in
        // reverse order, so the board outlives the controller.
        CFakeReceiverBoard board;
        _QXDEVICEINFO info{};
        info.DeviceType = 15;
        info.RxCable = c.rxCable;
        info.RxTerr = c.rxTerr;
        board.SetDeviceInfo(info);
        board.strength = 320;
        // One raw value serves both DVB-T variants: the extended-bus one must print 453/1000 =
        // 0.453 as 0.5 dB, the other one 14.2 dB.
        board.snr = 453;
        std::unique_ptr<CQXBoardPlayRec> controller;
        // Any kind other than TunDVBT gets the Annex A controller, so a row with a third kind
        // needs a branch of its own.
        if (c.controller == EController::TunDVBT)
            controller = std::make_unique<CFakeBoardController<CQXBoardTunDVBT>>(&board);
        else
            controller = std::make_unique<CFakeBoardController<CQXBoardTunDVBCAnnexA>>(&board);
        testing::internal::CaptureStdout();
        EXPECT_EQ(ApplySettings(c.controller, controller.get()), 1) << c.what;
        const std::string out = testing::internal::GetCapturedStdout();
        // A text with a line break in it also proves that its lines follow each other directly and
        // in this order.
        EXPECT_NE(out.find(c.shown), std::string::npos) << c.what << "\n" << out;
        EXPECT_EQ(out.find(c.notShown), std::string::npos) << c.what << "\n" << out;
    }
    SetVerboseLevel(0);
    ResetCommandline(); // the routines' option records are process-wide
}

} // namespace
