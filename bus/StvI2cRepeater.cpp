// A device behind a demodulator's I2C repeater.
#include "bus/StvI2cRepeater.h"

#include <array>

int CStvI2cRepeater::Transfer(bool write, uint8_t device, uint8_t* data, uint32_t length) {
    // A write without even a sub-address goes nowhere near the gate: the parent refuses it in its own
    // way (and keeps its code for it).
    if (write && length == 0)
        return m_pParent->WriteI2C(device, data, length, 0, 0, 0);
    // The gate register's value: select the register, read it.
    std::array<uint8_t, 2> gate{m_nGateRegister, 0};
    if (m_pParent->WriteI2C(m_nDemodulator, gate.data(), 1, 0, 0, 0) == 0)
        return 0;
    uint8_t value = 0;
    if (m_pParent->ReadI2C(m_nDemodulator, &value, 1, 0, 0, 0) == 0)
        return 0;
    // Open the gate for the transfer.
    value = static_cast<uint8_t>(value | m_nGateMask);
    gate = {m_nGateRegister, value};
    if (m_pParent->WriteI2C(m_nDemodulator, gate.data(), 2, 0, 0, 0) == 0)
        return 0;
    const int result = write ? m_pParent->WriteI2C(device, data, length, 0, 0, 0)
                             : m_pParent->ReadI2C(device, data, length, 0, 0, 0);
    // Close it again whatever the transfer did.
    value = static_cast<uint8_t>(value & ~m_nGateMask);
    gate = {m_nGateRegister, value};
    if (m_pParent->WriteI2C(m_nDemodulator, gate.data(), 2, 0, 0, 0) == 0)
        return 0;
    return result;
}

int CStvI2cRepeater::ReadI2C(uint8_t device, uint8_t* data, uint32_t length, int, int, uint8_t) {
    return Transfer(false, device, data, length);
}

int CStvI2cRepeater::WriteI2C(uint8_t device, uint8_t* data, uint32_t length, int, int, uint8_t) {
    return Transfer(true, device, data, length);
}

int CStvI2cRepeater::GetEEConfig(uint16_t, uint8_t*, uint32_t) {
    return 1;
}

int CStvI2cRepeater::SetEEConfig(uint16_t, uint8_t*, uint32_t) {
    return 1;
}

int CStvI2cRepeater::GetI2CError() {
    return m_pParent->GetI2CError();
}
