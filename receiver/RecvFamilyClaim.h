// One receiver per family per process. Some receiver families share module-wide state (a HAL mutex,
// module bus pointers), so a second receiver of a family would tear down what the first still uses. The
// board creates such receivers through RecvCreateClaimed: it takes the family's process-wide claim
// first and hands it to the receiver, whose destruction releases it.
#pragma once

#include "frontend/DvbSource.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

enum class ERecvFamily : uint8_t {
    Cxd2820, // CRecvDvbC, CRecvDvbT, CRecvDvbT2
    Eds10120,
    AlpsTDHE1,
    IsdbT,
    Count,
};

class CRecvFamilyClaim {
public:
    // The claim, or nothing when a receiver of the family holds it already.
    static std::optional<CRecvFamilyClaim> Take(ERecvFamily family);
    CRecvFamilyClaim(CRecvFamilyClaim&& other) noexcept;
    CRecvFamilyClaim& operator=(CRecvFamilyClaim&&) = delete;
    CRecvFamilyClaim(const CRecvFamilyClaim&) = delete;
    CRecvFamilyClaim& operator=(const CRecvFamilyClaim&) = delete;
    ~CRecvFamilyClaim();

private:
    explicit CRecvFamilyClaim(ERecvFamily family) : m_family(family) {}
    ERecvFamily m_family;
    bool m_bHeld = true;
};

// The text the board reports when the claim is held.
std::string RecvFamilyRefusal(const char* className);

// Makes a TReceiver(args..., claim) once the family's claim is had; otherwise no receiver and the
// refusal text.
template <class TReceiver, class... Args>
std::unique_ptr<CDvbSource> RecvCreateClaimed(ERecvFamily family, const char* className, std::string& refusal,
                                              Args&&... args) {
    std::optional<CRecvFamilyClaim> claim = CRecvFamilyClaim::Take(family);
    if (!claim) {
        refusal = RecvFamilyRefusal(className);
        return nullptr;
    }
    return std::make_unique<TReceiver>(std::forward<Args>(args)..., std::move(*claim));
}
