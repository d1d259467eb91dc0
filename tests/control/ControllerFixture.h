// Controllers on a farm of simulated boards: the driver seam points at a temporary farm, boards are
// added by catalogue product, and the registry forgets them after each test.
#pragma once

#include "board/QXBoard.h"
#include "control/QXBoardPlayRec.h"
#include "devices/QxBoardManager.h"
#include "devices/qxdeviceinfo.h"
#include "sim/farm/SimFarm.h"
#include "support/TempFarm.h"
#include "system/SysFunc.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

inline uint32_t Word(CQXBoard* board, int n) {
    CQxRegisters regs(board);
    return regs[n];
}

class ControllerTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(simFarm.Made());
        SysClearBreak();
    }
    void TearDown() override {
        SysClearBreak();
        simFarm.ExpectNoViolations();
        std::filesystem::remove_all(farm);
        // The registry outlives the test: let it forget this farm's boards, so the next test's boards
        // take the same positions as in a fresh process.
        CQxDeviceList list;
        CQxBoardManager::Instance().GetDeviceList(list);
        simFarm.Remove();
    }

    // Adds a board of a catalogue product (with its front end) and returns its registry handle.
    _SBoardOpenParams AddBoard(uint16_t product, const std::vector<std::string>& settings = {}) {
        const bool usb = product >= 0x8000; // the USB boxes' product identifiers
        EXPECT_NE(CTempFarm::CatalogueEntry(product, usb), nullptr);
        const std::string node = simFarm.Add(CTempFarm::CatalogueConf(product, usb, true, true));
        if (!settings.empty())
            CTempFarm::Set(node, settings);
        CQxDeviceList list;
        CQxBoardManager::Instance().GetDeviceList(list);
        _SBoardOpenParams params{nullptr, -1};
        for (int more = list.GetFirstBoard(&params); more != 0; more = list.GetNextBoard(&params)) {
            if (node == params.pDevicePath)
                return params;
        }
        ADD_FAILURE() << "board not listed";
        return {nullptr, -1};
    }
    std::string State(const _SBoardOpenParams& params) { return CTempFarm::State(params.pDevicePath).image; }

    CTempFarm simFarm{"qxctl", true};
    std::string farm = simFarm.Path();
};
