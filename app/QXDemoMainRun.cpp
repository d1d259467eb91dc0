// The program driver's routines (main itself is in QXDemoMain.cpp so tests can link the rest).
#include "app/QXDemoMain.h"

#include "app/QXDemoModDVBATSC.h"
#include "app/QXDemoModDVBC.h"
#include "app/QXDemoModDVBS2.h"
#include "app/QXDemoModDVBT.h"
#include "app/QXDemoOptions.h"
#include "app/QXDemoPlay.h"
#include "app/QXDemoRec.h"
#include "app/QXDemoTunDVBCAnnexA.h"
#include "app/QXDemoTunDVBCAnnexB.h"
#include "app/QXDemoTunDVBSS2.h"
#include "app/QXDemoTunDVBT.h"
#include "app/QXDemoTunDVBT2.h"
#include "app/msg.h"
#include "board/QXBoard.h"
#include "board/QXConstellation.h"
#include "control/QXBoardModDVBATSC.h"
#include "control/QXBoardModDVBC.h"
#include "control/QXBoardModDVBS2.h"
#include "control/QXBoardModDVBT.h"
#include "control/QXBoardPlayRec.h"
#include "control/QXBoardTunDVBCAnnexA.h"
#include "control/QXBoardTunDVBCAnnexB.h"
#include "control/QXBoardTunDVBSS2.h"
#include "control/QXBoardTunDVBT.h"
#include "control/QXBoardTunDVBT2.h"
#include "devices/QxBoardManager.h"
#include "system/SysFunc.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

// The controller of this run, read by the break routine.
std::atomic<CQXBoardPlayRec*> pQXBoardCtrl{nullptr};

namespace {

// Set by the break routine; a play or recording that a break ended forgets the break itself.
std::atomic<bool> s_brokeOff{false};
// A signal can interrupt the program anywhere. An atomic built on a lock could then wait in the
// handler for a lock the interrupted code holds, so a platform without a lock-free flag is
// rejected at compile time.
static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");

} // namespace

// The choice depends on the run mode as well as the board, because one kind can need different
// controllers for playing and for recording.
SControllerChoice SelectController(int mode, const _QXDEVICEINFO* info) {
    // The demo board has no device record to look up, so it gets the plain controller, with done
    // level 2 for a play and 1 for the other modes.
    if (info == nullptr)
        return {EController::PlayRec, mode == 1 ? 2 : 1};
    const SQxKind& kind = QxKind(QxKindOf(*info));
    // Mode 1 alone takes the play controller. Initialise (3) shares the record controller and its
    // done level with record (2).
    if (mode == 1)
        return {kind.playController, 2};
    return {kind.recordController, kind.recordDoneLevel};
}

// Answers for the opened board rather than the list entry. The ASI fallback gives callers a valid
// kind to look up even when there is no board.
EQxKind BoardKind(CQXBoardPlayRec* controller) {
    CQXBoard* board = controller->GetCurBoard();
    _QXDEVICEINFO info{};
    if (board == nullptr || board->GetDeviceInfo(&info) == 0)
        return EQxKind::Asi;
    return QxKindOf(info);
}

// The class made for a kind must be the one ApplySettings casts to for that kind, so a new kind
// has to be added to both switches. The caller owns the result. main turns Unsupported away before
// it gets here; any other caller would receive the plain controller for it.
std::unique_ptr<CQXBoardPlayRec> MakeController(EController kind) {
    switch (kind) {
    case EController::ModDVBC:
        return std::make_unique<CQXBoardModDVBC>();
    case EController::ModDVBT:
        return std::make_unique<CQXBoardModDVBT>();
    case EController::ModDVBS2:
        return std::make_unique<CQXBoardModDVBS2>();
    case EController::ModDVBATSC:
        return std::make_unique<CQXBoardModDVBATSC>();
    case EController::TunDVBCAnnexA:
        return std::make_unique<CQXBoardTunDVBCAnnexA>();
    case EController::TunDVBCAnnexB:
        return std::make_unique<CQXBoardTunDVBCAnnexB>();
    case EController::TunDVBT:
        return std::make_unique<CQXBoardTunDVBT>();
    case EController::TunDVBT2:
        return std::make_unique<CQXBoardTunDVBT2>();
    case EController::TunDVBSS2:
        return std::make_unique<CQXBoardTunDVBSS2>();
    case EController::PlayRec:
    case EController::Unsupported:
        break;
    }
    return std::make_unique<CQXBoardPlayRec>();
}

// The casts are unchecked: kind must be the one the controller was made with, or a settings
// routine works on an object of the wrong class. main passes the same choice to MakeController and
// to this function.
int ApplySettings(EController kind, CQXBoardPlayRec* controller) {
    switch (kind) {
    case EController::ModDVBC:
        return SetModDVBC(static_cast<CQXBoardModDVBC*>(controller), ModDVBCOptions);
    case EController::ModDVBT:
        return SetModDVBT(static_cast<CQXBoardModDVBT*>(controller), ModDVBTOptions);
    case EController::ModDVBS2:
        return SetModDVBS2(static_cast<CQXBoardModDVBS2*>(controller), ModDVBS2Options);
    case EController::ModDVBATSC:
        return SetModDVBATSC(static_cast<CQXBoardModDVBATSC*>(controller), ModDVBATSCOptions);
    case EController::TunDVBCAnnexA:
        // The process-wide record carries the report variant of the board's kind into the copy.
        TunDVBCAnnexAOptions.bReportDetected = QxReportsDetected(BoardKind(controller)) ? 1 : 0;
        return SetTunDVBCAnnexA(static_cast<CQXBoardTunDVBCAnnexA*>(controller), TunDVBCAnnexAOptions);
    case EController::TunDVBCAnnexB:
        return SetTunDVBCAnnexB(static_cast<CQXBoardTunDVBCAnnexB*>(controller), TunDVBCAnnexBOptions);
    case EController::TunDVBT:
        // The flag has to be in the process-wide record before the call below, since that record
        // is what the settings routine receives.
        TunDVBTOptions.bSnrInMilliDb = QxSnrInMilliDb(BoardKind(controller)) ? 1 : 0;
        return SetTunDVBT(static_cast<CQXBoardTunDVBT*>(controller), TunDVBTOptions);
    case EController::TunDVBT2:
        return SetTunDVBT2(static_cast<CQXBoardTunDVBT2*>(controller), TunDVBT2Options);
    case EController::TunDVBSS2:
        return SetTunDVBSS2(static_cast<CQXBoardTunDVBSS2*>(controller), TunDVBSS2Options);
    case EController::PlayRec:
    case EController::Unsupported:
        break;
    }
    // There was nothing to set, which counts as success: main takes 0 as a failed set-up and would
    // not start the transfer.
    return 1;
}

namespace {

// Shared by BoardCanPlay and BoardCanRecord. A board without a readable device record counts as
// able, so EndSetUp does not blame a missing direction it cannot know about.
bool BoardHas(CQXBoardPlayRec* controller, bool play) {
    CQXBoard* board = controller->GetCurBoard();
    _QXDEVICEINFO info{};
    if (board == nullptr || board->GetDeviceInfo(&info) == 0)
        return true; // nothing known that it lacks
    // A modulator passes for either direction whatever its flags say; for other boards the flag of
    // the direction asked for decides.
    return QxHasModulator(info) || (play ? info.Play : info.Record) != 0;
}

// "board N (name) is in use by process P", or "... by another process" when the claim does not say.
std::string InUseText(CQxDeviceList& list, _SBoardOpenParams& params) {
    const std::unique_ptr<char[]> name(list.GetFriendlyName(&params));
    // Zero stands for an unknown holder. The result of the call is not looked at: if it leaves the
    // value alone, the text ends in "another process".
    unsigned int holder = 0;
    list.GetBoardProcessID(&params, holder);
    std::string text = "board " + std::to_string(params.nIndex);
    if (name != nullptr && name[0] != '\0')
        text += std::string(" (") + name.get() + ")";
    text += " is in use by ";
    text += holder != 0 ? "process " + std::to_string(holder) : std::string("another process");
    return text;
}

} // namespace

// It does not test whether a board is free. It relies on main calling it after the search for a
// free or requested board has failed, so a board it meets here is taken to be in use.
bool ReportDemoStandIn(CQxDeviceList& list, int nDevice) {
    std::string reason;
    int boards = 0;
    _SBoardOpenParams params{nullptr, -1};
    for (int more = list.GetFirstBoard(&params); more != 0; more = list.GetNextBoard(&params)) {
        boards++;
        // With a board number given, other boards are left out of the text; without one, all
        // listed boards are named, separated by commas.
        if (nDevice >= 0 && params.nIndex != nDevice)
            continue;
        if (!reason.empty())
            reason += ", ";
        reason += InUseText(list, params);
    }
    // An empty reason after the walk means the numbered board was not met: asking for 3 with
    // boards 0 and 1 listed gives "board 3 is not present". If it was met, its in-use text stands
    // as it is.
    if (nDevice >= 0 && reason.empty())
        reason = "board " + std::to_string(nDevice) + " is not present";
    else if (nDevice < 0 && boards == 0)
        return false;
    else if (nDevice < 0)
        reason = "no board is free: " + reason;
    // Written to standard error directly, so the message level cannot hide it. The true returned
    // lets main turn a status of 0 into the demo exit status.
    fprintf(stderr, "%s: %s; ran on the demo board instead\n", GetProgramName(), reason.c_str());
    return true;
}

int EndBrokenOff(const char* message) {
    Message(0, message);
    // Clears the request that SysBreakRequested reports, so that later steps are not stopped by
    // it. s_brokeOff stays set, and main still gives "broken off" as the reason of the exit event.
    SysClearBreak();
    return 1;
}

// Picks the message by mode, with the last line serving initialise. main ignores the result and
// leaves its status at 0.
int EndSetUpBrokenOff(int mode) {
    if (mode == RUN_PLAY)
        return EndBrokenOff(kPlayBrokenOff);
    if (mode == RUN_RECORD)
        return EndBrokenOff(kRecordBrokenOff);
    return EndBrokenOff("Init broken off before it finished: the front end was not set up");
}

// This and BoardCanRecord have the signature of EndSetUp's canDo parameter, so either can be
// passed there directly.
bool BoardCanPlay(CQXBoardPlayRec* controller) {
    return BoardHas(controller, true);
}

bool BoardCanRecord(CQXBoardPlayRec* controller) {
    return BoardHas(controller, false);
}

// The caller must test whether the optional holds a value, not the value itself: 0 and 1 both end
// the run, as failure and as break, and an empty optional lets it go on.
std::optional<int> EndSetUp(CQXBoardPlayRec* controller, bool initialised, bool (*canDo)(CQXBoardPlayRec*),
                            const SSetUpLines& lines) {
    if (!initialised) {
        // Asked before the failure is reported, because a break can be what made the init fail,
        // and that is not to be shown as an error.
        if (SysBreakRequested())
            return EndBrokenOff(lines.brokenOff);
        Message(2, lines.failed);
        // An explanation already recorded is more exact and is kept; the board's direction is
        // looked at when there is none.
        if (*controller->GetFailureText() == '\0' && !canDo(controller))
            controller->SetFailureText(lines.noDirection);
        return 0;
    }
    // The break is tested after the wait, so one that arrives during these 100 ms still stops the
    // run before its transfer.
    controller->SettleWait(100);
    Message(2, lines.done);
    if (SysBreakRequested())
        return EndBrokenOff(lines.brokenOff);
    return std::nullopt;
}

void PrintDeviceInfo(CQXBoardPlayRec* controller) {
    CQXBoard* board = controller->GetCurBoard();
    if (board == nullptr)
        return;
    // make_unique fills the buffer with zeros, so it reads as an empty name if nothing is written
    // to it. The length passed must match its size.
    auto name = std::make_unique<char[]>(30);
    uint32_t length = 30;
    board->GetFriendlyName(name.get(), length);
    MessageF(0, "Board found: %s", name.get());
    // Logs name the very board that ran; an unreadable EEPROM leaves the serial at all ones.
    if (const uint64_t serial = board->GetSerialNumber(); serial == UINT64_MAX)
        Message(3, "Board serial number: not available");
    else
        MessageF(3, "Board serial number: %lld", static_cast<long long>(serial));
    // This array is taken over and freed here, while the driver version below is just read through
    // its pointer.
    const std::unique_ptr<uint8_t[]> api(board->GetAPIVersion());
    MessageF(2, "API version %d.%d", api[0], api[1]);
    if (const uint8_t* driver = board->GetDriverVersion())
        MessageF(2, "Driver version %d.%d", driver[0], driver[1]);
}

// Leaves early at lower message levels, because gathering points can hold up the start of the run
// for as long as two seconds.
void ReportSignalQuality(EController kind, CQXBoardPlayRec* controller) {
    if (GetVerboseLevel() < 3)
        return;
    if (kind != EController::TunDVBCAnnexA && kind != EController::TunDVBCAnnexB &&
        kind != EController::TunDVBT && kind != EController::TunDVBT2 && kind != EController::TunDVBSS2)
        return;
    CQXBoard* board = controller->GetCurBoard();
    if (board == nullptr)
        return;
    // As many points as the board's own quality ring holds; a receiver that stops handing points over
    // ends the gathering early.
    constexpr size_t kPoints = 200;
    // The order matters: the constellation kind is read first, the points are gathered into the
    // same record, and the measurement is worked out from both. Gathering ends at 200 points or at
    // the deadline, which uses the steady clock so that a change of the system time cannot stretch
    // it.
    SQxConstellation points;
    QxReadConstellationKind(*board, points);
    QxCollectConstellation(*board, kPoints, points,
                           std::chrono::steady_clock::now() + std::chrono::seconds(2));
    QxMeasureConstellation(points);
    if (!points.measured) {
        Message(3, "MER: not available");
        return;
    }
    MessageF(3, "MER: %.1f dB, EVM: %.2f %% (%zu points)", points.merDb, points.evmPct, points.points.size());
}

// Unlike SysBreakRequested, this stays true after SysClearBreak, so main can ask it once the run
// is over.
bool UserBrokeOff() {
    return s_brokeOff.load();
}

void SysConsoleHandlersCallBack() {
    s_brokeOff.store(true);
    // Only async-signal-safe calls: the message goes out with one write, the loops see atomic flags.
    static constexpr char kClosing[] = "Closing down.......\n";
    // The length leaves out the terminating zero, which would otherwise go to the console as a
    // stray byte.
    if (write(STDOUT_FILENO, kClosing, sizeof kClosing - 1) < 0) {
        // Nothing to do about a console that cannot be written to.
    }
    // The pointer is loaded once and then used for both calls. main sets it before opening the
    // board and clears it after closing, ahead of the controller's destruction, so a break outside
    // that span finds null and just sets the flag. Both routines are called because nothing here
    // tells which operation is running.
    if (CQXBoardPlayRec* controller = pQXBoardCtrl.load()) {
        PlayFileBreak(controller);
        RecordFileBreak(controller);
    }
}
