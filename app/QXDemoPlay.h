// The play operation of a run: decides the file and output bitrates, initialises the play direction
// and plays the file, reporting each step.
#pragma once

#include "app/QXDemoOptions.h"

class CQXBoardPlayRec;

// 1 when the file was played (or the play was broken off), 0 on a failure.
int PlayFile(CQXBoardPlayRec* controller, const char* path, _SPlayOpt options);
// Asks a running play to stop; always 1. Safe from a signal handler.
int PlayFileBreak(CQXBoardPlayRec* controller);
