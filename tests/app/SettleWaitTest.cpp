// The settings routines' settling waits are the board's hardware waits: on a simulated board they move
// its own clock on at once, and with real waits they take real time as on hardware.
#include "control/ControllerFixture.h"

#include "app/QXDemoModDVBC.h"
#include "app/QXDemoModDVBT.h"
#include "app/QXDemoTunDVBT.h"
#include "app/msg.h"
#include "control/QXBoardModDVBC.h"
#include "control/QXBoardModDVBT.h"
#include "control/QXBoardTunDVBT.h"
#include "sim/board/SimDriver.h"
#include "system/DriverPort.h"

#include <chrono>
#include <functional>

namespace {

using std::chrono::milliseconds;

class SettleWait : public ControllerTest {
protected:
    void SetUp() override {
        ControllerTest::SetUp();
        SetVerboseLevel(0);
    }

    struct SMeasure {
        SimClock::duration slept{}; // real time the routine took
        SimClock::duration lead{};  // how far the board's clock ran ahead of real time meanwhile
    };

    // Opens the product and runs the routine on it with the waits setting.
    template <typename Controller>
    SMeasure Measure(uint16_t product, const char* waits, const std::function<int(Controller&)>& routine) {
        _SBoardOpenParams params = AddBoard(product);
        Controller controller;
        EXPECT_EQ(controller.BoardOpen(params, 0), 1);
        // Set once the board is open: its image loads on the board's clock, the routine then waits as
        // asked (an open board follows its description).
        EXPECT_TRUE(CTempFarm::Set(params.pDevicePath, {std::string("waits=") + waits}));
        // A second handle on the node reads the same board's clock.
        const int handle = DriverPort::Open(params.pDevicePath);
        SimClock::time_point board{};
        EXPECT_TRUE(SimHandleBoardTime(handle, board));
        const SimClock::time_point real = SimClock::now();
        routine(controller);
        SMeasure m;
        m.slept = SimClock::now() - real;
        SimClock::time_point boardAfter{};
        EXPECT_TRUE(SimHandleBoardTime(handle, boardAfter));
        m.lead = (boardAfter - board) - m.slept;
        DriverPort::Close(handle);
        controller.BoardClose();
        return m;
    }
};

TEST_F(SettleWait, TheRoutinesWaitOnTheBoardsClockAndSleepOnlyWithRealWaits) {
    const auto check = [this](uint16_t product, auto routine, milliseconds settling, const char* what) {
        SCOPED_TRACE(what);
        const SMeasure board = Measure(product, "board", routine);
        const SMeasure real = Measure(product, "real", routine);
        EXPECT_GE(board.lead, settling) << "the board's clock moved on by the waits";
        EXPECT_GE(real.slept - board.slept, settling * 9 / 10) << "only real waits sleep";
        EXPECT_LT(real.lead, settling / 2) << "a real wait counts once on the board's clock";
    };
    check(0x0302, std::function<int(CQXBoardModDVBT&)>([](CQXBoardModDVBT& c) { return SetModDVBT(&c, {}); }),
          milliseconds(1300), "DVB-T modulator");
    check(0x0301, std::function<int(CQXBoardModDVBC&)>([](CQXBoardModDVBC& c) { return SetModDVBC(&c, {}); }),
          milliseconds(1300), "DVB-C modulator");
    check(0x0221, std::function<int(CQXBoardTunDVBT&)>([](CQXBoardTunDVBT& c) { return SetTunDVBT(&c, {}); }),
          milliseconds(1000), "DVB-T receiver");
}

// A break that came first ends the wait at once, and no time passes on the board's clock.
TEST_F(SettleWait, ABreakEndsTheWaitWithNoBoardTimePassing) {
    _SBoardOpenParams params = AddBoard(0x0302);
    CQXBoardModDVBT controller;
    ASSERT_EQ(controller.BoardOpen(params, 0), 1);
    const int handle = DriverPort::Open(params.pDevicePath);
    SimClock::time_point before{};
    ASSERT_TRUE(SimHandleBoardTime(handle, before));
    SysRequestBreak();
    EXPECT_EQ(controller.SettleWait(60000), 0);
    SysClearBreak();
    SimClock::time_point after{};
    ASSERT_TRUE(SimHandleBoardTime(handle, after));
    EXPECT_LT(after - before, milliseconds(1000));
    EXPECT_EQ(controller.SettleWait(60000), 1);
    DriverPort::Close(handle);
    controller.BoardClose();
}

} // namespace
