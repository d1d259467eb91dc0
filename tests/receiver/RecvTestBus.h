// The test buses the receiver tests share: a board description with a model's default signal, a bus
// that counts the transfers it was asked for, and a bus with the front end's configuration area in
// memory whose reads or writes can be made to fail.
#pragma once

#include "frontend/DvbSource.h"
#include "support/DirectI2cBus.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

// A board of front-end field frontend and model type; with the model's default signal unless told.
inline SimBoardConf RecvBoard(SimFrontEnd frontend, uint8_t type, bool defaultSignal = true) {
    SimBoardConf conf;
    conf.frontend = frontend;
    conf.frontendType = type;
    if (defaultSignal)
        conf.rf = SimDefaultSignal(frontend, type);
    return conf;
}

// True when one of the bus's chips delivers a transport stream now.
inline bool RecvDeliversTs(CDirectI2cBus& bus) {
    const SSimNow now = bus.Now();
    const SSimI2cEnv env{now, bus.Conf(), bus};
    return std::any_of(bus.Devices().begin(), bus.Devices().end(),
                       [&env](auto& device) { return device->DeliversTs(env); });
}

// The front end's status word; it starts at 0xDEAD so a read that writes nothing cannot pass.
inline uint32_t RecvStatus(CDvbSource& fe) {
    uint32_t status = 0xDEAD;
    EXPECT_EQ(fe.IoCtl(SRC_READ_STATUS, &status), SRC_OK);
    return status;
}

// The test bus, counting the transfers it was asked for and keeping the longest write.
class CCountingBus : public CDirectI2cBus {
public:
    explicit CCountingBus(SimBoardConf conf) : CDirectI2cBus(Format::Indexed, std::move(conf)) {}
    int WriteI2C(uint8_t device, uint8_t* data, uint32_t length, int flagA, int flagB,
                 uint8_t flags) override {
        transfers++;
        longestWrite = std::max(longestWrite, length);
        return CDirectI2cBus::WriteI2C(device, data, length, flagA, flagB, flags);
    }
    int ReadI2C(uint8_t device, uint8_t* data, uint32_t length, int flagA, int flagB,
                uint8_t flags) override {
        transfers++;
        return CDirectI2cBus::ReadI2C(device, data, length, flagA, flagB, flags);
    }
    int transfers = 0;
    uint32_t longestWrite = 0;
};

// A bus whose configuration area is Size bytes of memory (filled with fill); a read or write beyond it
// fails, and reads or writes can be made to fail.
template <size_t Size> class CMemoryConfigBus : public CDirectI2cBus {
public:
    CMemoryConfigBus(Format format, SimBoardConf conf, uint8_t fill = 0)
        : CDirectI2cBus(format, std::move(conf)) {
        eeprom.fill(fill);
    }
    CMemoryConfigBus(Format format, SimBoardConf conf, SimI2cDevices devices)
        : CDirectI2cBus(format, std::move(conf), std::move(devices)) {}
    int GetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) override {
        if (eepromReadFails || offset + length > eeprom.size())
            return 0;
        std::memcpy(data, eeprom.data() + offset, length);
        return 1;
    }
    int SetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) override {
        if (failNextWrites > 0) {
            failNextWrites--;
            return 0;
        }
        if (eepromWriteFails || offset + length > eeprom.size())
            return 0;
        std::memcpy(eeprom.data() + offset, data, length);
        return 1;
    }

    std::array<uint8_t, Size> eeprom{};
    bool eepromReadFails = false;
    bool eepromWriteFails = false;
    int failNextWrites = 0; // a transient failure: this many writes fail, then they succeed again
};
