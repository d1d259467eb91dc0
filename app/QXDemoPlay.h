// The play operation of a run: decides the file and output bitrates, initialises the play direction
// and plays the file, reporting each step.
#pragma once

#include "app/QXDemoOptions.h"

#include <string>

class CQXBoardPlayRec;

// 1 when the play file can be opened, tried before any board is touched (a stream, which only its
// play opens, has to exist); 0 after "Error opening input file." at message level 2, with the
// explanation in why.
int PlayFileOpens(const char* path, std::string& why);
// 1 when the file was played (or the play was broken off), 0 on a failure.
int PlayFile(CQXBoardPlayRec* controller, const char* path, _SPlayOpt options);
// What a play that a break stopped before its transfer began says.
extern const char kPlayBrokenOff[];
// Asks a running play to stop; always 1. Safe from a signal handler.
int PlayFileBreak(CQXBoardPlayRec* controller);
