// The catalogue of the product line. Each row is one product: its identifier, the device type and the
// FPGA file base names of its hardware, and its sub-devices (instance 1 first). The rows are built at
// compile time; a name that does not fit its field or a file name with a character that a file name
// should not carry stops the build.
#include "devices/qxdeviceinfo.h"

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace {

// Transport-stream paths and front-end kind of one sub-device (the classification fields).
struct Role {
    uint8_t Play;
    uint8_t Record;
    uint8_t RxSat;
    uint8_t RxCable;
    uint8_t RxTerr;
    uint8_t ModSat;
    uint8_t ModCable;
    uint8_t ModTerr;
};

// ASI interfaces only.
constexpr Role AsiPlay{1, 0, 0, 0, 0, 0, 0, 0};
constexpr Role AsiRec{0, 1, 0, 0, 0, 0, 0, 0};
constexpr Role AsiPlayRec{1, 1, 0, 0, 0, 0, 0, 0};
// Receivers on the FPGA I2C bus (DVB-T on the USB bridge when the device type is 32).
constexpr Role RxDvbS{0, 1, 1, 0, 0, 0, 0, 0};
constexpr Role RxDvbS2{0, 1, 2, 0, 0, 0, 0, 0};
constexpr Role RxDvbC{0, 1, 0, 1, 0, 0, 0, 0};
constexpr Role RxAtscQamB{0, 1, 0, 2, 0, 0, 0, 0};
constexpr Role RxDvbCRev3{0, 1, 0, 3, 0, 0, 0, 0};
constexpr Role RxDvbT{0, 1, 0, 0, 1, 0, 0, 0};
// Receivers on the extended I2C bus.
constexpr Role RxDvbCExt{0, 1, 0, 4, 0, 0, 0, 0};
constexpr Role RxDvbTExt{0, 1, 0, 0, 4, 0, 0, 0};
constexpr Role RxDvbT2{0, 1, 0, 0, 5, 0, 0, 0};
constexpr Role RxIsdbT{0, 1, 0, 0, 6, 0, 0, 0};
// Modulators in the FPGA. The device type picks the core variant of DVB-C, DVB-T/H and ATSC.
constexpr Role ModDvbS2{1, 0, 0, 0, 0, 1, 0, 0};
constexpr Role ModDvbS2Rev3{1, 0, 0, 0, 0, 3, 0, 0};
constexpr Role ModDvbC{1, 0, 0, 0, 0, 0, 1, 0};
constexpr Role ModDvbT{1, 0, 0, 0, 0, 0, 0, 1};
constexpr Role ModAtsc{1, 0, 0, 0, 0, 0, 0, 2};
constexpr Role ModDvbTOpt{1, 0, 0, 0, 0, 0, 0, 3};
// A DVB-C modulator that also records: the flash model reads its FPGA images back on the record path.
constexpr Role ModDvbCPlayRec{1, 1, 0, 0, 0, 0, 1, 0};
// The unknown-board entries answer every path and one receiver and one modulator kind.
constexpr Role DemoPci{1, 1, 1, 0, 0, 1, 0, 0};
constexpr Role DemoUsb{1, 1, 0, 0, 1, 0, 0, 1};

// Sub-device flags, one bit per entry of Flags.
constexpr uint8_t FlashImages = 1u << 2; // the FPGA images live in on-board flash
constexpr uint8_t Unlisted = 1u << 5;    // not entered into the device list

// One sub-device as a row writes it. A null name marks an unused position.
struct Sub {
    Role role{};
    const char* name = nullptr;
    uint8_t flags = 0;
};

// Not constexpr: reaching it while a row is built keeps the row from being a constant, so the build stops.
void RowIsInvalid() {}

constexpr bool IsFileNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

// Copies a name into a 30-character field, keeping room for the terminating zero.
constexpr void CopyName(char (&field)[30], const char* text, bool isFileName) {
    for (std::size_t i = 0; text[i] != '\0'; ++i) {
        if (i + 1 == sizeof field || (isFileName && !IsFileNameChar(text[i]))) {
            RowIsInvalid();
        }
        field[i] = text[i];
    }
}

constexpr _QXDEVICEINFO MakeInfo(uint8_t usb, uint8_t deviceType, const char* fpga, const char* fpgaDefault,
                                 const Sub& sub) {
    _QXDEVICEINFO info{};
    info.DeviceType = deviceType;
    info.HwInfo = 1;
    info.Play = sub.role.Play;
    info.Record = sub.role.Record;
    info.RxSat = sub.role.RxSat;
    info.RxCable = sub.role.RxCable;
    info.RxTerr = sub.role.RxTerr;
    info.ModSat = sub.role.ModSat;
    info.ModCable = sub.role.ModCable;
    info.ModTerr = sub.role.ModTerr;
    CopyName(info.FriendlyName, sub.name, false);
    CopyName(info.FpgaFileName, fpga, true);
    CopyName(info.FpgaDefaultFileName, fpgaDefault, true);
    info.UsbDevice = usb;
    info.SerialNumber = -1;
    info.Location = {{0, 0, 0, 255}};
    for (std::size_t i = 0; i < std::size(info.Flags); ++i) {
        info.Flags[i] = (sub.flags >> i) & 1u;
    }
    return info;
}

// One product: sub-devices fill the Info records in order; the unused ones stay all zero.
constexpr _QXDEVICETABLE_ MakeEntry(uint8_t usb, uint16_t productId, uint8_t deviceType, const char* fpga,
                                    const char* fpgaDefault, const Sub (&subs)[4]) {
    _QXDEVICETABLE_ entry{};
    entry.ProductId = productId;
    bool ended = false;
    for (const Sub& sub : subs) {
        if (sub.name == nullptr) {
            ended = true;
        } else if (ended) {
            RowIsInvalid(); // a gap between sub-devices
        } else {
            entry.Info[entry.Count++] = MakeInfo(usb, deviceType, fpga, fpgaDefault, sub);
        }
    }
    if (entry.Count == 0) {
        RowIsInvalid();
    }
    return entry;
}

constexpr _QXDEVICETABLE_ Pci(uint16_t productId, uint8_t deviceType, const char* fpga,
                              const char* fpgaDefault, Sub s1, Sub s2 = {}, Sub s3 = {}, Sub s4 = {}) {
    return MakeEntry(0, productId, deviceType, fpga, fpgaDefault, {s1, s2, s3, s4});
}

constexpr _QXDEVICETABLE_ Usb(uint16_t productId, uint8_t deviceType, const char* fpga,
                              const char* fpgaDefault, Sub s1, Sub s2 = {}, Sub s3 = {}, Sub s4 = {}) {
    return MakeEntry(1, productId, deviceType, fpga, fpgaDefault, {s1, s2, s3, s4});
}

// Device types of the PCI cards: 1 to 4 ASI, 10 to 14 receivers, 15 receivers on the extended bus, 44 to 48
// modulators, 49 a DVB-C modulator with flash-held FPGA images. Product identifiers 0x01xx ASI, 0x02xx
// receivers, 0x03xx modulators.
constexpr _QXDEVICETABLE_ kPci[] = {
    Pci(0x0000, 255, "", "", {DemoPci, "QXDEMO"}),
    Pci(0x0101, 1, "QXASIPLAY", "QXPASI", {AsiPlay, "QX ASI Play"}),
    Pci(0x0102, 1, "QXASIPLAY2", "QXPASI", {AsiPlay, "QX ASI Play 2"}),
    Pci(0x0111, 2, "QXASIREC", "QXPASI", {AsiRec, "QX ASI Record"}),
    Pci(0x0112, 2, "QXASIREC2", "QXPASI", {AsiRec, "QX ASI Record 2"}),
    Pci(0x0121, 3, "QXASIPR", "QXPASI", {AsiPlayRec, "QX ASI PlayRec"}),
    Pci(0x0122, 3, "QXASIPR2", "QXPASI", {AsiPlayRec, "QX ASI PlayRec 2"}),
    Pci(0x0131, 4, "QXASIDUAL", "QXPASI4", {AsiPlay, "QX ASI Dual"}, {AsiRec, "QX ASI Dual"}),
    Pci(0x0132, 4, "QXASIQUAD", "QXPASI4", {AsiPlayRec, "QX ASI Quad"}, {AsiPlayRec, "QX ASI Quad"},
        {AsiPlayRec, "QX ASI Quad"}, {AsiPlayRec, "QX ASI Quad"}),
    Pci(0x0141, 49, "QXASIFLASH", "QXASIFLASH", {ModDvbCPlayRec, "QX DVB-C Modulator Flash", FlashImages}),
    Pci(0x0201, 10, "QXRXDVBS", "QXPRXS", {RxDvbS, "QX DVB-S Receiver"}),
    Pci(0x0202, 11, "QXRXDVBS2", "QXPRXS2", {RxDvbS2, "QX DVB-S2 Receiver"}),
    Pci(0x0211, 12, "QXRXDVBC", "QXPRXC", {RxDvbC, "QX DVB-C Receiver"}),
    Pci(0x0212, 12, "QXRXDVBC2", "QXPRXC", {RxDvbCRev3, "QX DVB-C Receiver 2"}),
    Pci(0x0213, 13, "QXRXATSC", "QXPRXATSC", {RxAtscQamB, "QX ATSC/QAM-B Receiver"}),
    Pci(0x0221, 14, "QXRXDVBT", "QXPRXT", {RxDvbT, "QX DVB-T Receiver"}),
    Pci(0x0222, 14, "QXRXDVBTASI", "QXPRXT", {RxDvbT, "QX DVB-T Receiver ASI"},
        {AsiPlay, "QX DVB-T Receiver ASI Out"}),
    Pci(0x0231, 15, "QXRXDVBT2", "QXPRXX", {RxDvbT2, "QX DVB-T2 Receiver"}),
    Pci(0x0232, 15, "QXRXXDVBC", "QXPRXX", {RxDvbCExt, "QX DVB-C Receiver 3"}),
    Pci(0x0301, 44, "QXMODDVBC", "QXPMOD", {ModDvbC, "QX DVB-C Modulator"}),
    Pci(0x0302, 44, "QXMODDVBT", "QXPMOD", {ModDvbT, "QX DVB-T Modulator"}),
    Pci(0x0303, 44, "QXMODATSC", "QXPMOD", {ModAtsc, "QX ATSC Modulator"}),
    Pci(0x0311, 45, "QXMODDVBC2", "QXPMODC2", {ModDvbC, "QX DVB-C Modulator 2"}),
    Pci(0x0321, 46, "QXMODDVBTH", "QXPMODTH", {ModDvbT, "QX DVB-T/H Modulator 2"}),
    Pci(0x0331, 47, "QXMODDVBS2", "QXPMODS2", {ModDvbS2, "QX DVB-S2 Modulator"}),
    Pci(0x0341, 48, "QXMODTRIO", "QXPMODTRIO", {ModDvbT, "QX Trio DVB-T Modulator"},
        {ModDvbC, "QX Trio DVB-C Modulator"}, {RxDvbT, "QX Trio DVB-T Receiver"}),
};

// Device types of the USB boxes: 32 DVB-T receiver on the USB bridge, 33 to 40 ASI and receivers,
// 50 to 52 receivers on the extended bus, 69 to 76 modulators. Product identifiers 0x81xx ASI,
// 0x82xx receivers, 0x83xx modulators.
constexpr _QXDEVICETABLE_ kUsb[] = {
    Usb(0x0000, 255, "", "", {DemoUsb, "QX Demo Device"}),
    Usb(0x8101, 33, "QXUASIPLAY", "QXUASI", {AsiPlay, "QX USB ASI Play"}),
    Usb(0x8102, 33, "QXUASIPLAY2", "QXUASI", {AsiPlay, "QX USB ASI Play 2"}),
    Usb(0x8103, 33, "QXUASIPLAY3", "QXUASI", {AsiPlay, "QX USB ASI Play 3"}),
    Usb(0x8111, 34, "QXUASIREC", "QXUASI", {AsiRec, "QX USB ASI Record"}),
    Usb(0x8112, 34, "QXUASIREC2", "QXUASI", {AsiRec, "QX USB ASI Record 2"}),
    Usb(0x8113, 34, "QXUASIREC3", "QXUASI", {AsiRec, "QX USB ASI Record 3"}),
    Usb(0x8121, 35, "QXUASIPR", "QXUASI", {AsiPlayRec, "QX USB ASI PlayRec"}),
    Usb(0x8122, 35, "QXUASIPR2", "QXUASI", {AsiPlayRec, "QX USB ASI PlayRec 2"}),
    Usb(0x8123, 35, "QXUASIPR3", "QXUASI", {AsiPlayRec, "QX USB ASI PlayRec 3"}),
    Usb(0x8131, 36, "QXUASIDUAL", "QXUASI2", {AsiPlay, "QX USB ASI Dual"}, {AsiRec, "QX USB ASI Dual"}),
    Usb(0x8201, 32, "QXURXDVBT", "QXURXT", {RxDvbT, "QX USB DVB-T Receiver"}),
    Usb(0x8202, 32, "QXURXDVBT_2", "QXURXT", {RxDvbT, "QX USB DVB-T Receiver 2"}),
    Usb(0x8203, 32, "QXURXDVBTASI", "QXURXT", {RxDvbT, "QX USB DVB-T Receiver ASI"},
        {AsiPlay, "QX USB DVB-T Rx ASI Out"}),
    Usb(0x8211, 37, "QXURXDVBS", "QXURXS", {RxDvbS, "QX USB DVB-S Receiver"}),
    Usb(0x8212, 38, "QXURXDVBS2", "QXURXS2", {RxDvbS2, "QX USB DVB-S2 Receiver"}),
    Usb(0x8213, 38, "QXURXDVBS2_2", "QXURXS2", {RxDvbS2, "QX USB DVB-S2 Receiver 2"}),
    Usb(0x8221, 39, "QXURXDVBC", "QXURXC", {RxDvbC, "QX USB DVB-C Receiver"}),
    Usb(0x8222, 39, "QXURXDVBC2", "QXURXC", {RxDvbCRev3, "QX USB DVB-C Receiver 2"}),
    Usb(0x8223, 40, "QXURXATSC", "QXURXATSC", {RxAtscQamB, "QX USB ATSC Receiver"}),
    Usb(0x8224, 40, "QXURXQAMB", "QXURXATSC", {RxAtscQamB, "QX USB QAM-B Receiver"}),
    Usb(0x8231, 50, "QXURXXDVBC", "QXURXX", {RxDvbCExt, "QX USB DVB-C Receiver 3"}),
    Usb(0x8232, 50, "QXURXXDVBT", "QXURXX", {RxDvbTExt, "QX USB DVB-T Receiver 3"}),
    Usb(0x8233, 50, "QXURXXDVBT2", "QXURXX", {RxDvbT2, "QX USB DVB-T2 Receiver"}),
    Usb(0x8234, 50, "QXURXXDVBT2_2", "QXURXX", {RxDvbT2, "QX USB DVB-T2 Receiver 2"}),
    // The second tuner of the diversity box only serves the first; it is not opened on its own.
    Usb(0x8235, 51, "QXURXT2DIV", "QXURXT2DIV", {RxDvbT2, "QX USB DVB-T2 Diversity"},
        {RxDvbT2, "QX USB DVB-T2 Diversity", Unlisted}),
    Usb(0x8241, 52, "QXURXISDBT", "QXURXISDB", {RxIsdbT, "QX USB ISDB-T Receiver"}),
    Usb(0x8242, 52, "QXURXISDBT2", "QXURXISDB", {RxIsdbT, "QX USB ISDB-T Receiver 2"}),
    Usb(0x8301, 69, "QXUMODDVBC", "QXUMODC", {ModDvbC, "QX USB DVB-C Modulator"}),
    Usb(0x8302, 71, "QXUMODDVBC2", "QXUMODC2", {ModDvbC, "QX USB DVB-C Modulator 2"}),
    Usb(0x8303, 69, "QXUMODDVBC3", "QXUMODC", {ModDvbC, "QX USB DVB-C Modulator 3"}),
    Usb(0x8311, 70, "QXUMODDVBT", "QXUMODT", {ModDvbT, "QX USB DVB-T Modulator"}),
    Usb(0x8312, 70, "QXUMODDVBT_2", "QXUMODT", {ModDvbTOpt, "QX USB DVB-T Modulator 2"}),
    Usb(0x8313, 70, "QXUMODDVBTASI", "QXUMODT", {ModDvbT, "QX USB DVB-T Modulator ASI"},
        {AsiRec, "QX USB DVB-T Mod ASI In"}),
    Usb(0x8321, 72, "QXUMODATSC", "QXUMODA", {ModAtsc, "QX USB ATSC Modulator"}),
    Usb(0x8322, 73, "QXUMODATSC2", "QXUMODA2", {ModAtsc, "QX USB ATSC Modulator 2"}),
    Usb(0x8323, 72, "QXUMODATSC3", "QXUMODA", {ModAtsc, "QX USB ATSC Modulator 3"}),
    Usb(0x8331, 74, "QXUMODDVBS2", "QXUMODS", {ModDvbS2Rev3, "QX USB DVB-S2 Modulator"}),
    Usb(0x8332, 74, "QXUMODDVBS2_2", "QXUMODS", {ModDvbS2, "QX USB DVB-S2 Modulator 2"}),
    Usb(0x8341, 75, "QXUMODCT", "QXUMODCT", {ModDvbC, "QX USB DVB-C/T Modulator"},
        {ModDvbT, "QX USB DVB-C/T Modulator"}),
    Usb(0x8342, 75, "QXUMODTT", "QXUMODCT", {ModDvbT, "QX USB Dual DVB-T Modulator"},
        {ModDvbT, "QX USB Dual DVB-T Modulator"}),
    Usb(0x8351, 76, "QXUMODTRIO", "QXUMODMULTI", {ModDvbT, "QX USB Trio DVB-T Modulator"},
        {ModDvbC, "QX USB Trio DVB-C Modulator"}, {RxDvbTExt, "QX USB Trio DVB-T Receiver"}),
    Usb(0x8352, 76, "QXUMODQUAD", "QXUMODMULTI", {ModDvbC, "QX USB Quad DVB-C Modulator"},
        {ModDvbT, "QX USB Quad DVB-T Modulator"}, {ModAtsc, "QX USB Quad ATSC Modulator"},
        {ModDvbS2Rev3, "QX USB Quad DVB-S2 Modulator"}),
};

static_assert(std::size(kPci) == 26);
static_assert(std::size(kUsb) == 43);

} // namespace

const _QXDEVICETABLE_* const pDeviceTablePCI[] = {
    &kPci[0],  &kPci[1],  &kPci[2],  &kPci[3],  &kPci[4],  &kPci[5],  &kPci[6],  &kPci[7],  &kPci[8],
    &kPci[9],  &kPci[10], &kPci[11], &kPci[12], &kPci[13], &kPci[14], &kPci[15], &kPci[16], &kPci[17],
    &kPci[18], &kPci[19], &kPci[20], &kPci[21], &kPci[22], &kPci[23], &kPci[24], &kPci[25],
};

const _QXDEVICETABLE_* const pDeviceTableUSB[] = {
    &kUsb[0],  &kUsb[1],  &kUsb[2],  &kUsb[3],  &kUsb[4],  &kUsb[5],  &kUsb[6],  &kUsb[7],  &kUsb[8],
    &kUsb[9],  &kUsb[10], &kUsb[11], &kUsb[12], &kUsb[13], &kUsb[14], &kUsb[15], &kUsb[16], &kUsb[17],
    &kUsb[18], &kUsb[19], &kUsb[20], &kUsb[21], &kUsb[22], &kUsb[23], &kUsb[24], &kUsb[25], &kUsb[26],
    &kUsb[27], &kUsb[28], &kUsb[29], &kUsb[30], &kUsb[31], &kUsb[32], &kUsb[33], &kUsb[34], &kUsb[35],
    &kUsb[36], &kUsb[37], &kUsb[38], &kUsb[39], &kUsb[40], &kUsb[41], &kUsb[42],
};

static_assert(std::size(pDeviceTablePCI) == std::size(kPci));
static_assert(std::size(pDeviceTableUSB) == std::size(kUsb));

namespace {

template <std::size_t N>
const _QXDEVICETABLE_* Search(const _QXDEVICETABLE_* const (&table)[N], const _QXDEVICETABLE_* key) {
    for (const _QXDEVICETABLE_* entry : table) {
        if (entry->ProductId == key->ProductId) {
            return entry;
        }
    }
    return nullptr;
}

} // namespace

int GetNumberOfDevTablePCI() {
    return static_cast<int>(std::size(pDeviceTablePCI));
}
int GetNumberOfDevTableUSB() {
    return static_cast<int>(std::size(pDeviceTableUSB));
}

const _QXDEVICETABLE_* SearchForPCIQXDeviceInfo(const _QXDEVICETABLE_* key) {
    return Search(pDeviceTablePCI, key);
}
const _QXDEVICETABLE_* SearchForUSBQXDeviceInfo(const _QXDEVICETABLE_* key) {
    return Search(pDeviceTableUSB, key);
}

const _QXDEVICETABLE_* GetDemoQXDeviceInfo() {
    return pDeviceTablePCI[0];
}
