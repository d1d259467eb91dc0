/*
 * Stands in for the DVB-T/H modulator without any interface: setting codes are accepted and
 * discarded, query codes fill the caller's record with constants. Because no state is kept, a
 * query after a set still returns the same fixed values. IoCtl first sorts the codes, then checks
 * the record pointer, then answers.
 */
#include "modulator/ModDvbTDemo.h"

#include "modulator/ModDvbT.h"
#include "modulator/RFIFCtrl.h"

#include <array>

namespace {

// Selectable IF output frequencies, Hz.
const std::array<int32_t, 2> IfFrequencies = {36000000, 70000000};

} // namespace

// Carries the same limits that ModFrontendInfo gives for a variant other than 0. Levels are in
// tenths of a dB: -350 to 20 with step 5 means -35.0 to 2.0 dB in steps of 0.5 dB.
const src_frontend_info CModDvbTDemo::s_info = {
    .name = "QX DVB-T/H Modulator",
    .type = SRC_TYPE_TERRESTRIAL,
    .frequency_min = 50000000,
    .frequency_max = 1000000000,
    .frequency_stepsize = 0,
    .frequency_tolerance = 0,
    .symbol_rate_min = 0,
    .symbol_rate_max = 0,
    .symbol_rate_tolerance = 0,
    .reserved = 0,
    .constellation_count = 0,
    .constellation_points = nullptr,
    .i_full_scale = 0,
    .q_full_scale = 0,
    .rf_level_min = -350,
    .rf_level_max = 20,
    .rf_level_step = 5,
    .caps = 0,
    .if_frequency_count = IfFrequencies.size(),
    .if_frequencies = IfFrequencies.data(),
    .mod_words = {2000000, 0x3FF0000, 0x3FFFC01},
    .frequency_offset_min = -30000000,
    .frequency_offset_max = 30000000,
};

int32_t CModDvbTDemo::IoCtl(uint32_t code, void* param) {
    switch (code) {
    // These codes succeed without looking at param, so even a null record is accepted.
    case SRC_INIT:
    case SRC_MOD_SET_PARAMS:
    case SRC_RF_SET:
    case SRC_RF_SET_CAL:
    case SRC_RF_STORE_CAL:
    case SRC_RF_STORE:
    case SRC_MOD_STORE_PARAMS:
    case SRC_RF_SET_LEVEL:
    case SRC_RF_SET_FREQUENCY:
        return SRC_OK;
    case SRC_GET_INFO:
    case SRC_MOD_GET_STATUS:
    case SRC_RF_GET_STATUS:
    case SRC_RF_GET:
    case SRC_RF_GET_CAL:
    case SRC_MOD_GET_PARAMS:
    case SRC_GET_RF_BITRATE:
    case SRC_DUMP_REGISTERS:
        break;
    // SRC_RESET_CONFIG and SRC_MOD_GET_CORE_ID, which CModDvbT answers, end here as not supported.
    default:
        return SRC_ERR_NOT_SUPPORTED;
    }

    // The remaining codes answer in the caller's record.
    if (param == nullptr)
        return SRC_ERR_INVALID;
    switch (code) {
    case SRC_GET_INFO:
        *static_cast<src_frontend_info*>(param) = s_info;
        break;
    case SRC_MOD_GET_STATUS:
        *static_cast<uint32_t*>(param) = 1; // bit 0: transport stream in sync
        break;
    case SRC_RF_GET_STATUS:
    // Shares the live status answer, so the lock flag reads 1 here, whereas ModRfIfIoCtl clears it
    // for a stored record.
    case SRC_RF_GET:
        *static_cast<_SModIFRFParam*>(param) = {.bRfLocked = 1,
                                                .bRfOutput = 1,
                                                .nRfFrequency = 500000000,
                                                .nIfFrequency = 70000000,
                                                .nRfLevel = -200};
        break;
    case SRC_RF_GET_CAL:
        *static_cast<_SModCalParam*>(param) = {};
        break;
    case SRC_MOD_GET_PARAMS:
        *static_cast<_SModDvbTParams*>(param) = {
            .eBandwidth = BANDWIDTH_8_MHZ,
            .eCodeRateHP = FEC_7_8,
            .eCodeRateLP = FEC_7_8,
            .eModulation = QAM_64,
            .eTransmitMode = TRANSMISSION_MODE_8K,
            .eGuard = GUARD_INTERVAL_1_32,
            .eHierarchy = HIERARCHY_NONE,
            .eInversion = INVERSION_OFF,
            .bDvbH = 0,
            .nCellId = 0,
            .bInDepthInterleaver = 0,
            .bTimeSlicingHP = 0,
            .bMpeFecHP = 0,
            .bTimeSlicingLP = 0,
            .bMpeFecLP = 0,
        };
        break;
    case SRC_GET_RF_BITRATE:
        *static_cast<uint32_t*>(param) = 0;
        break;
    case SRC_DUMP_REGISTERS:
        // A count of 0 marks the dump as empty; the value and address arrays are left untouched.
        static_cast<src_register_dump*>(param)->count = 0;
        break;
    default:
        break;
    }
    return SRC_OK;
}
