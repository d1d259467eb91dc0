// The program driver's own routines besides main: the board found, and the console break routine.
#pragma once

#include "board/QXDeviceRecords.h"

#include <memory>
#include <optional>

class CQXBoardPlayRec;
class CQxDeviceList;

// Prints the board found and, at message level 2, the API and driver versions.
void PrintDeviceInfo(CQXBoardPlayRec* controller);
// Runs when the user breaks the program (first SIGINT or SIGTERM): reports it and asks the running play
// or record to stop. Async-signal-safe.
void SysConsoleHandlersCallBack();
// Whether the user broke the program off at some point of the run (the break routine ran).
bool UserBrokeOff();

// Ends an operation that a break stopped before its transfer began: says so, forgets the break, and
// gives the operation's result (1: broken off by the user is no failure).
int EndBrokenOff(const char* message);
// Ends a run (1 play, 2 record, 3 initialise) that a break reached before its board was set up or
// while it was: says so as EndBrokenOff does. The settings step it cut short is no failure.
int EndSetUpBrokenOff(int mode);

// Whether the controller's board has the direction a play or a recording needs.
bool BoardCanPlay(CQXBoardPlayRec* controller);
bool BoardCanRecord(CQXBoardPlayRec* controller);

// The lines of a play's or a recording's set-up.
struct SSetUpLines {
    const char* failed;      // after a failed init
    const char* done;        // after the settling wait
    const char* noDirection; // the failure text when the board lacks the direction and none was given
    const char* brokenOff;   // EndBrokenOff's message
};

// Ends the set-up of a play or a recording after its init (initialised: it succeeded). A failure says
// so and, when the board gave no reason, names the missing direction (canDo asks the board); 0. A
// success waits 100 ms for the board to settle and says it is done; nothing then, the run goes on. A
// break before either ends the run as EndBrokenOff does.
std::optional<int> EndSetUp(CQXBoardPlayRec* controller, bool initialised, bool (*canDo)(CQXBoardPlayRec*),
                            const SSetUpLines& lines);

struct SControllerChoice {
    EController kind;
    int doneLevel; // message level of "Open and initializing board done"
};

// A new controller of the kind given (the plain play/record controller for a kind whose controller is
// not built).
std::unique_ptr<CQXBoardPlayRec> MakeController(EController kind);
// The kind of the controller's board (ASI when it has none or cannot say).
EQxKind BoardKind(CQXBoardPlayRec* controller);
// Runs the settings routine of the controller's kind on the opened controller with the option record
// of its kind; 1 when the run may go on (also for a kind without settings).
int ApplySettings(EController kind, CQXBoardPlayRec* controller);

// At message level 3, on a receiver that was set up: the MER and EVM of the points it delivers now
// ("MER: X dB, EVM: Y % (N points)"), or "MER: not available".
void ReportSignalQuality(EController kind, CQXBoardPlayRec* controller);

// The controller for a run mode (1 play, 2 record, 3 initialise) and a board (null: the demo board).
SControllerChoice SelectController(int mode, const _QXDEVICEINFO* info);

// Says on standard error why the demo board stands in for a board: the board named by nDevice (when
// not negative) is missing or in use, or every board of the list is in use, naming the process that
// holds a board where the claim tells it. True when it said so; false when the list holds no board
// and none was named, where the demo board is the expected choice.
bool ReportDemoStandIn(CQxDeviceList& list, int nDevice);
