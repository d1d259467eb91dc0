// Net transport-stream capacity of a modulator setting, computed from the transmission standards' own
// arithmetic. Pure functions with no hardware access, so a play can hold a board's reported
// capacity and the file rate against them. A setting the standard does not define gives no value.
// Every figure is in bit/s of 188-byte packets, rounded to the nearest whole bit/s as the standards'
// published tables are.
#pragma once

#include "frontend/DvbSource.h"

#include <cstdint>
#include <optional>

// DVB-T: bandwidth 8/7/6/5 MHz, 2K/4K/8K (the mode does not change the rate), QPSK/16-QAM/64-QAM, code
// rate 1/2 2/3 3/4 5/6 7/8, guard interval 1/4 to 1/32; non-hierarchical.
std::optional<uint64_t> DvbTCapacity(src_bandwidth bandwidth, src_transmit_mode mode,
                                     src_modulation modulation, src_code_rate codeRate,
                                     src_guard_interval guard);

// Cable, ITU-T J.83 Annex A: symbol rate x log2(M) x 188/204 for 16- to 256-QAM.
std::optional<uint64_t> DvbCCapacity(uint32_t symbolRate, src_modulation modulation);

// Cable, ITU-T J.83 Annex B: fixed rates of 64-QAM and 256-QAM.
std::optional<uint64_t> AnnexBCapacity(src_modulation modulation);

// Satellite. DVB-S: QPSK 1/2 2/3 3/4 5/6 7/8. DSNG adds 8PSK 2/3 5/6 8/9 and 16-QAM 3/4 7/8.
// DVB-S2: the MODCODs of the standard, normal or short FECFRAMEs, with or without pilots, one
// transport stream in normal mode, constant coding. DSS is not covered.
std::optional<uint64_t> DvbSCapacity(uint32_t symbolRate, src_dvbs_mode mode, src_modulation modulation,
                                     src_code_rate codeRate, bool shortFrames, bool pilots);

// ATSC 8-VSB: one fixed rate.
uint64_t AtscCapacity();
