// Settings routine of a DVB-S/DSNG/S2 modulator board: initialise, apply, print the settings and status.
#pragma once

#include "app/QXDemoOptions.h"

class CQXBoardModDVBS2;

// Non-zero lets the run go on to play; 0 closes the board.
int SetModDVBS2(CQXBoardModDVBS2* controller, _SModDVBS2Opt options);
