// Settings routine of an ATSC / QAM Annex B receiver board: initialise, tune, print the settings and
// status.
#pragma once

#include "app/QXDemoOptions.h"

class CQXBoardTunDVBCAnnexB;

// 1 lets the run go on to record; 0 (the tune or the status read failed) closes the board.
int SetTunDVBCAnnexB(CQXBoardTunDVBCAnnexB* controller, _STunDVBCAnnexBOpt options);

// Display text of the Annex B modulation.
const char* AnnexBModulationText(uint32_t eModulation);
