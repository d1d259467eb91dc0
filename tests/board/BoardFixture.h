// A farm of simulated boards in a temporary folder, with the driver seam pointed at it, and helpers to
// build boards on it and look at what reached the simulated hardware.
#pragma once

#include "board/ChSum.h"
#include "board/QXBoard.h"
#include "board/QXEeprom.h"
#include "sim/farm/SimFarm.h"
#include "support/TempFarm.h"
#include "system/DriverPort.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class BoardFarm : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(simFarm.Made());
        // The pending error text is process-wide: start each test without one.
        CQXBoard idle(nullptr, nullptr);
        idle.GetLastErrorString();
    }
    void TearDown() override { simFarm.Finish(); }

    // Adds a board and its model's images; conf holds the test's choices.
    std::string AddBoard(const SimBoardConf& conf = DefaultConf()) { return simFarm.Add(conf); }
    static SimBoardConf DefaultConf() {
        SimBoardConf conf;
        conf.product = 0x7001;
        conf.fpga = "QXTESTASI";
        conf.fpgaDefault = "QXTESTASIDEF";
        return conf;
    }
    // The catalogue record a board of DefaultConf would have.
    static _QXDEVICEINFO Info(uint8_t usb = 0) {
        _QXDEVICEINFO info{};
        info.DeviceType = 3;
        info.HwInfo = 1;
        info.Play = 1;
        info.Record = 1;
        strcpy(info.FriendlyName, "QX Test ASI");
        strcpy(info.FpgaFileName, "QXTESTASI");
        strcpy(info.FpgaDefaultFileName, "QXTESTASIDEF");
        info.UsbDevice = usb;
        info.SerialNumber = -1;
        info.Location = {{1, 2, 3, 4}};
        return info;
    }
    // The board copies the path and the record, so both may go after construction.
    static std::unique_ptr<CQXBoard> Open(std::string node, _QXDEVICEINFO info = Info()) {
        _SBoardOpenParams params{node.data(), 0};
        return std::make_unique<CQXBoard>(&params, &info);
    }

    SimBoardState State(const std::string& node) { return CTempFarm::State(node); }
    void Set(const std::string& node, const std::vector<std::string>& settings) {
        ASSERT_TRUE(CTempFarm::Set(node, settings));
    }
    static uint8_t Private(const SimBoardState& state, uint32_t offset) {
        return state.eeprom[QX_EEPROM_PRIVATE_START + offset];
    }
    // The private area's checksum holds (both sums 0 over private bytes 0..247).
    static bool Consistent(const SimBoardState& state) {
        ChSumClear();
        ChSumAdd(&state.eeprom[QX_EEPROM_PRIVATE_START], QX_EEPROM_PRIVATE_CACHE);
        return ChSumCheck();
    }
    static uint32_t PrivateWord(const SimBoardState& state, uint32_t offset) {
        uint32_t v = 0;
        for (int i = 0; i < 4; i++)
            v |= static_cast<uint32_t>(Private(state, offset + i)) << (8 * i);
        return v;
    }

    CTempFarm simFarm{"qxboard", true};
    std::string farm = simFarm.Path();
};

// The register image of a board, read under its lock.
inline uint32_t Word(CQXBoard& board, int n) {
    CQxRegisters regs(&board);
    return regs[n];
}
inline void SetWord(CQXBoard& board, int n, uint32_t value) {
    CQxRegisters regs(&board);
    regs[n] = value;
}
