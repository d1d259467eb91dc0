// I2C transactions per second through the board's first I2C master and the simulated master behind it:
// one-byte register reads of the DVB-T demodulator on an unpaced simulated receiver board, each a
// complete transaction (START, sub-address, repeated START, data, STOP). The simulator must never be
// the slowest part of a receiver test.
//
//   build/i2c_bench [seconds]
#include "bench/BenchFarm.h"
#include "bus/QXi2c.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
    using Clock = std::chrono::steady_clock;
    const double seconds = argc > 1 ? atof(argv[1]) : 2.0;
    SimBoardConf conf = CBenchFarm::Conf(0x0221, "QXBENCHRXT");
    conf.play = false;
    conf.frontend = SimFrontEnd::RxTerr;
    conf.frontendType = 1;
    conf.rf = SimDefaultSignal(conf.frontend, conf.frontendType);
    CBenchFarm farm;
    if (!farm.Create("/tmp/qxi2cbench.XXXXXX", conf))
        return 1;
    _QXDEVICEINFO info = farm.Info(14, "QX Bench DVB-T");
    info.RxTerr = 1;
    auto board = farm.Open(info);
    if (!board->ProgramFPGA(FPGA_DVB_REC)) {
        fprintf(stderr, "the board takes no configuration: %s\n", board->GetLastErrorString());
        return 1;
    }
    CQXi2c bus(board.get());
    uint8_t sub = 0x00; // the demodulator's identification register
    if (bus.WriteI2C(3, &sub, 1, 0, 0, 0) == 0)
        return 1;
    uint64_t transactions = 0;
    const auto start = Clock::now();
    const auto end =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    while (Clock::now() < end) {
        for (int i = 0; i < 1000; i++) {
            uint8_t value = 0;
            if (bus.ReadI2C(3, &value, 1, 0, 0, 0) == 0) {
                fprintf(stderr, "read failed (pending code %d)\n", bus.GetI2CError());
                return 1;
            }
        }
        transactions += 1000;
    }
    const double rate = transactions / std::chrono::duration<double>(Clock::now() - start).count();
    board.reset();
    printf("%-44s %12s %12s\n", "figure", "measured", "target");
    printf("%-44s %10.0f/s %11s\n", "I2C transactions through the simulated master", rate, ">= 100000");
    return 0;
}
