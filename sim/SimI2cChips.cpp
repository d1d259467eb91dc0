// Which chips sit behind the FPGA I2C master of each model.
#include "sim/SimI2cDevice.h"
#include "sim/SimStv0360.h"

SimI2cDevices SimCreateI2cDevices(const SimBoardConf& conf) {
    SimI2cDevices devices;
    if (conf.frontend == SimFrontEnd::RxTerr && conf.frontendType == 1)
        SimAddStv0360Chips(devices);
    return devices;
}
