// A farm of simulated boards in a temporary folder with the driver seam pointed at it, and boards of
// catalogue models to put in it.
#pragma once

#include "common/QxDriverApi.h"
#include "devices/qxdeviceinfo.h"
#include "sim/SimFarm.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

class DeviceFarm : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qxdevices.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        farm = pattern;
        setenv(QX_SIM_ENV, farm.c_str(), 1);
    }
    void TearDown() override {
        unsetenv(QX_SIM_ENV);
        std::filesystem::remove_all(farm);
    }

    // The catalogue entry of a product, or null when the catalogue does not know it.
    static const _QXDEVICETABLE_* Entry(uint16_t product, bool usb) {
        _QXDEVICETABLE_ key{};
        key.ProductId = product;
        return usb ? SearchForUSBQXDeviceInfo(&key) : SearchForPCIQXDeviceInfo(&key);
    }

    // Adds a board of the catalogue's model (or of an unknown one) with its images; tweak may change
    // the description first. Returns the node path.
    std::string AddBoard(uint16_t product, bool usb, const std::function<void(SimBoardConf&)>& tweak = {}) {
        SimBoardConf conf;
        conf.product = product;
        conf.usb = usb;
        const _QXDEVICETABLE_* entry = Entry(product, usb);
        conf.fpga = entry != nullptr ? entry->Info[0].FpgaFileName : "QXUNKNOWN";
        conf.fpgaDefault = entry != nullptr ? entry->Info[0].FpgaDefaultFileName : "QXUNKNOWNDEF";
        if (tweak)
            tweak(conf);
        std::string node, error;
        EXPECT_TRUE(SimFarmAddBoard(farm, conf, node, error)) << error;
        EXPECT_TRUE(SimFarmWriteImages(farm, conf.fpga, conf.fpgaDefault, error)) << error;
        return node;
    }

    SimBoardState State(const std::string& node) {
        SimBoardState state;
        std::string error;
        EXPECT_TRUE(SimNodeLoadState(node, state, error)) << error;
        return state;
    }
    void Set(const std::string& node, const std::vector<std::string>& settings) {
        std::string error;
        ASSERT_TRUE(SimNodeSet(node, settings, error)) << error;
    }

    std::string farm;
};
