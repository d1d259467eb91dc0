// What the receivers that keep their last tuning in the EEPROM share in codes 35, 36 and 45. A keeper is
// the object with the record's SetConfig(record) and GetConfig(&record, force).
#pragma once

#include "frontend/DvbSource.h"

#include <cstdint>

// Code 45: the stored record is read with force set, which stores the defaults when it is unusable, and
// then the defaults are written whatever the read left.
template <typename Keeper, typename Record>
int32_t RecvResetStoredTuning(Keeper& keeper, const Record& defaults) {
    Record record{};
    keeper.GetConfig(&record, 1);
    keeper.SetConfig(defaults);
    return SRC_OK;
}

// The DVB-T record of code 35: frequency, inversion, bandwidth and the bandwidth group (the low byte of
// word 9).
template <typename Record> Record RecvDvbTStoredTuning(const src_frontend_parameters& params) {
    Record record{};
    record.frequency = params.word[SRC_PARAM_FREQUENCY];
    record.inversion = static_cast<uint8_t>(params.word[SRC_PARAM_INVERSION]);
    record.bandwidth = static_cast<uint8_t>(params.word[SRC_PARAM_BANDWIDTH]);
    record.group = static_cast<uint8_t>(params.word[SRC_PARAM_GROUP_PLP] & 0xFF);
    return record;
}

// Code 36 from the stored DVB-T record: bits 31-16 of word 9 and the other words stay as the caller set
// them.
template <typename Record> void RecvDvbTLoadTuning(const Record& record, src_frontend_parameters& params) {
    auto& w = params.word;
    w[SRC_PARAM_FREQUENCY] = record.frequency;
    w[SRC_PARAM_INVERSION] = record.inversion;
    w[SRC_PARAM_BANDWIDTH] = record.bandwidth;
    w[SRC_PARAM_GROUP_PLP] = (w[SRC_PARAM_GROUP_PLP] & 0xFFFF0000u) | record.group;
}
