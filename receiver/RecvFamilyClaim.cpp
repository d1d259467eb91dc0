/*
 * Keeps one atomic flag per receiver family; Take sets it in a single step, so of two competing
 * threads only one gets the claim.
 */
#include "receiver/RecvFamilyClaim.h"

#include <array>
#include <atomic>

namespace {

std::array<std::atomic<bool>, static_cast<size_t>(ERecvFamily::Count)> s_claimed{};

} // namespace

std::optional<CRecvFamilyClaim> CRecvFamilyClaim::Take(ERecvFamily family) {
    bool expected = false;
    if (!s_claimed[static_cast<size_t>(family)].compare_exchange_strong(expected, true))
        return std::nullopt;
    return CRecvFamilyClaim(family);
}

CRecvFamilyClaim::CRecvFamilyClaim(CRecvFamilyClaim&& other) noexcept : m_family(other.m_family) {
    // The moved-from claim must let go, or its destructor would free the family while the new
    // owner still runs.
    other.m_bHeld = false;
}

CRecvFamilyClaim::~CRecvFamilyClaim() {
    if (m_bHeld)
        s_claimed[static_cast<size_t>(m_family)].store(false);
}

std::string RecvFamilyRefusal(const char* className) {
    return std::string(className) + ": a receiver of this family is already in use in this process";
}
