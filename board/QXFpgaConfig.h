// Where FPGA configuration files are found, and the loader of the hardware default.
#pragma once

#include "board/QXDeviceRecords.h"

#include <string>

// The configuration folder, the base name and the suffix of the mode (at most 511 characters).
std::string FpgaConfigPath(const char* baseName, _FPGAModeEnum mode);

// Loads "<base>_DVB_DEFAULT.hwcfg" into the board at node path when its FPGA is empty; 1 when the FPGA
// is configured afterwards, 0 on any failure (reported on standard error).
int ProgramDefaultFPGA(const char* base_name, const char* path);
