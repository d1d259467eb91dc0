// The register interface of the modulator cores. The mailbox transfers are built later; until then
// every transfer of bytes fails. Waits and the configuration-area access are complete.
#include "bus/ModulatorTerrestrial.h"

#include "bus/QXi2c.h"

int CModulatorTerrestrial::Read(uint16_t, uint8_t*, uint32_t length) {
    return length == 0 ? 1 : 0;
}

int CModulatorTerrestrial::Write(uint16_t, uint8_t*, uint32_t length) {
    return length == 0 ? 1 : 0;
}

void CModulatorTerrestrial::SleepMs(uint32_t ms) {
    m_pPort->BusWaitMs(ms);
}

int CModulatorTerrestrial::GetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) {
    return QxBusGetEEConfig(m_pPort, offset, data, length);
}

int CModulatorTerrestrial::SetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) {
    return QxBusSetEEConfig(m_pPort, offset, data, length);
}
