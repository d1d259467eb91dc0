/*
 * Keeps two running sums modulo 255. Clear them, add the data, then take both check bytes before
 * adding either, since adding changes the sums.
 */
#include "board/ChSum.h"

namespace {

uint16_t Sum1 = 0;
uint16_t Sum2 = 0;

} // namespace

void ChSumClear() {
    Sum1 = 0;
    Sum2 = 0;
}

void ChSumAdd(uint8_t b) {
    Sum1 = static_cast<uint16_t>(Sum1 + b);
    if (Sum1 >= 255)
        Sum1 = static_cast<uint16_t>(Sum1 - 255);
    Sum2 = static_cast<uint16_t>(Sum2 + Sum1);
    if (Sum2 >= 255)
        Sum2 = static_cast<uint16_t>(Sum2 - 255);
}

void ChSumAdd(const uint8_t* data, size_t length) {
    for (size_t i = 0; i < length; i++)
        ChSumAdd(data[i]);
}

uint8_t ChSumCheck1() {
    const int x = (Sum1 + Sum2) % 255;
    return static_cast<uint8_t>(255 - x);
}

// Sums 1 and 1 give check bytes 253 and 1, which bring both sums back to 0.
uint8_t ChSumCheck2() {
    const int x = (Sum1 + Sum2) % 255;
    return static_cast<uint8_t>(255 - ((Sum1 + 255 - x) % 255));
}

bool ChSumCheck() {
    return Sum1 == 0 && Sum2 == 0;
}
