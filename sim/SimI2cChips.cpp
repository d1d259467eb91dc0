// Which chips sit behind the FPGA I2C master of each model.
#include "sim/SimCxd2820.h"
#include "sim/SimEdt40607.h"
#include "sim/SimI2cDevice.h"
#include "sim/SimNxt200x.h"
#include "sim/SimStv0299.h"
#include "sim/SimStv0360.h"
#include "sim/SimStv0900.h"
#include "sim/SimTda10021.h"

SimI2cDevices SimCreateI2cDevices(const SimBoardConf& conf) {
    SimI2cDevices devices;
    if (conf.frontend == SimFrontEnd::RxTerr && conf.frontendType == 1)
        SimAddStv0360Chips(devices);
    // DVB-C (RxCable 1 and 3): the QAM demodulator with its PLL behind the switch.
    if (conf.frontend == SimFrontEnd::RxCable && (conf.frontendType == 1 || conf.frontendType == 3))
        SimAddTda10021Chips(devices);
    // DVB-C (RxCable 4), DVB-T (RxTerr 4) and DVB-T2 (RxTerr 5): the CXD2820 with its MOPLL tuner.
    if ((conf.frontend == SimFrontEnd::RxCable && conf.frontendType == 4) ||
        (conf.frontend == SimFrontEnd::RxTerr && (conf.frontendType == 4 || conf.frontendType == 5)))
        devices.push_back(std::make_unique<CSimCxd2820>());
    // DVB-S/S2 (RxSat 2): the STV0900 with its tuner behind the repeater, and the LNB controller.
    if (conf.frontend == SimFrontEnd::RxSat && conf.frontendType == 2)
        SimAddStv0900Chips(devices);
    // DVB-S (RxSat 1): the QPSK demodulator with its synthesiser.
    if (conf.frontend == SimFrontEnd::RxSat && conf.frontendType == 1)
        SimAddStv0299Chips(devices);
    // ISDB-T (RxTerr 6): the EDT40607 module.
    if (conf.frontend == SimFrontEnd::RxTerr && conf.frontendType == 6)
        devices.push_back(std::make_unique<CSimEdt40607>());
    // ATSC / Annex B (RxCable 2): the NXT200x, its PLL on the chip's own bus.
    if (conf.frontend == SimFrontEnd::RxCable && conf.frontendType == 2)
        devices.push_back(std::make_unique<CSimNxt200x>());
    return devices;
}
