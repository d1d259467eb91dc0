#include "modulator/AD9778.h"

#include "modulator/CommCtrl.h"

namespace {

// The chip's registers are one byte wide.
constexpr uint32_t kByte = 0xFF;

constexpr uint16_t Reg(uint16_t n) {
    return static_cast<uint16_t>(kAD9778Base + n);
}

constexpr uint16_t kControl = Reg(0x00);       // bit 4 power down, bit 1 PLL lock (read-only)
constexpr uint16_t kDigitalFilter = Reg(0x01); // bits 7-6 interpolation, bits 5-2 filter mode
constexpr uint16_t kPllRange = Reg(0x08);      // bits 7-2 VCO range, bits 1-0 bias
constexpr uint16_t kPllControl1 = Reg(0x09); // bit 7 enable, 6-5 VCO divider, 4-3 loop divider, 2-0 bandwidth
constexpr uint16_t kPllControl2 = Reg(0x0A);
constexpr uint16_t kIGainLow = Reg(0x0B);
constexpr uint16_t kIGainHigh = Reg(0x0C);
constexpr uint16_t kIOffsetLow = Reg(0x0D);
constexpr uint16_t kIOffsetControl = Reg(0x0E);
constexpr uint16_t kQGainLow = Reg(0x0F);
constexpr uint16_t kQGainHigh = Reg(0x10);
constexpr uint16_t kQOffsetLow = Reg(0x11);
constexpr uint16_t kQOffsetControl = Reg(0x12);

constexpr uint32_t kPowerDownBit = 1u << 4;
constexpr uint32_t kPllLockBit = 1u << 1;
// Writing this range with the bias starts the AD9778A's automatic VCO range search.
constexpr uint32_t kPllRangeSearch = 0xFC;
constexpr uint32_t kPllRangeMask = 0xFC;

// The automatic search: 100 ms to start, up to 4 lock reads 25 ms apart, 100 ms to settle.
constexpr uint32_t kSearchStartMs = 100;
constexpr uint32_t kLockPolls = 4;
constexpr uint32_t kLockPollMs = 25;
constexpr uint32_t kSearchSettleMs = 100;

// Replaces the bits of mask in a register with value, keeping the others.
int Splice(CModulatorInterface* iface, uint16_t address, uint32_t mask, uint32_t value) {
    uint32_t current = 0;
    if (RFIFReadReg(iface, address, &current) == 0)
        return 0;
    return RFIFWriteReg(iface, address, ((current & ~mask) | (value & mask)) & kByte);
}

} // namespace

int AD9778Init(CModulatorInterface*) {
    return 1;
}

int AD9778Reset(CModulatorInterface* iface) {
    return RFIFWriteReg(iface, kAD9778ResetLine, 1) != 0 && RFIFWriteReg(iface, kAD9778ResetLine, 0) != 0 ? 1
                                                                                                          : 0;
}

int AD9778PowerDown(CModulatorInterface* iface, int on) {
    // The lock bit is read-only: written back as 0.
    return Splice(iface, kControl, kPowerDownBit | kPllLockBit, on != 0 ? kPowerDownBit : 0);
}

int AD9778SetDigFlt(CModulatorInterface* iface, uint32_t interpolation, uint32_t mode) {
    return RFIFWriteReg(iface, kDigitalFilter, ((interpolation << 6) | (mode << 2)) & kByte);
}

int AD9778DacGain(CModulatorInterface* iface, int q, uint32_t gain) {
    if (gain > kAD9778MaxGain)
        return 0;
    // Gain bits 7-0 in the low register, bits 9-8 in bits 1-0 of the high one.
    if (RFIFWriteReg(iface, q != 0 ? kQGainLow : kIGainLow, gain & kByte) == 0)
        return 0;
    return Splice(iface, q != 0 ? kQGainHigh : kIGainHigh, 0x03, gain >> 8);
}

int AD9778DacOffset(CModulatorInterface* iface, int q, uint32_t magnitude, int powerDown, int sign,
                    int direction) {
    if (magnitude > kAD9778MaxOffset)
        return 0;
    if (RFIFWriteReg(iface, q != 0 ? kQOffsetLow : kIOffsetLow, magnitude & kByte) == 0)
        return 0;
    // Control: bits 1-0 magnitude bits 9-8, bit 5 direction, bit 6 power down, bit 7 sign.
    const uint32_t control = (magnitude >> 8) | (direction != 0 ? 1u << 5 : 0u) |
                             (powerDown != 0 ? 1u << 6 : 0u) | (sign != 0 ? 1u << 7 : 0u);
    return Splice(iface, q != 0 ? kQOffsetControl : kIOffsetControl, 0xE3, control);
}

int AD9778GetHwVersion(CModulatorInterface* iface, uint32_t* version) {
    return RFIFReadReg(iface, kAD9778Version, version);
}

int AD9778LockStat(CModulatorInterface* iface, int* locked) {
    uint32_t value = 0;
    if (RFIFReadReg(iface, kControl, &value) == 0)
        return 0;
    *locked = (value & kPllLockBit) != 0 ? 1 : 0;
    return 1;
}

int AD9778SetPll(CModulatorInterface* iface, int enable, uint32_t loopDiv, uint32_t vcoDiv, uint32_t vcoRange,
                 uint32_t bandwidth, uint32_t control2, uint32_t bias) {
    const uint32_t control1 = (enable != 0 ? 1u << 7 : 0u) | (vcoDiv << 5) | (loopDiv << 3) | bandwidth;
    if (RFIFWriteReg(iface, kPllControl1, control1 & kByte) == 0 ||
        RFIFWriteReg(iface, kPllControl2, control2 & kByte) == 0 ||
        RFIFWriteReg(iface, kPllRange, ((vcoRange << 2) | bias) & kByte) == 0)
        return 0;
    uint32_t version = 0;
    if (AD9778GetHwVersion(iface, &version) == 0)
        return 0;
    if (version == kAD9778VersionPlain)
        return 1;

    // AD9778A: let the chip find the VCO range, wait for lock, then keep the range below the one found.
    if (RFIFWriteReg(iface, kPllRange, (kPllRangeSearch | bias) & kByte) == 0)
        return 0;
    // A break ends the search where it stands: the range is left to the next set-up.
    if (iface->SleepMs(kSearchStartMs) == 0)
        return 0;
    int locked = 0;
    if (CommCtrlPollLock(iface, kLockPolls, kLockPollMs, AD9778LockStat, &locked) == 0)
        return 0;
    if (iface->SleepMs(kSearchSettleMs) == 0)
        return 0;
    uint32_t found = 0;
    if (RFIFReadReg(iface, kPllRange, &found) == 0)
        return 0;
    // A range of 0 has none below it: it stays 0 rather than wrapping into the search code.
    const uint32_t range = (found & kPllRangeMask) >> 2;
    const uint32_t kept = range > 0 ? range - 1 : 0;
    return RFIFWriteReg(iface, kPllRange, ((kept << 2) | bias) & kByte);
}
