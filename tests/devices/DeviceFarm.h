// A farm of simulated boards in a temporary folder with the driver seam pointed at it, and boards of
// catalogue models to put in it.
#pragma once

#include "common/QxDriverApi.h"
#include "devices/qxdeviceinfo.h"
#include "sim/farm/SimFarm.h"
#include "support/TempFarm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

class DeviceFarm : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(simFarm.Made()); }
    void TearDown() override { simFarm.Finish(); }

    // The catalogue entry of a product, or null when the catalogue does not know it.
    static const _QXDEVICETABLE_* Entry(uint16_t product, bool usb) {
        return CTempFarm::CatalogueEntry(product, usb);
    }

    // Adds a board of the catalogue's model (or of an unknown one) with its images; tweak may change
    // the description first. Returns the node path.
    std::string AddBoard(uint16_t product, bool usb, const std::function<void(SimBoardConf&)>& tweak = {}) {
        return simFarm.AddProduct(product, usb, tweak);
    }

    SimBoardState State(const std::string& node) { return CTempFarm::State(node); }
    void Set(const std::string& node, const std::vector<std::string>& settings) {
        ASSERT_TRUE(CTempFarm::Set(node, settings));
    }

    CTempFarm simFarm{"qxdevices", true};
    std::string farm = simFarm.Path();
};
