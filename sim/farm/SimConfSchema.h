// The schema of the farm's key=value files: typed binders that read a key's text into a field of a
// record and write it back, and the parts of a board description, each owning its keys.
#pragma once

#include "sim/farm/SimFarm.h"
#include "sim/farm/SimFarmText.h"
#include "sim/farm/SimFiles.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

// How the text value of one key is read into a record of type R and written from it.
template <typename R> struct SimBinder {
    std::function<bool(R&, const std::string&)> parse;
    std::function<std::string(const R&)> print;
    const char* shownEmpty = "none"; // what `qxsim show` prints for an empty value
};

// A binder for any record: parse and print take the record as a template, so one binder serves the
// description and the state file alike.
template <typename P, typename Q> struct SimBind {
    P parse;
    Q print;
    const char* shownEmpty = "none";
    template <typename R> operator SimBinder<R>() const { return {parse, print, shownEmpty}; }
};
template <typename P, typename Q>
SimBind<P, Q> SimMakeBind(P parse, Q print, const char* shownEmpty = "none") {
    return {parse, print, shownEmpty};
}

// The field a key binds, as a path of members from the record: SimAt(&SimBoardConf::rf, &SimRfSignal::sr).
template <typename... M> auto SimAt(M... path) {
    return [=](auto& record) -> auto& {
        return (record.*....*path);
    };
}

// The type of the field an accessor reaches.
template <typename A, typename R>
using SimFieldOf = std::remove_cvref_t<decltype(std::declval<A>()(std::declval<R&>()))>;

// on or off (or another pair of words) in a bool field.
template <typename A> auto SimSwitch(A at, const char* on, const char* off) {
    return SimMakeBind([=](auto& r, const std::string& v) { return SimParseSwitch(v, on, off, at(r)); },
                       [=](const auto& r) { return std::string(at(r) ? on : off); });
}

// The parse half of a binder that reads the text with read(text, number) into a number of type N and
// stores it in the field.
template <typename N, typename A, typename F> auto SimStore(A at, F read) {
    return [=](auto& r, const std::string& v) {
        N n{};
        if (!read(v, n))
            return false;
        at(r) = static_cast<std::remove_reference_t<decltype(at(r))>>(n);
        return true;
    };
}

// A number up to max, read in base (10 by default, 0: C notation), written in decimal.
template <typename A> auto SimNumber(A at, uint64_t max, int base = 10) {
    const auto read = [=](const std::string& v, uint64_t& n) { return SimParseUnsigned(v, base, max, n); };
    return SimMakeBind(SimStore<uint64_t>(at, read), [=](const auto& r) { return std::to_string(at(r)); });
}

// A number up to max, read in base (16 by default), written in hexadecimal with digits digits.
template <typename A> auto SimHexNumber(A at, uint64_t max, int digits, int base = 16) {
    const auto read = [=](const std::string& v, uint64_t& n) { return SimParseUnsigned(v, base, max, n); };
    return SimMakeBind(SimStore<uint64_t>(at, read), [=](const auto& r) { return SimHex(at(r), digits); });
}

// One of a few numbers, written in decimal.
template <typename A> auto SimChoice(A at, std::vector<uint32_t> values) {
    return SimMakeBind(
        [=](auto& r, const std::string& v) {
            for (const uint32_t n : values) {
                if (v == std::to_string(n)) {
                    at(r) = static_cast<std::remove_reference_t<decltype(at(r))>>(n);
                    return true;
                }
            }
            return false;
        },
        [=](const auto& r) { return std::to_string(at(r)); });
}

// One of a list of names, stored as its position in the list (an enumeration in the list's order).
template <typename A> auto SimNames(A at, std::vector<const char*> names) {
    return SimMakeBind(
        [=](auto& r, const std::string& v) {
            for (size_t i = 0; i < names.size(); i++) {
                if (v == names[i]) {
                    at(r) = static_cast<std::remove_reference_t<decltype(at(r))>>(i);
                    return true;
                }
            }
            return false;
        },
        [=](const auto& r) {
            const auto i = static_cast<size_t>(at(r));
            return std::string(i < names.size() ? names[i] : "");
        });
}

// A number up to max in an optional field; empty or off clears it (and `qxsim show` says off).
template <typename A> auto SimOptional(A at, uint64_t max) {
    return SimMakeBind(
        [=](auto& r, const std::string& v) {
            auto& field = at(r);
            if (v.empty() || v == "off") {
                field.reset();
                return true;
            }
            uint64_t n = 0;
            if (!SimParseUnsigned(v, 10, max, n))
                return false;
            field = static_cast<typename std::remove_reference_t<decltype(field)>::value_type>(n);
            return true;
        },
        [=](const auto& r) { return at(r) ? std::to_string(*at(r)) : std::string(); }, "off");
}

// A number in an optional field, or word for none.
template <typename A> auto SimNumberOr(A at, const char* word) {
    return SimMakeBind(
        [=](auto& r, const std::string& v) {
            if (v == word) {
                at(r).reset();
                return true;
            }
            uint64_t n = 0;
            if (!SimParseUnsigned(v, 10, 0xFFFFFFFFu, n))
                return false;
            at(r) = static_cast<uint32_t>(n);
            return true;
        },
        [=](const auto& r) { return at(r) ? std::to_string(*at(r)) : std::string(word); });
}

// A lock that never comes ("never") or comes after N reads ("after:N").
template <typename A> auto SimAfter(A at) {
    return SimMakeBind(
        [=](auto& r, const std::string& v) {
            if (v == "never") {
                at(r).reset();
                return true;
            }
            uint64_t n = 0;
            if (v.compare(0, 6, "after:") != 0 || !SimParseUnsigned(v.substr(6), 10, 0xFFFFFFFFu, n))
                return false;
            at(r) = static_cast<uint32_t>(n);
            return true;
        },
        [=](const auto& r) { return at(r) ? "after:" + std::to_string(*at(r)) : std::string("never"); });
}

// A window "MIN-MAX" in a pair of numbers.
template <typename A> auto SimRange(A at) {
    return SimMakeBind(
        [=](auto& r, const std::string& v) {
            const size_t dash = v.find('-');
            uint64_t low = 0, high = 0;
            if (dash == std::string::npos || !SimParseUnsigned(v.substr(0, dash), 10, 0xFFFFFFFFu, low) ||
                !SimParseUnsigned(v.substr(dash + 1), 10, 0xFFFFFFFFu, high) || low > high)
                return false;
            at(r) = {static_cast<uint32_t>(low), static_cast<uint32_t>(high)};
            return true;
        },
        [=](const auto& r) { return std::to_string(at(r)[0]) + "-" + std::to_string(at(r)[1]); });
}

// A real number in [low, high].
template <typename A> auto SimReal(A at, double low, double high) {
    return SimMakeBind([=](auto& r, const std::string& v) { return SimParseReal(v, low, high, at(r)); },
                       [=](const auto& r) { return SimRealText(at(r)); });
}

// A signed decimal number in [low, high].
template <typename A> auto SimSigned(A at, int64_t low, int64_t high) {
    const auto read = [=](const std::string& v, int64_t& n) { return SimParseSigned(v, low, high, n); };
    return SimMakeBind(SimStore<int64_t>(at, read), [=](const auto& r) { return std::to_string(at(r)); });
}

// Text taken as it is (Any); OneLine refuses a line break (a file name), Base a folder separator as
// well (a file-name base).
enum class SimTextKind : uint8_t { Any, OneLine, Base };
template <typename A> auto SimText(A at, SimTextKind kind) {
    return SimMakeBind(
        [=](auto& r, const std::string& v) {
            if ((kind == SimTextKind::OneLine && v.find_first_of("\n\r") != std::string::npos) ||
                (kind == SimTextKind::Base && !SimValidBase(v)))
                return false;
            at(r) = v;
            return true;
        },
        [=](const auto& r) { return at(r); });
}

// Hexadecimal numbers up to max (even ones only with even) separated by commas, in a set; empty clears.
template <typename A> auto SimHexSet(A at, uint64_t max, bool even) {
    return SimMakeBind(
        [=](auto& r, const std::string& v) {
            std::remove_reference_t<decltype(at(r))> values;
            for (const std::string& piece : SimSplit(v, ',')) {
                uint64_t n = 0;
                if (!SimParseUnsigned(piece, 16, max, n) || (even && (n & 1) != 0))
                    return false;
                values.insert(static_cast<typename decltype(values)::value_type>(n));
            }
            at(r) = values;
            return true;
        },
        [=](const auto& r) {
            std::string text;
            for (const auto n : at(r))
                text += (text.empty() ? "" : ",") + SimHex(n, 2);
            return text;
        });
}

// One key of a part of the description as the part declares it.
struct SimKeyDecl {
    const char* name;
    SimBinder<SimBoardConf> bind;
    const char* expected;        // what a good value looks like, in the message about a bad one
    const char* usage = nullptr; // the value in `qxsim`'s usage ("on|off"), and a remark after it
    bool wrap = false;           // the key begins a new line of the usage (a part always does)
};

// A part of the description: its section of board.conf, whether `qxsim set` may change its keys,
// whether they mean anything to a board (`qxsim show` leaves out those that do not), and the keys.
struct SimConfPart {
    const char* section;
    bool settable;
    bool (*applies)(const SimBoardConf&);
    std::vector<SimKeyDecl> keys;
};

// The keys of each part, in the order board.conf lists them.
std::vector<SimKeyDecl> SimIdentityKeys();
std::vector<SimKeyDecl> SimInputKeys();
std::vector<SimKeyDecl> SimFaultKeys();
std::vector<SimKeyDecl> SimClockKeys();
std::vector<SimKeyDecl> SimModulatorKeys();
std::vector<SimKeyDecl> SimFlashKeys();
std::vector<SimKeyDecl> SimRfKeys();
std::vector<SimKeyDecl> SimI2cKeys();
