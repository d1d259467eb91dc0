// The register dump (code 4096) of the receivers that skip reserved registers: from register 0 up to
// last, in reads of four, each reserved range read up to its start and then passed over.
#pragma once

#include "frontend/FrontEnd.h"

#include <cstddef>
#include <cstdint>
#include <tuple>

// Fills dump (its count is the capacity on entry, the registers read on return) from register 0 to
// last, leaving out the (first, last) ranges of reserved, which stand in ascending order; the dump
// ends at the last range, or when the next read would fill the capacity. read(address, count, values)
// reads count registers from address into values; the addresses are written here.
template <typename Ranges, typename Read>
int32_t RecvDumpRegisters(src_register_dump& dump, uint32_t last, const Ranges& reserved, Read read) {
    const uint32_t capacity = dump.count;
    uint32_t a = 0;
    uint32_t n = 0;
    size_t range = 0;
    auto take = [&](uint32_t count) {
        read(a, count, dump.values + n);
        for (uint32_t i = 0; i < count; i++)
            dump.addresses[n + i] = static_cast<uint16_t>(a + i);
        n += count;
    };
    while (a <= last && range < reserved.size()) {
        const uint32_t first = std::get<0>(reserved[range]);
        if (a + 4 < first) {
            if (n + 4 >= capacity)
                break;
            take(4);
            a += 4;
        } else {
            const uint32_t m = first - a;
            if (n + m >= capacity)
                break;
            if (m > 0)
                take(m);
            a = std::get<1>(reserved[range]) + 1u;
            range++;
        }
    }
    dump.count = static_cast<uint16_t>(n);
    return SRC_OK;
}
