#include "modulator/ModDvbTDemo.h"

#include "modulator/ModDvbT.h"
#include "modulator/RFIFCtrl.h"

#include <array>

namespace {

// The settings are taken and nothing is done; the readings answer fixed values.
constexpr std::array<SFrontEndCode, 17> kCodes = {{
    {SRC_GET_INFO},
    AnsweredOk(SRC_INIT),
    AnsweredOk(SRC_MOD_SET_PARAMS),
    {SRC_MOD_GET_STATUS},
    AnsweredOk(SRC_RF_SET),
    {SRC_RF_GET_STATUS},
    AnsweredOk(SRC_RF_SET_CAL),
    AnsweredOk(SRC_RF_STORE_CAL),
    {SRC_RF_GET_CAL},
    AnsweredOk(SRC_RF_STORE),
    {SRC_RF_GET},
    AnsweredOk(SRC_MOD_STORE_PARAMS),
    {SRC_MOD_GET_PARAMS},
    Zeroed(SRC_GET_RF_BITRATE),
    AnsweredOk(SRC_RF_SET_LEVEL),
    AnsweredOk(SRC_RF_SET_FREQUENCY),
    {SRC_DUMP_REGISTERS},
}};
static_assert(CFrontEnd::Answerable(kCodes));

// An RF output at 500 MHz, -20.0 dBm, locked.
constexpr _SModIFRFParam kRf = {
    .bRfLocked = 1, .bRfOutput = 1, .nRfFrequency = 500000000, .nIfFrequency = 70000000, .nRfLevel = -200};

} // namespace

std::span<const SFrontEndCode> CModDvbTDemo::Codes() const {
    return kCodes;
}

int32_t CModDvbTDemo::GetInfo(src_frontend_info* info) {
    // The board's RF range, the standard up-converter's.
    *info = ModDvbTInfo(1);
    return SRC_OK;
}

int32_t CModDvbTDemo::ModGetStatus(uint32_t* status) {
    *status = 1; // bit 0: transport stream in sync
    return SRC_OK;
}

int32_t CModDvbTDemo::RfGetStatus(void* param) {
    *static_cast<_SModIFRFParam*>(param) = kRf;
    return SRC_OK;
}

int32_t CModDvbTDemo::RfGet(void* param) {
    return RfGetStatus(param);
}

int32_t CModDvbTDemo::RfGetCal(void* param) {
    *static_cast<_SModCalParam*>(param) = {};
    return SRC_OK;
}

int32_t CModDvbTDemo::ModGetParams(void* param) {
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
    return SRC_OK;
}

int32_t CModDvbTDemo::DumpRegisters(src_register_dump* dump) {
    dump->count = 0;
    return SRC_OK;
}
