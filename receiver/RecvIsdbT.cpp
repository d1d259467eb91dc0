/*
 * Runs the ISDB-T module as a front end: requests go to the module's driver, and the last tuning
 * is kept as a 20-byte EEPROM record. The constructor must bind the bus before the driver can
 * initialise the module, and the destructor undoes this in reverse. A tune stores the frequency
 * and bandwidth that the parameter answer later repeats. Storing and loading the record do not
 * tune; loading checks the record and replaces an unusable one with the defaults. Such a
 * replacement stays flagged until the flags are taken.
 */
#include "receiver/RecvIsdbT.h"

#include "chipdrivers/Edt40607.h"
#include "common/QxByteOrder.h"
#include "receiver/IsdbtHal.h"
#include "receiver/RecvStoredTuning.h"

#include <cstring>
#include <utility>

const src_frontend_info CRecvIsdbT::s_info =
    QxReceiverInfo("QX ISDB-T Receiver", SRC_TYPE_TERRESTRIAL, 170000000, 860000000, 100000, 0x3FFF);

const _TunerISDBTParamStruct CRecvIsdbT::sDefaultTunerISDBTParam = {_TunerISDBTParamStruct::MAGIC, 474000000,
                                                                    BANDWIDTH_6_MHZ};

// Bytes not set here stay 0, so the reserved parts are written as zeros.
std::array<uint8_t, 20> _TunerISDBTParamStruct::Bytes() const {
    std::array<uint8_t, 20> bytes{};
    QxPutLE16(&bytes[0], magic);
    QxPutLE32(&bytes[4], frequency);
    bytes[8] = bandwidth;
    return bytes;
}

// Only unpacks: GetConfig compares the magic beforehand and calls ConfigValid afterwards.
_TunerISDBTParamStruct _TunerISDBTParamStruct::FromBytes(const std::array<uint8_t, 20>& bytes) {
    return {QxGetLE16(&bytes[0]), QxGetLE32(&bytes[4]), bytes[8]};
}

namespace {

// Bandwidth in MHz of src_bandwidth codes 0..3; any other code tunes 6 MHz.
constexpr std::array<uint32_t, 4> kBandwidthMHz{8, 7, 6, 5};
constexpr uint32_t DEFAULT_BANDWIDTH_MHZ = 6;
// Code 9 turns any lock into every status bit.
constexpr uint32_t STATUS_LOCKED =
    SRC_STATUS_SIGNAL | SRC_STATUS_CARRIER | SRC_STATUS_VITERBI | SRC_STATUS_SYNC | SRC_STATUS_LOCK;

// Fixed nominal parameters of code 15: code rates 1/2, 64-QAM, 8K, guard 1/4, no hierarchy.
void FillNominal(std::array<uint32_t, 12>& w) {
    w[SRC_PARAM_CODE_RATE_HP] = FEC_1_2;
    w[SRC_PARAM_CODE_RATE_LP] = FEC_1_2;
    w[SRC_PARAM_MODULATION_OFDM] = QAM_64;
    w[SRC_PARAM_TRANSMIT_MODE] = TRANSMISSION_MODE_8K;
    w[SRC_PARAM_GUARD_INTERVAL] = GUARD_INTERVAL_1_4;
    w[8] = HIERARCHY_NONE;
    // Word 9: bits 0-15 and 16-23 cleared, the top byte left as it was.
    w[9] &= 0xFF000000u;
}

// The module was set up at creation: code 19 has nothing left to do.
constexpr auto kCodes =
    std::to_array<SFrontEndCode>({SRC_GET_INFO, SRC_READ_STATUS, SRC_READ_SIGNAL_STRENGTH, SRC_READ_SNR,
                                  SRC_SET_FRONTEND, SRC_GET_FRONTEND, AnsweredOk(SRC_INIT), SRC_STORE_CONFIG,
                                  SRC_LOAD_CONFIG, SRC_RESET_CONFIG, SRC_TAKE_RECORD_RESETS});
static_assert(CFrontEnd::Answerable(kCodes));

} // namespace

// On a refusal the constructor never runs, so the HAL stays bound to the bus of the receiver that
// already exists.
std::unique_ptr<CDvbSource> RecvCreateIsdbT(CI2cBus* bus, std::string& refusal,
                                            std::function<void(uint32_t)> wait) {
    return RecvCreateClaimed<CRecvIsdbT>(ERecvFamily::IsdbT, "CRecvIsdbT", refusal, bus, std::move(wait));
}

CRecvIsdbT::CRecvIsdbT(CI2cBus* bus, std::function<void(uint32_t)> wait, CRecvFamilyClaim claim)
    : CFrontEnd(&s_info), m_pI2c(bus), m_claim(std::move(claim)) {
    IsdbtHalInit(bus, std::move(wait));
    EDT40607_Init();
}

// Powering down needs the bus, so the HAL is detached only afterwards. The claim outlasts both
// steps, which keeps a new receiver from binding the HAL in between.
CRecvIsdbT::~CRecvIsdbT() {
    EDT40607_powerdown();
    IsdbtHalInit(nullptr);
}

// The record is a copy, so setting the magic does not touch the caller's; callers may leave it 0.
// A null bus or a failed write returns 0.
int CRecvIsdbT::SetConfig(_TunerISDBTParamStruct record) {
    record.magic = _TunerISDBTParamStruct::MAGIC;
    std::array<uint8_t, 20> bytes = record.Bytes();
    return m_pI2c != nullptr && m_pI2c->SetEEConfig(CONFIG_OFFSET, bytes.data(), bytes.size()) != 0 ? 1 : 0;
}

// Both frequency limits are inclusive: 860000000 Hz passes and 860000001 Hz does not.
bool CRecvIsdbT::ConfigValid(const _TunerISDBTParamStruct& record) {
    return record.frequency >= s_info.frequency_min && record.frequency <= s_info.frequency_max &&
           record.bandwidth <= BANDWIDTH_5_MHZ;
}

int CRecvIsdbT::GetConfig(_TunerISDBTParamStruct* record, int force) {
    std::array<uint8_t, 20> bytes{};
    // Force, a failed read and a foreign magic all lead to the defaults without a flag, since no
    // tuning of this receiver is known to be lost. Only a record with the right magic and bad
    // values is flagged below, such as one holding 900000000 Hz.
    if (m_pI2c != nullptr && m_pI2c->GetEEConfig(CONFIG_OFFSET, bytes.data(), bytes.size()) != 0 &&
        force == 0 && QxGetLE16(bytes.data()) == _TunerISDBTParamStruct::MAGIC) {
        const _TunerISDBTParamStruct stored = _TunerISDBTParamStruct::FromBytes(bytes);
        if (ConfigValid(stored)) {
            *record = stored;
            return 1;
        }
        // A tuning the receiver cannot take would fail every recording: it is replaced and reported.
        m_nRecordResets |= SRC_RECORD_TUNING;
    }
    std::array<uint8_t, 20> defaults = sDefaultTunerISDBTParam.Bytes();
    const int written =
        m_pI2c != nullptr && m_pI2c->SetEEConfig(CONFIG_OFFSET, defaults.data(), defaults.size()) != 0;
    // The defaults, stored or not: never what a failed read left.
    *record = sDefaultTunerISDBTParam;
    return written ? 1 : 0;
}

std::span<const SFrontEndCode> CRecvIsdbT::Codes() const {
    return kCodes;
}

int32_t CRecvIsdbT::ResetConfig() {
    return RecvResetStoredTuning(*this, sDefaultTunerISDBTParam);
}

// Reading clears the flags, so each replacement is reported once; those found between two calls
// are merged by their bits.
int32_t CRecvIsdbT::TakeRecordResets(uint32_t* resets) {
    *resets = std::exchange(m_nRecordResets, 0u);
    return SRC_OK;
}

int32_t CRecvIsdbT::ReadStatus(uint32_t* status) {
    *status = EDT40607_CheckLock() != 0 ? STATUS_LOCKED : 0u;
    return SRC_OK;
}

// Only the low byte of the level is kept, so the answer runs from 0 to 255 and not over the full
// 16 bits.
int32_t CRecvIsdbT::ReadSignalStrength(uint16_t* strength) {
    *strength = static_cast<uint16_t>(EDT40607_GetPower() & 0xFF);
    return SRC_OK;
}

// Writes four bytes through the untyped pointer: the caller must pass a uint32_t, although the
// value fits in one byte.
int32_t CRecvIsdbT::ReadSnr(void* snr) {
    *static_cast<uint32_t*>(snr) = static_cast<uint32_t>(EDT40607_GetQuality() & 0xFF);
    return SRC_OK;
}

int32_t CRecvIsdbT::SetFrontEnd(src_frontend_parameters* params) {
    m_nFrequency = params->word[SRC_PARAM_FREQUENCY];
    m_nBandwidth = params->word[SRC_PARAM_BANDWIDTH];
    // The size test guards the table index. Code 1 tunes 7 MHz; code 9 lies outside the table and
    // tunes 6 MHz, yet m_nBandwidth keeps the 9 and GetFrontEnd answers it.
    const uint32_t mhz =
        m_nBandwidth < kBandwidthMHz.size() ? kBandwidthMHz[m_nBandwidth] : DEFAULT_BANDWIDTH_MHZ;
    EDT40607_SetFrequency(m_nFrequency / 1000, mhz);
    return SRC_OK;
}

// The frequency is the one requested, not a measured one. Words written neither here nor by
// FillNominal keep the caller's values.
int32_t CRecvIsdbT::GetFrontEnd(src_frontend_parameters* params) {
    std::array<uint32_t, 12>& w = params->word;
    w[SRC_PARAM_FREQUENCY] = m_nFrequency;
    w[SRC_PARAM_BANDWIDTH] = m_nBandwidth;
    FillNominal(w);
    return SRC_OK;
}

// Nothing is range-checked on storing: an unusable tuning is written as given and replaced when
// GetConfig next reads it. The result of the write is not passed on.
int32_t CRecvIsdbT::StoreConfig(const src_frontend_parameters* params) {
    _TunerISDBTParamStruct record{};
    record.frequency = params->word[SRC_PARAM_FREQUENCY];
    record.bandwidth = static_cast<uint8_t>(params->word[SRC_PARAM_BANDWIDTH]);
    SetConfig(record);
    return SRC_OK;
}

// GetConfig fills the record on each of its paths, so the values are usable whatever it returns.
int32_t CRecvIsdbT::LoadConfig(src_frontend_parameters* params) {
    _TunerISDBTParamStruct record{};
    GetConfig(&record, 0);
    params->word[SRC_PARAM_FREQUENCY] = record.frequency;
    params->word[SRC_PARAM_BANDWIDTH] = record.bandwidth;
    return SRC_OK;
}
