// EEPROM transfers, the board's EEPROM operations with their private-area cache, and the checksum
// that tells whether the private area was closed cleanly.
#include "board/QXEeprom.h"

#include "board/ChSum.h"
#include "board/QXBoard.h"
#include "common/QxDriverApi.h"
#include "system/Device.h"

#include <cstring>

CQXEeprom::CQXEeprom(const char* path, int usb) : m_pDevice(new CDevice), m_bUsb(usb), m_bOwned(1) {
    m_pDevice->Open(path);
}

CQXEeprom::CQXEeprom(CDevice* node, int usb) : m_pDevice(node), m_bUsb(usb), m_bOwned(0) {}

CQXEeprom::~CQXEeprom() {
    if (m_bOwned != 0) {
        m_pDevice->Close();
        delete m_pDevice;
    }
    m_pDevice = nullptr;
}

int CQXEeprom::Transfer(bool write, uint32_t address, uint8_t* data, uint32_t& length) {
    uint8_t addressBytes[4];
    for (int i = 0; i < 4; i++)
        addressBytes[i] = static_cast<uint8_t>(address >> (8 * i));
    unsigned int none = 0;
    if (!m_pDevice->IoControl(QxRequest(QXREQ_EEPROM_ADDRESS), addressBytes, 4, nullptr, none))
        return 0;
    if (write) {
        unsigned int outLen = 0;
        return m_pDevice->IoControl(QxRequest(QXREQ_EEPROM_WRITE), data, length, nullptr, outLen);
    }
    unsigned int outLen = length;
    const int ok = m_pDevice->IoControl(QxRequest(QXREQ_EEPROM_READ), nullptr, 0, data, outLen);
    if (ok)
        length = outLen;
    return ok;
}

int CQXEeprom::InArea(bool write, uint32_t start, uint32_t end, uint16_t offset, uint8_t* data,
                      uint32_t& length) {
    const uint32_t address = start + offset;
    if (address + length > end)
        return 0;
    return Transfer(write, address, data, length);
}

int CQXEeprom::GetEEpromData(uint8_t* data, uint16_t offset, uint32_t& length) {
    return InArea(false, QX_EEPROM_PUBLIC_START, QX_EEPROM_SIZE, offset, data, length);
}

int CQXEeprom::WriteEEpromData(uint8_t* data, uint16_t offset, uint32_t& length) {
    return InArea(true, QX_EEPROM_PUBLIC_START, QX_EEPROM_SIZE, offset, data, length);
}

int CQXEeprom::GetPrivateEEpromData(uint8_t* data, uint16_t offset, uint32_t& length, uint16_t access) {
    if (access != QX_EEPROM_PRIVATE_ACCESS)
        return 0;
    return InArea(false, QX_EEPROM_PRIVATE_START, QX_EEPROM_PRIVATE_END, offset, data, length);
}

int CQXEeprom::WritePrivateEEpromData(uint8_t* data, uint16_t offset, uint32_t& length, uint16_t access) {
    if (access != QX_EEPROM_PRIVATE_ACCESS)
        return 0;
    return InArea(true, QX_EEPROM_PRIVATE_START, QX_EEPROM_PRIVATE_END, offset, data, length);
}

int CQXBoard::GetEEpromData(uint8_t* buf, uint16_t offset, uint32_t& len) {
    CQXEeprom eeprom(&m_Device, m_DeviceInfo.UsbDevice);
    return eeprom.GetEEpromData(buf, offset, len);
}

int CQXBoard::WriteEEpromData(uint8_t* buf, uint16_t offset, uint32_t& len) {
    CQXEeprom eeprom(&m_Device, m_DeviceInfo.UsbDevice);
    return eeprom.WriteEEpromData(buf, offset, len);
}

int CQXBoard::GetPrivateEEpromData(uint8_t* buf, uint16_t offset, uint32_t& len, uint16_t access) {
    CQXEeprom eeprom(&m_Device, m_DeviceInfo.UsbDevice);
    return eeprom.GetPrivateEEpromData(buf, offset, len, access);
}

int CQXBoard::WritePrivateEEpromData(uint8_t* buf, uint16_t offset, uint32_t& len, uint16_t access) {
    // The cache follows every private write, even one the EEPROM then refuses.
    if (m_pPrivateCache && offset < QX_EEPROM_PRIVATE_CACHE) {
        const uint32_t end = offset + len < QX_EEPROM_PRIVATE_CACHE ? offset + len : QX_EEPROM_PRIVATE_CACHE;
        memcpy(&m_pPrivateCache[offset], buf, end - offset);
    }
    CQXEeprom eeprom(&m_Device, m_DeviceInfo.UsbDevice);
    return eeprom.WritePrivateEEpromData(buf, offset, len, access);
}

void CQXBoard::EepromChecksumValidate() {
    uint32_t length = QX_EEPROM_PRIVATE_CACHE;
    m_bCacheRead = GetPrivateEEpromData(m_pPrivateCache.get(), 0, length, QX_EEPROM_PRIVATE_ACCESS) != 0 &&
                   length == QX_EEPROM_PRIVATE_CACHE;
    ChSumClear();
    ChSumAdd(m_pPrivateCache.get(), length < QX_EEPROM_PRIVATE_CACHE ? length : QX_EEPROM_PRIVATE_CACHE);
    // Closed cleanly but no longer consistent: the stored settings cannot be trusted. The front end
    // does not exist yet; the board resets its records once it does.
    if (!ChSumCheck() && m_pPrivateCache[QX_EEPROM_CLOSE_MARKER] == 1) {
        m_bChecksumFailed = true;
        SetDefaults();
    }
    uint8_t open = 0xFF;
    uint32_t one = 1;
    WritePrivateEEpromData(&open, QX_EEPROM_CLOSE_MARKER, one, QX_EEPROM_PRIVATE_ACCESS);
}

void CQXBoard::EepromChecksumSet() {
    // Check bytes computed from a cache that was never read would describe bytes the EEPROM does not
    // hold: the area then stays marked open, and the next board keeps it as it is.
    if (!m_pPrivateCache || !m_bCacheRead)
        return;
    uint8_t closed = 1;
    uint32_t one = 1;
    WritePrivateEEpromData(&closed, QX_EEPROM_CLOSE_MARKER, one, QX_EEPROM_PRIVATE_ACCESS);
    // The check bytes close the sums over bytes 0..246; the byte after them keeps them closed only as 0
    // or 0xFF. Any other value would make the next construction find a clean close inconsistent.
    if (m_pPrivateCache[QX_EEPROM_CHECK_TAIL] != 0 && m_pPrivateCache[QX_EEPROM_CHECK_TAIL] != 0xFF) {
        uint8_t blank = 0xFF;
        one = 1;
        WritePrivateEEpromData(&blank, QX_EEPROM_CHECK_TAIL, one, QX_EEPROM_PRIVATE_ACCESS);
    }
    ChSumClear();
    ChSumAdd(m_pPrivateCache.get(), QX_EEPROM_CLOSE_MARKER + 1);
    uint8_t check1 = ChSumCheck1();
    uint8_t check2 = ChSumCheck2();
    one = 1;
    WritePrivateEEpromData(&check1, QX_EEPROM_CHECK1, one, QX_EEPROM_PRIVATE_ACCESS);
    one = 1;
    WritePrivateEEpromData(&check2, QX_EEPROM_CHECK2, one, QX_EEPROM_PRIVATE_ACCESS);
}
