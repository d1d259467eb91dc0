// A modulation standard's control module as one table: the conversions between the control record and
// the stored core codes, and what sets, stores and reads the core. Every function takes the option the
// board model gives the standard (0 when it gives nothing) and answers 1 or 0.
#pragma once

#include "bus/ModulatorTerrestrial.h"

#include <array>
#include <cstddef>
#include <cstdint>

template <typename P, typename S, size_t Flags> struct SModControl {
    using Params = P;
    using Stored = S;
    static constexpr size_t kStatusFlags = Flags;

    int (*init)(CModulatorInterface* iface, int option);
    // False when a value has no core code: nothing is set.
    bool (*toCore)(const P& params, S* stored);
    void (*toControl)(const S& stored, P* params);
    int (*setMod)(CModulatorInterface* iface, const S& stored, int option);
    int (*store)(CModulatorInterface* iface, const S& stored, int option);
    int (*reStore)(CModulatorInterface* iface, S* stored, int force, int option);
    int (*getModStatus)(CModulatorInterface* iface, std::array<uint8_t, Flags>& flags);
    int (*getRfBitrate)(CModulatorInterface* iface, uint32_t* bitrate);
};
