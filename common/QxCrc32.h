// CRC-32 (the reflected polynomial 0xEDB88320, initial value and final XOR 0xFFFFFFFF) of a byte image:
// the identity by which the driver and the program recognise an FPGA configuration image.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline uint32_t QxCrc32(const uint8_t* data, size_t length) {
    static constexpr std::array<uint32_t, 256> kTable = [] {
        std::array<uint32_t, 256> table{};
        for (uint32_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (int bit = 0; bit < 8; bit++)
                c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[n] = c;
        }
        return table;
    }();
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < length; i++)
        crc = kTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}
