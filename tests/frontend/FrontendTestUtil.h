// A record buffer pre-filled with a marker byte, to see which bytes a front end wrote.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

constexpr uint8_t kMarker = 0xA5;

struct MarkedBuffer {
    alignas(8) std::array<uint8_t, 256> bytes;

    MarkedBuffer() { bytes.fill(kMarker); }
    void* data() { return bytes.data(); }
    template <typename T> T As() const {
        T v;
        std::memcpy(&v, bytes.data(), sizeof v);
        return v;
    }
    // True when no byte from offset on was written.
    bool UntouchedFrom(size_t offset) const {
        for (size_t i = offset; i < bytes.size(); i++)
            if (bytes[i] != kMarker)
                return false;
        return true;
    }
};

// Value and width of a scalar answer.
struct ScalarAnswer {
    uint32_t code;
    size_t width; // 2 or 4 bytes
    uint32_t value;
};

inline void ExpectScalarAnswer(int32_t result, const MarkedBuffer& buf, const ScalarAnswer& a) {
    EXPECT_EQ(result, 0);
    const uint32_t got = a.width == 2 ? buf.As<uint16_t>() : buf.As<uint32_t>();
    EXPECT_EQ(got, a.value);
    EXPECT_TRUE(buf.UntouchedFrom(a.width)) << "wrote more than " << a.width << " bytes";
}
