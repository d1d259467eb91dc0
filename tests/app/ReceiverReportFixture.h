// What the receiver settings reports' tests share: message level 2 while a test runs, a scripted
// receiver, and one report run on it with its output captured.
#pragma once

#include "control/FakeReceiverBoard.h"

#include "app/msg.h"

#include <gtest/gtest.h>

#include <string>

// What every report prints before its tune; slowInit: the receiver warns that its start is slow.
inline std::string ReceiverReportOpening(bool slowInit = false) {
    return std::string(kBanner) + "\n" + "Initializing Tuner...." +
           (slowInit ? " (can take up to two minutes)" : "") +
           "\n"
           "Initializing Tuner Done\n"
           "Set tuner....\n";
}

// Runs a report on a scripted board; its output, and its result in result.
template <typename Controller, typename Options>
std::string RunReport(CFakeReceiverBoard& board, int (*routine)(Controller*, Options), const Options& options,
                      int& result) {
    CFakeBoardController<Controller> controller(&board);
    testing::internal::CaptureStdout();
    result = routine(&controller, options);
    return testing::internal::GetCapturedStdout();
}

class CReceiverReportTest : public testing::Test {
protected:
    void SetUp() override { SetVerboseLevel(2); }
    void TearDown() override { SetVerboseLevel(0); }

    // RunReport on the fixture's board.
    template <typename Controller, typename Options>
    std::string Run(int (*routine)(Controller*, Options), const Options& options, int& result) {
        return RunReport(board, routine, options, result);
    }

    // Run, expecting the report's result; the result starts at -1 so a report that never sets it fails.
    template <typename Controller, typename Options>
    std::string RunExpecting(int (*routine)(Controller*, Options), const Options& options, int expected) {
        int result = -1;
        std::string out = Run(routine, options, result);
        EXPECT_EQ(result, expected);
        return out;
    }

    CFakeReceiverBoard board;
};
