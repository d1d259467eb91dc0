// Settings routine of a DVB-T receiver board: initialise, tune, print the settings, status and the
// transmission parameters the receiver found.
#pragma once

#include "app/QXDemoOptions.h"

class CQXBoardTunDVBT;

// 1 lets the run go on to record; 0 (the tune or the status read failed) closes the board.
int SetTunDVBT(CQXBoardTunDVBT* controller, _STunDVBTOpt options);

// The requested bandwidth as text: 8, 7 or 6 MHz (6 MHz also as the group variant of 7 MHz).
const char* DvbTBandwidthText(uint32_t eBandwidth, int32_t nBandwidthGroup);
