/*
 * Prints the frequency line shared by the receiver reports.
 */
#include "app/QXDemoTunReport.h"

void PrintFrequency(uint32_t nFrequency) {
    MessageF(2, "Frequency: %u Hz", nFrequency);
}
