// Opens a board as QXPlayRec --init does and sets it up through the same settings routine, with the
// routine's console lines silenced, for the qxboards verbs that measure a receiver.
#pragma once

#include "common/QxKinds.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CQXBoardPlayRec;

struct SQxbTuned {
    std::unique_ptr<CQXBoardPlayRec> controller;
    EController kind = EController::PlayRec;
    bool receiver = false; // the board's controller is a receiver's
    bool applied = false;  // the settings routine went through (a receiver: it locked)
    std::string noStream;  // why a receiver that was set up delivers no stream, empty when it does
    ~SQxbTuned();
};

// Parses args as "QXPlayRec --init ARGS" does, its messages (and the end of the process on a bad value)
// on standard error. words: the argument vector it parsed, for what optind points at. The run mode.
int QxbParseAsInit(const std::vector<std::string>& args, std::vector<std::string>& words);

// Reads QXPlayRec's receiver options (same keywords, same messages, on standard error; a bad value ends
// the program with status 1 as in QXPlayRec). args are the options alone. False with why for an unknown
// option, an operand, or an option that asks for another run than --init.
bool QxbReadReceiverOptions(const std::vector<std::string>& args, std::string& why);
// The frequency the settings routine of kind tunes to (Hz), from the receiver options; 0 for a kind
// that tunes none.
uint32_t QxbTuningFrequency(EController kind);
// Opens board device (QXPlayRec's number) and runs its settings routine silently. kQxbDone with tuned
// filled, or the exit status with why: the board is missing (2) or in use (3).
int QxbOpenAndTune(int device, SQxbTuned& tuned, std::string& why);
