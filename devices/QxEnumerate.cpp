#include "devices/QxEnumerate.h"

#include "board/QXEeprom.h"
#include "board/QXFpgaConfig.h"
#include "common/QxByteOrder.h"
#include "common/QxDriverApi.h"
#include "devices/QxDevices.h"
#include "devices/qxdeviceinfo.h"
#include "system/Device.h"
#include "system/DriverPort.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

const GUID GUID_QXLDVS_INTERFACE = {
    0x51584C44, 0x5653, 0x4456, {0x42, 0x00, 0x51, 0x58, 0x44, 0x45, 0x56, 0x53}};

namespace {

constexpr int kIdentificationSize = 6;
constexpr int kFlagUnlisted = 5; // Flags[5]: the sub-device is not registered

// One request on a node opened for it alone; the request's result.
int RequestOnce(const char* path, uint32_t number, void* out, unsigned int size) {
    CDevice node;
    node.Open(path);
    unsigned int length = size;
    const int result = node.IoControl(QxRequest(number), nullptr, 0, out, length);
    node.Close();
    return result;
}

// Visits the slot at first and the following slots with the same HwId (version bit ignored), at most
// limit of them. visit gets the position, a copy of the slot and the index in the walk; it may write
// the copy back or remove the slot.
template <typename Visit> void WalkBoardSlots(CQXDevices& registry, int first, int limit, Visit visit) {
    int position = first;
    for (int index = 0; index < limit && position >= 0; index++) {
        CBoardInfo* slot = nullptr;
        if (registry.GetAt(position, &slot) == 0)
            break;
        CBoardInfo key = *slot;
        visit(position, *slot, index);
        position = registry.FindNext(position, key, 1);
    }
}

void ScanNode(CQXDevices& registry, const std::string& path) {
    CBoardInfo key;
    if (!key.SetHwId(path.c_str()))
        return; // a path that does not fit a slot cannot name a board
    const int found = registry.Find(key, 0);
    const CBoardInfo foundSlot = key;

    const _QXDEVICEINFO* records = nullptr;
    unsigned short count = 0;
    if (FindDeviceInfo(path.c_str(), &records, &count) != 0)
        ProgramDefaultFPGA(records[0].FpgaDefaultFileName, path.c_str());

    if (FindDeviceInfo(path.c_str(), &records, &count) == 0) {
        // The board does not answer: its slots survive the clean-up that follows the scan.
        if (found >= 0) {
            WalkBoardSlots(registry, found, QX_REGISTRY_SLOTS, [&](int position, CBoardInfo slot, int) {
                slot.Unset = 0;
                registry.SetAt(position, slot);
            });
        }
        return;
    }

    _DeviceInfoStruct hwInfo{};
    GetHwDeviceInfo(path.c_str(), &hwInfo);
    long long serial = -1;
    GetSerialNumber(path.c_str(), 1, &serial);

    if (found >= 0 && foundSlot.InUse != 0) {
        // Open in this process: the slots and their marks stay; only the listing follows the catalogue.
        WalkBoardSlots(registry, found, foundSlot.NumOfInstances,
                       [&](int position, CBoardInfo slot, int index) {
                           slot.Unset = 0;
                           if (index < count)
                               slot.SlotFlags |= QX_SLOT_VERSION;
                           else
                               slot.SlotFlags &= static_cast<uint16_t>(~QX_SLOT_VERSION);
                           registry.SetAt(position, slot);
                       });
        return;
    }

    uint8_t identification[kIdentificationSize] = {};
    RequestOnce(path.c_str(), QXREQ_IDENTIFICATION, identification, sizeof identification);

    if (found >= 0) {
        const int limit = std::max<int>(foundSlot.NumOfInstances, count);
        WalkBoardSlots(registry, found, limit,
                       [&](int position, const CBoardInfo&, int) { registry.RemovePosition(position); });
    }

    for (unsigned short k = 0; k < count; k++) {
        CBoardInfo slot = foundSlot; // Failed, OwnerId and the other SlotFlags bits carry over
        slot.SetHwId(path.c_str());
        slot.DeviceInfo = records[k];
        slot.DeviceInfo.UsbDevice = 1;
        slot.DeviceInfo.BcdDevice = identification[0];
        slot.DeviceInfo.SerialNumber = serial;
        slot.DeviceInfo.HwInfo = hwInfo.Bytes[1];
        slot.DeviceInfo.HwWord = QxGetLE32(&hwInfo.Bytes[8]);
        slot.NumOfInstances = count;
        slot.OwnInstance = static_cast<uint16_t>(k + 1);
        slot.UserInstance = 0;
        slot.InUse = 0;
        slot.Unset = 0;
        slot.SlotFlags |= QX_SLOT_VERSION;
        if (records[k].Flags[kFlagUnlisted] == 0)
            registry.Insert(slot);
    }
}

} // namespace

void SysEnumeratePCIDevices(CQXDevices& registry, const GUID& /*interfaceClass*/) {
    std::vector<std::string> names;
    if (!DriverPort::ListNodes(names)) {
        // Ended with a line break so that it stands on a line of its own on the terminal.
        fputs("SysFunc:SysEnumerateDevices: CRITICAL\n", stderr);
        return;
    }
    const std::string folder = DriverPort::NodeFolder();
    for (const std::string& name : names)
        ScanNode(registry, folder + name);
}

void SysEnumerateUSBDevices(CQXDevices& /*registry*/, const GUID& /*interfaceClass*/) {}

int FindDeviceInfo(const char* path, const _QXDEVICEINFO** records, unsigned short* count) {
    CDevice node;
    node.Open(path);
    _DeviceInfoStruct hwInfo{};
    uint8_t identification[kIdentificationSize] = {};
    uint8_t bus = 0;
    unsigned int hwLength = sizeof hwInfo;
    unsigned int idLength = sizeof identification;
    unsigned int busLength = sizeof bus;
    if (node.IoControl(QxRequest(QXREQ_HW_INFO), nullptr, 0, &hwInfo, hwLength) == 0 ||
        node.IoControl(QxRequest(QXREQ_IDENTIFICATION), nullptr, 0, identification, idLength) == 0 ||
        node.IoControl(QxRequest(QXREQ_BUS_TYPE), nullptr, 0, &bus, busLength) == 0) {
        node.Close();
        return 0;
    }
    node.Close();

    _QXDEVICETABLE_ key{};
    key.ProductId = QxGetLE16(&identification[4]); // product
    const _QXDEVICETABLE_* entry = nullptr;
    if (bus == QX_BUS_PCI)
        entry = SearchForPCIQXDeviceInfo(&key);
    else if (bus == QX_BUS_USB)
        entry = SearchForUSBQXDeviceInfo(&key);
    if (entry == nullptr)
        entry = GetDemoQXDeviceInfo();
    if (records != nullptr)
        *records = entry->Info;
    if (count != nullptr)
        *count = entry->Count;
    return 1;
}

int GetHwDeviceInfo(const char* path, _DeviceInfoStruct* info) {
    if (info == nullptr)
        return 0;
    return RequestOnce(path, QXREQ_HW_INFO, info, sizeof *info);
}

int GetSerialNumber(const char* path, int usbAccess, long long* serial) {
    uint8_t bytes[8] = {};
    uint32_t length = sizeof bytes;
    int result = 0;
    {
        CQXEeprom eeprom(path, usbAccess);
        result = eeprom.GetPrivateEEpromData(bytes, 0, length, QX_EEPROM_PRIVATE_ACCESS);
    }
    if (result != 0 && length != sizeof bytes)
        result = 0; // a short read is no serial number
    if (serial != nullptr) {
        uint64_t value = 0;
        for (int i = 0; i < 8; i++)
            value |= static_cast<uint64_t>(bytes[i]) << (8 * i); // serial number, little-endian
        *serial = result != 0 ? static_cast<long long>(value) : -1;
    }
    return result;
}

int GetDeviceLocation(const char* path, _QXDEVICELOCATION* location) {
    if (location == nullptr)
        return 0;
    return RequestOnce(path, QXREQ_LOCATION, location->b, sizeof location->b);
}

void SysMarkClaimedDevices(CQXDevices& registry) {
    // A board another process holds open is in use for this process too; its slots show it, and the
    // holder where the system tells it, until the next refresh. The node is looked at once however many
    // sub-devices it has.
    struct SProbe {
        std::string path;
        bool claimed;
        uint32_t holder;
    };
    std::vector<SProbe> probed;
    for (int position = 0; position < QX_REGISTRY_SLOTS; position++) {
        CBoardInfo* slot = nullptr;
        if (registry.GetAt(position, &slot) == 0)
            continue;
        const std::string path = slot->HwId;
        auto it = std::find_if(probed.begin(), probed.end(), [&](const SProbe& p) { return p.path == path; });
        if (it == probed.end()) {
            SProbe probe{path, false, 0};
            probe.claimed = CDevice::IsClaimed(path.c_str(), &probe.holder);
            it = probed.insert(probed.end(), probe);
        }
        if (it->claimed) {
            slot->InUse = 1;
            slot->OwnerId = it->holder;
        }
    }
}
