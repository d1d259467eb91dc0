#include "receiver/RecvCxd2820.h"

#include "common/QxByteOrder.h"
#include "receiver/Hal.h"
#include "receiver/RecvDvbC.h"
#include "receiver/RecvDvbT.h"
#include "receiver/RecvDvbT2.h"
#include "system/SysFunc.h"

namespace {

constexpr uint8_t TUNER_ADDRESS = 0xC2;
constexpr uint32_t TUNER_XTAL_MHZ = 4;
constexpr uint8_t DEMOD_T_ADDRESS = 0xD8;
constexpr uint8_t DEMOD_C_ADDRESS = 0xDC;
constexpr uint8_t GATEWAY_SUB_ADDRESS = 9;
constexpr uint32_t CREATE_WAIT_MS = 100;

} // namespace

std::unique_ptr<CDvbSource> RecvCreateCxd2820(EFrontEnd kind, CI2cBus* bus, std::string& refusal,
                                              std::function<void(uint32_t)> wait) {
    switch (kind) {
    case EFrontEnd::RecvDvbC:
        return RecvCreateClaimed<CRecvDvbC>(ERecvFamily::Cxd2820, "CRecvDvbC", refusal, bus, std::move(wait));
    case EFrontEnd::RecvDvbT:
        return RecvCreateClaimed<CRecvDvbT>(ERecvFamily::Cxd2820, "CRecvDvbT", refusal, bus, std::move(wait));
    case EFrontEnd::RecvDvbT2:
        return RecvCreateClaimed<CRecvDvbT2>(ERecvFamily::Cxd2820, "CRecvDvbT2", refusal, bus,
                                             std::move(wait));
    default:
        refusal = "not a receiver of the CXD2820 family";
        return nullptr;
    }
}

CRecvCxd2820::CRecvCxd2820(CI2cBus* bus, std::function<void(uint32_t)> wait, CRecvFamilyClaim claim,
                           const SStandard& standard)
    : CFrontEnd(standard.info), m_pI2c(bus), m_standard(standard), m_claim(std::move(claim)) {
    HalCreate(std::move(wait));
    m_demodI2c = {HalI2cRead,
                  HalI2cWrite,
                  dvb_i2c_CommonReadRegister,
                  dvb_i2c_CommonWriteRegister,
                  dvb_i2c_CommonWriteOneRegister,
                  0,
                  0,
                  bus,
                  HalSoftDelay,
                  HalAtomicRead};
    m_tunerI2c = {HalI2cReadGw,
                  HalI2cWriteGw,
                  dvb_i2c_CommonReadRegister,
                  dvb_i2c_CommonWriteRegister,
                  dvb_i2c_CommonWriteOneRegister,
                  standard.gatewayAddress,
                  GATEWAY_SUB_ADDRESS,
                  bus,
                  HalSoftDelay,
                  HalAtomicRead};
}

CRecvCxd2820::~CRecvCxd2820() {
    // Finalisation goes through the access records, whose HalAtomicRead uses the mutex, so the
    // mutex is removed afterwards.
    Destroy();
    HalDelete();
}

int CRecvCxd2820::CreateDriver() {
    if (mopll_tuner_Create(TUNER_ADDRESS, TUNER_XTAL_MHZ, &m_tunerI2c, 0, nullptr, &m_tuner) != DVB_OK)
        return 0;
    dvb_cxd2820_Create(DEMOD_T_ADDRESS, DEMOD_C_ADDRESS, DEMOD_T_ADDRESS, &m_demodI2c, &m_demod, &m_tuner,
                       &m_cxd);
    // A break during the settling wait leaves the chips uninitialised: the run is ending.
    HalSoftDelay(CREATE_WAIT_MS);
    if (SysBreakRequested())
        return 0;
    return dvb_cxd2820_Initialize(&m_cxd) == DVB_OK ? 1 : 0;
}

int CRecvCxd2820::EnableTsOutput() {
    return dvb_demod_SetConfig(&m_demod, DEMOD_CONFIG_TS_CLOCK_MODE, 0) == DVB_OK &&
                   dvb_demod_SetConfig(&m_demod, DEMOD_CONFIG_TS_OUTPUT_ENABLE, 1) == DVB_OK
               ? 1
               : 0;
}

int CRecvCxd2820::Destroy() {
    return dvb_cxd2820_Finalize(&m_cxd) == DVB_OK ? 1 : 0;
}

int CRecvCxd2820::GetStoredBytes(uint16_t offset, uint16_t magic, const std::array<uint8_t, 20>& defaults,
                                 std::array<uint8_t, 20>& record, int force) {
    if (m_pI2c == nullptr) {
        record = defaults;
        return 0;
    }
    std::array<uint8_t, 20> read{};
    const int ok = m_pI2c->GetEEConfig(offset, read.data(), static_cast<uint32_t>(read.size()));
    // The first two bytes hold the magic, low byte first: 0x1234 is stored as 34 12. A non-zero
    // force discards even a valid record.
    if (ok != 0 && force == 0 && QxGetLE16(read.data()) == magic) {
        record = read;
        return 1;
    }
    // The bus is given a copy, so the caller's defaults stay untouched.
    std::array<uint8_t, 20> stored = defaults;
    const int written = m_pI2c->SetEEConfig(offset, stored.data(), static_cast<uint32_t>(stored.size()));
    // Never what a failed read left: the defaults, stored or not.
    record = defaults;
    return written != 0 ? 1 : 0;
}

int32_t CRecvCxd2820::ReadBer(uint32_t* ber) {
    uint32_t value = 0;
    const int32_t r = m_standard.ber(&m_demod, &value);
    *ber = value;
    return Answer(r);
}

int32_t CRecvCxd2820::ReadSnr(void* snr) {
    int32_t value = 0;
    const int32_t r = m_standard.snr(&m_demod, &value);
    *static_cast<uint32_t*>(snr) = static_cast<uint32_t>(value);
    return Answer(r);
}
