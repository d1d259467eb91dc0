// The board's data path on an unpaced simulated board, and the cost of constructing and destroying an
// ASI board. Prints a table of figures against their targets.
//
//   build/board_bench [GiB]
#include "bench/BenchFarm.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

} // namespace

int main(int argc, char** argv) {
    const double gib = argc > 1 ? atof(argv[1]) : 4.0;
    CBenchFarm farm;
    if (!farm.Create("/tmp/qxbench.XXXXXX", CBenchFarm::Conf(0x0121, "QXBENCHASI")))
        return 1;
    const _QXDEVICEINFO info = farm.Info(3, "QX Bench ASI");

    constexpr uint32_t kBlock = 1 << 20;
    std::vector<uint8_t> block(kBlock);
    for (uint32_t i = 0; i < kBlock; i += 188)
        block[i] = 0x47;
    const uint64_t blocks = static_cast<uint64_t>(gib * 1024);
    double playRate = 0;
    double recordRate = 0;
    {
        auto board = farm.Open(info);
        if (!board->ProgramFPGA(FPGA_DVB_PLAY) || !board->StartPlaying()) {
            fprintf(stderr, "the board does not play: %s\n", board->GetLastErrorString());
            return 1;
        }
        {
            CQxRegisters regs(board.get());
            regs.Set(QX_F_OUTPUT_RUNNING, 1);
        }
        board->UpdateRegisters(0);
        auto start = Clock::now();
        for (uint64_t i = 0; i < blocks; i++) {
            if (!board->SendPlayPacketDirect(block.data(), kBlock)) {
                fprintf(stderr, "play block refused\n");
                return 1;
            }
        }
        playRate = blocks * double(kBlock) / Seconds(start) / 1e9;
        board->StopPlaying();

        if (!board->ProgramFPGA(FPGA_DVB_REC) || !board->StartRecording()) {
            fprintf(stderr, "the board does not record: %s\n", board->GetLastErrorString());
            return 1;
        }
        start = Clock::now();
        uint64_t total = 0;
        for (uint64_t i = 0; i < blocks; i++) {
            uint32_t got = 0;
            board->GetRecordPacketDirect(block.data(), kBlock, &got);
            total += got;
        }
        recordRate = total / Seconds(start) / 1e9;
        board->StopRecording();
    }

    constexpr int kBoards = 200;
    const auto start = Clock::now();
    for (int i = 0; i < kBoards; i++)
        farm.Open(info);
    const double perBoardMs = Seconds(start) * 1000 / kBoards;

    printf("%-44s %12s %12s\n", "figure", "measured", "target");
    printf("%-44s %9.2f GB/s %9s\n", "play through SendPlayPacketDirect", playRate, ">= 2");
    printf("%-44s %9.2f GB/s %9s\n", "record through GetRecordPacketDirect", recordRate, ">= 2");
    printf("%-44s %9.3f ms %11s\n", "construct + destroy an ASI board", perBoardMs, "< 5");
    return 0;
}
