// Transport-stream rate detection: the bitrate of a TS file measured from the program clock
// references (PCR) of its first PCR-carrying PID.
#pragma once

#include <cstdio>

// The PID whose PCRs are measured: -1 until the first PCR-carrying packet fixes it; never reset.
extern int g_PID;

// Reads the stream from its current position and returns the average bitrate in bit/s over up to
// eleven PCR intervals, or 0 when no interval could be measured. The stream is not rewound; it is
// left just after the last byte the measurement used (when the stream can seek).
double tsrate(FILE* file);
