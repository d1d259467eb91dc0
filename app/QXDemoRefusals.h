// What the program adds on standard error about a board's limits: the option value a modulator refused
// because the board cannot produce it, and the stored front-end records that were found invalid and
// reset to the defaults. One line each, only when something is wrong.
#pragma once

#include "board/QXDeviceRecords.h"

class CQXBoardPlayRec;

// After the settings routine of the kind failed: when the modulator refused an option value outside
// the board's range (or a modulation Annex B does not carry), one line names the option, the value and
// the board's range as the front end describes it. Nothing for other failures or other kinds.
void ExplainRefusedSettings(EController kind, CQXBoardPlayRec* controller);

// One warning line for each stored record the front end reset since the last call, each record at most
// once per run.
void WarnResetRecords(CQXBoardPlayRec* controller);
