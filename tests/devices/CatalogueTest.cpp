#include "devices/qxdeviceinfo.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The rows are pointers, so a search result can be compared by address with the exact entry it
// should be.
struct Table {
    const char* bus;
    const _QXDEVICETABLE_* const* rows;
    int count;
    uint8_t usbDevice; // what every record of the table carries
    const _QXDEVICETABLE_* (*search)(const _QXDEVICETABLE_*);
};

std::vector<Table> Tables() {
    return {{"PCI", pDeviceTablePCI, GetNumberOfDevTablePCI(), 0, SearchForPCIQXDeviceInfo},
            {"USB", pDeviceTableUSB, GetNumberOfDevTableUSB(), 1, SearchForUSBQXDeviceInfo}};
}

// A search key whose fields other than ProductId hold junk: the searches must not look at them.
_QXDEVICETABLE_ Key(uint16_t productId) {
    _QXDEVICETABLE_ key;
    // With the record full of 0xA5, a search that compared anything beyond the id would miss, or
    // match by accident, and fail the tests.
    std::memset(&key, 0xA5, sizeof key);
    key.ProductId = productId;
    return key;
}

// Every field of a record as text, so a mismatch names the field.
std::string Describe(const _QXDEVICEINFO& r) {
    std::ostringstream out;
    // The unary plus promotes the one-byte fields to int, because a stream would print a uint8_t
    // as a character. The strnlen calls keep the reading inside the array even if a name has no
    // terminator.
    out << "DeviceType=" << +r.DeviceType << " HwInfo=" << +r.HwInfo << " Play=" << +r.Play
        << " Record=" << +r.Record << " RxSpare=" << +r.RxSpare << " RxSat=" << +r.RxSat
        << " RxCable=" << +r.RxCable << " RxTerr=" << +r.RxTerr << " ModSat=" << +r.ModSat
        << " ModCable=" << +r.ModCable << " ModTerr=" << +r.ModTerr << " HwWord=" << r.HwWord
        << " FriendlyName=" << std::string(r.FriendlyName, strnlen(r.FriendlyName, sizeof r.FriendlyName))
        << " FpgaFileName=" << std::string(r.FpgaFileName, strnlen(r.FpgaFileName, sizeof r.FpgaFileName))
        << " FpgaDefaultFileName="
        << std::string(r.FpgaDefaultFileName, strnlen(r.FpgaDefaultFileName, sizeof r.FpgaDefaultFileName))
        << " BcdDevice=" << +r.BcdDevice << " UsbDevice=" << +r.UsbDevice
        << " SerialNumber=" << r.SerialNumber << " Location=";
    for (uint8_t b : r.Location.b) {
        out << +b << ',';
    }
    out << " Flags=";
    for (uint8_t f : r.Flags) {
        out << +f;
    }
    return out.str();
}

// Works on raw bytes, so it serves whole unused records as well as the reserved arrays.
bool AllZero(const void* p, size_t n) {
    const auto* bytes = static_cast<const unsigned char*>(p);
    return std::all_of(bytes, bytes + n, [](unsigned char b) { return b == 0; });
}

// Accepts letters, digits and underscores only, so a dot or a path separator fails. A length of 0
// means an empty name, and 30 means that no terminator was found in the field.
bool IsFileName(const char* name) {
    const size_t n = strnlen(name, 30);
    return n > 0 && n < 30 && std::all_of(name, name + n, [](char c) {
               return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
           });
}

// Counts how many kinds are present, not their values: RxCable 4 adds 1, just as RxCable 1 does.
// RxSpare is left out, and a row with no front end gives 0.
int FrontEndKinds(const _QXDEVICEINFO& r) {
    return (r.RxSat != 0) + (r.RxCable != 0) + (r.RxTerr != 0) + (r.ModSat != 0) + (r.ModCable != 0) +
           (r.ModTerr != 0);
}

TEST(Catalogue, TablesHoldTheWholeProductLine) {
    // The sizes are fixed on purpose, so adding or removing a product means changing these numbers
    // too.
    EXPECT_EQ(GetNumberOfDevTablePCI(), 26);
    EXPECT_EQ(GetNumberOfDevTableUSB(), 43);
    // The set lives outside the table loop, so an entry that appears in both tables is caught as
    // well as one listed twice in the same table.
    std::set<const _QXDEVICETABLE_*> seen;
    for (const Table& t : Tables()) {
        for (int i = 0; i < t.count; ++i) {
            ASSERT_NE(t.rows[i], nullptr) << t.bus << " entry " << i;
            EXPECT_TRUE(seen.insert(t.rows[i]).second) << t.bus << " entry " << i << " repeats another entry";
        }
    }
}

TEST(Catalogue, EntryZeroDescribesTheUnknownBoard) {
    // The two differ in their bus, their name and which front ends they announce.
    const auto demo = [](bool onUsb) {
        _QXDEVICEINFO d{};
        d.DeviceType = 255;
        d.HwInfo = 1;
        d.Play = 1;
        d.Record = 1;
        if (onUsb) {
            d.RxTerr = 1;
            d.ModTerr = 1;
        } else {
            d.RxSat = 1;
            d.ModSat = 1;
        }
        std::strcpy(d.FriendlyName, onUsb ? "QX Demo Device" : "QXDEMO");
        d.UsbDevice = onUsb ? 1 : 0;
        d.SerialNumber = -1;
        d.Location = {{0, 0, 0, 255}};
        return d;
    };
    const _QXDEVICEINFO pci = demo(false);
    const _QXDEVICEINFO usb = demo(true);

    const _QXDEVICEINFO* expected[] = {&pci, &usb};
    const std::vector<Table> tables = Tables();
    for (size_t t = 0; t < tables.size(); ++t) {
        const _QXDEVICETABLE_& entry = *tables[t].rows[0];
        SCOPED_TRACE(tables[t].bus);
        EXPECT_EQ(entry.ProductId, 0);
        EXPECT_EQ(entry.Count, 1);
        EXPECT_EQ(Describe(entry.Info[0]), Describe(*expected[t]));
        // The record has no padding, so this also covers the reserved bytes.
        EXPECT_EQ(std::memcmp(&entry.Info[0], expected[t], sizeof(_QXDEVICEINFO)), 0);
    }
    EXPECT_EQ(GetDemoQXDeviceInfo(), pDeviceTablePCI[0]);
}

TEST(Catalogue, SearchFindsEachProductInItsOwnTableOnly) {
    const std::vector<Table> tables = Tables();
    // The ids of both tables are gathered first, because a near miss of a PCI id may be a real USB
    // product and must then not be expected to fail.
    std::set<uint16_t> known;
    for (const Table& t : tables) {
        for (int i = 0; i < t.count; ++i) {
            known.insert(t.rows[i]->ProductId);
        }
    }
    for (size_t own = 0; own < tables.size(); ++own) {
        // With two tables, 1 - own is the index of the other one: 0 gives 1 and 1 gives 0. A third
        // table would need another way to choose.
        const Table& other = tables[1 - own];
        for (int i = 0; i < tables[own].count; ++i) {
            const _QXDEVICETABLE_ key = Key(tables[own].rows[i]->ProductId);
            SCOPED_TRACE(std::string(tables[own].bus) + " entry " + std::to_string(i));
            // Comparing addresses makes sure the search returns the row itself, even if another
            // row held the same contents.
            EXPECT_EQ(tables[own].search(&key), tables[own].rows[i]);
            // Identifier 0 is the unknown-board entry of whichever table is searched.
            EXPECT_EQ(other.search(&key), i == 0 ? other.rows[0] : nullptr);
        }
    }

    // Near misses of every known identifier (neighbours, other high byte, top bit) and the extremes.
    std::set<uint16_t> unknown = {1, 0x7FFF, 0x8000, 0xFFFF};
    for (uint16_t id : known) {
        // The arithmetic is done in int and narrowed on insertion, so it wraps: id 0 yields
        // 0xFFFF, 1, 0x0100 and 0x8000.
        for (int miss : {id - 1, id + 1, id ^ 0x0100, id ^ 0x8000}) {
            unknown.insert(static_cast<uint16_t>(miss));
        }
    }
    for (uint16_t id : unknown) {
        // A neighbour of one product can be another product, so known ids are skipped here. They
        // were covered by the loop above.
        if (known.count(id) != 0) {
            continue;
        }
        const _QXDEVICETABLE_ key = Key(id);
        EXPECT_EQ(SearchForPCIQXDeviceInfo(&key), nullptr) << "id " << id;
        EXPECT_EQ(SearchForUSBQXDeviceInfo(&key), nullptr) << "id " << id;
    }
}

TEST(Catalogue, EveryRowIsWellFormed) {
    // Shared by both tables, so a product id may not occur once in each. Entry 0 is kept out
    // because id 0 is meant to be in both.
    std::set<uint16_t> ids;
    for (const Table& t : Tables()) {
        for (int i = 0; i < t.count; ++i) {
            const _QXDEVICETABLE_& entry = *t.rows[i];
            SCOPED_TRACE(std::string(t.bus) + " entry " + std::to_string(i));
            // These two stop the test on failure, because the count decides which of the four
            // records are treated as real below.
            ASSERT_GE(entry.Count, 1);
            ASSERT_LE(entry.Count, 4);
            // Identifier 0 belongs to entry 0 of each table; products are unique across both tables.
            EXPECT_EQ(entry.ProductId == 0, i == 0);
            if (i > 0) {
                EXPECT_TRUE(ids.insert(entry.ProductId).second)
                    << "product id " << entry.ProductId << " repeats";
            }
            // The loop runs over all four records, not just Count of them. With a Count of 3,
            // record 3 must be zero throughout, so a count that is too low is noticed.
            for (int k = 0; k < 4; ++k) {
                const _QXDEVICEINFO& r = entry.Info[k];
                SCOPED_TRACE("sub-device " + std::to_string(k) + ": " + Describe(r));
                if (k >= entry.Count) {
                    EXPECT_TRUE(AllZero(&r, sizeof r));
                    // An unused record has to skip the remaining checks, since a zeroed one would
                    // fail them, starting with HwInfo being 1.
                    continue;
                }
                for (const char* name : {r.FriendlyName, r.FpgaFileName, r.FpgaDefaultFileName}) {
                    EXPECT_NE(std::memchr(name, '\0', 30), nullptr) << "name not terminated";
                }
                EXPECT_EQ(r.HwInfo, 1);
                EXPECT_EQ(r.UsbDevice, t.usbDevice);
                // The serial number and location are defaults that describe no actual device: -1,
                // and 0, 0, 0, 255, which the registry would print as "Hub 255, Port 0" for a USB
                // board.
                EXPECT_EQ(r.SerialNumber, -1);
                EXPECT_EQ(r.Location.b[0], 0);
                EXPECT_EQ(r.Location.b[1], 0);
                EXPECT_EQ(r.Location.b[2], 0);
                EXPECT_EQ(r.Location.b[3], 255);
                EXPECT_EQ(r.RxSpare, 0);
                EXPECT_EQ(r.HwWord, 0u);
                EXPECT_EQ(r.BcdDevice, 0);
                EXPECT_EQ(r.Reserved1, 0);
                EXPECT_EQ(r.Reserved2, 0);
                EXPECT_TRUE(AllZero(r.Reserved3, sizeof r.Reserved3));
                EXPECT_TRUE(AllZero(r.Reserved4, sizeof r.Reserved4));
                for (uint8_t f : r.Flags) {
                    EXPECT_LE(f, 1);
                }
                // The unknown-board entry obeys the common rules above but not the product rules
                // below. Its type is 255, and the PCI one has both a receiver and a modulator and
                // the name "QXDEMO", without the "QX " prefix.
                if (i == 0) {
                    continue;
                }
                // A product: a real device type, a user-facing name, file names the FPGA loader can use,
                // one front end at most with the path it feeds, and one FPGA shared by the sub-devices.
                EXPECT_NE(r.DeviceType, 255);
                EXPECT_EQ(std::strncmp(r.FriendlyName, "QX ", 3), 0);
                // The prefix is three characters long, so this requires some text after it.
                EXPECT_GT(std::strlen(r.FriendlyName), 3u);
                EXPECT_TRUE(IsFileName(r.FpgaFileName));
                EXPECT_TRUE(IsFileName(r.FpgaDefaultFileName));
                // Zero is allowed, because a plain ASI board has no front end.
                EXPECT_LE(FrontEndKinds(r), 1);
                EXPECT_TRUE(r.Play != 0 || r.Record != 0);
                if (QxHasReceiver(r)) {
                    EXPECT_NE(r.Record, 0);
                }
                if (QxHasModulator(r)) {
                    EXPECT_NE(r.Play, 0);
                }
                // Its kind agrees with the row: a front end exactly when it has one, the modulator's
                // image exactly for a modulator, and a tuning controller only with a record direction.
                const SQxKind& kind = QxKind(QxKindOf(r));
                // Comparing the two conditions for equality checks both directions: a front end in
                // the kind without one in the row fails, and so does the reverse.
                EXPECT_EQ(kind.frontEnd != EFrontEnd::None, QxHasReceiver(r) || QxHasModulator(r));
                EXPECT_EQ(kind.modulatorImage, QxHasModulator(r));
                // Modulators are exempt because their data goes out through Play, so such a row
                // may have no record direction.
                if (kind.recordController != EController::PlayRec && !kind.modulatorImage) {
                    EXPECT_NE(r.Record, 0);
                }
                // For record 0 this compares the row with itself. It matters from the second
                // sub-device on, since the whole board is loaded with one FPGA image.
                EXPECT_EQ(r.DeviceType, entry.Info[0].DeviceType);
                EXPECT_STREQ(r.FpgaFileName, entry.Info[0].FpgaFileName);
                EXPECT_STREQ(r.FpgaDefaultFileName, entry.Info[0].FpgaDefaultFileName);
            }
        }
    }
}

// The pointers refer to the catalogue's own tables, so they stay valid after the vector of Table
// descriptors is gone.
struct SubDevice {
    bool usb;
    const _QXDEVICETABLE_* entry;
    const _QXDEVICEINFO* info;
};

// The row checks above would still pass if the only product of some kind were deleted, so this
// test looks for each kind by name.
TEST(Catalogue, ProductsCoverEveryKindOfBoard) {
    std::vector<SubDevice> subs;
    for (const Table& t : Tables()) {
        for (int i = 1; i < t.count; ++i) { // entry 0 is no product
            for (int k = 0; k < t.rows[i]->Count; ++k) {
                subs.push_back({t.usbDevice != 0, t.rows[i], &t.rows[i]->Info[k]});
            }
        }
    }
    auto asi = [](int play, int record) {
        // The returned lambda outlives the call that made it, so it has to capture play and record
        // by value. The helpers below do the same.
        return [=](const SubDevice& s) {
            const _QXDEVICEINFO& r = *s.info;
            return (r.Play != 0) == (play != 0) && (r.Record != 0) == (record != 0) && !QxHasReceiver(r) &&
                   !QxHasModulator(r);
        };
    };
    // Kind field equal to value, on any device type, on the given type, or on none of the given types.
    using Field = uint8_t _QXDEVICEINFO::*;
    // Taking a pointer to member lets one helper test any of the one-byte kind fields, so RxSat 1
    // and ModTerr 3 differ only in the arguments.
    auto kind = [](Field field, int value) {
        return [=](const SubDevice& s) { return s.info->*field == value; };
    };
    auto kindOn = [](Field field, int value, int type) {
        return [=](const SubDevice& s) { return s.info->*field == value && s.info->DeviceType == type; };
    };
    // Matches the value on a type outside the list. A ModCable 1 record of type 48 passes for {44,
    // 45, 69}, while one of type 44 does not.
    auto kindOff = [](Field field, int value, std::vector<int> types) {
        return [=](const SubDevice& s) {
            return s.info->*field == value &&
                   std::find(types.begin(), types.end(), s.info->DeviceType) == types.end();
        };
    };
    // Looks at the entry's Count, which also includes sub-devices that are kept out of the device
    // list.
    auto boardOf = [](int count) { return [=](const SubDevice& s) { return s.entry->Count == count; }; };

    const struct {
        const char* what;
        // Each lambda has a type of its own, so std::function is what lets them share one array.
        std::function<bool(const SubDevice&)> found;
    } cases[] = {
        {"ASI play only", asi(1, 0)},
        {"ASI record only", asi(0, 1)},
        {"ASI play and record", asi(1, 1)},
        {"RxSat 1", kind(&_QXDEVICEINFO::RxSat, 1)},
        {"RxSat 2", kind(&_QXDEVICEINFO::RxSat, 2)},
        {"RxCable 1", kind(&_QXDEVICEINFO::RxCable, 1)},
        {"RxCable 2", kind(&_QXDEVICEINFO::RxCable, 2)},
        {"RxCable 3", kind(&_QXDEVICEINFO::RxCable, 3)},
        {"RxCable 4", kind(&_QXDEVICEINFO::RxCable, 4)},
        {"RxTerr 1 on a USB box of type 32",
         [](const SubDevice& s) { return s.usb && s.info->RxTerr == 1 && s.info->DeviceType == 32; }},
        {"RxTerr 1 on another type", kindOff(&_QXDEVICEINFO::RxTerr, 1, {32})},
        {"RxTerr 4", kind(&_QXDEVICEINFO::RxTerr, 4)},
        {"RxTerr 5", kind(&_QXDEVICEINFO::RxTerr, 5)},
        {"RxTerr 6", kind(&_QXDEVICEINFO::RxTerr, 6)},
        {"ModCable on type 44", kindOn(&_QXDEVICEINFO::ModCable, 1, 44)},
        {"ModCable on type 45", kindOn(&_QXDEVICEINFO::ModCable, 1, 45)},
        {"ModCable on type 69", kindOn(&_QXDEVICEINFO::ModCable, 1, 69)},
        {"ModCable on another type", kindOff(&_QXDEVICEINFO::ModCable, 1, {44, 45, 69})},
        {"ModTerr 1 on type 44", kindOn(&_QXDEVICEINFO::ModTerr, 1, 44)},
        {"ModTerr 1 on type 46", kindOn(&_QXDEVICEINFO::ModTerr, 1, 46)},
        {"ModTerr 1 on another type", kindOff(&_QXDEVICEINFO::ModTerr, 1, {44, 46})},
        {"ModTerr 2 on type 44", kindOn(&_QXDEVICEINFO::ModTerr, 2, 44)},
        {"ModTerr 2 on type 72", kindOn(&_QXDEVICEINFO::ModTerr, 2, 72)},
        {"ModTerr 2 on another type", kindOff(&_QXDEVICEINFO::ModTerr, 2, {44, 72})},
        {"ModTerr 3", kind(&_QXDEVICEINFO::ModTerr, 3)},
        {"ModSat 1", kind(&_QXDEVICEINFO::ModSat, 1)},
        {"ModSat 3", kind(&_QXDEVICEINFO::ModSat, 3)},
        {"type 49 with its FPGA images in flash (Flags[2])",
         [](const SubDevice& s) { return s.info->DeviceType == 49 && s.info->Flags[2] != 0; }},
        {"board of 2 sub-devices", boardOf(2)},
        {"board of 3 sub-devices", boardOf(3)},
        {"board of 4 sub-devices", boardOf(4)},
        {"sub-device kept out of the device list (Flags[5])",
         [](const SubDevice& s) { return s.info->Flags[5] != 0; }},
    };
    for (const auto& c : cases) {
        // EXPECT instead of ASSERT lets the loop go on, so one run names all the kinds that are
        // missing.
        EXPECT_TRUE(std::any_of(subs.begin(), subs.end(), c.found)) << "no product has " << c.what;
    }
}

} // namespace
