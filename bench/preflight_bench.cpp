// The cost the capacity check adds to the start of a play: the head read of the play file, the board's
// capacity read (code 42) and the standard's computation with the search for single setting changes
// (the file rate is above the capacity, the longest path). Opens the first free board of a farm made
// with qxsim, applies its default settings as a play does, then times the check. Target: under 5 ms.
//
//   build/qxsim add FARM 0x0302 && build/qxtsgen FARM/s.ts --rate 38000000 --seconds 1
//   build/preflight_bench FARM FARM/s.ts [RUNS]
#include "app/QXDemoMain.h"
#include "app/QXDemoPlayCheck.h"
#include "app/msg.h"
#include "control/QXBoardPlayRec.h"
#include "devices/QxBoardManager.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) {
        fprintf(stderr, "usage: preflight_bench FARM FILE [RUNS]\n");
        return 1;
    }
    const int runs = argc > 3 ? atoi(argv[3]) : 200;
    setenv("QXLDVS_SIM", argv[1], 1);
    SetVerboseLevel(0);
    CQxDeviceList list;
    CQxBoardManager::Instance().GetDeviceList(list);
    _SBoardOpenParams params{nullptr, -1};
    if (list.GetFirstFreeBoard(&params) == 0) {
        fprintf(stderr, "no free board in %s\n", argv[1]);
        return 1;
    }
    const _QXDEVICEINFO* info = list.GetDeviceInfo(&params);
    const SControllerChoice choice = SelectController(1, info);
    const auto controller = MakeController(choice.kind);
    controller->BoardOpen(params, 0);
    if (ApplySettings(choice.kind, controller.get()) == 0) {
        fprintf(stderr, "the board could not be set up\n");
        return 1;
    }
    // The warnings of the check are not what is timed.
    if (freopen("/dev/null", "w", stderr) == nullptr)
        return 1;
    const SPlayRates rates{38000000, 38000000, true};
    std::vector<double> ms;
    size_t changes = 0;
    for (int i = 0; i < runs; i++) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<uint8_t> head = ReadPlayHead(argv[2]);
        const SCapacityCheck check =
            CheckCapacity(controller.get(), rates, LooksLikeTransportStream(head.data(), head.size()));
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        changes = check.changes.size();
    }
    controller->BoardClose();
    double worst = 0.0;
    double sum = 0.0;
    for (const double m : ms) {
        worst = std::max(worst, m);
        sum += m;
    }
    printf("pre-flight check: %d runs, mean %.3f ms, worst %.3f ms (target < 5 ms), %zu changes proposed\n",
           runs, sum / runs, worst, changes);
    return worst < 5.0 ? 0 : 2;
}
