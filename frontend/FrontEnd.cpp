/*
 * Looks a control code up twice: in the sorted rows, for record size and hook adapter, then in the
 * front end's own list, for null policy and fixed answer. A code missing from either is refused.
 * Fixed answers end here; the rest reach a virtual hook through the row's adapter.
 */
#include "frontend/FrontEnd.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr auto kRows = CFrontEnd::Rows();

constexpr bool Ascending() {
    // Equal neighbours fail too, since the binary search would never reach the second.
    for (size_t i = 1; i < kRows.size(); i++)
        if (kRows[i - 1].code >= kRows[i].code)
            return false;
    return true;
}
static_assert(Ascending(), "the rows stand in ascending order of code");

} // namespace

int32_t CFrontEnd::IoCtl(uint32_t code, void* param) {
    const auto* row = std::lower_bound(kRows.begin(), kRows.end(), code,
                                       [](const SRow& r, uint32_t c) { return r.code < c; });
    // The search stops at the first code not below the wanted one: 0 lands on the row of code 1,
    // so equality must be tested.
    if (row == kRows.end() || row->code != code)
        return SRC_ERR_NOT_SUPPORTED;
    const std::span<const SFrontEndCode> codes = Codes();
    const auto answer =
        std::find_if(codes.begin(), codes.end(), [code](const SFrontEndCode& c) { return c.code == code; });
    if (answer == codes.end())
        return SRC_ERR_NOT_SUPPORTED;
    if (answer->fixed == EFixedAnswer::Ok)
        return SRC_OK;
    // Stands before the switch because the zeroing cases write through param.
    if (row->record && param == nullptr && answer->null == ENullRecord::Invalid)
        return SRC_ERR_INVALID;
    switch (answer->fixed) {
    case EFixedAnswer::None:
    case EFixedAnswer::Ok:
        break;
    case EFixedAnswer::Zero:
        memset(param, 0, row->size);
        return SRC_OK;
    case EFixedAnswer::ZeroUnsupported:
        memset(param, 0, row->size);
        return SRC_ERR_NOT_SUPPORTED;
    }
    return row->call(*this, param);
}

int32_t CFrontEnd::GetInfo(src_frontend_info* info) {
    if (m_pInfo == nullptr)
        return SRC_ERR_NOT_SUPPORTED;
    // A shallow copy: constellation_points still refers to the original's array.
    memcpy(info, m_pInfo, sizeof *info);
    return SRC_OK;
}
