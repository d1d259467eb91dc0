// The board as the port of its buses.
#include "board/QXBoard.h"

#include "common/QxEepromMap.h"

// Bus calls are forwarded to the board's own register, EEPROM, wait and I2C methods, so that a bus
// needs to know only these entry points. The register forwards swap the arguments: address comes
// first here, the buffer first in the call.
int CQXBoard::BusGetRegs(uint8_t address, uint8_t* data, uint8_t length) {
    return GetFpgaRegs(data, address, length);
}

int CQXBoard::BusSetRegs(uint8_t address, uint8_t* data, uint8_t length) {
    return SetFpgaRegs(data, address, length);
}

// The transfer takes its length by reference, but here it updates only this method's copy, so a
// short read is not visible to the caller.
int CQXBoard::BusGetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) {
    return GetPrivateEEpromData(data, offset, length, QX_EEPROM_PRIVATE_ACCESS);
}

int CQXBoard::BusSetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) {
    return WritePrivateEEpromData(data, offset, length, QX_EEPROM_PRIVATE_ACCESS);
}

int CQXBoard::BusWaitMs(uint32_t ms) {
    return HardwareWait(ms);
}

int CQXBoard::BusSetI2cFX2Adrs(uint8_t address, uint8_t subAddress) {
    return SetI2cFX2Adrs(address, subAddress);
}

int CQXBoard::BusSetI2cFX2(uint8_t* data, uint32_t length) {
    return SetI2cFX2(data, length);
}

int CQXBoard::BusGetI2cFX2(uint8_t* data, uint32_t length) {
    return GetI2cFX2(data, length);
}
