#include "modulator/ModHal.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "common/QxByteOrder.h"
#include "modulator/RFIFCtrl.h"

#include <array>

int ModReadReg(CModulatorInterface* iface, uint16_t address, uint32_t* value) {
    std::array<uint8_t, 4> bytes{};
    // On a failed read *value keeps what the caller put there.
    if (iface->Read(address, bytes.data(), bytes.size()) == 0)
        return 0;
    *value = QxGetLE32(bytes.data());
    return 1;
}

int ModWriteReg(CModulatorInterface* iface, uint16_t address, uint32_t value) {
    std::array<uint8_t, 4> bytes{};
    QxPutLE32(bytes.data(), value);
    return iface->Write(address, bytes.data(), bytes.size()) != 0 ? 1 : 0;
}

int ModUpdateReg(CModulatorInterface* iface, uint16_t address, uint32_t mask, uint32_t value) {
    uint32_t word = 0;
    if (ModReadReg(iface, address, &word) == 0)
        return 0;
    // Bits of value outside mask are dropped. With word 0xF5, mask 0x0C and value 0x08 the
    // register receives 0xF1 | 0x08 = 0xF9.
    return ModWriteReg(iface, address, (word & ~mask) | (value & mask));
}

int ModCoreSetFields(CModulatorInterface* iface, uint16_t resetRegister,
                     std::span<const SModRegField> fields) {
    if (ModUpdateReg(iface, resetRegister, kModCoreResetBit, kModCoreResetBit) == 0)
        return 0;
    int ok = 1;
    for (const SModRegField& field : fields) {
        uint32_t word = 0;
        // A field spliced into a word that could not be read would destroy the register's other fields.
        if (field.mask != kModWholeRegister && ModReadReg(iface, field.address, &word) == 0) {
            ok = 0;
            break;
        }
        if (ModWriteReg(iface, field.address, (word & ~field.mask) | (field.value & field.mask)) == 0) {
            ok = 0;
            break;
        }
    }
    // The loop breaks instead of returning so that this release is reached after a failure too;
    // otherwise the core would stay in reset. Fields written before the failure keep their new
    // values.
    const int released = ModUpdateReg(iface, resetRegister, kModCoreResetBit, 0);
    return ok != 0 && released != 0 ? 1 : 0;
}

namespace {

// scale × value / clock in 32-bit integers, one decimal digit of the divisor at a time: each step takes
// the quotient of what is left of the scale by clock / 10^n and weighs it with value / 10^n. Division of
// value is signed (toward zero) for the NCO shift and unsigned for the symbol rate.
template <typename T> uint32_t DigitByDigit(uint32_t scale, uint32_t clock, T value) {
    if (clock == 0)
        return 0;
    uint32_t sum = 0;
    uint32_t remainder = scale;
    // 64 bits are needed because the loop ends only once k exceeds clock, and for a clock of 10^9
    // or more that means k = 10^10.
    uint64_t k = 1;
    uint32_t divisor = clock;
    while (divisor != 0) {
        const uint32_t q = remainder / divisor;
        remainder -= q * divisor;
        // Going through int64_t keeps a negative shift signed and a rate above 2^31 positive;
        // dividing by the unsigned k directly would turn a negative shift into a huge number.
        const auto digit = static_cast<T>(static_cast<int64_t>(value) / static_cast<int64_t>(k));
        // Negative digits wrap modulo 2^32, so the sum comes out in two's complement: a shift of
        // -1000000 at 66 MHz gives 0xFFE0F83F.
        sum += static_cast<uint32_t>(digit) * q;
        k *= 10;
        divisor = static_cast<uint32_t>(clock / k);
    }
    return sum;
}

} // namespace

uint32_t ModNcoWord(uint32_t clock, int32_t shift) {
    return DigitByDigit<int32_t>(1u << 27, clock, shift);
}

uint32_t ModSymbolRateWord(uint32_t clock, uint32_t rate) {
    // A rate equal to the 66 MHz clock gives 0xFFFFFFFC, just under full scale, because the
    // truncated steps leave a remainder of 3.
    return DigitByDigit<uint32_t>(0xFFFFFFFF, clock, rate);
}

uint32_t ModScaledWord(uint32_t scale, uint32_t clock, uint32_t value) {
    return DigitByDigit<uint32_t>(scale, clock, value);
}

void ModDumpRegisters(CModulatorInterface* iface, std::span<const SModRegRange> reserved,
                      src_register_dump* dump) {
    uint16_t count = 0;
    size_t cursor = 0;
    uint32_t address = 0;
    while (address <= kModDumpLastAddress) {
        // The jump restarts the loop, so adjoining ranges are skipped one after another. Below
        // 0x200 this test runs only at word starts, so a range there should begin and end on a
        // word boundary.
        if (cursor < reserved.size() && address >= reserved[cursor].first) {
            address = reserved[cursor].last + 1u;
            cursor++;
            continue;
        }
        const auto a = static_cast<uint16_t>(address);
        if (address < 0x200) {
            // Core registers: one 32-bit word, its bytes least significant first.
            std::array<uint8_t, 4> bytes{};
            iface->Read(a, bytes.data(), bytes.size());
            for (uint16_t i = 0; i < 4; i++) {
                dump->values[count] = bytes[i];
                dump->addresses[count] = static_cast<uint16_t>(a + i);
                count++;
            }
            address += 4;
        } else {
            // Back-end chip registers: the low byte of the word.
            uint8_t value = 0;
            iface->Read(a, &value, 1);
            dump->values[count] = value;
            dump->addresses[count] = a;
            count++;
            address += 1;
        }
    }
    dump->count = count;
}

src_frontend_info ModFrontendInfo(const char* name, uint32_t type, int variant) {
    static constexpr std::array<int32_t, 2> kIfFrequencies = {36000000, 70000000};
    // The low-level board (variant 0) sets -50.0 to -15.0 dB.
    const SRFIFLimits& limits = RFIFDvbCTLimits(variant);
    // Fields not set here stay zero.
    src_frontend_info answer{};
    answer.type = type;
    answer.frequency_min = limits.nFrequencyMin;
    answer.frequency_max = limits.nFrequencyMax;
    answer.rf_level_min = limits.nLevelMin;
    answer.rf_level_max = limits.nLevelMax;
    answer.rf_level_step = 5;
    answer.if_frequency_count = kIfFrequencies.size();
    answer.if_frequencies = kIfFrequencies.data();
    answer.mod_words = {2000000, 0x3FF0000, 0x3FFFC01};
    answer.frequency_offset_min = -30000000;
    answer.frequency_offset_max = 30000000;
    strncpy(answer.name, name, sizeof answer.name - 1);
    return answer;
}

int ModApplyNco(CModulatorInterface* iface, ModSetNcoFn setNco) {
    int32_t shift = 0;
    // Without a shift nothing is written, and the core keeps its previous NCO word.
    if (RFIFDvbCTGetBBtoIFFreq(iface, &shift) == 0)
        return 0;
    return setNco(iface, shift);
}

namespace {

// RF output: the synthesizers and the DAC PLL report lock. IF output has nothing to lock.
int OutputLocked(CModulatorInterface* iface, uint8_t bRfOutput) {
    if (bRfOutput == 0)
        return 1;
    int locked = 0;
    return RFIFDvbCTGetRfLock(iface, &locked) != 0 && locked != 0 ? 1 : 0;
}

int ApplyStoredRf(CModulatorInterface* iface, int variant) {
    _SModIFRFParam rf{};
    const int restored = RFIFDvbCTReStore(iface, &rf, 0, variant);
    const int set = RFIFDvbCTSet(iface, rf.bRfOutput, rf.nRfFrequency, rf.nIfFrequency, rf.nRfLevel, variant);
    return restored != 0 && set != 0 && OutputLocked(iface, rf.bRfOutput) != 0 ? 1 : 0;
}

// Largest gain and offset magnitude the DAC's 10-bit fields hold.
constexpr int32_t kCalMax = 1023;

// An RF output frequency the plan cannot tune is refused before anything is touched; IF output does not
// use it.
bool RfFits(const _SModIFRFParam& rf, int variant) {
    return rf.bRfOutput == 0 || RFIFFrequencyFits(RFIFDvbCTLimits(variant), rf.nRfFrequency);
}

// Offsets are signed and limited on both sides: -1023 passes, -1024 is refused.
bool CalFits(const _SModCalParam& cal) {
    const auto offsetFits = [](int16_t v) { return v >= -kCalMax && v <= kCalMax; };
    return cal.nIGain <= kCalMax && cal.nQGain <= kCalMax && offsetFits(cal.nIOffset) &&
           offsetFits(cal.nQOffset) && offsetFits(cal.nIOffset2) && offsetFits(cal.nQOffset2);
}

} // namespace

int ModApplyStoredRfIf(CModulatorInterface* iface, int variant) {
    _SModCalParam cal{};
    const int calRestored = RFIFDvbCTReStoreCal(iface, &cal, 0);
    const int calSet = RFIFDvbCTSetCal(iface, &cal);
    // Calibration has to be in place first, since its SAW offset enters the tuning done here.
    const int rf = ApplyStoredRf(iface, variant);
    return calRestored != 0 && calSet != 0 && rf != 0 ? 1 : 0;
}

int ModInitRfIf(CModulatorInterface* iface, int variant, ModSetNcoFn setNco) {
    const int rf = ModApplyStoredRfIf(iface, variant);
    const int nco = ModApplyNco(iface, setNco);
    if (rf == 0 || nco == 0)
        return 0;
    return RFIFDvbCTMuteModOut(iface, 0);
}

int ModResetRfIfConfig(CModulatorInterface* iface) {
    _SModIFRFParam rf{};
    _SModCalParam cal{};
    const int rfReset = RFIFDvbCTReStore(iface, &rf, 1, 1);
    const int calReset = RFIFDvbCTReStoreCal(iface, &cal, 1);
    return rfReset != 0 && calReset != 0 ? 1 : 0;
}

// Any non-zero flag counts as set: flags 1, 0, 5 give binary 101. The word has room for 32 flags,
// and a shift beyond bit 31 would be undefined.
uint32_t ModStatusWord(std::span<const uint8_t> flags) {
    uint32_t word = 0;
    for (size_t i = 0; i < flags.size(); i++)
        word |= (flags[i] != 0 ? 1u : 0u) << i;
    return word;
}

bool ModIsRfIfCode(uint32_t code) {
    static constexpr std::array<uint32_t, 9> kCodes = {
        SRC_RF_SET,   SRC_RF_GET_STATUS, SRC_RF_SET_CAL,   SRC_RF_STORE_CAL,    SRC_RF_GET_CAL,
        SRC_RF_STORE, SRC_RF_GET,        SRC_RF_SET_LEVEL, SRC_RF_SET_FREQUENCY};
    return std::find(kCodes.begin(), kCodes.end(), code) != kCodes.end();
}

int32_t ModRfIfIoCtl(CModulatorInterface* iface, int variant, ModSetNcoFn setNco, uint32_t code,
                     void* param) {
    if (!ModIsRfIfCode(code))
        return SRC_ERR_NOT_SUPPORTED;
    if (param == nullptr)
        return SRC_ERR_INVALID;

    int ok = 0;
    switch (code) {
    case SRC_RF_SET: {
        // The record answers what was applied: the IF used and the level the attenuator gives. A frequency
        // the plan cannot tune is refused before any setting is written, and the output is left muted as
        // after any RF/IF set-up that failed.
        auto* rf = static_cast<_SModIFRFParam*>(param);
        if (!RfFits(*rf, variant)) {
            RFIFDvbCTMuteModOut(iface, 1);
            return SRC_ERR_FAILED;
        }
        if (rf->bRfOutput == 0)
            rf->nIfFrequency = RFIFDvbCTOutputIf(iface, rf->nIfFrequency);
        ok = ModMutedUnlessFailed(iface, [&] {
            const int set =
                RFIFDvbCTSet(iface, rf->bRfOutput, rf->nRfFrequency, rf->nIfFrequency, rf->nRfLevel, variant);
            const int nco = ModApplyNco(iface, setNco);
            return set != 0 && nco != 0 && OutputLocked(iface, rf->bRfOutput) != 0 ? 1 : 0;
        });
        rf->nRfLevel = RFIFDvbCTLevelFor(rf->nRfLevel, variant);
        break;
    }
    case SRC_RF_GET_STATUS: {
        auto* rf = static_cast<_SModIFRFParam*>(param);
        int locked = 0;
        const int lockRead = RFIFDvbCTGetRfLock(iface, &locked);
        const int got = RFIFDvbCTGet(iface, rf);
        rf->bRfLocked = locked != 0 ? 1 : 0;
        ok = lockRead != 0 && got != 0 ? 1 : 0;
        break;
    }
    case SRC_RF_SET_CAL: {
        const auto* cal = static_cast<const _SModCalParam*>(param);
        // Values that do not fit the DAC's fields are refused before the output is touched.
        if (!CalFits(*cal))
            return SRC_ERR_FAILED;
        ok = ModMutedUnlessFailed(iface, [&] {
            const int calSet = RFIFDvbCTSetCal(iface, cal);
            // The SAW offset moves the first IF: the stored RF record is tuned again with it.
            const int rf = ApplyStoredRf(iface, variant);
            const int nco = ModApplyNco(iface, setNco);
            return calSet != 0 && rf != 0 && nco != 0 ? 1 : 0;
        });
        break;
    }
    case SRC_RF_STORE_CAL: {
        const auto* cal = static_cast<const _SModCalParam*>(param);
        ok = CalFits(*cal) ? RFIFDvbCTStoreCal(iface, cal) : 0;
        break;
    }
    case SRC_RF_GET_CAL:
        ok = RFIFDvbCTReStoreCal(iface, static_cast<_SModCalParam*>(param), 0);
        break;
    case SRC_RF_STORE: {
        const auto* rf = static_cast<const _SModIFRFParam*>(param);
        ok = RfFits(*rf, variant) ? RFIFDvbCTStore(iface, rf) : 0;
        break;
    }
    case SRC_RF_GET: {
        auto* rf = static_cast<_SModIFRFParam*>(param);
        ok = RFIFDvbCTReStore(iface, rf, 0, variant);
        rf->bRfLocked = 0;
        break;
    }
    case SRC_RF_SET_LEVEL:
        ok = RFIFDvbCTSetRfLevel(iface, *static_cast<const int32_t*>(param), variant);
        break;
    case SRC_RF_SET_FREQUENCY: {
        const uint32_t frequency = *static_cast<const uint32_t*>(param);
        ok =
            RFIFFrequencyFits(RFIFDvbCTLimits(variant), frequency) ? RFIFDvbCTSetRfFreq(iface, frequency) : 0;
        break;
    }
    default:
        break;
    }
    return ok != 0 ? SRC_OK : SRC_ERR_FAILED;
}
