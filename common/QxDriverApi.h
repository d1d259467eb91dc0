// The boards' driver interface as both the program and the simulated driver see it: the request
// numbers, the request record, and the records a request carries. One header for both sides.
#pragma once

#include "common/QxByteOrder.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// Version of this interface: raised when a request, its record or an answer changes meaning. The tools
// report it next to the project's version.
constexpr int QX_DRIVER_API_VERSION = 1;

// Request n is 0xC010A700 + n: the Linux encoding of a read-and-write request of type 0xA7 with the
// 16-byte record of the 32-bit interface.
constexpr uint32_t QxRequest(uint32_t n) {
    return 0xC010A700u + n;
}

enum QxRequestNumber : uint32_t {
    QXREQ_RESET_DEVICE = 0x01,
    QXREQ_HW_INFO = 0x02,        // out: 16 bytes (_DeviceInfoStruct)
    QXREQ_IDENTIFICATION = 0x03, // out: 6 bytes; byte 0 revision, bytes 4-5 product identifier (LE)
    QXREQ_USB_SPEED = 0x04,      // out: 1 byte, non-zero = high speed
    QXREQ_FPGA_STATUS = 0x05,    // out: 1 byte, bit 2 = FPGA holds a configuration
    QXREQ_REG_STATUS = 0x07,     // out: 1 byte, bit 2 = last read failed, bit 3 = last write failed
    QXREQ_FIFO_STATUS = 0x08,    // out: caller's buffer
    QXREQ_REG_START = 0x09,      // in: 1 byte, register byte address
    QXREQ_REG_WRITE = 0x0A,      // in: register bytes (at most 255)
    QXREQ_REG_READ = 0x0B,       // out: register bytes (at most 255)
    QXREQ_START_PLAY = 0x0C,
    QXREQ_STOP_PLAY = 0x0D,
    QXREQ_START_RECORD = 0x0E,
    QXREQ_STOP_RECORD = 0x0F,
    QXREQ_LOAD_FPGA = 0x10,    // in: the whole configuration image
    QXREQ_EEPROM_WRITE = 0x15, // in: data, after QXREQ_EEPROM_ADDRESS
    QXREQ_EEPROM_READ = 0x16,  // out: data, after QXREQ_EEPROM_ADDRESS
    QXREQ_RESET_PLAY_FIFO = 0x17,
    QXREQ_LOCATION = 0x18,       // out: 4 bytes (_QXDEVICELOCATION)
    QXREQ_EEPROM_ADDRESS = 0x1A, // in: u32 byte address (LE)
    QXREQ_BUS_TYPE = 0x25,       // out: 1 byte, 1 = PCI, 2 = USB
    QXREQ_FPGA_IMAGE = 0x30,     // out: 8 bytes (QxFpgaImageRecord)
};

// Every request the driver takes; it refuses any other number.
constexpr QxRequestNumber QxKnownRequests[] = {
    QXREQ_RESET_DEVICE, QXREQ_HW_INFO,     QXREQ_IDENTIFICATION,  QXREQ_USB_SPEED,   QXREQ_FPGA_STATUS,
    QXREQ_REG_STATUS,   QXREQ_FIFO_STATUS, QXREQ_REG_START,       QXREQ_REG_WRITE,   QXREQ_REG_READ,
    QXREQ_START_PLAY,   QXREQ_STOP_PLAY,   QXREQ_START_RECORD,    QXREQ_STOP_RECORD, QXREQ_LOAD_FPGA,
    QXREQ_EEPROM_WRITE, QXREQ_EEPROM_READ, QXREQ_RESET_PLAY_FIFO, QXREQ_LOCATION,    QXREQ_EEPROM_ADDRESS,
    QXREQ_BUS_TYPE,     QXREQ_FPGA_IMAGE,
};
constexpr bool QxKnownRequest(uint32_t n) {
    for (const QxRequestNumber known : QxKnownRequests)
        if (known == n)
            return true;
    return false;
}

// What the driver knows of the configuration the FPGA holds: the length (u32 LE) and the CRC-32 (u32 LE)
// of the image the driver itself last loaded into it, both 0 when it loaded none since the FPGA was last
// configured (the board's own power-on image) or the FPGA holds none. A driver without the request
// refuses it, and the program then knows nothing of the image.
constexpr uint32_t QX_FPGA_IMAGE_RECORD_SIZE = 8;
struct QxFpgaImageRecord {
    uint32_t length = 0;
    uint32_t crc = 0;
};

inline void QxPutFpgaImageRecord(uint8_t* p, const QxFpgaImageRecord& r) {
    QxPutLE32(p, r.length);
    QxPutLE32(p + 4, r.crc);
}
inline QxFpgaImageRecord QxGetFpgaImageRecord(const uint8_t* p) {
    return {QxGetLE32(p), QxGetLE32(p + 4)};
}

// Answer bits of QXREQ_FPGA_STATUS and QXREQ_REG_STATUS.
constexpr uint8_t QX_FPGA_STATUS_CONFIGURED = 0x04; // FPGA status: holds a configuration
constexpr uint8_t QX_REG_STATUS_READ_ERROR = 0x04;  // register access status: the last read failed
constexpr uint8_t QX_REG_STATUS_WRITE_ERROR = 0x08; // register access status: the last write failed

// Answer values of QXREQ_BUS_TYPE.
constexpr uint8_t QX_BUS_PCI = 1;
constexpr uint8_t QX_BUS_USB = 2;

// The request record handed to ioctl by address.
//
// On a 32-bit platform it is the interface's 16-byte record: input pointer at 0, input length at 4,
// output pointer at 8, output length at 12, each a little-endian u32.
//
// On a 64-bit platform the pointers are 8 bytes wide and the record is 24 bytes: input pointer (u64)
// at 0, output pointer (u64) at 8, input length (u32) at 16, output length (u32) at 20, little-endian.
// The request numbers keep the size field of the 16-byte record so that both builds share one set of
// numbers; the driver takes the record size from the platform, not from the number.
//
// Either way the output length holds the capacity of the output buffer on entry, and the driver may
// replace it with the number of bytes it returned.
constexpr size_t QX_REQUEST_RECORD_SIZE = sizeof(void*) == 8 ? 24 : 16;
using QxRequestRecord = std::array<uint8_t, QX_REQUEST_RECORD_SIZE>;

struct QxRequestFields {
    void* in = nullptr;
    uint32_t inLen = 0;
    void* out = nullptr;
    uint32_t outLen = 0;
};

inline QxRequestRecord QxPackRequest(const QxRequestFields& f) {
    QxRequestRecord r{};
    const auto in = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(f.in));
    const auto out = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(f.out));
    if constexpr (QX_REQUEST_RECORD_SIZE == 24) {
        QxPutLE(&r[0], in, 8);
        QxPutLE(&r[8], out, 8);
        QxPutLE(&r[16], f.inLen, 4);
        QxPutLE(&r[20], f.outLen, 4);
    } else {
        QxPutLE(&r[0], in, 4);
        QxPutLE(&r[4], f.inLen, 4);
        QxPutLE(&r[8], out, 4);
        QxPutLE(&r[12], f.outLen, 4);
    }
    return r;
}

inline QxRequestFields QxUnpackRequest(const QxRequestRecord& r) {
    QxRequestFields f;
    if constexpr (QX_REQUEST_RECORD_SIZE == 24) {
        f.in = reinterpret_cast<void*>(static_cast<uintptr_t>(QxGetLE(&r[0], 8)));
        f.out = reinterpret_cast<void*>(static_cast<uintptr_t>(QxGetLE(&r[8], 8)));
        f.inLen = static_cast<uint32_t>(QxGetLE(&r[16], 4));
        f.outLen = static_cast<uint32_t>(QxGetLE(&r[20], 4));
    } else {
        f.in = reinterpret_cast<void*>(static_cast<uintptr_t>(QxGetLE(&r[0], 4)));
        f.inLen = static_cast<uint32_t>(QxGetLE(&r[4], 4));
        f.out = reinterpret_cast<void*>(static_cast<uintptr_t>(QxGetLE(&r[8], 4)));
        f.outLen = static_cast<uint32_t>(QxGetLE(&r[12], 4));
    }
    return f;
}

// Output length after the request: the driver may have replaced it.
inline uint32_t QxRequestOutLen(const QxRequestRecord& r) {
    return QxUnpackRequest(r).outLen;
}
inline void QxSetRequestOutLen(QxRequestRecord& r, uint32_t outLen) {
    QxPutLE(&r[QX_REQUEST_RECORD_SIZE == 24 ? 20 : 12], outLen, 4);
}

// Node names begin with this prefix, under "/dev/" or in a simulated farm.
constexpr char QX_NODE_PREFIX[] = "qxldvs";
// Where configuration files live with the real driver.
constexpr char QX_SHARE_FOLDER[] = "/usr/local/share/qxldvs/";
// Environment variable naming a farm of simulated boards.
constexpr char QX_SIM_ENV[] = "QXLDVS_SIM";
