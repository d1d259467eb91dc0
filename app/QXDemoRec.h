// The record operation of a run: initialises the record direction, reports the input status and
// records when a valid input stream is present.
#pragma once

#include "app/QXDemoOptions.h"

class CQXBoardPlayRec;

// 1 when the recording completed, 0 on a failure or without a valid input.
int RecordFile(CQXBoardPlayRec* controller, const char* path, _SRecOpt options);
// What a recording that a break stopped before its transfer began says.
extern const char kRecordBrokenOff[];
// Asks a running recording to stop; always 1. Safe from a signal handler.
int RecordFileBreak(CQXBoardPlayRec* controller);
