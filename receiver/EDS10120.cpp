/*
 * Turns front-end requests into STV0900 driver calls and LNB control-byte writes. Init opens the
 * driver handle that tuning, signal readings, constellation and single register access go through,
 * so it has to run before them. Tone and voltage requests need only the bus that the constructor
 * gives to the LNB module, and register dumps call the I2C transfer function directly. GetFrontEnd
 * also feeds GetConstellation: the modulation it stores selects the scale of the IQ points.
 */
#include "receiver/EDS10120.h"

#include "bus/QXi2c.h"
#include "receiver/EdsBus.h"
#include "receiver/RecvLookup.h"
#include "receiver/RecvRegisterDump.h"
#include "receiver/RecvWait.h"

#include <algorithm>
#include <utility>

// Built by a lambda that runs once, so the symbol-rate limits can be filled in while the record
// itself stays const.
const src_frontend_info CEDS10120::s_info = [] {
    src_frontend_info info =
        QxReceiverInfo("QX DVB-S/S2 Receiver", SRC_TYPE_SATELLITE, 950000000, 2150000000, 0, 0x3FFF);
    info.symbol_rate_min = 2000000;
    info.symbol_rate_max = 45000000;
    return info;
}();

// Indexed by src_modulation, so the row order must follow those constants. Rows of 16383/16383
// leave the full scale unchanged.
const std::array<std::array<int32_t, 2>, 12> CEDS10120::Points = {{
    {10240, 16383}, // QPSK
    {16383, 16383},
    {16383, 16383},
    {16383, 16383},
    {16383, 16383},
    {16383, 16383},
    {16383, 16383},
    {16383, 16383},
    {16383, 16383},
    {14592, 16383}, // 8PSK
    {16128, 16383}, // 16APSK
    {18432, 16383}, // 32APSK
}};

// What remains for the dump is 0xF100 to 0xF63F, the gap between the two ranges.
const std::array<std::array<uint16_t, 2>, 2> CEDS10120::s_aRsvRegDev0 = {{
    {0x0000, 0xF0FF},
    {0xF640, 0xFFFF},
}};

namespace {

constexpr uint8_t kDemodAddress = 0xD0;
// I2cReadWrite picks the tuner's selector and its 8-bit register addressing by this value; 0xD0
// falls through to the demodulator.
constexpr uint8_t kTunerAddress = 0xC0;

// DVB-S2 MODCOD 1..28 to (src_modulation, src_code_rate).
constexpr std::array<std::array<uint32_t, 2>, 29> kModcod = {{
    {QPSK, FEC_1_2}, // 0: dummy frame
    {QPSK, FEC_1_4},    {QPSK, FEC_1_3},    {QPSK, FEC_2_5},     {QPSK, FEC_1_2},    {QPSK, FEC_3_5},
    {QPSK, FEC_2_3},    {QPSK, FEC_3_4},    {QPSK, FEC_4_5},     {QPSK, FEC_5_6},    {QPSK, FEC_8_9},
    {QPSK, FEC_9_10},   {PSK_8, FEC_3_5},   {PSK_8, FEC_2_3},    {PSK_8, FEC_3_4},   {PSK_8, FEC_5_6},
    {PSK_8, FEC_8_9},   {PSK_8, FEC_9_10},  {APSK_16, FEC_2_3},  {APSK_16, FEC_3_4}, {APSK_16, FEC_4_5},
    {APSK_16, FEC_5_6}, {APSK_16, FEC_8_9}, {APSK_16, FEC_9_10}, {APSK_32, FEC_3_4}, {APSK_32, FEC_4_5},
    {APSK_32, FEC_5_6}, {APSK_32, FEC_8_9}, {APSK_32, FEC_9_10},
}};

constexpr auto kCodes =
    std::to_array<SFrontEndCode>({SRC_GET_INFO, SRC_SET_TONE, SRC_SET_VOLTAGE, SRC_ENABLE_HIGH_LNB_VOLTAGE,
                                  SRC_SET_FRONTEND, SRC_GET_FRONTEND, SRC_INIT, SRC_GET_CONSTELLATION,
                                  SRC_DUMP_REGISTERS, SRC_WRITE_REGISTER, SRC_READ_REGISTER});
static_assert(CFrontEnd::Answerable(kCodes));

// The driver's DVB-S/DSS puncture rates to src_code_rate; a puncture rate not listed reads as 1/2.
constexpr std::array<std::pair<int, uint32_t>, 2> kDssRates = {{{18, FEC_2_3}, {25, FEC_6_7}}};
// The same puncture number can read differently per standard: 24 is 5/6 here, but is absent from
// the DSS table and so gives 1/2 there.
constexpr std::array<std::pair<int, uint32_t>, 5> kDvbSRates = {
    {{18, FEC_2_3}, {21, FEC_3_4}, {24, FEC_5_6}, {25, FEC_6_7}, {26, FEC_7_8}}};

} // namespace

std::unique_ptr<CDvbSource> RecvCreateEds10120(CI2cBus* bus, std::function<void(uint32_t)> wait,
                                               std::string& refusal) {
    return RecvCreateClaimed<CEDS10120>(ERecvFamily::Eds10120, "CEDS10120", refusal, bus, std::move(wait));
}

std::array<uint32_t, 2> CEDS10120::ModcodOf(uint32_t modcod) {
    return modcod < kModcod.size() ? kModcod[modcod] : kModcod[0];
}

CEDS10120::CEDS10120(CI2cBus* bus, std::function<void(uint32_t)> wait, CRecvFamilyClaim claim)
    : CFrontEnd(&s_info), m_claim(std::move(claim)), m_wait(std::move(wait)) {
    EdsI2c::I2cInit(bus);
    EdsLnb::LNBInit(bus);
}

CEDS10120::~CEDS10120() {
    // The handle goes first, while the bus is still set: once I2cInit has stored null,
    // I2cReadWrite returns 1 without moving a byte, and the driver could no longer reach the
    // chips.
    m_pHandle.reset();
    EdsI2c::I2cInit(nullptr);
    EdsLnb::LNBInit(nullptr);
}

// The caller owns the returned handle; Init puts it into m_pHandle, whose deleter terminates it.
FE_STV0900_Handle_t CEDS10120::InitSTV0900() {
    FE_STV0900_InitParams_t params{};
    params.demod = {kDemodAddress, "DEMOD"};
    params.tuner1 = {kTunerAddress, "STB6100_1", 1, STV0900_RepeaterFn};
    params.tuner2 = {kTunerAddress, "NONE", 1, STV0900_RepeaterFn};
    params.tuner1Type = 0;
    params.tuner2Type = 0;
    params.path1TsMode = 0;
    params.path2TsMode = 1;
    params.path1Inversion = 1;
    params.path2Inversion = 1;
    params.rolloff = 0;
    params.quartzHz = 27000000;
    params.tunerRefClockHz = 27000000;
    params.tunerOutClockDivider = 1;
    params.i2c = EdsI2c::I2cReadWrite;
    // The wait function is captured by value, so the driver's callback does not depend on this
    // object's member.
    params.wait = [wait = m_wait](uint32_t ms) { RecvWaitFor(wait, ms); };
    return FE_STV0900_Init(params);
}

int CEDS10120::SetSTV0900(FE_STV0900_Handle_t handle, uint32_t frequencyKhz, uint32_t symbolRate) {
    // Initialised by position, so the values must stay in the order of the struct's fields.
    const FE_STV0900_SearchParams_t search = {1, frequencyKhz, symbolRate, 1000000, 0, 0, 2};
    return FE_STV0900_Search(handle, search) == FE_STV0900_NO_ERROR ? 1 : 0;
}

int CEDS10120::GetSTV0900(FE_STV0900_Handle_t handle, FE_STV0900_SignalInfo_t* info) {
    return FE_STV0900_GetSignalInfo(handle, 1, info) == FE_STV0900_NO_ERROR ? 1 : 0;
}

int32_t CEDS10120::GetFrontEnd(src_frontend_parameters* params) {
    // Zeroed first, so a failed read leaves nothing indeterminate.
    FE_STV0900_SignalInfo_t info{};
    // Leaving here keeps both the caller's words and the stored src_modulation as they were.
    if (GetSTV0900(m_pHandle.get(), &info) == 0)
        return SRC_ERR_FAILED;
    auto& w = params->word;
    // Status word 7: 0x02 carrier, 0x08 TS output valid, 0x10 final lock.
    w[7] = (info.carrier != 0 ? SRC_STATUS_CARRIER : 0u) | (info.tsLine != 0 ? SRC_STATUS_SYNC : 0u) |
           (info.locked != 0 ? SRC_STATUS_LOCK : 0u);
    w[1] = info.spectrum != 0 ? 1 : 0;
    uint8_t pilots = 0;
    uint8_t longFrame = 0;
    if (info.standard == 1) {
        w[4] = DVBS_MODE_DVB_S2;
        pilots = info.pilots == 1 ? 1 : 0;
        longFrame = info.frameLength == 0 ? 1 : 0;
        // For example, MODCOD 12 gives PSK_8 with FEC_3_5, and 29 is past the table and falls back
        // to entry 0.
        const auto modcod = ModcodOf(info.modcod);
        w[6] = modcod[0];
        w[3] = modcod[1];
        src_modulation = modcod[0];
    } else if (info.standard == 2) {
        w[4] = DVBS_MODE_DSS;
        w[6] = QPSK;
        w[3] = RecvLookup(kDssRates, info.puncture).value_or(FEC_1_2);
    } else {
        w[4] = DVBS_MODE_DVB_S;
        w[6] = QPSK;
        w[3] = RecvLookup(kDvbSRates, info.puncture).value_or(FEC_1_2);
    }
    // Word 8: byte 0 pilots, byte 1 long frames (as laid out in memory).
    w[8] = static_cast<uint32_t>(pilots) | static_cast<uint32_t>(longFrame) << 8;
    w[5] = info.rolloff == 1 ? ROLLOFF_25 : info.rolloff == 2 ? ROLLOFF_20 : ROLLOFF_35;
    w[9] = static_cast<uint32_t>(info.power);
    w[10] = static_cast<uint32_t>(info.cn);
    w[11] = info.ber;
    return SRC_OK;
}

int32_t CEDS10120::GetConstellation(src_frontend_info* info) {
    // The count is in points, not bytes: 40 points fill the 80 bytes of m_iqBytes.
    const FE_STV0900_Error_t error =
        FE_STV0900_GetIQConst(m_pHandle.get(), 1, m_iqBytes.data(), static_cast<uint32_t>(constels.size()));
    for (size_t i = 0; i < constels.size(); i++)
        constels[i] = {static_cast<int16_t>(m_iqBytes[2 * i] * 256),
                       static_cast<int16_t>(m_iqBytes[2 * i + 1] * 256)};
    // The bound check keeps a modulation value beyond the table from indexing outside it; row 0 is
    // used instead.
    const auto& scale = Points[src_modulation < Points.size() ? src_modulation : 0];
    // Multiplying before dividing keeps the precision: for 32APSK, 16383 * 18432 still fits 32
    // bits and the result, 18432, fits the 16-bit scale.
    SetConstellation(*info, constels, static_cast<int16_t>(0x3FFF * scale[0] / scale[1]));
    return error == FE_STV0900_NO_ERROR ? SRC_OK : SRC_ERR_FAILED;
}

int32_t CEDS10120::DumpRegisters(src_register_dump* dump) {
    return RecvDumpRegisters(*dump, 0xFFFF, s_aRsvRegDev0, [](uint32_t a, uint32_t count, uint8_t* values) {
        // Reads of up to four registers; each buffer starts with its address, high byte first. The
        // results are not checked: a failed read stores what the buffer holds.
        for (uint32_t done = 0; done < count; done += 4) {
            // A count of 10 is read as 4, 4 and 2, so the copy never runs past the caller's
            // values.
            const uint32_t chunk = std::min<uint32_t>(count - done, 4);
            const uint32_t at = a + done;
            // Rebuilt for every chunk, because the read puts its data over the address bytes.
            std::array<uint8_t, 4> buffer = {static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at)};
            EdsI2c::I2cReadWrite(0, kDemodAddress, buffer.data(), chunk);
            std::copy_n(buffer.begin(), chunk, values + done);
        }
    });
}

std::span<const SFrontEndCode> CEDS10120::Codes() const {
    return kCodes;
}

int32_t CEDS10120::Init() {
    // Terminates the old instance before a new one is opened. The next reset alone would do it the
    // other way round, since its argument is evaluated first.
    m_pHandle.reset();
    m_pHandle.reset(InitSTV0900());
    return SRC_OK;
}

int32_t CEDS10120::SetTone(const uint32_t* tone) {
    // The LNB calls return non-zero on success, the opposite of I2cReadWrite.
    return EdsLnb::LNBToneEn(*tone == SEC_TONE_ON ? 1 : 0) != 0 ? SRC_OK : SRC_ERR_FAILED;
}

int32_t CEDS10120::SetVoltage(const uint32_t* voltage) {
    // State 0 clears the whole control byte, so tone and high voltage must be requested again
    // after the supply was off. With the tone on, 18 V gives 0x6C, and off gives 0x00.
    const int state = *voltage == SEC_VOLTAGE_13 ? 1 : *voltage == SEC_VOLTAGE_18 ? 2 : 0;
    return EdsLnb::LNBSetVoltage(state) != 0 ? SRC_OK : SRC_ERR_FAILED;
}

int32_t CEDS10120::EnableHighLnbVoltage(const uint32_t* enable) {
    // Changes only the 0x10 bit: at 13 V the control byte goes from 0x04 to 0x14, and the supply
    // and tone bits stay.
    return EdsLnb::LNBHighVoltEn(*enable != 0 ? 1 : 0) != 0 ? SRC_OK : SRC_ERR_FAILED;
}

// The frequency word is in Hz and the driver takes kHz, so a remainder below 1 kHz is dropped:
// 1550000500 becomes 1550000. The symbol rate is passed on unscaled.
int32_t CEDS10120::SetFrontEnd(src_frontend_parameters* params) {
    // The lock result is not reported.
    SetSTV0900(m_pHandle.get(), params->word[SRC_PARAM_FREQUENCY] / 1000,
               params->word[SRC_PARAM_SYMBOL_RATE]);
    return SRC_OK;
}

int32_t CEDS10120::WriteRegister(src_register_access* access) {
    return FE_STV0900_SetReg(m_pHandle.get(), access->address, access->value) == FE_STV0900_NO_ERROR
               ? SRC_OK
               : SRC_ERR_FAILED;
}

int32_t CEDS10120::ReadRegister(src_register_access* access) {
    // Read into a local first, so a failed read leaves access->value unchanged.
    uint32_t value = 0;
    if (FE_STV0900_GetReg(m_pHandle.get(), access->address, &value) != FE_STV0900_NO_ERROR)
        return SRC_ERR_FAILED;
    access->value = value;
    return SRC_OK;
}
