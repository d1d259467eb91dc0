// Checksum of the private EEPROM area: a Fletcher checksum modulo 255 with two appended check bytes.
// The two sums are process-wide.
#pragma once

#include <cstddef>
#include <cstdint>

void ChSumClear();
void ChSumAdd(uint8_t b);
void ChSumAdd(const uint8_t* data, size_t length);
uint8_t ChSumCheck1();
uint8_t ChSumCheck2();
// True when both sums are 0: the bytes accumulated end with matching check bytes.
bool ChSumCheck();
