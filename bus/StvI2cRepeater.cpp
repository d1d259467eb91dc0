#include "bus/StvI2cRepeater.h"

template <typename Transfer> int CStvI2cRepeater::Gated(Transfer transfer) {
    // Select the gate register, read it, and write it back with the gate bit set.
    uint8_t select = m_nGateRegister;
    if (m_pParent->WriteI2C(m_nDemodulator, &select, 1, 0, 0, 0) == 0)
        return 0;
    uint8_t value = 0;
    if (m_pParent->ReadI2C(m_nDemodulator, &value, 1, 0, 0, 0) == 0)
        return 0;
    value = static_cast<uint8_t>(value | m_nGateMask);
    uint8_t open[2] = {m_nGateRegister, value};
    if (m_pParent->WriteI2C(m_nDemodulator, open, 2, 0, 0, 0) == 0)
        return 0;
    const int result = transfer();
    // Close the gate whatever the transfer did.
    uint8_t close[2] = {m_nGateRegister, static_cast<uint8_t>(value & ~m_nGateMask)};
    if (m_pParent->WriteI2C(m_nDemodulator, close, 2, 0, 0, 0) == 0)
        return 0;
    return result;
}

int CStvI2cRepeater::ReadI2C(uint8_t device, uint8_t* data, uint32_t length, int, int, uint8_t) {
    return Gated([&] { return m_pParent->ReadI2C(device, data, length, 0, 0, 0); });
}

int CStvI2cRepeater::WriteI2C(uint8_t device, uint8_t* data, uint32_t length, int, int, uint8_t) {
    // A write needs at least its sub-address; nothing goes out without one.
    if (length == 0 || data == nullptr)
        return 0;
    return Gated([&] { return m_pParent->WriteI2C(device, data, length, 0, 0, 0); });
}
