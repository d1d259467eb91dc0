// The modulator cores: DVB-T/H (two bandwidth layouts), DVB-C, ATSC and DVB-S/DSNG/S2.
// Each knows its register map (reset, configuration, read-only and reserved ranges) and the set of
// codes each configuration field takes.
#include "sim/SimFiles.h"
#include "sim/SimModulator.h"

#include <algorithm>
#include <array>

namespace {

std::string Hex4(uint32_t v) {
    return SimHex(v, 4);
}

std::string Hex8(uint32_t v) {
    return SimHex(v, 8);
}

// Both ends count as inside, so the address maps below give the last address of a range, not the
// one after it.
bool Within(uint32_t address, uint32_t first, uint32_t last) {
    return address >= first && address <= last;
}

// An empty string means the value is accepted and any text is the reason for refusal, a convention
// shared by the checkers in this file, which lets callers chain them on empty(). For 0x8C with
// allowed 0x7, the value 0x9 leaves bit 3 over and is refused, while 0 passes under any mask.
std::string Bits(uint32_t address, uint32_t value, uint32_t allowed) {
    if ((value & ~allowed) == 0)
        return std::string();
    return Hex8(value) + " sets bits outside the fields of " + Hex4(address) + " (allowed " + Hex8(allowed) +
           ")";
}

// The caller shifts and masks the field down to bit 0 first, because the comparison takes the
// number as it comes. The bound is inclusive: with last 2, code 2 passes and code 3 is refused.
std::string Code(uint32_t address, const char* field, uint32_t code, uint32_t last) {
    if (code <= last)
        return std::string();
    return std::string(field) + " code " + std::to_string(code) + " at " + Hex4(address) + " is outside 0-" +
           std::to_string(last);
}

// 0xFFFF is the largest gain that passes; 0x10000 is refused.
std::string Gain(uint32_t address, uint32_t value) {
    if (value <= 0xFFFF)
        return std::string();
    return "gain " + Hex8(value) + " at " + Hex4(address) + " is wider than 16 bits";
}

// The reset register of DVB-C and ATSC: bit 0 reset, bit 1 enable at any time; the other fields only
// while the core already is in reset, and not in the write that takes it out.
std::string ResetWithFields(uint32_t address, uint32_t old, uint32_t value, uint32_t fields,
                            uint32_t& result) {
    // Bits 0 and 1 are added to the mask here, so a core passes only its own fields: 0xF0000 from
    // DVB-C allows 0xF0003.
    const std::string bits = Bits(address, value, fields | 0x3);
    if (!bits.empty())
        return bits;
    // Only field bits that differ from the old value are restricted, so a write that repeats them
    // passes in or out of reset. From old 0x1, the value 0x40001 is accepted. From old 0x0 the
    // same value is refused, since the reset has to be set by an earlier write.
    if (((old ^ value) & fields) != 0) {
        if ((old & 1) == 0)
            return "fields " + Hex8(fields) + " of " + Hex4(address) +
                   " change only while the core is held in reset (bit 0 already set)";
        // Here the reset was already held, but the new value would release it together with a
        // field change: old 0x1 and value 0x40002 end here. The release needs a write of its own
        // with the fields unchanged.
        if ((value & 1) == 0)
            return "fields " + Hex8(fields) + " of " + Hex4(address) +
                   " may not change in the write that clears the reset";
    }
    // Assigned only once the checks above have passed, so a refusal in this function leaves the
    // caller's result as it was.
    result = value;
    return std::string();
}

// A register with no entry reads as 0. The lookup uses find, so describing a core adds no entries
// to its state.
uint32_t Reg(const SimModState& mod, uint32_t address) {
    const auto it = mod.regs.find(address);
    return it != mod.regs.end() ? it->second : 0;
}

// ---- DVB-T/H ----

class CDvbTCore final : public CSimModCore {
public:
    // The option changes the reported name and the place of the bandwidth field in 0x84; the rest
    // of the register map is the same for both.
    explicit CDvbTCore(bool option1) : m_option1(option1) {}
    const char* Name() const override {
        return m_option1 ? "DVB-T/H core (option 1)" : "DVB-T/H core (option 0)";
    }
    uint32_t ResetAddress() const override { return 0x80; }
    // Bit 1 of this core's reset register is a latched flag, not the enable bit that the other
    // three cores keep there.
    bool NeedsEnable() const override { return false; }
    uint32_t LastControlAddress() const override { return 0x80B; }

    // An address that no list below names counts as read-only, for example 0x98 or 0xA4, and
    // ReadOnlyValue then gives 0 for it. A new register must therefore be entered here before its
    // writes can be treated as configuration.
    Kind KindOf(uint32_t a) const override {
        if (a == 0x80)
            return Kind::Reset;
        static constexpr std::array<uint32_t, 8> kConfig = {0x84, 0x88, 0x8C, 0x90, 0x94, 0x9C, 0xA0, 0xAC};
        // An address added to this list also needs a case in CheckConfig, because the default
        // there accepts any value.
        if (std::find(kConfig.begin(), kConfig.end(), a) != kConfig.end())
            return Kind::Config;
        if (Within(a, 0x28, 0x7F) || Within(a, 0xB0, 0xB3) || Within(a, 0xE0, 0x1FF))
            return Kind::Reserved;
        return Kind::ReadOnly;
    }

    // The old value is left unnamed because these rules look only at the new one.
    std::string CheckConfig(const SimBoardConf&, uint32_t a, uint32_t, uint32_t v) const override {
        switch (a) {
        case 0x84: {
            // Transmission mode bits 1-0, guard interval 5-4, DVB-H 7; bandwidth 9-8 (option 0) or 30-28.
            const uint32_t allowed = m_option1 ? 0x700000B3u : 0x000003B3u;
            // The shared part 0xB3 covers bits 0, 1, 4, 5 and 7; the option adds 0x300 or
            // 0x70000000 for the bandwidth. A bandwidth written in the other option's place is
            // thus refused as stray bits. The later checks run only while no reason has been
            // found, so the first one is reported.
            std::string why = Bits(a, v, allowed);
            if (why.empty())
                why = Code(a, "transmission mode", v & 0x3, 2);
            // Three bits can hold 7, which is no valid code, so 0x70000000 is refused here. Option
            // 0 has two bits and takes all four codes, which leaves nothing to check after the
            // mask.
            if (why.empty() && m_option1)
                why = Code(a, "bandwidth", (v >> 28) & 0x7, 6);
            return why;
        }
        // The code is compared as the whole register, so a stray high bit is refused as well and
        // no mask is needed.
        case 0x88:
            return Code(a, "constellation", v, 2);
        case 0x8C:
            return Bits(a, v, 0x7); // hierarchy bits 1-0, in-depth interleaver bit 2
        case 0x90:
        case 0x94: {
            // Code rate bits 2-0, time slicing bit 4, MPE-FEC bit 5.
            const std::string why = Bits(a, v, 0x37);
            // The mask comes first, then the code rate alone. 0x14 passes with code rate 4 and
            // time slicing on; 0x35 fits the mask but is refused for code rate 5.
            return why.empty() ? Code(a, "code rate", v & 0x7, 4) : why;
        }
        case 0x9C:
            return Bits(a, v, 0x1F); // inversion bit 0, routing bits 4-1
        case 0xAC:
            return Bits(a, v, 0xFFFF); // cell identifier, upper half 0
        default:
            return std::string(); // 0xA0: NCO word
        }
    }

    // Flags are cleared by writing 1 and kept by writing 0. With old 0x1F and value 0x03, bit 0
    // becomes 1, bit 1 is cleared and bits 2-4 stay, giving 0x1D. Writing 1 to a flag that is
    // already clear does not set it. A caller that only wants to change the reset must write 0 to
    // bits 1-4, or it loses the flags.
    std::string WriteReset(uint32_t old, uint32_t value, uint32_t& result) const override {
        const std::string why = Bits(0x80, value, 0x7F);
        if (!why.empty())
            return why;
        // Bit 0 as written; a 1 in bits 1-4 clears that latched flag; bits 5-6 are live and ignore writes.
        result = ((old & ~0x1Fu) | (value & 0x1)) | (old & 0x1E & ~value);
        return std::string();
    }

    // The status word is made by the caller; the core only decides at which address it appears.
    // Read-only addresses other than these two give 0.
    uint32_t ReadOnlyValue(const SimBoardConf& conf, const SimModState&, uint32_t a,
                           uint32_t status) const override {
        if (a == 0x0C)
            return status;
        if (a == 0x18)
            return conf.rfBitrate;
        return 0;
    }

    std::vector<std::pair<uint32_t, std::string>> Describe(const SimModState& mod) const override {
        const uint32_t r84 = Reg(mod, 0x84), r8c = Reg(mod, 0x8C), r9c = Reg(mod, 0x9C);
        // This must pick the same bits that CheckConfig tests for each option: bandwidth 2 is
        // 0x200 in option 0 and 0x20000000 in option 1.
        const uint32_t bandwidth = m_option1 ? (r84 >> 28) & 0x7 : (r84 >> 8) & 0x3;
        // 0x90 and 0x94 have the same layout, so one helper words both. 0x24 gives code rate 4,
        // time slicing 0 and MPE-FEC 1.
        const auto rate = [&](uint32_t a) {
            const uint32_t v = Reg(mod, a);
            return "code rate " + std::to_string(v & 7) + ", time slicing " + std::to_string((v >> 4) & 1) +
                   ", MPE-FEC " + std::to_string((v >> 5) & 1);
        };
        // The flags of 0x80 are shown without the reset bit, moved down by one: a register of 0x42
        // prints reset 0 and flags 0x21.
        return {
            {0x80,
             "reset " + std::to_string(Reg(mod, 0x80) & 1) + ", flags " + Hex8((Reg(mod, 0x80) >> 1) & 0x3F)},
            {0x84, "transmission mode " + std::to_string(r84 & 3) + ", guard interval " +
                       std::to_string((r84 >> 4) & 3) + ", DVB-H " + std::to_string((r84 >> 7) & 1) +
                       ", bandwidth " + std::to_string(bandwidth)},
            {0x88, "constellation " + std::to_string(Reg(mod, 0x88))},
            {0x8C, "hierarchy " + std::to_string(r8c & 3) + ", in-depth interleaver " +
                       std::to_string((r8c >> 2) & 1)},
            {0x90, rate(0x90)},
            {0x94, rate(0x94)},
            {0x9C, "inversion " + std::to_string(r9c & 1) + ", routing " + std::to_string((r9c >> 1) & 0xF)},
            {0xA0, "NCO word " + Hex8(Reg(mod, 0xA0))},
            {0xAC, "cell identifier " + std::to_string(Reg(mod, 0xAC))},
        };
    }

private:
    // Set once at construction. The same stored 0x84 value means a different bandwidth under the
    // other option.
    bool m_option1;
};

// ---- DVB-C ----

class CDvbCCore final : public CSimModCore {
public:
    const char* Name() const override { return "DVB-C core"; }
    uint32_t ResetAddress() const override { return 0x104; }
    // The enable is bit 1 of 0x104, which ResetWithFields lets change at any time.
    bool NeedsEnable() const override { return true; }

    // In steps of four, 0x114-0x120 and 0x134-0x140 are four registers each, and the reserved
    // ranges start right after them at 0x124 and 0x144. The reserved range 0x10-0x17 stops just
    // before the bitrate at 0x18, which has to stay read-only to be answered.
    Kind KindOf(uint32_t a) const override {
        if (a == 0x104)
            return Kind::Reset;
        if (a == 0x10C || a == 0x110 || Within(a, 0x114, 0x120) || Within(a, 0x134, 0x140) || a == 0x188 ||
            a == 0x18C || a == 0x190)
            return Kind::Config;
        if (Within(a, 0x10, 0x17) || Within(a, 0x2C, 0xFF) || Within(a, 0x124, 0x133) ||
            Within(a, 0x144, 0x183) || Within(a, 0x194, 0x1FF))
            return Kind::Reserved;
        return Kind::ReadOnly;
    }

    std::string CheckConfig(const SimBoardConf&, uint32_t a, uint32_t, uint32_t v) const override {
        // Bit 1 lies between the two fields and belongs to neither, so 0x2 is refused.
        if (a == 0x110)
            return Bits(a, v, 0xD); // inversion bit 0, routing bits 3-2
        // The same 16-bit limit holds for all four gain registers, though Describe shows only the
        // first.
        if (Within(a, 0x134, 0x140))
            return Gain(a, v);
        if (a == 0x188)
            return Code(a, "Annex B enable", v, 1);
        if (a == 0x18C)
            return Code(a, "constellation", v, 4);
        if (a == 0x190) {
            // Interleaver control words: 1, 11, 13 and anything above 15 have no mode.
            if (v > 15 || v == 1 || v == 11 || v == 13)
                return "interleaver code " + std::to_string(v) +
                       " at 0x0190 is not one of 0, 2-10, 12, 14, 15";
        }
        // Reached by 0x10C and 0x114-0x120, where any 32-bit value is accepted.
        return std::string(); // symbol-rate and NCO words
    }

    // A roll-off change takes three writes: 0x1 to enter reset, 0x10001 to set the field while
    // reset is held, then 0x10002 to release the reset and enable the core with the field
    // unchanged.
    std::string WriteReset(uint32_t old, uint32_t value, uint32_t& result) const override {
        // Roll-off bits 17-16, gain compensation bits 19-18.
        return ResetWithFields(0x104, old, value, 0xF0000, result);
    }

    uint32_t ReadOnlyValue(const SimBoardConf& conf, const SimModState&, uint32_t a,
                           uint32_t status) const override {
        if (a == 0x0C)
            return status;
        if (a == 0x18)
            return conf.rfBitrate; // channel 0; the program uses no other
        return 0;
    }

    std::vector<std::pair<uint32_t, std::string>> Describe(const SimModState& mod) const override {
        // Of the four NCO and four gain registers, the list below shows only the first of each,
        // 0x114 and 0x134.
        const uint32_t r104 = Reg(mod, 0x104), r110 = Reg(mod, 0x110);
        return {
            {0x104, "reset " + std::to_string(r104 & 1) + ", enable " + std::to_string((r104 >> 1) & 1) +
                        ", roll-off " + std::to_string((r104 >> 16) & 3) + ", gain compensation " +
                        std::to_string((r104 >> 18) & 3)},
            {0x10C, "symbol-rate word " + std::to_string(Reg(mod, 0x10C))},
            {0x110, "inversion " + std::to_string(r110 & 1) + ", routing " + std::to_string((r110 >> 2) & 3)},
            {0x114, "NCO word " + Hex8(Reg(mod, 0x114))},
            {0x134, "gain " + std::to_string(Reg(mod, 0x134))},
            {0x188, "Annex B " + std::to_string(Reg(mod, 0x188))},
            {0x18C, "constellation " + std::to_string(Reg(mod, 0x18C))},
            {0x190, "interleaver " + std::to_string(Reg(mod, 0x190))},
        };
    }
};

// ---- ATSC ----

class CAtscCore final : public CSimModCore {
public:
    const char* Name() const override { return "ATSC core"; }
    uint32_t ResetAddress() const override { return 0x104; }
    bool NeedsEnable() const override { return true; }

    // 0x08 is an ordinary configuration register in this core, whereas the DVB-S/DSNG/S2 core has
    // its reset there.
    Kind KindOf(uint32_t a) const override {
        if (a == 0x104)
            return Kind::Reset;
        if (a == 0x08 || a == 0x110 || a == 0x114 || a == 0x124)
            return Kind::Config;
        if (Within(a, 0x2C, 0xFF) || Within(a, 0x134, 0x1FF))
            return Kind::Reserved;
        return Kind::ReadOnly;
    }

    std::string CheckConfig(const SimBoardConf&, uint32_t a, uint32_t old, uint32_t v) const override {
        // This is the one configuration check that needs the old value. The XOR finds the changed
        // bits and the mask drops the configurable ones, so a writer must repeat the fixed bits
        // exactly as the register holds them.
        if (a == 0x08 && ((old ^ v) & ~SIM_ATSC_CONFIG_BITS) != 0)
            return Hex8(v) + " changes the fixed bits of the mode register 0x0008 (they hold " +
                   Hex8(old & ~SIM_ATSC_CONFIG_BITS) + ")";
        if (a == 0x110)
            return Bits(a, v, 0xD); // inversion bit 0, routing bits 3-2
        if (a == 0x124)
            return Gain(a, v);
        return std::string(); // 0x114: NCO word
    }

    // Bits 17-16, the roll-off in DVB-C, are no field here, so 0x10001 is refused even while the
    // reset is held.
    std::string WriteReset(uint32_t old, uint32_t value, uint32_t& result) const override {
        return ResetWithFields(0x104, old, value, 0xC0000, result); // gain compensation bits 19-18
    }

    uint32_t ReadOnlyValue(const SimBoardConf& conf, const SimModState&, uint32_t a,
                           uint32_t status) const override {
        if (a == 0x0C)
            return status;
        if (a == 0x18)
            return conf.rfBitrate;
        return 0;
    }

    // The fixed bits of the mode register come from the board's description and the configurable
    // bits start at 0. This has to happen before the first write to 0x08, because CheckConfig
    // compares that write with the fixed bits stored here.
    void PowerOn(const SimBoardConf& conf, SimModState& mod) const override {
        mod.regs[0x08] = conf.atscPattern & ~SIM_ATSC_CONFIG_BITS;
    }

    std::vector<std::pair<uint32_t, std::string>> Describe(const SimModState& mod) const override {
        const uint32_t r08 = Reg(mod, 0x08), r104 = Reg(mod, 0x104), r110 = Reg(mod, 0x110);
        std::string mode;
        // The prefix is added only while the text is empty, so it appears once: a register of 0x11
        // starts with "bits 0=1 4=1 8=0".
        for (const int bit : {0, 4, 8, 10, 14, 18, 22})
            mode +=
                (mode.empty() ? "bits " : " ") + std::to_string(bit) + "=" + std::to_string((r08 >> bit) & 1);
        return {
            {0x08, mode + ", fixed " + Hex8(r08 & ~SIM_ATSC_CONFIG_BITS)},
            {0x104, "reset " + std::to_string(r104 & 1) + ", enable " + std::to_string((r104 >> 1) & 1) +
                        ", gain compensation " + std::to_string((r104 >> 18) & 3)},
            {0x110, "inversion " + std::to_string(r110 & 1) + ", routing " + std::to_string((r110 >> 2) & 3)},
            {0x114, "NCO word " + Hex8(Reg(mod, 0x114))},
            {0x124, "gain " + std::to_string(Reg(mod, 0x124))},
        };
    }
};

// ---- DVB-S/DSNG/S2 ----

class CDvbS2Core final : public CSimModCore {
public:
    const char* Name() const override { return "DVB-S/DSNG/S2 core"; }
    uint32_t ResetAddress() const override { return 0x08; }
    bool NeedsEnable() const override { return true; }
    // The other three cores in this file leave this at the base class's answer.
    bool HasSi4133() const override { return false; }

    Kind KindOf(uint32_t a) const override {
        if (a == 0x08)
            return Kind::Reset;
        // There is one status register per standard group: 0x14 for DVB-S/DSNG and 0x84 for
        // DVB-S2. 0x0C, the status address of the other cores, is a configuration register here.
        if (a == 0x14 || a == 0x84)
            return Kind::Status;
        static constexpr std::array<uint32_t, 12> kConfig = {0x0C, 0x10, 0x18, 0x1C, 0x20, 0x24,
                                                             0x38, 0x80, 0x88, 0x8C, 0x90, 0x94};
        if (std::find(kConfig.begin(), kConfig.end(), a) != kConfig.end())
            return Kind::Config;
        // The gap between the first two ranges, 0x68-0x6F, is left out on purpose of the map: it
        // holds the DVB-S/DSNG bitrate at 0x6C, which ReadOnlyValue answers.
        if (Within(a, 0x3C, 0x67) || Within(a, 0x70, 0x7F) || Within(a, 0x100, 0x1FF))
            return Kind::Reserved;
        return Kind::ReadOnly;
    }

    std::string CheckConfig(const SimBoardConf&, uint32_t a, uint32_t, uint32_t v) const override {
        switch (a) {
        case 0x10: {
            // DVB-S/DSNG code bits 3-0 (QPSK 0-4, 8PSK 8, 10, 11, 16-QAM 12, 13), test bit 4, TS bit 5.
            const std::string why = Bits(a, v, 0x3F);
            if (!why.empty())
                return why;
            // Bits 4 and 5 are dropped before the code is judged. 0x2B passes as code 11 with bit
            // 5 set; 0x39 fits the mask but is refused as code 9.
            const uint32_t code = v & 0xF;
            if (code > 13 || code == 5 || code == 6 || code == 7 || code == 9)
                return "DVB-S/DSNG code " + std::to_string(code) + " at 0x0010 is not one of 0-4, 8, 10-13";
            return std::string();
        }
        case 0x18:
            return Bits(a, v, 0xF);
        case 0x20:
            return Bits(a, v, 0x7D); // inversion bit 0, routing 3-2 and 6-5, test switch 4
        // This gain is 25 bits wide, so the 16-bit limit of Gain does not apply.
        case 0x38:
            return Bits(a, v, 0x1FFFFFF);
        case 0x80:
            return Bits(a, v, 0x3F);
        case 0x88:
            return Code(a, "MODCOD", v, 28);
        case 0x8C:
            return Bits(a, v, 0x3);
        case 0x90: {
            const std::string why = Bits(a, v, 0xFF);
            // The lower eight bits are all allowed, but bits 1-0 repeat a roll-off code that stops
            // at 2: 0xF2 passes and 0xF3 is refused.
            return why.empty() ? Code(a, "roll-off", v & 0x3, 2) : why;
        }
        case 0x94:
            return Bits(a, v, 0xFF);
        default:
            return std::string(); // symbol-rate, scrambling and NCO words
        }
    }

    std::string WriteReset(uint32_t old, uint32_t value, uint32_t& result) const override {
        // Standard bits 5-4, roll-off bits 7-6.
        const std::string why = ResetWithFields(0x08, old, value, 0xF0, result);
        if (!why.empty())
            return why;
        // Code 2 is the one ReadOnlyValue treats as DVB-S2. The test runs on every write that got
        // this far, whether or not the field changed: 0x31 holds code 3 and is refused, 0x21 holds
        // code 2 and passes.
        if (((value >> 4) & 0x3) > 2)
            return "standard code 3 at 0x0008 is outside 0-2";
        // Likewise 0xC1 is refused for roll-off code 3, while 0x81 holds code 2 and passes.
        if (((value >> 6) & 0x3) > 2)
            return "roll-off code 3 at 0x0008 is outside 0-2";
        return std::string();
    }

    // This core's answers depend on its own registers. With 0x08 at 0x22 the standard code is 2,
    // so 0x84 answers and 0x14 reads 0. A status of 0x9 then reads as 0x9 when bit 4 of 0x80 is
    // set and as 0x8 when it is not: only the sync bit is lost. While 0x08 has no entry the code
    // is 0, and the DVB-S/DSNG side answers.
    uint32_t ReadOnlyValue(const SimBoardConf& conf, const SimModState& mod, uint32_t a,
                           uint32_t status) const override {
        // The status and bitrate of the standard not selected read 0. The status bits: 0 in sync, 2
        // overflow, 3 204-byte packets.
        const bool s2 = ((Reg(mod, 0x08) >> 4) & 0x3) == 2;
        // DVB-S2 takes a transport stream only with its TS input selected: without it nothing is in sync.
        if (a == 0x84)
            return s2 ? ((Reg(mod, 0x80) & 0x10) != 0 ? status : status & ~1u) : 0;
        if (a == 0x14)
            return s2 ? 0 : status;
        // The bitrate follows the same selection as the status, so exactly one of 0x9C and 0x6C
        // carries the configured rate.
        if (a == 0x9C)
            return s2 ? conf.rfBitrate : 0;
        if (a == 0x6C)
            return s2 ? 0 : conf.rfBitrate;
        return 0;
    }

    std::vector<std::pair<uint32_t, std::string>> Describe(const SimModState& mod) const override {
        // Registers that were never written show as 0 through Reg. Some accepted bits have no text
        // below, such as the routing bits of 0x20.
        const uint32_t r08 = Reg(mod, 0x08), r18 = Reg(mod, 0x18), r20 = Reg(mod, 0x20), r80 = Reg(mod, 0x80);
        const uint32_t r90 = Reg(mod, 0x90);
        return {
            {0x08, "reset " + std::to_string(r08 & 1) + ", enable " + std::to_string((r08 >> 1) & 1) +
                       ", standard " + std::to_string((r08 >> 4) & 3) + ", roll-off " +
                       std::to_string((r08 >> 6) & 3)},
            {0x0C, "symbol-rate word " + std::to_string(Reg(mod, 0x0C))},
            {0x10, "DVB-S/DSNG code " + std::to_string(Reg(mod, 0x10) & 0xF) + ", bits 5-4 " +
                       std::to_string((Reg(mod, 0x10) >> 4) & 3)},
            {0x18, "scrambling off " + std::to_string(r18 & 1) + ", dummy frames " +
                       std::to_string((r18 >> 1) & 1) + ", test " + std::to_string((r18 >> 2) & 3)},
            {0x1C, "scrambling value " + Hex8(Reg(mod, 0x1C))},
            {0x20,
             "inversion " + std::to_string(r20 & 1) + ", test switch " + std::to_string((r20 >> 4) & 1)},
            {0x24, "NCO word " + Hex8(Reg(mod, 0x24))},
            {0x38, "gain " + std::to_string(Reg(mod, 0x38))},
            {0x80, "MODCOD mode " + std::to_string(r80 & 1) + ", ISSY " + std::to_string((r80 >> 1) & 1) +
                       ", TS input " + std::to_string((r80 >> 4) & 1)},
            {0x88, "MODCOD " + std::to_string(Reg(mod, 0x88))},
            {0x8C, "short frame " + std::to_string((Reg(mod, 0x8C) >> 1) & 1) + ", pilots " +
                       std::to_string(Reg(mod, 0x8C) & 1)},
            {0x90, "MATYPE-1 " + Hex8(r90) + " (roll-off " + std::to_string(r90 & 3) + ")"},
            {0x94, "MATYPE-2 " + std::to_string(Reg(mod, 0x94))},
        };
    }
};

} // namespace

// The caller owns the new core. The two DVB-T kinds share one class and differ only in the flag,
// where true puts the bandwidth in bits 30-28.
std::unique_ptr<CSimModCore> SimMakeModCore(SimCoreKind kind) {
    switch (kind) {
    case SimCoreKind::DvbT0:
        return std::make_unique<CDvbTCore>(false);
    case SimCoreKind::DvbT1:
        return std::make_unique<CDvbTCore>(true);
    case SimCoreKind::DvbC:
        return std::make_unique<CDvbCCore>();
    case SimCoreKind::Atsc:
        return std::make_unique<CAtscCore>();
    case SimCoreKind::DvbS2:
        return std::make_unique<CDvbS2Core>();
    case SimCoreKind::None:
        break;
    }
    // Reached for None and for any value without a case, so callers must check for null before
    // using the core.
    return nullptr;
}
