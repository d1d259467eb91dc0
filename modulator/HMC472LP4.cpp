#include "modulator/HMC472LP4.h"

#include "modulator/CommCtrl.h"

int HMC472LP4SetAttn(CModulatorInterface* iface, uint32_t steps, int sixDb) {
    // Bits 5-0: attenuation in 0.5 dB steps; bit 6: switch of the 6 dB section.
    const uint32_t value = (steps & kHMC472LP4MaxSteps) | (sixDb != 0 ? 1u << 6 : 0u);
    return RFIFWriteReg(iface, kHMC472LP4AttnReg, value);
}
