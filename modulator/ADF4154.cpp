#include "modulator/ADF4154.h"

#include "modulator/CommCtrl.h"

namespace {

// Images of the write-only R1 (R counter from bit 18) and R2 (control) words.
uint32_t s_nRDivReg = 0;
uint32_t s_nCtrlReg = 0;

constexpr uint32_t kCtrlPowerDown = 1u << 2;  // R2: power down
constexpr uint32_t kCtrlChargePump = 1u << 4; // R2: clear holds the charge pump in recovery
constexpr uint32_t kInitRecoveryMs = 100;

} // namespace

int ADF4154Init(CModulatorInterface* iface, uint32_t r, uint32_t a, uint32_t b, uint32_t, uint32_t noise) {
    // R3: noise and spur mode, argument bit 0 to bit 0 and argument bits 4-1 to bits 7-4.
    const uint32_t noiseReg = (noise & 0x01) | ((noise >> 1) & 0x0F) << 4;
    if (RFIFWriteReg(iface, kADF4154R3, 0) == 0 || RFIFWriteReg(iface, kADF4154R3, noiseReg) == 0)
        return 0;
    s_nRDivReg = r << 18;
    s_nCtrlReg = (b & 0x07) << 5 | (a & 0x01) << 4;
    if (ADF4154Pwdn(iface, 0) == 0 || ADF4154ChPumpRecover(iface, kInitRecoveryMs) == 0)
        return 0;
    return ADF4154Pwdn(iface, 1);
}

int ADF4154Pwdn(CModulatorInterface* iface, int on) {
    return RFIFWriteReg(iface, kADF4154R2, s_nCtrlReg | (on != 0 ? kCtrlPowerDown : 0u));
}

int ADF4154ChPumpRecover(CModulatorInterface* iface, uint32_t ms) {
    if (RFIFWriteReg(iface, kADF4154R2, s_nCtrlReg & ~kCtrlChargePump) == 0)
        return 0;
    // The charge pump comes back even when a break cut the wait short.
    const int waited = iface->SleepMs(ms);
    return RFIFWriteReg(iface, kADF4154R2, s_nCtrlReg) != 0 && waited != 0 ? 1 : 0;
}

int ADF4154SetDiv(CModulatorInterface* iface, uint32_t rdiv, uint32_t modulus, uint32_t integer,
                  uint32_t frac, int prescaler) {
    // R1: R divider bits 15-12, modulus bits 11-0, prescaler bit 16, R counter from the image.
    const uint32_t r1 =
        ((rdiv << 12) & 0xFFFF) | (modulus & 0xFFF) | s_nRDivReg | (prescaler != 0 ? 1u << 16 : 0u);
    // R0: INT bits 20-12, FRAC bits 11-0.
    const uint32_t r0 = ((integer << 12) & 0x1FF000) | (frac & 0xFFF);
    return RFIFWriteReg(iface, kADF4154R1, r1) != 0 && RFIFWriteReg(iface, kADF4154R0, r0) != 0 ? 1 : 0;
}

int ADF4154GetLock(CModulatorInterface* iface, int* locked) {
    uint32_t value = 0;
    if (RFIFReadReg(iface, kADF4154Lock, &value) == 0)
        return 0;
    *locked = (value & 0x01) != 0 ? 1 : 0;
    return 1;
}
