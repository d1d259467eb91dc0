// The simulated driver: a farm folder of simulated boards served behind the driver seam.
#pragma once

#include "system/DriverPort.h"

#include <memory>
#include <string>

// Handles of simulated nodes start here, far above any real descriptor.
constexpr int QX_SIM_HANDLE_BASE = 1 << 24;

// The port that serves the boards of the farm folder (given with a trailing slash). Opening a path
// that is not a board node of this farm fails with ENOENT.
std::unique_ptr<CDriverPort> CreateSimDriverPort(const std::string& farm);
