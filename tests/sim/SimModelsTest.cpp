// The model table against the catalogue: every front end a product names has a row of its own, and the
// row agrees with what the catalogue says of the product.
#include "sim/board/SimModels.h"
#include "devices/qxdeviceinfo.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>

namespace {

// Flags[2] of a sub-device: its FPGA images live in on-board flash.
constexpr int kFlashFlag = 2;
// Device types of the receivers on the extended I2C bus.
const std::set<int> kExtendedBusTypes = {15, 50, 51, 52};

// An ASSERT_ failure returns only from this function, so Walk goes on with the next front end; the
// checks below a failed ASSERT_ are skipped for that one field alone.
void CheckRow(const _QXDEVICETABLE_& entry, const _QXDEVICEINFO& info, SimFrontEnd kind, uint8_t type) {
    const std::string where = "product " + std::to_string(entry.ProductId) + " kind " +
                              std::to_string(static_cast<int>(kind)) + ":" + std::to_string(type);
    // The lookup yields a row even for a type the table does not list, so the two ASSERT_EQ lines
    // tell an exact match from a fallback. The first proves the kind; the second fails when only
    // the catch-all row answered.
    const SimModel& model = SimFindModel(kind, type);
    ASSERT_EQ(model.kind, kind) << where;
    ASSERT_EQ(model.type, type) << where << ": only the kind's catch-all row";
    EXPECT_STRNE(model.name, "none") << where;
    // A product's own row names the product's front end and holds what the catalogue says of it.
    const SimModel* own = SimFindProduct(entry.ProductId);
    // Without a row of its own a product counts as having no flash, so each product whose
    // catalogue flag is set must have its own row, and that row must say flash.
    EXPECT_EQ(own != nullptr && own->flash, info.Flags[kFlashFlag] != 0) << where;
    if (own != nullptr) {
        EXPECT_EQ(own->kind, kind) << where;
        EXPECT_EQ(own->type, type) << where;
    }
    // Receivers and modulators fill opposite halves of a row: a receiver has chips and a signal
    // but no core, a modulator has a core but neither chips nor signal.
    const bool receiver =
        kind == SimFrontEnd::RxSat || kind == SimFrontEnd::RxCable || kind == SimFrontEnd::RxTerr;
    if (receiver) {
        EXPECT_NE(model.chips, nullptr) << where;
        EXPECT_NE(model.signal, nullptr) << where;
        EXPECT_EQ(model.core, SimCoreKind::None) << where;
        // The check runs one way: the listed device types must use the extended format, while
        // nothing is asserted about the format of other receivers.
        if (kExtendedBusTypes.count(info.DeviceType) != 0) {
            EXPECT_EQ(model.i2c, SimI2cFormat::Extended) << where;
        }
        // Only the front end is set, so the devices must follow from kind and type alone, without
        // a product number.
        SimBoardConf conf;
        conf.frontend = kind;
        conf.frontendType = type;
        EXPECT_FALSE(SimCreateI2cDevices(conf).empty()) << where;
    } else {
        EXPECT_EQ(model.chips, nullptr) << where;
        EXPECT_EQ(model.signal, nullptr) << where;
        EXPECT_NE(model.core, SimCoreKind::None) << where;
    }
}

// The table is an array of pointers to entries, and each entry describes Count sub-devices. The
// caller's counter is added to, not reset, so one total can run over several tables.
void Walk(const _QXDEVICETABLE_* const* table, int count, int& fields) {
    for (int i = 0; i < count; i++) {
        const _QXDEVICETABLE_& entry = *table[i];
        for (int k = 0; k < entry.Count; k++) {
            const _QXDEVICEINFO& info = entry.Info[k];
            const std::pair<SimFrontEnd, uint8_t> kinds[] = {
                {SimFrontEnd::RxSat, info.RxSat},       {SimFrontEnd::RxCable, info.RxCable},
                {SimFrontEnd::RxTerr, info.RxTerr},     {SimFrontEnd::ModSat, info.ModSat},
                {SimFrontEnd::ModCable, info.ModCable}, {SimFrontEnd::ModTerr, info.ModTerr},
            };
            // Type 0 means the sub-device lacks that front end. If all six are 0, the product must
            // not have a row of its own either.
            bool any = false;
            for (const auto& [kind, type] : kinds) {
                if (type == 0)
                    continue;
                any = true;
                fields++;
                CheckRow(entry, info, kind, type);
            }
            if (!any) {
                EXPECT_EQ(SimFindProduct(entry.ProductId), nullptr) << entry.ProductId;
            }
        }
    }
}

TEST(SimModels, EveryFrontEndOfTheCatalogueHasItsOwnRow) {
    int fields = 0;
    Walk(pDeviceTablePCI, GetNumberOfDevTablePCI(), fields);
    Walk(pDeviceTableUSB, GetNumberOfDevTableUSB(), fields);
    // Guards against an empty or shortened catalogue, with which the loops would check little or
    // nothing and still pass.
    EXPECT_GT(fields, 60);
}

TEST(SimModels, NumbersWithoutARowTakeTheirKindsRowAndTheFlashFollowsTheProduct) {
    struct Case {
        SimFrontEnd kind;
        uint8_t type;
        uint16_t product;
        SimCoreKind core;
        SimRfStd std; // of the default signal (DVB-T, the plain default, for a kind without one)
        bool flash;
    };
    // Type 9 stands for a number without a row, so its kind's row must answer. The two ModCable 1
    // cases differ only in product, 0x0301 against 0x0141, which shows that the flash comes from
    // the product and not from the front end.
    const Case cases[] = {
        {SimFrontEnd::RxSat, 9, 0, SimCoreKind::None, SimRfStd::DvbS, false},
        {SimFrontEnd::RxCable, 9, 0, SimCoreKind::None, SimRfStd::DvbC, false},
        {SimFrontEnd::RxTerr, 9, 0, SimCoreKind::None, SimRfStd::DvbT, false},
        {SimFrontEnd::ModSat, 9, 0, SimCoreKind::DvbS2, SimRfStd::DvbT, false},
        {SimFrontEnd::ModCable, 9, 0, SimCoreKind::DvbC, SimRfStd::DvbT, false},
        {SimFrontEnd::ModTerr, 9, 0, SimCoreKind::DvbT0, SimRfStd::DvbT, false},
        {SimFrontEnd::ModCable, 1, 0x0301, SimCoreKind::DvbC, SimRfStd::DvbT, false},
        {SimFrontEnd::ModCable, 1, 0x0141, SimCoreKind::DvbC, SimRfStd::DvbT, true},
        // The product's flash whatever the description says of the front end.
        {SimFrontEnd::None, 0, 0x0141, SimCoreKind::None, SimRfStd::DvbT, true},
    };
    for (const Case& c : cases) {
        SimBoardConf conf;
        conf.frontend = c.kind;
        conf.frontendType = c.type;
        conf.product = c.product;
        const SimModel model = SimModelOf(conf);
        const std::string where = std::to_string(static_cast<int>(c.kind)) + ":" + std::to_string(c.type);
        EXPECT_EQ(model.kind, c.kind) << where;
        EXPECT_EQ(model.i2c, SimI2cFormat::Indexed) << where;
        EXPECT_EQ(model.core, c.core) << where;
        EXPECT_EQ(model.flash, c.flash) << where;
        // No I2C devices are expected in any case here: the modulators have no chips, and a
        // receiver that falls back to its kind's row gets none either.
        EXPECT_TRUE(SimCreateI2cDevices(conf).empty()) << where;
        EXPECT_EQ(SimDefaultSignal(c.kind, c.type).std, c.std) << where;
    }
}

} // namespace
