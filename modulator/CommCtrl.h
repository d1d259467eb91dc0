// Register words of the modulator's analogue back end, and the common control block in the FPGA
// (output mute, LO filter select, IF range, core identifier).
#pragma once

#include "bus/ModulatorTerrestrial.h"

#include <cstdint>

// One 32-bit back-end register at a core register address; 1 on success.
int RFIFReadReg(CModulatorInterface* iface, uint16_t address, uint32_t* value);
int RFIFWriteReg(CModulatorInterface* iface, uint16_t address, uint32_t value);

// Common control register: bit 0 mutes the modulator output, bit 1 selects the LO filter, bit 2 selects
// the low IF range.
inline constexpr uint16_t kCommCtrlReg = 0x800;
inline constexpr uint16_t kCommCtrlCoreId1 = 0x801;
inline constexpr uint16_t kCommCtrlCoreId2 = 0x802;

int CommCtrlMuteOutput(CModulatorInterface* iface, int on);
int CommCtrlSelLoFlt(CModulatorInterface* iface, int on);
int CommCtrlSetLowIfRange(CModulatorInterface* iface, int on);
// The two core identifier words, one 4-byte read each.
int CommCtrlGetCoreID(CModulatorInterface* iface, uint32_t* word1, uint32_t* word2);

// Reads a lock indication up to polls times, sleeping pollMs after each read that finds no lock, and
// stops at the first lock. 1 with *locked holding the last reading, 0 on a failed read or a broken sleep.
int CommCtrlPollLock(CModulatorInterface* iface, uint32_t polls, uint32_t pollMs,
                     int (*readLock)(CModulatorInterface*, int*), int* locked);
