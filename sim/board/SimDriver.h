// The simulated driver: a farm folder of simulated boards served behind the driver seam.
#pragma once

#include "common/QxDriverPort.h"
#include "sim/board/SimWindow.h"

#include <memory>
#include <string>

// Handles of simulated nodes start here, far above any real descriptor.
constexpr int QX_SIM_HANDLE_BASE = 1 << 24;

// The port that serves the boards of the farm folder (given with a trailing slash). Opening a path
// that is not a board node of this farm fails with ENOENT. A board whose node folder is removed (or
// that the vanish fault struck) is gone: every call on its open handles fails with ENODEV, new opens
// fail with ENOENT, and nothing is written back into its folder. A farm that cannot be listed and a
// board whose files cannot be loaded are explained on standard error, once per process for each
// distinct problem, as a driver logs; the calls still fail (List with false, Open with EIO).
std::unique_ptr<CDriverPort> CreateSimDriverPort(const std::string& farm);

// The clock of the board behind a simulated handle of this process (real time plus the hardware waits
// it let pass at once); false when the handle is not open.
bool SimHandleBoardTime(int handle, SimClock::time_point& time);
