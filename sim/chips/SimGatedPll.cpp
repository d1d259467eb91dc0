/*
 * Turns bytes into two hexadecimal digits each and back, checking the text's length before
 * scanning; when a pair fails to scan, the bytes before it have already been written to data.
 */
#include "sim/chips/SimGatedPll.h"

#include <cstdio>

std::string SimHexBytes(const uint8_t* data, size_t length) {
    std::string text;
    char digits[3];
    for (size_t i = 0; i < length; i++) {
        snprintf(digits, sizeof digits, "%02X", data[i]);
        text += digits;
    }
    return text;
}

bool SimUnhexBytes(const std::string& text, uint8_t* data, size_t length) {
    if (text.size() != 2 * length)
        return false;
    for (size_t i = 0; i < length; i++) {
        unsigned value = 0;
        if (sscanf(text.c_str() + 2 * i, "%2X", &value) != 1)
            return false;
        data[i] = static_cast<uint8_t>(value);
    }
    return true;
}
