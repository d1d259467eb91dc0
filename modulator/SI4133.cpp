/*
 * Drives the synthesizer through RFIFWriteReg and RFIFReadReg, with results of 1 for success and 0
 * for failure. SI4133Regs remembers the last main configuration and power-down words, so a later
 * call can change one field and keep the rest. SI4133Init seeds both words and has to come first,
 * because SI4133Pwdn and SI4133SetDiv edit what it left. There is one set of images, not one per
 * interface.
 */
#include "modulator/SI4133.h"

#include "modulator/CommCtrl.h"

namespace {

// Images of the write-only main configuration and power-down words.
struct SSI4133Regs {
    uint32_t nMainConfig;
    uint32_t nPowerDown;
};
SSI4133Regs SI4133Regs = {0, 0};

constexpr uint32_t kRfRunning = 1u << 0; // RF1 and RF2
constexpr uint32_t kIfRunning = 1u << 1;
constexpr uint32_t kIfDivShift = 10; // main configuration bits 11-10
constexpr uint32_t kIfDivMask = 0x3u << kIfDivShift;

// RF1 and RF2 share a bit, so powering either one down stops both.
constexpr uint32_t RunningBit(ESI4133Synth synth) {
    return synth == SI4133_IF ? kIfRunning : kRfRunning;
}

// N and R divider registers of each synthesizer.
constexpr uint16_t NReg(ESI4133Synth synth) {
    // The enum value is the register offset: SI4133_IF (2) has N at 0x305 and R at 0x308.
    return static_cast<uint16_t>(0x303 + synth);
}
constexpr uint16_t RReg(ESI4133Synth synth) {
    return static_cast<uint16_t>(0x306 + synth);
}

} // namespace

int SI4133Init(CModulatorInterface* iface, uint32_t mainConfig, int rfRunning, int ifRunning) {
    SI4133Regs.nMainConfig = mainConfig;
    SI4133Regs.nPowerDown = (rfRunning != 0 ? kRfRunning : 0u) | (ifRunning != 0 ? kIfRunning : 0u);
    return RFIFWriteReg(iface, kSI4133MainConfig, SI4133Regs.nMainConfig) != 0 &&
                   RFIFWriteReg(iface, kSI4133PowerDown, SI4133Regs.nPowerDown) != 0
               ? 1
               : 0;
}

int SI4133Pwdn(CModulatorInterface* iface, ESI4133Synth synth, int on) {
    // The register holds "running" bits: powering down clears the synthesizer's bit.
    if (on != 0)
        SI4133Regs.nPowerDown &= ~RunningBit(synth);
    else
        SI4133Regs.nPowerDown |= RunningBit(synth);
    return RFIFWriteReg(iface, kSI4133PowerDown, SI4133Regs.nPowerDown);
}

int SI4133SetDiv(CModulatorInterface* iface, ESI4133Synth synth, uint32_t ifDiv, uint32_t n, uint32_t r) {
    if (SI4133Pwdn(iface, synth, 0) == 0)
        return 0;
    if (synth == SI4133_IF) {
        // Only bits 11-10 change: ifDiv 2 sets 0x800, and higher bits of ifDiv are masked off.
        SI4133Regs.nMainConfig =
            (SI4133Regs.nMainConfig & ~kIfDivMask) | ((ifDiv << kIfDivShift) & kIfDivMask);
        if (RFIFWriteReg(iface, kSI4133MainConfig, SI4133Regs.nMainConfig) == 0)
            return 0;
    }
    return RFIFWriteReg(iface, NReg(synth), n) != 0 && RFIFWriteReg(iface, RReg(synth), r) != 0 ? 1 : 0;
}

// On a failed read *locked keeps the caller's value.
int SI4133GetLock(CModulatorInterface* iface, int* locked) {
    uint32_t value = 0;
    if (RFIFReadReg(iface, kSI4133Lock, &value) == 0)
        return 0;
    *locked = (value & 0x01) != 0 ? 1 : 0;
    return 1;
}
