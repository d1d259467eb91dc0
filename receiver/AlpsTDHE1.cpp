#include "receiver/AlpsTDHE1.h"

#include "chipdrivers/Tda10021.h"
#include "chipdrivers/Tda10021Glue.h"
#include "system/SysFunc.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <utility>

const src_frontend_info CAlpsTDHE1::s_info =
    QxReceiverInfo("QX DVB-C Receiver", SRC_TYPE_CABLE, 47000000, 862000000, 62500, 0x3FFF, 0x401B2EAF);

// By QAM code: 16, 32, 64, 128, 256-QAM, QPSK.
const std::array<std::array<uint16_t, 2>, 6> CAlpsTDHE1::Points = {{
    {4, 4},
    {6, 5},
    {8, 8},
    {12, 10},
    {16, 15},
    {2, 2},
}};

// The gaps leave registers 0-29, 32-61, 64-65, 114-115, 128-129 and 178-179 to be read, 68 in all.
// Ranges must ascend without overlapping, because DumpRegisters subtracts its position from the
// next start in unsigned arithmetic.
const std::array<std::array<uint8_t, 2>, 6> CAlpsTDHE1::s_aRsvReg = {{
    {30, 31},
    {62, 63},
    {66, 113},
    {116, 127},
    {130, 177},
    {180, 180},
}};

// Shared by all instances and handed out by pointer, so each constellation reading overwrites the
// points of the one before.
std::array<src_iq_point, 40> CAlpsTDHE1::constels = {};

namespace {

// Serialises every receiver of this family: the driver's state and bus pointer are module-wide.
std::timed_mutex s_access;
constexpr std::chrono::milliseconds kAccessWait{10000};
constexpr uint8_t kSearchRange = 20;
constexpr uint32_t kManagerPeriod = 15;
// Real time between two steps of an acquisition: the driver's timers count the real tick, and a step
// without the pause would keep a core busy for the whole search.
constexpr uint32_t kManagerPauseMs = 1;
constexpr uint8_t kLastDumpRegister = 179;

// The glue serves this receiver's bus for the lifetime of the scope.
class CGlueScope {
public:
    CGlueScope(CI2cBus* bus, const std::function<void(uint32_t)>& wait) {
        TdaGlueSetBus(bus);
        TdaGlueSetWait(wait);
    }
    // Runs on every way out of the scope, so the driver keeps no bus pointer that could outlive
    // its receiver.
    ~CGlueScope() {
        TdaGlueSetBus(nullptr);
        TdaGlueSetWait({});
    }
    // A copy would clear the glue on its own destruction while the first scope still needed it.
    CGlueScope(const CGlueScope&) = delete;
    CGlueScope& operator=(const CGlueScope&) = delete;
};

// src_modulation of the tuning record to the driver's QAM code; -1 when there is none.
int QamCode(uint32_t modulation) {
    switch (modulation) {
    case QPSK:
        return TDA_QPSK;
    case QAM_16:
        return TDA_QAM16;
    case QAM_32:
        return TDA_QAM32;
    case QAM_64:
        return TDA_QAM64;
    case QAM_128:
        return TDA_QAM128;
    case QAM_256:
        return TDA_QAM256;
    case 8: // the receiver searches the constellation
        return TDA_QAM_AUTO;
    default:
        return -1;
    }
}

// The driver's QAM code back to src_modulation; -1 for the automatic search and unknown codes.
int64_t ModulationOf(uint8_t qam) {
    // Indexed by the driver's QAM code, so the order must match Points: code 2 gives QAM_64.
    static constexpr std::array<src_modulation, 6> kModulation = {QAM_16,  QAM_32,  QAM_64,
                                                                  QAM_128, QAM_256, QPSK};
    return qam < kModulation.size() ? static_cast<int64_t>(kModulation[qam]) : -1;
}

constexpr auto kCodes = std::to_array<SFrontEndCode>(
    {SRC_GET_INFO, SRC_READ_STATUS, SRC_READ_BER, SRC_READ_SIGNAL_STRENGTH, SRC_SET_FRONTEND,
     SRC_GET_FRONTEND, SRC_RESET, SRC_INIT, SRC_GET_CONSTELLATION, SRC_DUMP_REGISTERS});
static_assert(CFrontEnd::Answerable(kCodes));

} // namespace

std::unique_ptr<CDvbSource> RecvCreateAlpsTDHE1(CI2cBus* bus, std::function<void(uint32_t ms)> wait,
                                                std::string& refusal) {
    return RecvCreateClaimed<CAlpsTDHE1>(ERecvFamily::AlpsTDHE1, "CAlpsTDHE1", refusal, bus, std::move(wait));
}

CAlpsTDHE1::CAlpsTDHE1(CI2cBus* bus, std::function<void(uint32_t ms)> wait, CRecvFamilyClaim claim)
    : CFrontEnd(&s_info), m_pI2c(bus), m_wait(std::move(wait)), m_claim(std::move(claim)) {
    const std::lock_guard<std::timed_mutex> lock(s_access);
    const CGlueScope glue(m_pI2c, m_wait);
    CAS_Init();
}

uint16_t CAlpsTDHE1::StrengthOfAgc(uint8_t agc) {
    const int32_t g = agc;
    // Falls as the AGC rises: three straight pieces through 60656 at 64 and 4880 at 160.
    if (g == 0)
        return 0xFFFF;
    // AGC 64 still belongs to this piece and gives 65535 - 4864 = 60671; 65 falls to the next and
    // gives 60075.
    if (g <= 64)
        return static_cast<uint16_t>(65535 - 76 * g);
    if (g <= 160)
        return static_cast<uint16_t>(60656 - 581 * (g - 64));
    // The largest byte, 255, gives 4880 - 4845 = 35, so the result stays above zero and the cast
    // cannot wrap.
    return static_cast<uint16_t>(4880 - 51 * (g - 160));
}

int32_t CAlpsTDHE1::IoCtl(uint32_t code, void* param) {
    std::unique_lock<std::timed_mutex> lock(s_access, std::defer_lock);
    if (!lock.try_lock_for(kAccessWait))
        return SRC_ERR_NOT_SUPPORTED;
    const CGlueScope glue(m_pI2c, m_wait);
    return CFrontEnd::IoCtl(code, param);
}

int32_t CAlpsTDHE1::SetFrontEnd(src_frontend_parameters* params) {
    const int qam = QamCode(params->word[SRC_PARAM_MODULATION_QAM]);
    if (qam < 0)
        return SRC_OK;
    TDA_CHANNEL channel;
    channel.frequency = params->word[SRC_PARAM_FREQUENCY] / 1000;
    channel.symbolRate = params->word[SRC_PARAM_SYMBOL_RATE];
    channel.qam = static_cast<uint8_t>(qam);
    const uint32_t inversion = params->word[SRC_PARAM_INVERSION];
    channel.inversion = inversion == 0 ? TDA_INV_NORMAL : inversion == 1 ? TDA_INV_INVERTED : TDA_INV_AUTO;
    if (CAS_SetChannel(&channel, kSearchRange) != CAS_OK)
        return SRC_OK;
    // The driver ends every acquisition on its own timers; the bound only guards against one that never
    // ends. Code 9 tells the outcome.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kTuneBoundMs);
    while (CAS_Manager(kManagerPeriod) == CAS_RUNNING && std::chrono::steady_clock::now() < until &&
           SysSleep(kManagerPauseMs) == 0) {
    }
    return SRC_OK;
}

int32_t CAlpsTDHE1::GetFrontEnd(src_frontend_parameters* params) {
    TDA_CHANNEL channel;
    uint8_t range = 0;
    if (CAS_GetChannel(&channel, &range) != CAS_OK)
        return SRC_ERR_FAILURE;
    params->word[SRC_PARAM_FREQUENCY] = channel.frequency * 1000;
    params->word[SRC_PARAM_SYMBOL_RATE] = channel.symbolRate;
    const int64_t modulation = ModulationOf(channel.qam);
    if (modulation >= 0)
        params->word[SRC_PARAM_MODULATION_QAM] = static_cast<uint32_t>(modulation);
    if (channel.inversion == TDA_INV_NORMAL || channel.inversion == TDA_INV_INVERTED)
        params->word[SRC_PARAM_INVERSION] = channel.inversion;
    return SRC_OK;
}

int32_t CAlpsTDHE1::GetConstellation(src_frontend_info* info) {
    std::array<int8_t, 2 * constels.size()> pairs{};
    AC_ReadIQ(pairs.data(), static_cast<uint32_t>(constels.size()));
    for (size_t i = 0; i < constels.size(); i++)
        constels[i] = {static_cast<int16_t>(pairs[2 * i] * 256),
                       static_cast<int16_t>(pairs[2 * i + 1] * 256)};
    int16_t scale = 0x3FFF;
    TDA_CHANNEL channel;
    uint8_t range = 0;
    if (CAS_GetChannel(&channel, &range) == CAS_OK && channel.qam < Points.size())
        scale = static_cast<int16_t>(0x3FFF * Points[channel.qam][0] / Points[channel.qam][1]);
    SetConstellation(*info, constels, scale);
    return SRC_OK;
}

int32_t CAlpsTDHE1::DumpRegisters(src_register_dump* dump) {
    const uint32_t capacity = dump->count;
    uint32_t a = 0;
    uint32_t n = 0;
    size_t k = 0;
    int32_t result = SRC_OK;
    auto read = [&](uint32_t count) {
        if (i2cReadB(m_nDemodI2c, static_cast<uint8_t>(a), count, dump->values + n) == 0)
            result = SRC_ERR_FAILURE;
        for (uint32_t i = 0; i < count; i++)
            dump->addresses[n + i] = static_cast<uint16_t>(a + i);
    };
    while (a <= kLastDumpRegister) {
        const uint32_t first = k < s_aRsvReg.size() ? s_aRsvReg[k][0] : kLastDumpRegister + 1;
        if (a + 4 < first) {
            if (n + 4 >= capacity) {
                result = SRC_ERR_FAILURE;
                break;
            }
            read(4);
            n += 4;
            a += 4;
            continue;
        }
        const uint32_t m = first - a;
        if (n + m >= capacity)
            break;
        if (m > 0)
            read(m);
        n += m;
        if (k >= s_aRsvReg.size())
            break;
        a = s_aRsvReg[k][1] + 1u;
        k++;
    }
    dump->count = static_cast<uint16_t>(n);
    return result;
}

std::span<const SFrontEndCode> CAlpsTDHE1::Codes() const {
    return kCodes;
}

int32_t CAlpsTDHE1::Reset() {
    AC_ResetAll();
    return SRC_OK;
}

int32_t CAlpsTDHE1::Init() {
    CAS_Init();
    return SRC_OK;
}

int32_t CAlpsTDHE1::ReadStatus(uint32_t* status) {
    uint8_t demod = 0;
    uint32_t uncorrected = 0;
    if (AC_GetDemodStatus(&demod, &uncorrected) != 0)
        return SRC_ERR_FAILURE;
    // Sync implies carrier; otherwise the carrier bit alone.
    *status = (demod & 0x04) != 0 ? SRC_STATUS_CARRIER | SRC_STATUS_SYNC : demod & SRC_STATUS_CARRIER;
    return SRC_OK;
}

int32_t CAlpsTDHE1::ReadBer(uint32_t* ber) {
    *ber = AC_ReadCBER();
    return SRC_OK;
}

int32_t CAlpsTDHE1::ReadSignalStrength(uint16_t* strength) {
    TDA_SIGNAL signal;
    if (CAS_GetSignal(&signal, 0) != 0) {
        *strength = 0;
        return SRC_ERR_FAILURE;
    }
    *strength = StrengthOfAgc(signal.agc);
    return SRC_OK;
}
