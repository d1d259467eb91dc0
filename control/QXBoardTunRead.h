// How the receiver controllers talk to their front end: one control code through the board's
// front-end dispatch, and the reads of one value that the receivers answer.
#pragma once

#include "board/QXBoard.h"

#include <cstdint>
#include <cstring>

// One control code; 1 when the board has a front end that took it.
inline int TunSource(CQXBoard* board, uint32_t code, void* record) {
    return board != nullptr && board->DvbSource(code, record) != 0 ? 1 : 0;
}

// A value the receiver writes as a u32 (status, error rate, SNR). value is set only when the code
// succeeded: a failed read leaves the caller's starting value.
inline int TunReadU32(CQXBoard* board, uint32_t code, uint32_t& value) {
    uint32_t cell = 0;
    if (TunSource(board, code, &cell) == 0)
        return 0;
    value = cell;
    return 1;
}

// A value the receiver writes as a u16 (signal strength). The receiver writes into a zeroed 32-bit
// cell, so one that wrote a whole word still stays inside it; its first two bytes are the value.
inline int TunReadU16(CQXBoard* board, uint32_t code, uint16_t& value) {
    uint32_t cell = 0;
    if (TunSource(board, code, &cell) == 0)
        return 0;
    uint16_t half = 0;
    memcpy(&half, &cell, sizeof half);
    value = half;
    return 1;
}

// A value the receiver writes as a u32 but means as signed (an SNR in its unit), as TunReadU32.
inline int TunReadS32(CQXBoard* board, uint32_t code, int32_t& value) {
    uint32_t cell = 0;
    if (TunReadU32(board, code, cell) == 0)
        return 0;
    value = static_cast<int32_t>(cell);
    return 1;
}

// 1 when a flag of bits is set in a status word, else 0.
constexpr int TunFlag(uint32_t status, uint32_t bits) {
    return (status & bits) != 0 ? 1 : 0;
}
