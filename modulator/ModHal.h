// What the DVB-T/H, DVB-C and ATSC modulator front ends share: 32-bit register access to the modulator
// core, the setter bracket (core held in reset while a field changes), the NCO and symbol-rate words, the
// register dump, the information record of code 1 and the RF/IF and calibration control codes that all
// three drive through the cable/terrestrial frequency plan.
#pragma once

#include "bus/ModulatorTerrestrial.h"
#include "frontend/DvbSource.h"
#include "modulator/RFIFDvbCTCtrl.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

// Sample clock of the modulator cores, Hz: the reference of the NCO and symbol-rate words.
constexpr uint32_t kModCoreClockHz = 66000000;

// Common control register of the back end: bit 0 mutes the modulator output.
constexpr uint16_t kModRegCommonControl = 0x800;
// Core identifier words (readable on the DVB-T/H core only).
constexpr uint16_t kModRegCoreId0 = 0x801;
constexpr uint16_t kModRegCoreId1 = 0x802;

// Bits of a core's reset register (0x80 on DVB-T/H, 0x104 on DVB-C and ATSC).
constexpr uint32_t kModCoreResetBit = 1u << 0;  // 1 holds the core while it is reconfigured
constexpr uint32_t kModCoreEnableBit = 1u << 1; // DVB-C and ATSC: core enable

// One 32-bit register word, least significant byte first on the interface. 1 on success.
int ModReadReg(CModulatorInterface* iface, uint16_t address, uint32_t* value);
int ModWriteReg(CModulatorInterface* iface, uint16_t address, uint32_t value);
// Plain read-modify-write: the bits of mask take those of value. Nothing is written when the read fails.
int ModUpdateReg(CModulatorInterface* iface, uint16_t address, uint32_t mask, uint32_t value);

// One field of a core register for ModCoreSetFields. A mask of all ones writes the register whole without
// reading it first.
struct SModRegField {
    uint16_t address;
    uint32_t mask;  // bits of the field in the register
    uint32_t value; // already shifted to the field's position
};
constexpr uint32_t kModWholeRegister = 0xFFFFFFFF;

// Sets fields of core registers under one reset bracket: reset on, each field read, spliced and written,
// reset off. A failure setting the reset fails at once and writes nothing. A failed field read skips that
// field's write and the remaining fields; the reset is cleared in every case, and the result is 1 only
// when every read and write succeeded.
int ModCoreSetFields(CModulatorInterface* iface, uint16_t resetRegister,
                     std::span<const SModRegField> fields);
inline int ModCoreSetField(CModulatorInterface* iface, uint16_t resetRegister, uint16_t address,
                           uint32_t mask, uint32_t value) {
    const SModRegField field{address, mask, value};
    return ModCoreSetFields(iface, resetRegister, std::span(&field, 1));
}

// On/off field: exactly one bit, set when value is non-zero.
constexpr uint32_t ModBit(uint32_t value, unsigned bit) {
    return (value != 0 ? 1u : 0u) << bit;
}

// Baseband-to-IF shift word of the cores' NCO: shift × 2^27 / clock in 32-bit integers, one decimal digit
// of the divisor at a time, two's complement for a negative shift. A clock of 0 gives 0.
uint32_t ModNcoWord(uint32_t clock, int32_t shift);
// Symbol-rate word of the cable core: rate × (2^32 − 1) / clock, digit by digit like the NCO word. Only
// meaningful for rate ≤ clock (the word does not fit 32 bits above it). A clock of 0 gives 0.
uint32_t ModSymbolRateWord(uint32_t clock, uint32_t rate);
// The same digit-by-digit division with another scale (the satellite core's symbol rate uses 2^31).
uint32_t ModScaledWord(uint32_t scale, uint32_t clock, uint32_t value);

// An inclusive range of register addresses that the dump skips.
struct SModRegRange {
    uint16_t first;
    uint16_t last;
};
// The ranges a dump skips, from lists in ascending order that follow one another.
template <size_t... N> constexpr auto ModRegRanges(const std::array<SModRegRange, N>&... lists) {
    std::array<SModRegRange, (N + ...)> ranges{};
    size_t at = 0;
    ((std::copy(lists.begin(), lists.end(), ranges.begin() + at), at += N), ...);
    return ranges;
}
// Reserved between the cable/terrestrial back end's chip windows, up to the mailbox at 0x800.
inline constexpr std::array<SModRegRange, 5> kModCtBackEndReserved = {{
    {0x220, 0x308},
    {0x30A, 0x408},
    {0x40A, 0x4FF},
    {0x501, 0x703},
    {0x705, 0x7FF},
}};
// Highest address of the dump.
constexpr uint16_t kModDumpLastAddress = 0x8FF;

// Reads every register from 0 to 0x8FF outside the reserved ranges (ascending, the last ending at 0x8FF):
// below 0x200 a 32-bit word per four byte addresses, from 0x200 on one byte per address. The caller's
// arrays must hold every entry; dump->count is only written. Read failures are not checked.
void ModDumpRegisters(CModulatorInterface* iface, std::span<const SModRegRange> reserved,
                      src_register_dump* dump);

// The status word of code 21: bit i set when flag i of the core is set.
uint32_t ModStatusWord(std::span<const uint8_t> flags);

// The information record of code 1 of a cable/terrestrial modulator named name, of type (cable or
// terrestrial), built as variant (0: the low-level RF range, -50.0 to -15.0 dB).
src_frontend_info ModFrontendInfo(const char* name, uint32_t type, int variant);

// Writes the NCO word of the core; the shift comes from the RF/IF up-converter.
using ModSetNcoFn = int (*)(CModulatorInterface* iface, int32_t shift);

// Reads the baseband-to-IF shift left for the core and writes its NCO word.
int ModApplyNco(CModulatorInterface* iface, ModSetNcoFn setNco);
// Restores the stored calibration and applies it, then the stored RF record with the variant (steps of
// initialisation; every step runs, the result is 1 only when all succeeded and an RF output locked).
int ModApplyStoredRfIf(CModulatorInterface* iface, int variant);
// The last steps of initialisation: ModApplyStoredRfIf and the NCO, then the output is unmuted, but only
// when both succeeded. 1 when the output was unmuted.
int ModInitRfIf(CModulatorInterface* iface, int variant, ModSetNcoFn setNco);
// Overwrites the stored RF and calibration records with their defaults (not applied).
int ModResetRfIfConfig(CModulatorInterface* iface);

// The RF/IF and calibration codes shared by the cable/terrestrial modulators: 22, 23, 24, 25, 26, 37, 38,
// 43 and 44. Codes 22 and 24 run muted and finish their remaining steps (NCO) before answering a failure;
// they unmute only when the RF/IF output was set and, for RF output, locked: an output that failed stays
// muted. Code 22 answers in its record the IF it used (IF output without an IF chosen takes the stored
// or the default IF) and the level the attenuator gives. Codes 22, 37 and 44 refuse an RF frequency
// outside the plan's limits before any setting is written (code 22 then leaves the output muted). Any
// other code answers SRC_ERR_NOT_SUPPORTED.
bool ModIsRfIfCode(uint32_t code);
int32_t ModRfIfIoCtl(CModulatorInterface* iface, int variant, ModSetNcoFn setNco, uint32_t code, void* param);

// Runs apply between a mute and an unmute of the output; the output is unmuted whatever apply answers.
// 1 only when muting, apply and unmuting all succeeded.
template <typename Apply> int ModMuted(CModulatorInterface* iface, Apply apply) {
    const int muted = RFIFMuteModOut(iface, 1);
    const int applied = apply();
    const int unmuted = RFIFMuteModOut(iface, 0);
    return muted && applied && unmuted ? 1 : 0;
}

// Runs apply muted like ModMuted, but a failed apply leaves the output muted: an RF/IF output that
// could not be set or did not lock sends nothing.
template <typename Apply> int ModMutedUnlessFailed(CModulatorInterface* iface, Apply apply) {
    const int muted = RFIFMuteModOut(iface, 1);
    if (apply() == 0)
        return 0;
    const int unmuted = RFIFMuteModOut(iface, 0);
    return muted && unmuted ? 1 : 0;
}
