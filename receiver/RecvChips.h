// The chips a receiver front end reaches on its bus, by bus address: what the board names when a
// transfer to one of them is lost.
#pragma once

#include "common/QxKinds.h"

#include <cstdint>

// The chip at address (8-bit form, read bit ignored) of the receiver kind, such as "DVB-T demodulator";
// null for an address the receiver does not use.
const char* RecvChipName(EFrontEnd receiver, uint8_t address);
