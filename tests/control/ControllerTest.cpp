// The play/record controller: control words, FPGA configuration per direction, input status, and the
// play and record loops on simulated boards, including inputs and outputs that stop moving.
#include "ControllerFixture.h"
#include "system/DriverPort.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <thread>
#include <vector>

namespace {

// One InitPlay call and what it must leave in the registers. The fields up to word4 are the
// arguments in the order of the call; w0 and w1 are the expected control words 0 and 1. The cases
// are filled by position, so a new field must go into both of them at the same place.
struct PlayCase {
    unsigned fileRate;
    int remux;
    unsigned outRate;
    int sel;
    _EIOMode io;
    int spi;
    _ETSPSize tsp;
    int bit13, bit15;
    uint8_t word4;
    uint32_t w0, w1;
};

TEST_F(ControllerTest, InitPlayPlacesTheControlWords) {
    // Word 1 shows the options at work. The low half 0xf159 of the second case has bits 13 and 15
    // set as asked, and bits 6 and 14 for remultiplexing; in 0x0805 of the first case all four are
    // clear.
    const PlayCase cases[] = {
        // DVB, output selection 1, SPI 1, 188-byte packets, no remultiplexing.
        {14900000, 0, 16000000, 1, IO_MODE_DVB, 1, TSP_188, 0, 0, 1, 0x08012001, 0x18060805},
        // RAW, selection 2, SPI 2, 204-byte packets, remultiplexing, bits 13 and 15.
        {14900000, 1, 16000000, 2, IO_MODE_RAW, 2, TSP_204, 1, 1, 0x17, 0x08012001, 0x1806f159},
    };
    for (const PlayCase& c : cases) {
        CQXBoardPlayRec controller;
        // Each case gets a board of its own, and AddBoard finds it by its node path. The words
        // read back can thus not be left over from the case before.
        _SBoardOpenParams asi = AddBoard(0x0121);
        ASSERT_EQ(controller.BoardOpen(asi, 0), 1);
        CQXBoard* board = controller.GetCurBoard();
        ASSERT_EQ(controller.InitPlay(c.fileRate, c.remux, c.outRate, static_cast<_EIOSel>(c.sel), c.io,
                                      static_cast<_EIOSpiMode>(c.spi), c.tsp, c.bit13, c.bit15, c.word4),
                  1);
        EXPECT_EQ(Word(board, 0), c.w0) << std::hex << Word(board, 0);
        EXPECT_EQ(Word(board, 1), c.w1) << std::hex << Word(board, 1);
        EXPECT_EQ(Word(board, 2), c.fileRate);
        // The output rate is written as given even when remultiplexing is off, as in the first
        // case.
        EXPECT_EQ(Word(board, 3), c.outRate);
        EXPECT_EQ(Word(board, 4), c.word4);
    }
}

TEST_F(ControllerTest, InitRecPlacesTheControlWords) {
    // The second case sets bit4 and bit8, and its word 0 (0x4112 in the low half) has bits 4 and 8
    // set, with selection 2 in the lowest bits. It also sets play2 and play3, and word 1 ends in
    // 0x4D instead of 0x41, which adds bits 2 and 3.
    struct Case {
        _EIOMode io;
        int sel, bit4, play2, play3, bit8, spi;
        uint32_t w0, w1;
    };
    const Case cases[] = {
        {IO_MODE_DVB, 1, 0, 0, 0, 0, 1, 0x18016001, 0x08064841},
        {IO_MODE_SMPTE, 2, 1, 1, 1, 1, 0, 0x18004112, 0x0806484D},
    };
    for (const Case& c : cases) {
        CQXBoardPlayRec controller;
        _SBoardOpenParams asi = AddBoard(0x0121);
        ASSERT_EQ(controller.BoardOpen(asi, 0), 1);
        ASSERT_EQ(controller.InitRec(c.io, static_cast<_EIOSel>(c.sel), c.bit4, c.play2, c.play3, c.bit8,
                                     static_cast<_EIOSpiMode>(c.spi)),
                  1);
        EXPECT_EQ(Word(controller.GetCurBoard(), 0), c.w0) << std::hex << Word(controller.GetCurBoard(), 0);
        EXPECT_EQ(Word(controller.GetCurBoard(), 1), c.w1) << std::hex << Word(controller.GetCurBoard(), 1);
    }
}

TEST_F(ControllerTest, ConfigurationFollowsTheDirectionAndTheBoard) {
    {
        CQXBoardPlayRec controller;
        // A null path with index -1 opens the demo board. ProgFpga reports success there, so
        // callers need no special case for it.
        _SBoardOpenParams demo{nullptr, -1};
        controller.BoardOpen(demo, 0);
        EXPECT_EQ(controller.ProgFpga(CQXBoardPlayRec::PROG_RECORD, IO_MODE_DVB), 1)
            << "the demo loads nothing";
    }
    const _SBoardOpenParams playOnly = AddBoard(0x0101);
    {
        CQXBoardPlayRec controller;
        // BoardOpen gets a copy, so State goes on reading through the handle that AddBoard
        // returned.
        _SBoardOpenParams params = playOnly;
        ASSERT_EQ(controller.BoardOpen(params, 0), 1);
        EXPECT_EQ(State(playOnly), "QXASIPLAY_DVB_PLAY.dv3cfg") << "opening loads the play configuration";
        EXPECT_EQ(controller.ProgFpga(CQXBoardPlayRec::PROG_RECORD, IO_MODE_DVB), 0) << "no record direction";
        EXPECT_EQ(
            controller.InitRec(IO_MODE_DVB, static_cast<_EIOSel>(1), 0, 0, 0, 0, static_cast<_EIOSpiMode>(1)),
            0);
        // The refused record direction leaves the controller usable: a play configuration for
        // another mode still loads afterwards.
        EXPECT_EQ(controller.ProgFpga(CQXBoardPlayRec::PROG_PLAY, IO_MODE_RAW), 1);
        EXPECT_EQ(State(playOnly), "QXASIPLAY_RAW_PLAY.dv3cfg");
    }
    const _SBoardOpenParams modulator = AddBoard(0x0301);
    {
        CQXBoardPlayRec controller;
        _SBoardOpenParams params = modulator;
        ASSERT_EQ(controller.BoardOpen(params, 1), 1);
        // SMPTE is asked for, but the modulator gets its DVB configuration: for this board the
        // mode does not choose the file.
        EXPECT_EQ(controller.ProgFpga(CQXBoardPlayRec::PROG_PLAY, IO_MODE_SMPTE), 1);
        EXPECT_NE(State(modulator).find("_DVB.dv3cfg"), std::string::npos)
            << "a modulator's own configuration";
        // The arguments ask for the opposite of what is expected: remultiplexing 0, bits 13 and 15
        // set to 1. The word must still have bits 6 and 14 set and bits 13 and 15 clear, so the
        // board type overrides the caller.
        ASSERT_EQ(controller.InitPlay(10000000, 0, 0, static_cast<_EIOSel>(1), IO_MODE_DVB,
                                      static_cast<_EIOSpiMode>(1), TSP_188, 1, 1, 1),
                  1);
        const uint32_t w1 = Word(controller.GetCurBoard(), 1);
        EXPECT_EQ(w1 & ((1u << 6) | (1u << 14)), (1u << 6) | (1u << 14)) << "modulators always remultiplex";
        EXPECT_EQ(w1 & ((1u << 13) | (1u << 15)), 0u);
    }
}

TEST_F(ControllerTest, RecordStatusFromTheInput) {
    struct Case {
        std::vector<std::string> settings;
        _ETSPSize tsp;
        int status;
        unsigned rate;
    };
    const Case cases[] = {
        {{"rate=38000000"}, TSP_188, 1, 38000000},
        {{"rate=20000000", "packet=204"}, TSP_204, 1, 20000000},
        {{"signal=off"}, TSP_188, 0, 0},
    };
    for (const Case& c : cases) {
        _SBoardOpenParams params = AddBoard(0x0121, c.settings);
        CQXBoardPlayRec controller;
        ASSERT_EQ(controller.BoardOpen(params, 0), 1);
        ASSERT_EQ(
            controller.InitRec(IO_MODE_DVB, static_cast<_EIOSel>(1), 0, 0, 0, 0, static_cast<_EIOSpiMode>(1)),
            1);
        // The outputs start with values that no case expects, so one that GetRecStatus left
        // untouched fails its check.
        _ETSPSize tsp = TSP_THIRD;
        int sync = -1, carrier = -1, locked = -1;
        unsigned rate = 1;
        // The call returns 1 even with the signal off. A missing input shows only in the three
        // status values and the rate, so callers must look at those.
        EXPECT_EQ(controller.GetRecStatus(tsp, sync, carrier, locked, rate), 1);
        EXPECT_EQ(tsp, c.tsp);
        EXPECT_EQ(sync, c.status);
        EXPECT_EQ(carrier, c.status);
        EXPECT_EQ(locked, c.status);
        // The tolerance is 0.1 % of the expected rate, 38000 for 38000000. For the case without a
        // signal it becomes 0, so the rate must be exactly 0.
        EXPECT_NEAR(rate, c.rate, c.rate / 1000.0);
    }
}

class ControllerLoops : public ControllerTest {
protected:
    // Opens a record-capable board with the given settings and initialises the record direction.
    void OpenForRecord(CQXBoardPlayRec& controller, std::vector<std::string> settings) {
        params = AddBoard(0x0121, std::move(settings));
        ASSERT_EQ(controller.BoardOpen(params, 0), 1);
        ASSERT_EQ(
            controller.InitRec(IO_MODE_DVB, static_cast<_EIOSel>(1), 0, 0, 0, 0, static_cast<_EIOSpiMode>(1)),
            1);
    }
    // This form of file_size throws when the file is missing, so a recording that was never
    // created fails the test instead of counting as 0 bytes.
    uint64_t Size(const std::string& path) { return std::filesystem::file_size(path); }

    // The handle of the board under test, filled by OpenForRecord or by the play tests themselves
    // before BoardOpen.
    _SBoardOpenParams params{};
};

TEST_F(ControllerLoops, LengthLimitWritesExactlyAndTruncatesAnOldFile) {
    const std::string file = farm + "/rec.ts";
    // The old file has 3145728 bytes, three times the limit, so it would keep that size if it were
    // only overwritten from the start. The temporary stream is closed at the end of the statement,
    // before the recording opens the file.
    std::ofstream(file) << std::string(3 << 20, 'x');
    CQXBoardPlayRec controller;
    OpenForRecord(controller, {"pace=off"});
    // The second argument is the length in units of 1048576 bytes and the third the time in
    // seconds; 0 means no limit.
    ASSERT_EQ(controller.RecFile(file.c_str(), 1, 0), 1);
    EXPECT_EQ(Size(file), 1048576u);
    std::ifstream in(file, std::ios::binary);
    std::vector<char> data(1048576);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    // Only whole packets are checked, 5577 of them; the 100 bytes after them are a cut packet. A
    // leftover 'x' at a packet start would fail here too.
    for (size_t i = 0; i + 188 <= data.size(); i += 188)
        ASSERT_EQ(static_cast<uint8_t>(data[i]), 0x47) << "packet " << i / 188;
}

TEST_F(ControllerLoops, StalledInputEndsAtTheTimeLimitKeepingEveryByte) {
    const std::string file = farm + "/rec.ts";
    CQXBoardPlayRec controller;
    // At 20000000 bit/s the 300000 bytes arrive in 0.12 s, so the input stands still for most of
    // the 1 s limit.
    OpenForRecord(controller, {"rate=20000000", "stall-read=300000"});
    const uint32_t start = SysGetTickCount();
    EXPECT_EQ(controller.RecFile(file.c_str(), 0, 1), 1);
    // The unsigned difference stays right even if the tick counter wraps between the two readings.
    const uint32_t elapsed = SysGetTickCount() - start;
    EXPECT_GE(elapsed, 1000u);
    EXPECT_LT(elapsed, 10000u) << "the time limit must end a stalled recording";
    EXPECT_EQ(Size(file), 300000u) << "what arrived before the stall is in the file";
}

TEST_F(ControllerLoops, BreakEndsAStalledRecording) {
    const std::string file = farm + "/rec.ts";
    CQXBoardPlayRec controller;
    OpenForRecord(controller, {"pace=off", "stall-read=500000"});
    // RecFile blocks this thread, so the break has to come from a second one. Both limits are 0 in
    // the call below, which leaves the break as the only way out.
    std::thread breaker([&] {
        SysSleep(300);
        SysRequestBreak(); // what the console break handler does
        controller.BreakLoop();
    });
    // EXPECT and not ASSERT: an early return would destroy the thread before its join, and that
    // ends the whole test program.
    EXPECT_EQ(controller.RecFile(file.c_str(), 0, 0), 1) << "a break ends the recording normally";
    breaker.join();
    EXPECT_EQ(Size(file), 500000u);
}

TEST_F(ControllerLoops, BreakEndsAPlayWhoseOutputStopped) {
    const std::string file = farm + "/play.ts";
    std::ofstream(file, std::ios::binary) << std::string(8 << 20, '\x47');
    // The output takes 1000000 of the file's 8388608 bytes, about 0.21 s at this rate. The play is
    // therefore stuck with data left when the break comes at 500 ms.
    params = AddBoard(0x0121, {"stall-write=1000000", "rate=38000000"});
    CQXBoardPlayRec controller;
    ASSERT_EQ(controller.BoardOpen(params, 0), 1);
    ASSERT_EQ(controller.InitPlay(38000000, 0, 0, static_cast<_EIOSel>(1), IO_MODE_DVB,
                                  static_cast<_EIOSpiMode>(1), TSP_188, 0, 0, 1),
              1);
    std::thread breaker([&] {
        SysSleep(500);
        SysRequestBreak();
        controller.BreakLoop();
    });
    EXPECT_EQ(controller.PlayFile(file.c_str(), 1), 1);
    breaker.join();
    // Word 1 is read while the board is still open, so the running bit must have been cleared by
    // PlayFile itself and not by the close.
    EXPECT_EQ(Word(controller.GetCurBoard(), 1) & QX_W1_OUTPUT_RUNNING, 0u)
        << "output stopped on the way out";
}

TEST_F(ControllerLoops, PlayLoopsTheFile) {
    const std::string file = farm + "/play.ts";
    std::ofstream(file, std::ios::binary) << std::string(188 * 1000, '\x47');
    const std::string captured = farm + "/out.ts";
    params = AddBoard(0x0121, {"pace=off", "output=" + captured});
    CQXBoardPlayRec controller;
    ASSERT_EQ(controller.BoardOpen(params, 0), 1);
    ASSERT_EQ(controller.InitPlay(38000000, 0, 0, static_cast<_EIOSel>(1), IO_MODE_DVB,
                                  static_cast<_EIOSpiMode>(1), TSP_188, 0, 0, 1),
              1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(controller.PlayFile(file.c_str(), 3), 1);
    // The count is printed between loops, not after the last one: three loops give 2 and 1. The
    // spaces after the number are part of the expected text.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Loops left: 2     \nLoops left: 1     \n");
    // Three loops of 188000 bytes make 564000. The board is still open here, so all of it must
    // have gone out by the time PlayFile returns.
    EXPECT_EQ(Size(captured), 3u * 188 * 1000);
    EXPECT_EQ(controller.PlayFile((farm + "/missing.ts").c_str(), 1), 0);
}

TEST_F(ControllerTest, NodeThatVanishesBetweenTheListingAndTheOpen) {
    // Through the controller, which lists the boards again on its way: the demo board or a board that
    // fails cleanly, never a crash.
    _SBoardOpenParams listed = AddBoard(0x0121);
    // The path is copied because the handle is reused for a second board below, while the last
    // checks need both paths.
    const std::string node = listed.pDevicePath;
    std::filesystem::remove_all(node);
    {
        CQXBoardPlayRec controller;
        testing::internal::CaptureStdout();
        // The result is not checked, since two outcomes are allowed. The device type tells them
        // apart below: 0xFF is the demo board, on which InitPlay works, and otherwise the board
        // must be disabled and InitPlay must return 0.
        controller.BoardOpen(listed, 0);
        CQXBoard* board = controller.GetCurBoard();
        ASSERT_NE(board, nullptr);
        _QXDEVICEINFO info{};
        board->GetDeviceInfo(&info);
        const bool demo = info.DeviceType == 0xFF;
        EXPECT_TRUE(demo || board->GetDeviceEnable() == 0) << "a board without a node is usable";
        const int played = controller.InitPlay(38000000, 0, 0, static_cast<_EIOSel>(1), IO_MODE_DVB,
                                               static_cast<_EIOSpiMode>(1), TSP_188, 0, 0, 1);
        EXPECT_EQ(played, demo ? 1 : 0);
        EXPECT_EQ(controller.BoardClose(), 1);
        // The text is dropped, but the capture has to be ended, because only one can be active
        // when the next one starts.
        testing::internal::GetCapturedStdout();
    }

    // Straight from the listing to the board object, with no listing in between: the node is missing at
    // the open itself.
    listed = AddBoard(0x0121);
    const std::string second = listed.pDevicePath;
    std::filesystem::remove_all(second);
    CQxBoardManager& manager = CQxBoardManager::Instance();
    testing::internal::CaptureStdout();
    // GetBoard returns an object even though the open failed. The failure shows in the printed
    // message and in GetDeviceEnable.
    CQXBoard* board = manager.GetBoard(&listed);
    const std::string printed = testing::internal::GetCapturedStdout();
    ASSERT_NE(board, nullptr);
    EXPECT_NE(printed.find("Couldn't open device, check rights of device (" + second + ")"),
              std::string::npos)
        << printed;
    EXPECT_EQ(board->GetDeviceEnable(), 0);
    uint8_t block[4] = {};
    // Reading registers, starting a recording and fetching a packet must each return 0 on a
    // disabled board.
    EXPECT_EQ(board->GetFpgaRegs(block, 0, 4), 0);
    EXPECT_EQ(board->StartRecording(), 0);
    uint32_t got = 0;
    EXPECT_EQ(board->GetRecordPacket(block, sizeof block, &got), 0);
    testing::internal::CaptureStdout();
    // A board taken straight from the manager goes back through ReleaseBoard; there is no
    // controller here to close it. The folder checks come after this, as they are about what the
    // close leaves behind.
    manager.ReleaseBoard(board);
    testing::internal::GetCapturedStdout();
    EXPECT_FALSE(std::filesystem::exists(node)) << "the close made the node folder again";
    EXPECT_FALSE(std::filesystem::exists(second)) << "the close made the node folder again";
}

} // namespace

namespace {

// Another process claiming the board between the listing and the open (the loser of a race for it):
// the board says why nothing it is asked does works.
TEST_F(ControllerTest, ABoardClaimedElsewhereSaysSo) {
    _SBoardOpenParams params = AddBoard(0x0121);
    // The lock flags are those of flock, whose locks belong to the open file and not to the
    // process. This second descriptor therefore shuts the controller out just as another process
    // would.
    const int holder = DriverPort::Open(params.pDevicePath);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(DriverPort::Lock(holder, LOCK_EX | LOCK_NB), 0);
    {
        CQXBoardPlayRec controller;
        testing::internal::CaptureStdout();
        // BoardOpen still returns 1 for a board that is held elsewhere, so the reason has to be
        // read from GetOpenFailure.
        ASSERT_EQ(controller.BoardOpen(params, 0), 1);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(std::string(controller.GetCurBoard()->GetOpenFailure()),
                  std::string("The board ") + params.pDevicePath + " is in use by another process");
        controller.BoardClose();
    }
    // Closing the descriptor gives up the lock. The failed controller is already gone by then, and
    // the new one opens the same handle and must report an empty reason.
    DriverPort::Close(holder);
    CQXBoardPlayRec controller;
    ASSERT_EQ(controller.BoardOpen(params, 0), 1);
    EXPECT_STREQ(controller.GetCurBoard()->GetOpenFailure(), "") << "free again once the holder let go";
}

} // namespace
