#include "DeviceFarm.h"

#include "devices/QxDevices.h"
#include "devices/QxEnumerate.h"

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A copy of one registry slot and the position it was found at; later refreshes do not change it.
struct SlotAt {
    int position;
    CBoardInfo slot;
};

class Enumerate : public DeviceFarm {
protected:
    // The board manager's refresh without its release of in-use marks.
    void Refresh() {
        reg.OpenMMF(0);
        // Marks the slots as unconfirmed; the scans clear the mark on boards they find, and
        // DeleteDevicesUnset drops what is still marked.
        reg.ResetDeleteDevice();
        reg.DeleteFailDevices();
        SysEnumeratePCIDevices(reg, GUID_QXLDVS_INTERFACE);
        SysEnumerateUSBDevices(reg, GUID_QXLDVS_INTERFACE);
        // Has to follow both scans: between them it would drop boards that the USB scan has yet to
        // confirm.
        reg.DeleteDevicesUnset();
        reg.CloseMMF();
    }
    // Every occupied slot, in position order.
    std::vector<SlotAt> Slots() {
        std::vector<SlotAt> slots;
        // Goes by position with GetAt because the registry's own listing walk skips slots without
        // the version bit.
        for (int i = 0; i < QX_REGISTRY_SLOTS; i++) {
            CBoardInfo* slot = nullptr;
            if (reg.GetAt(i, &slot) != 0)
                slots.push_back({i, *slot});
        }
        return slots;
    }
    std::vector<SlotAt> SlotsOf(const std::string& node) {
        std::vector<SlotAt> slots;
        for (const SlotAt& s : Slots()) {
            if (node == s.slot.HwId)
                slots.push_back(s);
        }
        return slots;
    }
    // Points into the registry itself, so a write through the result changes the slot; null for a
    // free position.
    CBoardInfo* At(int position) {
        CBoardInfo* slot = nullptr;
        reg.GetAt(position, &slot);
        return slot;
    }

    CQXDevices reg;
};

// What the registration makes of catalogue record k of a board read from the simulator.
_QXDEVICEINFO Registered(const _QXDEVICEINFO& record, uint8_t revision, long long serial, uint32_t hwWord) {
    // Starts from the catalogue's record and overwrites the fields expected to differ. The caller
    // compares whole records, so a change in another field shows up as well. UsbDevice is 1 even
    // for the PCI board checked below.
    _QXDEVICEINFO info = record;
    info.UsbDevice = 1;
    info.BcdDevice = revision;
    info.SerialNumber = serial;
    info.HwInfo = revision; // the simulator's hardware information carries the revision in byte 1
    info.HwWord = hwWord;
    return info;
}

TEST_F(Enumerate, BoardWithThreeSubDevicesGetsThreeSlotsFromTheCatalogue) {
    const std::string node = AddBoard(0x0341, false, [](SimBoardConf& c) { c.revision = 7; });
    Refresh();
    const _QXDEVICETABLE_* entry = Entry(0x0341, false);
    ASSERT_EQ(entry->Count, 3);
    const auto serial = static_cast<long long>(SimSerialNumber(0x0341, 0));

    for (int pass = 0; pass < 2; pass++) { // a second refresh renews the slots, it does not add any
        const std::vector<SlotAt> slots = Slots();
        ASSERT_EQ(slots.size(), 3u) << "pass " << pass;
        for (int k = 0; k < 3; k++) {
            const CBoardInfo& s = slots[k].slot;
            EXPECT_EQ(slots[k].position, k);
            EXPECT_EQ(s.HwId, node);
            EXPECT_EQ(s.NumOfInstances, 3);
            // Instances count from 1 while catalogue records count from 0: record 0 is instance 1
            // of 3.
            EXPECT_EQ(s.OwnInstance, k + 1);
            EXPECT_EQ(s.UserInstance, 0);
            EXPECT_EQ(s.InUse, 0);
            EXPECT_EQ(s.Unset, 0);
            EXPECT_EQ(s.Free, 0);
            EXPECT_EQ(s.SlotFlags & QX_SLOT_VERSION, QX_SLOT_VERSION);
            EXPECT_STREQ(s.DeviceInfo.FriendlyName, entry->Info[k].FriendlyName);
            EXPECT_EQ(s.DeviceInfo.SerialNumber, serial);
            // Revision 7 was set in the board's description; the last argument is the low 32 bits
            // of the serial number.
            const _QXDEVICEINFO want = Registered(entry->Info[k], 7, serial, static_cast<uint32_t>(serial));
            EXPECT_EQ(memcmp(&s.DeviceInfo, &want, sizeof want), 0) << "record " << k;
        }
        Refresh();
    }
}

TEST_F(Enumerate, UnlistedSubDeviceHasNoSlotButIsCounted) {
    const std::string node = AddBoard(0x8235, true);
    ASSERT_EQ(Entry(0x8235, true)->Count, 2);
    // The test rests on this catalogue property: record 1 has a non-zero Flags[5] and is the one
    // expected without a slot, while NumOfInstances still counts it.
    ASSERT_NE(Entry(0x8235, true)->Info[1].Flags[5], 0);
    Refresh();
    const std::vector<SlotAt> slots = Slots();
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].slot.NumOfInstances, 2);
    EXPECT_EQ(slots[0].slot.OwnInstance, 1);
    EXPECT_EQ(slots[0].slot.DeviceInfo.RxTerr, 5);
}

TEST_F(Enumerate, EmptyFpgaGetsItsDefaultConfigurationOnly) {
    struct Case {
        const char* name;
        bool usb;
        const char* image; // what the FPGA holds before the scan; null: nothing
    };
    const Case cases[] = {
        {"USB box fresh from the factory", true, nullptr},
        {"USB box already configured", true, "QXUASI_DVB_PLAY.dv3cfg"},
        {"PCI board", false, "QXPASI_DVB_DEFAULT.hwcfg"},
    };
    for (const Case& c : cases) {
        const uint16_t product = c.usb ? 0x8121 : 0x0121;
        const std::string node = AddBoard(product, c.usb);
        if (c.image != nullptr) {
            SimBoardState state = State(node);
            state.configured = true;
            state.image = c.image;
            state.mode = 0;
            std::string error;
            ASSERT_TRUE(SimNodeSaveState(node, state, error)) << error;
        }
        Refresh();
        const SimBoardState after = State(node);
        EXPECT_TRUE(after.configured) << c.name;
        const std::string wanted = c.image != nullptr
                                       ? c.image
                                       : std::string(Entry(product, true)->Info[0].FpgaDefaultFileName) +
                                             QxFpgaModeSuffix[FPGA_DVB_DEFAULT];
        EXPECT_EQ(after.image, wanted) << c.name;
        EXPECT_EQ(SlotsOf(node).size(), 1u) << c.name;
    }
}

TEST_F(Enumerate, SerialNumberComesFromThePrivateEeprom) {
    const std::string custom = AddBoard(0x0121, false);
    const uint64_t value = 0xFEDCBA9876543210ull;
    SimBoardState state = State(custom);
    for (int i = 0; i < 8; i++)
        state.eeprom[QX_EEPROM_PRIVATE_START + i] = static_cast<uint8_t>(value >> (8 * i));
    std::string error;
    ASSERT_TRUE(SimNodeSaveEeprom(custom, state.eeprom, error)) << error;
    const std::string unreadable = AddBoard(0x0121, false);
    Set(unreadable, {"fail=0x16"}); // EEPROM reads fail

    Refresh();
    ASSERT_EQ(SlotsOf(custom).size(), 1u);
    EXPECT_EQ(SlotsOf(custom)[0].slot.DeviceInfo.SerialNumber, static_cast<long long>(value));
    ASSERT_EQ(SlotsOf(unreadable).size(), 1u) << "registered all the same";
    EXPECT_EQ(SlotsOf(unreadable)[0].slot.DeviceInfo.SerialNumber, -1);

    long long serial = 0;
    EXPECT_EQ(GetSerialNumber(unreadable.c_str(), 1, &serial), 0);
    EXPECT_EQ(serial, -1);
    EXPECT_EQ(GetSerialNumber(custom.c_str(), 1, &serial), 1);
    EXPECT_EQ(serial, static_cast<long long>(value));
}

TEST_F(Enumerate, UnknownProductIsRegisteredAsTheUnknownPciBoard) {
    for (bool usb : {false, true}) {
        const std::string node = AddBoard(0x7777, usb);
        ASSERT_EQ(Entry(0x7777, usb), nullptr);
        Refresh();
        const std::vector<SlotAt> slots = SlotsOf(node);
        ASSERT_EQ(slots.size(), 1u) << (usb ? "USB" : "PCI");
        const _QXDEVICEINFO& info = slots[0].slot.DeviceInfo;
        EXPECT_EQ(info.DeviceType, 255);
        EXPECT_STREQ(info.FriendlyName, "QXDEMO");
        EXPECT_EQ(info.RxSat, 1) << "the PCI entry, not the USB one";
        EXPECT_EQ(info.UsbDevice, 1);
        // The PCI board is still in the farm when the USB board is added, so the second one is
        // board 1.
        EXPECT_EQ(info.SerialNumber, static_cast<long long>(SimSerialNumber(0x7777, usb ? 1 : 0)));
        EXPECT_EQ(slots[0].slot.NumOfInstances, 1);
    }
}

TEST_F(Enumerate, OpenBoardKeepsItsSlotsAndMarksThroughTheScan) {
    const std::string node = AddBoard(0x0341, false);
    Refresh();
    ASSERT_EQ(Slots().size(), 3u);
    // Marks written straight into the slots stand for a program holding the board; Refresh must
    // keep them, as it leaves out the process check.
    for (int i = 0; i < 3; i++) {
        At(i)->InUse = 1;
        At(i)->OwnerId = 4242;
        At(i)->UserInstance = 2;
    }
    At(0)->SlotFlags |= 0x0100;                                  // a bit nobody interprets
    // A lookup with flag 0 skips a slot without the version bit. The scan must still find this
    // one: a replacement slot would lack the marks checked below.
    At(2)->SlotFlags &= static_cast<uint16_t>(~QX_SLOT_VERSION); // listing follows the catalogue again

    Refresh();
    const std::vector<SlotAt> slots = Slots();
    ASSERT_EQ(slots.size(), 3u);
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(slots[i].position, i);
        EXPECT_EQ(slots[i].slot.InUse, 1) << i;
        EXPECT_EQ(slots[i].slot.OwnerId, 4242u) << i;
        EXPECT_EQ(slots[i].slot.UserInstance, 2) << i;
        EXPECT_EQ(slots[i].slot.Unset, 0) << i;
        EXPECT_EQ(slots[i].slot.SlotFlags & QX_SLOT_VERSION, QX_SLOT_VERSION) << i;
    }
    EXPECT_EQ(slots[0].slot.SlotFlags & 0x0100, 0x0100);

    // Owner 4242 is expected to count as ended. The slots are read again with At because the
    // copies above were taken before this call.
    reg.DeleteDevicesProcessEnded(); // the caller's process check
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(At(i)->InUse, 0);
        EXPECT_EQ(At(i)->OwnerId, 0u);
    }
}

TEST_F(Enumerate, BoardThatStopsAnsweringKeepsItsSlotsButANewOneGetsNone) {
    const char* faults[] = {"open=fail", "fail=0x02", "fail=0x03", "fail=0x25"};
    for (const char* fault : faults) {
        const std::string known = AddBoard(0x0341, false);
        Refresh();
        ASSERT_EQ(SlotsOf(known).size(), 3u) << fault;
        // The known board gets its fault after it has slots, the stranger before its first scan;
        // that difference decides the outcome below.
        Set(known, {fault});
        const std::string stranger = AddBoard(0x0121, false);
        Set(stranger, {fault});

        Refresh();
        EXPECT_EQ(SlotsOf(known).size(), 3u) << fault;
        EXPECT_EQ(SlotsOf(stranger).size(), 0u) << fault;
        // A removed node costs the board its slots, whereas a fault did not; the next fault also
        // starts with an empty farm.
        std::filesystem::remove_all(known);
        std::filesystem::remove_all(stranger);
        Refresh();
        EXPECT_EQ(reg.GetCount(), 0) << fault;
    }
}

TEST_F(Enumerate, VanishedBoardLosesItsSlots) {
    const std::string staying = AddBoard(0x0121, false);
    const std::string leaving = AddBoard(0x0341, false);
    Refresh();
    ASSERT_EQ(reg.GetCount(), 4);
    std::filesystem::remove_all(leaving);
    Refresh();
    EXPECT_EQ(SlotsOf(leaving).size(), 0u);
    ASSERT_EQ(Slots().size(), 1u);
    EXPECT_EQ(Slots()[0].slot.HwId, staying);
}

TEST_F(Enumerate, NodeNameNeedsOnlyThePrefix) {
    const std::string numbered = AddBoard(0x0121, false);
    const std::string named = farm + "/qxldvsX";
    // The new name has the prefix but no number. The serial number checked below stays that of
    // board 0, since it comes from the board and not from the name.
    std::filesystem::rename(numbered, named);
    std::filesystem::create_directory(farm + "/other0"); // not a node
    Refresh();
    const std::vector<SlotAt> slots = Slots();
    ASSERT_EQ(slots.size(), 1u);
    EXPECT_EQ(slots[0].slot.HwId, named);
    EXPECT_EQ(slots[0].slot.DeviceInfo.SerialNumber, static_cast<long long>(SimSerialNumber(0x0121, 0)));
}

TEST_F(Enumerate, NoNodesLeaveAnEmptyRegistry) {
    reg.OpenMMF(0);
    reg.Insert(CBoardInfo()); // a board of an earlier scan
    reg.CloseMMF();
    Refresh();
    EXPECT_EQ(reg.GetCount(), 0);
    EXPECT_EQ(reg.GetStartPosition(), -1);
}

TEST_F(Enumerate, UnreadableFolderIsReportedAndLeavesTheRegistryToTheCleanUp) {
    const std::string file = farm + "/plainfile";
    std::ofstream(file) << "not a folder\n";
    setenv(QX_SIM_ENV, (file + "/farm").c_str(), 1); // a path that cannot be a folder
    // Refresh is spelled out so that the registry can be examined between the failed scan and the
    // clean-up.
    reg.OpenMMF(0);
    CBoardInfo earlier;
    earlier.SetHwId("/dev/qxldvs0");
    reg.Insert(earlier);
    reg.ResetDeleteDevice();
    testing::internal::CaptureStderr();
    SysEnumeratePCIDevices(reg, GUID_QXLDVS_INTERFACE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "qxldvs-sim: cannot read farm " + file +
                                                          "/farm (QXLDVS_SIM): Not a directory\n"
                                                          "SysFunc:SysEnumerateDevices: CRITICAL\n");
    // The failed scan neither removes nor confirms: the slot is still there, then falls to
    // DeleteDevicesUnset as unconfirmed.
    EXPECT_EQ(reg.GetCount(), 1);
    reg.DeleteDevicesUnset();
    EXPECT_EQ(reg.GetCount(), 0);
    reg.CloseMMF();
}

TEST_F(Enumerate, FullRegistryDropsTheSlotsThatDoNotFit) {
    reg.OpenMMF(0);
    // Fills positions 0 to 97 of 100 and leaves 98 and 99 for a board that needs three, so its
    // third sub-device is left out.
    for (int i = 0; i < QX_REGISTRY_SLOTS - 2; i++) {
        CBoardInfo other;
        other.SetHwId(("/elsewhere/qxldvs" + std::to_string(i)).c_str());
        ASSERT_EQ(reg.Insert(other), i);
    }
    const std::string node = AddBoard(0x0341, false);
    // Runs without the clean-up, which would drop the filler slots: their paths are not nodes of
    // the farm.
    SysEnumeratePCIDevices(reg, GUID_QXLDVS_INTERFACE);
    const std::vector<SlotAt> slots = SlotsOf(node);
    ASSERT_EQ(slots.size(), 2u);
    EXPECT_EQ(slots[0].position, 98);
    EXPECT_EQ(slots[0].slot.OwnInstance, 1);
    EXPECT_EQ(slots[1].slot.OwnInstance, 2);
    EXPECT_EQ(reg.GetCount(), QX_REGISTRY_SLOTS);
    reg.CloseMMF();
}

TEST_F(Enumerate, DriverQueriesOfOneNode) {
    const std::string pci = AddBoard(0x0341, false, [](SimBoardConf& c) { c.revision = 3; });
    const std::string usb = AddBoard(0x8235, true);

    const _QXDEVICEINFO* records = nullptr;
    unsigned short count = 0;
    ASSERT_EQ(FindDeviceInfo(pci.c_str(), &records, &count), 1);
    // The query hands out the catalogue's own array, not a copy, so the pointers are equal.
    EXPECT_EQ(records, Entry(0x0341, false)->Info);
    EXPECT_EQ(count, 3);
    ASSERT_EQ(FindDeviceInfo(usb.c_str(), &records, &count), 1);
    EXPECT_EQ(records, Entry(0x8235, true)->Info) << "bus type 2 searches the USB table";
    EXPECT_EQ(FindDeviceInfo((farm + "/qxldvs9").c_str(), &records, &count), 0);

    _DeviceInfoStruct hw{};
    EXPECT_EQ(GetHwDeviceInfo(pci.c_str(), &hw), 1);
    EXPECT_EQ(hw.Bytes[1], 3);

    _QXDEVICELOCATION location{};
    EXPECT_EQ(GetDeviceLocation(pci.c_str(), &location), 1);
    EXPECT_EQ(location.b[3], 1) << "the simulator puts node 0 in slot 1";
    EXPECT_EQ(GetDeviceLocation((farm + "/qxldvs9").c_str(), &location), 0);
}

} // namespace
