// Settings routine of a DVB-T/H modulator board: initialise, apply, print the settings and status.
#pragma once

#include "app/QXDemoOptions.h"

class CQXBoardModDVBT;

// Non-zero lets the run go on to play; 0 closes the board.
int SetModDVBT(CQXBoardModDVBT* controller, _SModDVBTOpt options);
