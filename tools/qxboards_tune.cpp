/*
 * Turns receiver options into a board that is open and set up, by running QXPlayRec's own parser
 * and settings routines rather than copies of them. The parser leaves its values in global option
 * records, which both the frequency lookup and the settings routine use, so options have to be
 * read before a board is tuned. Opening then finds the board by number, picks a controller for its
 * kind and applies the settings. The controller ends up in the caller's SQxbTuned, whose
 * destructor closes the board.
 */
#include "tools/qxboards_tune.h"
#include "tools/qxboards_console.h"

#include "app/QXDemoMain.h"
#include "app/QXDemoOptions.h"
#include "app/QXDemoTunReport.h"
#include "app/msg.h"
#include "control/QXBoardPlayRec.h"
#include "devices/QxBoardManager.h"
#include "tools/qxboards.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

bool IsReceiver(EController kind) {
    return kind == EController::TunDVBCAnnexA || kind == EController::TunDVBCAnnexB ||
           kind == EController::TunDVBT || kind == EController::TunDVBT2 || kind == EController::TunDVBSS2;
}

} // namespace

// Also runs after an open that failed once the controller was made, so callers need no cleanup of
// their own on an error return.
SQxbTuned::~SQxbTuned() {
    if (controller) {
        const CSilence silent;
        controller->BoardClose();
    }
}

int QxbParseAsInit(const std::vector<std::string>& args, std::vector<std::string>& words) {
    words = {"qxboards", "--init"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(w.data());
    // The closing null that main's argv has too; argc is taken from words and so does not count
    // it.
    argv.push_back(nullptr);
    const CRedirectStdout toStderr(STDERR_FILENO);
    return ProcessCommandline(static_cast<int>(words.size()), argv.data());
}

bool QxbReadReceiverOptions(const std::vector<std::string>& args, std::string& why) {
    SetProgramName("qxboards");
    std::vector<std::string> words;
    const int mode = QxbParseAsInit(args, words);
    if (mode != RUN_INIT) {
        why = "the receiver options hold an option that is none (or --play, --record, --help)";
        return false;
    }
    // With no args, words holds 2 entries, so an optind of 2 means nothing is left over; a smaller
    // optind than the size means an operand remains.
    if (optind < static_cast<int>(words.size())) {
        why = std::string("unknown argument \"") + words[static_cast<size_t>(optind)] + "\"";
        return false;
    }
    return true;
}

uint32_t QxbTuningFrequency(EController kind) {
    switch (kind) {
    case EController::TunDVBCAnnexA:
        return TunDVBCAnnexAOptions.nFrequency;
    case EController::TunDVBCAnnexB:
        return TunDVBCAnnexBOptions.nFrequency;
    case EController::TunDVBT:
        return TunDVBTOptions.nFrequency;
    case EController::TunDVBT2:
        return TunDVBT2Options.nFrequency;
    case EController::TunDVBSS2:
        return TunDVBSS2Options.nFrequency;
    // Listed one by one without a default, so that a compiler can warn when a new kind is not
    // handled here.
    case EController::PlayRec:
    case EController::ModDVBT:
    case EController::ModDVBC:
    case EController::ModDVBS2:
    case EController::ModDVBATSC:
    case EController::Unsupported:
        break;
    }
    return 0;
}

int QxbOpenAndTune(int device, SQxbTuned& tuned, std::string& why) {
    CQxDeviceList list;
    CQxBoardManager::Instance().GetDeviceList(list);
    _SBoardOpenParams params{nullptr, -1};
    bool found = false;
    // The break leaves params on the matching board, and the calls below rely on that.
    for (int more = list.GetFirstBoard(&params); more != 0; more = list.GetNextBoard(&params)) {
        if (params.nIndex == device) {
            found = true;
            break;
        }
    }
    if (!found) {
        why = "board " + std::to_string(device) + " is not present";
        return kQxbNoBoard;
    }
    if (list.IsBoardFree(&params) == 0) {
        why = "board " + std::to_string(device) + " is in use";
        return kQxbInUse;
    }
    const _QXDEVICEINFO* info = list.GetDeviceInfo(&params);
    const SControllerChoice choice = SelectController(RUN_INIT, info);
    tuned.kind = choice.kind;
    tuned.receiver = IsReceiver(choice.kind);
    if (choice.kind == EController::Unsupported) {
        why = "board " + std::to_string(device) + " is a receiver this program does not drive";
        return kQxbAmbiguous;
    }
    const CSilence silent;
    tuned.controller = MakeController(choice.kind);
    tuned.controller->BoardOpen(params, info != nullptr ? 1 : 0);
    if (tuned.controller->GetCurBoard() == nullptr || tuned.controller->FpgaInPlace() == 0) {
        why = "board " + std::to_string(device) + " could not be opened";
        return kQxbNoBoard;
    }
    // Failed settings still return kQxbDone, with the board open: callers must check applied.
    tuned.applied = ApplySettings(choice.kind, tuned.controller.get()) != 0;
    tuned.noStream = TunNoStreamReason();
    return kQxbDone;
}
