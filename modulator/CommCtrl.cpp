#include "modulator/CommCtrl.h"

#include "common/QxByteOrder.h"

#include <array>

namespace {

// The control register is 3 bits wide.
constexpr uint32_t kCommCtrlMask = 0x07;
constexpr uint32_t kMuteBit = 1u << 0;
constexpr uint32_t kLoFilterBit = 1u << 1;
constexpr uint32_t kLowIfBit = 1u << 2;

int SetControlBit(CModulatorInterface* iface, uint32_t bit, int on) {
    uint32_t value = 0;
    if (RFIFReadReg(iface, kCommCtrlReg, &value) == 0)
        return 0;
    // Higher bits that were read go back as 0. A read of 0x05 with bit 1 switched on writes 0x07.
    value &= kCommCtrlMask;
    value = on != 0 ? value | bit : value & ~bit;
    return RFIFWriteReg(iface, kCommCtrlReg, value);
}

} // namespace

int RFIFReadReg(CModulatorInterface* iface, uint16_t address, uint32_t* value) {
    std::array<uint8_t, 4> bytes{};
    if (iface->Read(address, bytes.data(), static_cast<uint32_t>(bytes.size())) == 0)
        return 0;
    *value = QxGetLE32(bytes.data());
    return 1;
}

int RFIFWriteReg(CModulatorInterface* iface, uint16_t address, uint32_t value) {
    std::array<uint8_t, 4> bytes{};
    QxPutLE32(bytes.data(), value);
    return iface->Write(address, bytes.data(), static_cast<uint32_t>(bytes.size()));
}

int CommCtrlMuteOutput(CModulatorInterface* iface, int on) {
    return SetControlBit(iface, kMuteBit, on);
}

int CommCtrlSelLoFlt(CModulatorInterface* iface, int on) {
    return SetControlBit(iface, kLoFilterBit, on);
}

int CommCtrlSetLowIfRange(CModulatorInterface* iface, int on) {
    return SetControlBit(iface, kLowIfBit, on);
}

int CommCtrlGetCoreID(CModulatorInterface* iface, uint32_t* word1, uint32_t* word2) {
    // When the second read fails, word1 is already filled in.
    return RFIFReadReg(iface, kCommCtrlCoreId1, word1) != 0 &&
                   RFIFReadReg(iface, kCommCtrlCoreId2, word2) != 0
               ? 1
               : 0;
}

int CommCtrlPollLock(CModulatorInterface* iface, uint32_t polls, uint32_t pollMs,
                     int (*readLock)(CModulatorInterface*, int*), int* locked) {
    for (uint32_t poll = 0; poll < polls; poll++) {
        if (readLock(iface, locked) == 0)
            return 0;
        if (*locked != 0)
            break;
        if (iface->SleepMs(pollMs) == 0)
            return 0;
    }
    return 1;
}
