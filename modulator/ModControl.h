// A modulation standard's control module as one table: the conversions between the control record and
// the stored core codes, and what sets, stores and reads the core. Every function takes the option the
// board model gives the standard (0 when it gives nothing) and answers 1 or 0.
#pragma once

#include "bus/ModulatorTerrestrial.h"
#include "common/QxStoredRecord.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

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

// The stored record a standard keeps in the slot the option selects: kStored is one record, or an array
// of slots of which option 1 picks the second.
template <const auto& kStored> constexpr const auto& ModStoredSlot(int option) {
    if constexpr (requires { kStored.size(); })
        return kStored[kStored.size() > 1 && option == 1 ? 1 : 0];
    else
        return kStored;
}
template <const auto& kStored>
using ModStoredRecordOf = typename std::remove_cvref_t<decltype(ModStoredSlot<kStored>(0))>::RecordType;

// Writes the record under the first mark of the option's slot.
template <const auto& kStored>
int ModStoreParams(CModulatorInterface* iface, const ModStoredRecordOf<kStored>& stored, int option) {
    const auto& kind = ModStoredSlot<kStored>(option);
    ModStoredRecordOf<kStored> marked = stored;
    marked.nMark = kind.marks[0];
    return QxStoreRecord(iface, kind, marked);
}

// Reads the option's slot: a marked, valid record is kept (unless force). An invalid record, or force, is
// replaced by the defaults, which are written; one invalid under a valid mark is noted on the interface
// when the record says so. A failed read gives the defaults, writes nothing and fails.
template <const auto& kStored>
int ModReStoreParams(CModulatorInterface* iface, ModStoredRecordOf<kStored>* stored, int force, int option) {
    return QxRestoreRecord(iface, ModStoredSlot<kStored>(option), stored, force);
}
