// Enumeration of the boards the driver exposes: each node is identified through the driver and the
// catalogue, given its default FPGA configuration when empty, and brought into the registry.
#pragma once

#include "board/QXDeviceRecords.h"

#include <cstdint>

class CQXDevices;

// An interface-class identifier as the driver publishes it; not used on this platform.
struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};

// The interface class of the boards' driver.
extern const GUID GUID_QXLDVS_INTERFACE;

// The hardware information record of the driver (16 bytes). Byte 1 and the word at offset 8 are kept.
struct _DeviceInfoStruct {
    uint8_t Bytes[16];
};
static_assert(sizeof(_DeviceInfoStruct) == 16);

// Scans the node folder and brings registry up to date. The caller marks every slot Unset before and
// removes those still so marked afterwards.
void SysEnumeratePCIDevices(CQXDevices& registry, const GUID& interfaceClass);
// Does nothing: USB boards appear as nodes too and are found by the scan above.
void SysEnumerateUSBDevices(CQXDevices& registry, const GUID& interfaceClass);

// Identifies the board at path: records and count are its catalogue entry's sub-devices (the PCI
// unknown-board entry when the product or bus is unknown). 0 when the board does not answer.
int FindDeviceInfo(const char* path, const _QXDEVICEINFO** records, unsigned short* count);
// The driver's hardware information; the request's result.
int GetHwDeviceInfo(const char* path, _DeviceInfoStruct* info);
// The first 8 bytes of the private EEPROM area (little-endian); -1 stored on failure. The read's result.
int GetSerialNumber(const char* path, int usbAccess, long long* serial);
// Where the board sits, as the driver reports it.
int GetDeviceLocation(const char* path, _QXDEVICELOCATION* location);

// Marks in use every slot whose board another process holds open (claimed its node), with that process
// as its owner where the system tells it (else owner 0).
void SysMarkClaimedDevices(CQXDevices& registry);
