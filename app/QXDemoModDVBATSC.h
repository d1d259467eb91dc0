// Settings routine of an ATSC modulator board: initialise, apply, print the settings and status.
#pragma once

#include "app/QXDemoOptions.h"

class CQXBoardModDVBATSC;

// Non-zero lets the run go on to play; 0 closes the board.
int SetModDVBATSC(CQXBoardModDVBATSC* controller, _SModDVBATSCOpt options);
