/*
 * Keeps one no-stream reason for the whole process, which each new report overwrites, and prints
 * the frequency line.
 */
#include "app/QXDemoTunReport.h"

#include <utility>

namespace {

std::string s_noStream;

} // namespace

void PrintFrequency(uint32_t nFrequency) {
    MessageF(2, "Frequency: %u Hz", nFrequency);
}

// The pointer refers to the stored string and is good only until the next SetTunNoStreamReason.
const char* TunNoStreamReason() {
    return s_noStream.c_str();
}

void SetTunNoStreamReason(std::string reason) {
    s_noStream = std::move(reason);
}

void NoteTunLock(ETunLock eLock, uint32_t nFrequency) {
    SetTunNoStreamReason(eLock == ETunLock::NotLocked
                             ? "the receiver did not lock on " + std::to_string(nFrequency) + " Hz"
                             : std::string());
}
