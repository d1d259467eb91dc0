// Which chips sit behind the FPGA I2C master of each model.
#include "sim/SimI2cDevice.h"

SimI2cDevices SimCreateI2cDevices(const SimBoardConf&) {
    SimI2cDevices devices;
    return devices;
}
