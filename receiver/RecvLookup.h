// A look-up in a small constant table of (key, value) pairs: the receivers' code tables.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <utility>

// The value of the first pair with key; empty when no pair has it.
template <typename Key, typename Value, size_t N>
constexpr std::optional<Value> RecvLookup(const std::array<std::pair<Key, Value>, N>& table, Key key) {
    for (const auto& [k, value] : table)
        if (k == key)
            return value;
    return std::nullopt;
}
