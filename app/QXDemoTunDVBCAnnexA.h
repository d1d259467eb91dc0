// Settings routine of a DVB-C (Annex A) receiver board: initialise, tune, print the settings and status.
#pragma once

#include "app/QXDemoOptions.h"

class CQXBoardTunDVBCAnnexA;

// 1 lets the run go on to record; 0 (the tune or the status read failed) closes the board.
int SetTunDVBCAnnexA(CQXBoardTunDVBCAnnexA* controller, _STunDVBCAnnexAOpt options);

// Display texts of the DVB-C values: inversion and modulation.
const char* DvbCInversionText(uint32_t eInversion);
const char* DvbCModulationText(uint32_t eModulation);
