// What hardware each board model has, by the front-end field of its catalogue entry: the format of its
// FPGA I2C master, the chips behind it, its modulator core, whether it keeps its FPGA images in flash,
// the signal a new board of the model gets and the name `qxsim show` gives it. A new model is one row.
#pragma once

#include "sim/chips/SimI2cDevice.h"
#include "sim/farm/SimFarm.h"
#include "sim/modulator/SimModCore.h"

#include <cstdint>

// The command format of a model's FPGA I2C master: device indexes, or full address bytes.
enum class SimI2cFormat : uint8_t { Indexed, Extended };

// The signal a receiver model tunes to with no options; every other field keeps SimRfSignal's default.
struct SimRfDefault {
    SimRfStd std = SimRfStd::DvbT;
    uint64_t freq = 0;
    uint32_t sr = 0;
    uint32_t bw = 8;
    SimRfMod mod = SimRfMod::None;
    SimRfFec fec = SimRfFec::None;
    SimRfFec fecLp = SimRfFec::None;
    SimRfGuard guard = SimRfGuard::None;
    SimRfFft fft = SimRfFft::None;
    uint32_t modcod = 0;
};

struct SimModel {
    SimFrontEnd kind = SimFrontEnd::None;
    // The field's number; 0: every number of the kind that has no row of its own.
    uint8_t type = 0;
    // 0: the front end's row. Otherwise the row of that product alone (its catalogue front end), which
    // adds what the product has beyond its front end: it is found by the product, whatever the front end.
    uint16_t product = 0;
    const char* name = "none";
    SimI2cFormat i2c = SimI2cFormat::Indexed;
    void (*chips)(SimI2cDevices&) = nullptr; // adds the chips behind the I2C master; null: none
    SimCoreKind core = SimCoreKind::None;
    bool flash = false;                   // the flash window of the FPGA images is mapped
    const SimRfDefault* signal = nullptr; // receivers: the default signal
};

// The row of a front end (kind and number): its own, else its kind's, else the row of boards without a
// front end.
const SimModel& SimFindModel(SimFrontEnd kind, uint8_t type);
// The row of a product, or null when the product has nothing beyond its front end.
const SimModel* SimFindProduct(uint16_t product);
// The hardware of a board: its front end's row, with the flash window of its product's row.
SimModel SimModelOf(const SimBoardConf& conf);
