// What the CXD2820 tests share: the default signals of the three models, a bus served by one simulated
// CXD2820 with a configuration area in memory, and a bus that only records what it is asked to move.
#pragma once

#include "RecvTestBus.h"
#include "bus/QXi2c.h"
#include "sim/chips/SimCxd2820.h"

#include <array>
#include <cstring>
#include <vector>

enum class CxdSignal { DvbC, DvbT, DvbT2 };

// The default signal of each model: DVB-C 658 MHz 6.9 Msym/s QAM64; DVB-T and DVB-T2 522 MHz 8 MHz.
inline SimBoardConf CxdConf(CxdSignal signal) {
    SimBoardConf conf;
    conf.rf.on = true;
    conf.rf.freq = signal == CxdSignal::DvbC ? 658000000u : 522000000u;
    conf.rf.std = signal == CxdSignal::DvbC   ? SimRfStd::DvbC
                  : signal == CxdSignal::DvbT ? SimRfStd::DvbT
                                              : SimRfStd::DvbT2;
    conf.rf.sr = signal == CxdSignal::DvbC ? 6900000u : 0u;
    conf.rf.bw = 8;
    conf.rf.mod = signal == CxdSignal::DvbT ? "qam16" : "qam64";
    conf.rf.fec = "2/3";
    conf.rf.guard = "1/8";
    conf.rf.fft = "8k";
    conf.rf.snr = 30;
    conf.rf.ber = 2e-6;
    return conf;
}

// A bus to one simulated CXD2820, with the front end's configuration area as 256 bytes of memory that
// can be made to fail.
class CCxdBus : public CMemoryConfigBus<256> {
public:
    explicit CCxdBus(const SimBoardConf& conf) : CMemoryConfigBus(Format::Extended, conf, Chip()) {}
    CSimCxd2820& Cxd() { return static_cast<CSimCxd2820&>(*Devices().front()); }
    bool DeliversTs() { return RecvDeliversTs(*this); }

private:
    static SimI2cDevices Chip() {
        SimI2cDevices devices;
        devices.push_back(std::make_unique<CSimCxd2820>());
        return devices;
    }
};

// Records every transfer and answers them all with success.
class CRecordingBus : public CI2cBus {
public:
    struct STransfer {
        bool read;
        uint8_t device;
        std::vector<uint8_t> bytes; // written bytes (writes), or the length as a count of zeros (reads)
        uint8_t mode;
    };
    int ReadI2C(uint8_t device, uint8_t* data, uint32_t length, int, int, uint8_t flags) override {
        transfers.push_back({true, device, std::vector<uint8_t>(length), flags});
        memset(data, 0, length);
        return 1;
    }
    int WriteI2C(uint8_t device, uint8_t* data, uint32_t length, int, int, uint8_t flags) override {
        transfers.push_back({false, device, std::vector<uint8_t>(data, data + length), flags});
        return 1;
    }
    int GetEEConfig(uint16_t, uint8_t*, uint32_t) override { return 0; }
    int SetEEConfig(uint16_t, uint8_t*, uint32_t) override { return 0; }
    int GetI2CError() override { return 0; }

    std::vector<STransfer> transfers;
};
