// Settings routine of a DVB-T2 receiver board: initialise, tune to a data PLP, print the settings,
// status, L1-pre signalling, frame structure, the PLP list and the active PLP.
#pragma once

#include "app/QXDemoOptions.h"

class CQXBoardTunDVBT2;

// 1 lets the run go on to record; 0 (the tune, the status or a signalling read failed) closes the board.
int SetTunDVBT2(CQXBoardTunDVBT2* controller, _STunDVBT2Opt options);

// "Bandwidth: 8MHz" and so on, for the bandwidth code.
const char* DvbT2BandwidthLine(uint32_t eBandwidth);
