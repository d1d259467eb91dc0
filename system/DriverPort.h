// The driver seam: everything the program does to a board node goes through these calls. Behind them
// sits either the real driver (POSIX calls on "/dev/qxldvs*") or, when the environment variable
// QXLDVS_SIM names a folder, the simulated driver serving the boards of that farm. Nothing above the
// seam knows which one it has.
#pragma once

#include "common/QxDriverPort.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace DriverPort {

int Open(const char* path);
int Close(int handle);
long Read(int handle, void* buf, size_t n);
long Write(int handle, const void* buf, size_t n);
int Control(int handle, uint32_t request, QxRequestRecord& record);
int Poll(int handle, bool forWrite, int timeoutMs);
int Lock(int handle, int operation);
uint32_t LockHolder(int handle);
int HardwareWait(int handle, uint32_t ms);

// Folder holding the nodes, with a trailing slash: "/dev/" or the farm folder.
std::string NodeFolder();
// Names of the entries of NodeFolder() that begin with "qxldvs", in the order the folder yields them;
// false when the folder cannot be read (the simulated driver then says why on standard error).
bool ListNodes(std::vector<std::string>& names);
// Folder of the FPGA configuration files, with a trailing slash: "/usr/local/share/qxldvs/" or the
// farm folder, so that a farm is self-contained.
std::string ConfigFolder();

} // namespace DriverPort
