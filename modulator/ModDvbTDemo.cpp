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

} // namespace

const _SModIFRFParam CModDvbTDemo::s_rf = {
    .bRfLocked = 1, .bRfOutput = 1, .nRfFrequency = 500000000, .nIfFrequency = 70000000, .nRfLevel = -200};

std::span<const SFrontEndCode> CModDvbTDemo::Codes() const {
    return kCodes;
}

int32_t CModDvbTDemo::ModGetParams(void* param) {
    kDvbTControl.toControl(sDefaultDvbTParams, static_cast<_SModDvbTParams*>(param));
    return SRC_OK;
}
