// The register windows of the FPGA's I2C masters and the transfer of one chunk through them. Both
// command formats share the windows, the status polling and the failure codes; only the command word
// differs, and each bus builds its own.
#pragma once

#include "bus/QXBoardPort.h"
#include "common/QxFpgaMap.h"

#include <array>
#include <cstdint>

// Status reads of one chunk, 1 ms apart, before it counts as failed (about half a second).
constexpr uint32_t QX_I2C_POLL_READS = 502;
// Longest transfer a master moves: its chunk loop counts the remaining bytes on 8 bits.
constexpr uint32_t QX_I2C_MAX_TRANSFER = 255;
constexpr uint32_t QX_I2C_CHUNK = 16;      // bytes per chunk of the 20-byte window
constexpr uint32_t QX_I2C_SHORT_CHUNK = 4; // bytes per chunk of the 8-byte window (indexed master only)

using QxI2cCommand = std::array<uint8_t, 4>;

// Why a chunk did not get through, as far as the master tells.
enum class EQxI2cFault : uint8_t {
    None,
    Register, // the board's register transfer failed: the master was not reached
    Busy,     // the master stayed busy: the chunk never ended, or the previous one still has not
    NoAnswer, // no device acknowledged the address
    Refused,  // the device did not acknowledge a byte
    Protocol, // the master refused the command
    BusFault, // the master reported a fault on the wire
};

// What a bus keeps of its master between chunks.
struct SQxI2cMaster {
    // The last chunk was given up with the busy bit still set: nothing more is started until the
    // master reads idle again.
    bool busyLeft = false;
    // Why the last chunk failed (None after a success).
    EQxI2cFault fault = EQxI2cFault::None;
};

// A transfer a bus lost: why, and the device it was for (the device's bus address in 8-bit form, 0 when
// the device index of the first master names none).
struct SQxI2cLoss {
    EQxI2cFault fault = EQxI2cFault::None;
    uint8_t address = 0;
    uint8_t index = 0; // the first master's device index; 0 on the extended master
};

// Sends chunk bytes of data (1..16) with the command and waits for the master. wide: data and command
// in one 20-byte write at 0x84, else (chunk of at most 4) in one 8-byte write at 0x90. Returns 0, or
// the code the failure leaves pending: write failure, or write time-out when busy never cleared or the
// master was still busy with an earlier chunk (then nothing is written). A command that cannot be
// written is reported on standard output, unless the board is known to be gone. master.fault tells why
// a chunk failed.
int QxI2cWriteChunk(CQXBoardPort* port, SQxI2cMaster& master, const QxI2cCommand& command,
                    const uint8_t* data, uint32_t chunk, bool wide);
// Starts a read chunk of chunk bytes (1..16) and copies them to data once the master is done. Returns
// 0, or the read-failure code (nothing is started while the master is still busy with an earlier
// chunk).
int QxI2cReadChunk(CQXBoardPort* port, SQxI2cMaster& master, const QxI2cCommand& command, uint8_t* data,
                   uint32_t chunk);
