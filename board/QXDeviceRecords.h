// Records that describe a board to the board object and to the layers above it: where it sits, what
// its sub-devices offer, and the handle that names a board to open.
#pragma once

#include "common/QxFpgaMap.h"
#include "common/QxKinds.h"

#include <cstddef>
#include <cstdint>

// Where a board sits: PCI slot byte 3 with bytes 0..2, or USB hub byte 3 and port byte 0.
struct _QXDEVICELOCATION {
    uint8_t b[4];
};

// One sub-device of a board (144 bytes).
struct _QXDEVICEINFO {
    uint8_t DeviceType; // 255: unknown board or demo board (no front end)
    uint8_t HwInfo;     // second byte of the driver's hardware information
    uint8_t Play;       // non-zero: transport-stream output path
    uint8_t Record;     // non-zero: transport-stream input path
    uint8_t RxSpare;
    uint8_t RxSat;    // 1 DVB-S, 2 DVB-S/S2
    uint8_t RxCable;  // 1 or 3 DVB-C, 2 ATSC/QAM Annex B, 4 DVB-C (extended bus)
    uint8_t RxTerr;   // 1 DVB-T, 4 DVB-T (extended bus), 5 DVB-T2, 6 ISDB-T
    uint8_t ModSat;   // non-zero: DVB-S/DSNG/S2 modulator
    uint8_t ModCable; // non-zero: DVB-C modulator
    uint8_t ModTerr;  // 1 DVB-T/H, 2 ATSC, 3 DVB-T/H second option
    uint8_t Reserved1;
    uint32_t HwWord; // 32-bit word at offset 8 of the driver's hardware information
    uint8_t Reserved2;
    char FriendlyName[30];
    char FpgaFileName[30];
    char FpgaDefaultFileName[30];
    uint8_t BcdDevice; // hardware revision
    uint8_t UsbDevice;
    uint8_t Reserved3[3];
    int64_t SerialNumber; // -1: unknown
    _QXDEVICELOCATION Location;
    uint8_t Flags[8]; // Flags[5] non-zero: the sub-device is not registered
    uint8_t Reserved4[12];
};
static_assert(sizeof(_QXDEVICEINFO) == 144);
static_assert(offsetof(_QXDEVICEINFO, HwWord) == 12);
static_assert(offsetof(_QXDEVICEINFO, FriendlyName) == 17);
static_assert(offsetof(_QXDEVICEINFO, SerialNumber) == 112);
static_assert(offsetof(_QXDEVICEINFO, Flags) == 124);

// True when the sub-device has a receiver, respectively a modulator, front end.
inline bool QxHasReceiver(const _QXDEVICEINFO& info) {
    return info.RxSpare != 0 || info.RxSat != 0 || info.RxCable != 0 || info.RxTerr != 0;
}
inline bool QxHasModulator(const _QXDEVICEINFO& info) {
    return info.ModSat != 0 || info.ModCable != 0 || info.ModTerr != 0;
}
// The kind of the sub-device, which decides its front end, controllers and FPGA image.
constexpr EQxKind QxKindOf(const _QXDEVICEINFO& info) {
    return QxKindOf(info.DeviceType, info.RxSat, info.RxCable, info.RxTerr, info.ModSat, info.ModCable,
                    info.ModTerr);
}

// One catalogue entry: a product and its sub-devices, instance 1 first.
struct _QXDEVICETABLE_ {
    uint16_t ProductId;
    uint16_t Count; // 1 to 4
    _QXDEVICEINFO Info[4];
};

// Names a board to open: its node path and its registry position. A null path or a negative
// position names the demo board.
struct _SBoardOpenParams {
    char* pDevicePath;
    int nIndex;
};
