// Settings routine of a DVB-C modulator board: initialise, apply, print the settings and status.
#pragma once

#include "app/QXDemoOptions.h"

class CQXBoardModDVBC;

// Non-zero lets the run go on to play; 0 closes the board. A modulator not in sync stops the run.
int SetModDVBC(CQXBoardModDVBC* controller, _SModDVBCOpt options);
