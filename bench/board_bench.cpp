// The board's data path on an unpaced simulated board, and the cost of constructing and destroying an
// ASI board. Prints a table of figures against their targets.
//
//   build/board_bench [GiB]
#include "board/QXBoard.h"
#include "sim/farm/SimFarm.h"
#include "system/DriverPort.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

_QXDEVICEINFO AsiInfo() {
    _QXDEVICEINFO info{};
    info.DeviceType = 3;
    info.Play = 1;
    info.Record = 1;
    strcpy(info.FriendlyName, "QX Bench ASI");
    strcpy(info.FpgaFileName, "QXBENCHASI");
    strcpy(info.FpgaDefaultFileName, "QXBENCHASIDEF");
    info.SerialNumber = -1;
    return info;
}

std::unique_ptr<CQXBoard> Open(std::string node) {
    _QXDEVICEINFO info = AsiInfo();
    _SBoardOpenParams params{node.data(), 0};
    return std::make_unique<CQXBoard>(&params, &info);
}

} // namespace

int main(int argc, char** argv) {
    const double gib = argc > 1 ? atof(argv[1]) : 4.0;
    char pattern[] = "/tmp/qxbench.XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return 1;
    const std::string farm = pattern;
    setenv(QX_SIM_ENV, farm.c_str(), 1);
    SimBoardConf conf;
    conf.product = 0x0121;
    conf.fpga = "QXBENCHASI";
    conf.fpgaDefault = "QXBENCHASIDEF";
    conf.pace = false;
    std::string node, error;
    if (!SimFarmAddBoard(farm, conf, node, error) ||
        !SimFarmWriteImages(farm, conf.fpga, conf.fpgaDefault, error)) {
        printf("%s\n", error.c_str());
        return 1;
    }

    constexpr uint32_t kBlock = 1 << 20;
    std::vector<uint8_t> block(kBlock);
    for (uint32_t i = 0; i < kBlock; i += 188)
        block[i] = 0x47;
    const uint64_t blocks = static_cast<uint64_t>(gib * 1024);
    double playRate = 0;
    double recordRate = 0;
    {
        auto board = Open(node);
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
        Open(node);
    const double perBoardMs = Seconds(start) * 1000 / kBoards;

    printf("%-44s %12s %12s\n", "figure", "measured", "target");
    printf("%-44s %9.2f GB/s %9s\n", "play through SendPlayPacketDirect", playRate, ">= 2");
    printf("%-44s %9.2f GB/s %9s\n", "record through GetRecordPacketDirect", recordRate, ">= 2");
    printf("%-44s %9.3f ms %11s\n", "construct + destroy an ASI board", perBoardMs, "< 5");
    std::filesystem::remove_all(farm);
    return 0;
}
