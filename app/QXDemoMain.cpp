// main: names the program, parses the command line, finds a board (or the demo board), opens it
// through the controller that fits its functions and the run mode, plays or records, and closes it.
#include "app/QXDemoMain.h"
#include "app/QXDemoHelp.h"
#include "app/QXDemoOptions.h"
#include "app/QXDemoPlay.h"
#include "app/QXDemoRec.h"
#include "app/QXDemoRefusals.h"
#include "app/QXDemoTunReport.h"
#include "app/QXDemoUnusedOptions.h"
#include "app/QXEvents.h"
#include "app/msg.h"
#include "board/QXBoard.h"
#include "control/QXBoardPlayRec.h"
#include "devices/QxBoardManager.h"
#include "system/SysFunc.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>

extern std::atomic<CQXBoardPlayRec*> pQXBoardCtrl;

namespace {

CQxBoardManager* BoardManager = nullptr;

constexpr int kExitFailed = 2;
// The run went on the demo board in place of a board that was asked for or is in use.
constexpr int kExitDemo = 3;

// The board was opened and answers: its node is open and it was not disabled by a failed access.
bool BoardUsable(CQXBoardPlayRec* controller) {
    CQXBoard* board = controller->GetCurBoard();
    return board != nullptr && *board->GetOpenFailure() == '\0' && board->GetDeviceEnable() != 0;
}

// Adds a line of a failure's explanation to the reason the exit event gives.
void AddReason(std::string& reason, const std::string& line) {
    reason += (reason.empty() ? "" : ": ") + line;
}

// A failure that the board (its node, a register transfer, a configuration upload) or the file side
// explained is shown with its explanation, the first cause first. The explanation is added to reason.
void ReportFailure(CQXBoardPlayRec* controller, std::string& reason) {
    CQXBoard* board = controller->GetCurBoard();
    if (board != nullptr && *board->GetOpenFailure() != '\0') {
        Message(0, board->GetOpenFailure());
        AddReason(reason, board->GetOpenFailure());
    }
    if (const char* text = board != nullptr ? board->GetLastErrorString() : nullptr) {
        Message(0, text);
        AddReason(reason, text);
    }
    if (*controller->GetFailureText() != '\0') {
        Message(0, controller->GetFailureText());
        AddReason(reason, controller->GetFailureText());
    }
    // A transfer a bus of the front end lost is named once, whatever the message level.
    if (board != nullptr) {
        const std::string lost = board->TakeI2cLoss();
        if (!lost.empty()) {
            fprintf(stderr, "%s: %s\n", GetProgramName(), lost.c_str());
            AddReason(reason, lost);
        }
    }
}

// The exit event, then the status main returns.
int Exit(int status, const std::string& reason) {
    EmitExit(status, reason.c_str());
    return status;
}

// The start event: the board's node and serial number (null for the demo board or an unknown serial),
// its kind, the operation and its file.
void EmitStart(int mode, const _SBoardOpenParams& params, const _QXDEVICEINFO* info) {
    if (!EventsOn())
        return;
    const nlohmann::json none;
    EmitEvent(
        "start",
        {{"board", params.pDevicePath != nullptr ? nlohmann::json(params.pDevicePath) : none},
         {"serial", info != nullptr && info->SerialNumber >= 0 ? nlohmann::json(info->SerialNumber) : none},
         {"kind", info != nullptr ? QxKindWords(QxKindOf(*info)) : "demo"},
         {"operation", mode == RUN_PLAY     ? "play"
                       : mode == RUN_RECORD ? "record"
                                            : "init"},
         {"file", mode != RUN_INIT && s_pFilename != nullptr ? nlohmann::json(s_pFilename) : none}});
}

// A bus of the board's front end lost a transfer while the board was opened or set up.
bool SetUpLostI2c(CQXBoardPlayRec* controller) {
    const CQXBoard* board = controller->GetCurBoard();
    return board != nullptr && board->I2cLost();
}

} // namespace

int main(int argc, char* argv[]) {
    // Line-buffered output keeps the break routine's message after the lines printed before it.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // A file that reaches its size limit (a full quota, a resource limit) fails the write instead of
    // killing the process, so the recording ends with what it wrote and an explanation.
    signal(SIGXFSZ, SIG_IGN);
    // Exit status: 0 when the operation completed or the user broke it off, 1 for help and option
    // errors, 2 when the operation failed, 3 when it ran on the demo board in place of a board.
    SetProgramName("QXPlayRec");
    OpenEvents();
    Message(0, kBanner);
    SysSetConsoleBreakCallback(SysConsoleHandlersCallBack);
    SysSetupConsoleHandlers();
    BoardManager = &CQxBoardManager::Instance();

    const int mode = ProcessCommandline(argc, argv);
    if (mode == RUN_HELP) {
        PrintHelp();
        return Exit(1, "help");
    }

    // A play file that cannot be opened ends the run before any board is touched.
    if (mode == RUN_PLAY) {
        std::string why;
        if (PlayFileOpens(s_pFilename, why) == 0) {
            Message(0, "Play terminated with an error");
            Message(0, why.c_str());
            return Exit(kExitFailed, "Play terminated with an error: " + why);
        }
    }

    int status = 0;
    std::string reason;
    CQxDeviceList list;
    BoardManager->GetDeviceList(list);
    _SBoardOpenParams params{nullptr, POptions.nDevice};
    bool demo = false;
    if (list.GetFreeSize() == 0) {
        Message(0, "No (free) device(s) found. Using demo board.");
        demo = true;
    } else if (POptions.nDevice < 0) {
        if (list.GetFirstFreeBoard(&params) != 0) {
            Message(1, "Connecting to first free board found.");
        } else {
            Message(0, "No (free) device(s) found. Using demo board.");
            demo = true;
        }
    } else {
        bool found = false;
        for (int more = list.GetFirstBoard(&params); more != 0; more = list.GetNextBoard(&params)) {
            if (params.nIndex == POptions.nDevice) {
                found = true;
                break;
            }
        }
        if (!found || list.IsBoardFree(&params) == 0) {
            Message(0, "Requested device could not be found or is in use. Using demo board.");
            demo = true;
        }
    }
    const bool standIn = demo && ReportDemoStandIn(list, POptions.nDevice);
    if (demo)
        params = {nullptr, -1};
    const _QXDEVICEINFO* info = list.GetDeviceInfo(&params);

    {
        Message(1, "Open and initializing board....");
        const SControllerChoice choice = SelectController(mode, info);
        if (choice.kind == EController::Unsupported) {
            Message(0, "DVB-S tuner not supported");
            return Exit(kExitFailed, "DVB-S tuner not supported");
        }
        const std::unique_ptr<CQXBoardPlayRec> owned = MakeController(choice.kind);
        CQXBoardPlayRec* controller = owned.get();
        pQXBoardCtrl.store(controller);
        EmitStart(mode, params, info);
        // Board-less runs (the demo board) always load their configuration.
        controller->BoardOpen(params, mode == RUN_INIT && info != nullptr ? 1 : 0);
        Message(choice.doneLevel, "Open and initializing board done");
        PrintDeviceInfo(controller);
        if (const CQXBoard* board = controller->GetCurBoard();
            board != nullptr && *board->GetOpenWarning() != '\0')
            WarningF("stored_settings_reset", "%s", board->GetOpenWarning());
        WarnUnusedOptions(choice.kind, controller);
        // A break during the open leaves nothing to set up; a modulator without its image has no core to
        // set up, so nothing is sent to it.
        const bool brokenOff = SysBreakRequested();
        const bool fpgaInPlace = !brokenOff && controller->FpgaInPlace() != 0;
        const int applied = fpgaInPlace ? ApplySettings(choice.kind, controller) : 0;
        if (fpgaInPlace)
            WarnResetRecords(controller);
        if (fpgaInPlace && applied != 0 && !SysBreakRequested())
            ReportSignalQuality(choice.kind, controller);
        if (brokenOff || (fpgaInPlace && applied == 0 && SysBreakRequested())) {
            // A break that cut the set-up short is reported as a break, whatever step it reached.
            EndSetUpBrokenOff(mode);
            reason = "broken off";
        } else if (!fpgaInPlace) {
            reason = mode == RUN_PLAY     ? "Play terminated with an error"
                     : mode == RUN_RECORD ? "Record terminated with an error"
                                          : "Init terminated with an error";
            Message(0, reason.c_str());
            ReportFailure(controller, reason);
            status = kExitFailed;
        } else if (const bool lostI2c = SetUpLostI2c(controller); applied == 0 || lostI2c) {
            // The routine's lines say how far it came; nothing was played or recorded.
            ExplainRefusedSettings(choice.kind, controller);
            // A receiver that delivers no stream says why instead, unless a lost bus transfer (named by
            // ReportFailure) is the cause.
            if (!lostI2c && *TunNoStreamReason() != '\0')
                reason = TunNoStreamReason();
            else if (mode == RUN_INIT)
                reason = "the front end could not be set up";
            else
                reason = std::string("the front end could not be set up: nothing was ") +
                         (mode == RUN_PLAY ? "played" : "recorded");
            fprintf(stderr, "%s: %s\n", GetProgramName(), reason.c_str());
            if (CQXBoard* board = controller->GetCurBoard();
                board != nullptr && board->ModulatorNotAnswering() != 0) {
                fprintf(stderr, "%s: the modulator does not answer on its register mailbox\n",
                        GetProgramName());
                AddReason(reason, "the modulator does not answer on its register mailbox");
            }
            ReportFailure(controller, reason);
            status = kExitFailed;
        } else if (mode == RUN_PLAY) {
            if (PlayFile(controller, s_pFilename, POptions) == 0) {
                reason = "Play terminated with an error";
                Message(0, reason.c_str());
                ReportFailure(controller, reason);
                status = kExitFailed;
            }
        } else if (mode == RUN_RECORD) {
            if (QxTunesStoredForRecord(BoardKind(controller))) {
                controller->TuneStoredSettings();
                WarnResetRecords(controller);
            }
            if (RecordFile(controller, s_pFilename, ROptions) == 0) {
                reason = "Record terminated with an error";
                Message(0, reason.c_str());
                ReportFailure(controller, reason);
                status = kExitFailed;
            }
        } else if (!BoardUsable(controller)) {
            reason = "Init terminated with an error";
            Message(0, reason.c_str());
            ReportFailure(controller, reason);
            status = kExitFailed;
        } else if (*TunNoStreamReason() != '\0') {
            // The receiver was set up and reported, but delivers no stream.
            reason = TunNoStreamReason();
            fprintf(stderr, "%s: %s\n", GetProgramName(), reason.c_str());
            status = kExitFailed;
        }
        controller->BoardClose();
        pQXBoardCtrl.store(nullptr);
        // The run is over: a break that came too late to stop anything is forgotten with it.
        SysClearBreak();
    }
    if (status == 0 && reason.empty())
        reason = UserBrokeOff() ? "broken off" : "done";
    return Exit(status == 0 && standIn ? kExitDemo : status, reason);
}
