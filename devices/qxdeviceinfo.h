// The catalogue of the product line: for each product identifier the driver can report, the board's
// sub-devices and what each offers. Constant data, one table for PCI boards and one for USB boards.
#pragma once

#include "board/QXDeviceRecords.h"

extern const _QXDEVICETABLE_* const pDeviceTablePCI[];
extern const _QXDEVICETABLE_* const pDeviceTableUSB[];

int GetNumberOfDevTablePCI(); // 26
int GetNumberOfDevTableUSB(); // 43
// First entry whose ProductId equals key's (no other field of key is read), or null.
const _QXDEVICETABLE_* SearchForPCIQXDeviceInfo(const _QXDEVICETABLE_* key);
const _QXDEVICETABLE_* SearchForUSBQXDeviceInfo(const _QXDEVICETABLE_* key);
// PCI entry 0: the entry for boards the catalogue does not know.
const _QXDEVICETABLE_* GetDemoQXDeviceInfo();
