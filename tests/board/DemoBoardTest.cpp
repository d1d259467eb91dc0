// The demo board: the simulated board used when no real board is free.
#include "board/QXDemoBoard.h"
#include "board/SigQuality.h"
#include "system/SysFunc.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Constructing the demo board prints a message, which is captured to keep the test output
// readable. A caller that wants to check the text passes printed; with null it is dropped.
std::unique_ptr<CQXDemoBoard> MakeDemo(std::string* printed = nullptr) {
    testing::internal::CaptureStdout();
    auto demo = std::make_unique<CQXDemoBoard>();
    const std::string out = testing::internal::GetCapturedStdout();
    if (printed != nullptr)
        *printed = out;
    return demo;
}

uint32_t Word(CQXBoard& board, int n) {
    CQxRegisters regs(&board);
    return regs[n];
}

TEST(DemoBoard, ConstructedWithItsIdentityAndRegisterBlock) {
    std::string printed;
    auto demo = MakeDemo(&printed);
    EXPECT_EQ(printed, "Couldn't open device, check rights of device (QX Demo Device)\n\n\r");
    char name[30];
    uint32_t length = sizeof name;
    demo->GetFriendlyName(name, length);
    EXPECT_STREQ(name, "QX Demo Device");
    EXPECT_EQ(demo->GetDeviceType(), 0xFF);
    EXPECT_EQ(demo->GetSerialNumber(), UINT64_MAX);
    EXPECT_EQ(demo->GetBcdDevice(), 2);
    EXPECT_EQ(demo->GetRawInputBitrate(), 31664240u);
    EXPECT_EQ(Word(*demo, 15), 0x40u);
    EXPECT_EQ(demo->GetDeviceEnable(), 1);
    EXPECT_EQ(demo->Ping(), 1);
    EXPECT_EQ(demo->ProgramFPGA(FPGA_DVB_PLAY), 1);
    EXPECT_EQ(demo->IsFpgaProgBusy(), 0);
    EXPECT_STREQ(demo->FpgaUpdateGetProgFilename(), "DemoFile.dv3pof");
    EXPECT_EQ(demo->FpgaUpdateGetStat(), 3);
    // The call reports success without filling the buffer, so the first byte must keep its 1.
    uint8_t untouched[4] = {1, 2, 3, 4};
    length = 4;
    EXPECT_EQ(demo->GetPrivateEEpromData(untouched, 0, length, 0), 1);
    EXPECT_EQ(untouched[0], 1);
}

TEST(DemoBoard, PlayFifoHoldsEightMebibytesAndDrainsWhenOffered) {
    auto demo = MakeDemo();
    std::vector<uint8_t> block(0x100000);
    ASSERT_EQ(demo->StartPlaying(), 1);
    // Seven blocks of 1 MiB, then 1 MiB less one byte, then one byte add up to exactly 8388608,
    // which places the limit to the byte.
    for (int i = 0; i < 7; i++)
        ASSERT_EQ(demo->SendPlayPacket(block.data(), static_cast<uint32_t>(block.size())), 1);
    EXPECT_EQ(demo->SendPlayPacket(block.data(), 0x100000 - 1), 1);
    EXPECT_EQ(demo->SendPlayPacket(block.data(), 1), 1) << "exactly 8 MiB fits";
    EXPECT_EQ(demo->SendPlayPacket(block.data(), 1), 0) << "one byte more does not";

    // With the output running, the FIFO drains at the play rate (word 2: 40 Mbit/s, 5 MB/s) whenever
    // data is offered, so a play larger than the FIFO goes on.
    {
        CQxRegisters regs(demo.get());
        regs.Set(QX_F_OUTPUT_RUNNING, 1);
    }
    // The FIFO was left full above, yet eight more blocks must be accepted in quick succession
    // after this start, so it has to begin with room for all 8 MiB.
    ASSERT_EQ(demo->StartPlaying(), 1);
    for (int i = 0; i < 8; i++)
        ASSERT_EQ(demo->SendPlayPacketDirect(block.data(), static_cast<uint32_t>(block.size())), 1);
    int accepted = 0;
    const uint32_t start = SysGetTickCount();
    // At 5 MB/s, room for 1 MiB takes about 210 ms. A refused block is offered again every 20 ms,
    // as offering is what drains the FIFO, and the 5 second limit ends the loop if no room
    // appears.
    while (SysGetTickCount() - start < 5000 && accepted == 0) {
        accepted = demo->SendPlayPacketDirect(block.data(), static_cast<uint32_t>(block.size()));
        if (accepted == 0)
            SysSleep(20);
    }
    EXPECT_EQ(accepted, 1) << "the simulated output must make room";
    EXPECT_EQ(demo->StopPlaying(), 1);
    EXPECT_EQ(Word(*demo, 13), 0u);
}

TEST(DemoBoard, RecordsDemoPacketsAtTheInputRate) {
    // The tests below compare byte counts with elapsed time, so the order in which ticks are taken
    // and reads are made matters.
    auto demo = MakeDemo();
    // Bytes due after ms milliseconds at the demo input rate (31.66 Mbit/s).
    auto due = [](uint32_t ms) { return static_cast<uint64_t>(ms) * 31664240 / 8000; };
    std::vector<uint8_t> buf(1 << 20);
    // The tick is taken before recording starts, so the time measured is no shorter than the
    // board's and the upper bounds hold.
    const uint32_t start = SysGetTickCount();
    ASSERT_EQ(demo->StartRecording(), 1);
    uint32_t got = 99;
    EXPECT_EQ(demo->GetRecordPacket(buf.data(), static_cast<uint32_t>(buf.size()), &got), 1);
    EXPECT_LE(got, due(SysGetTickCount() - start + 1)) << "only what arrived since the start";
    EXPECT_EQ(got % 512, 0u);
    uint32_t total = got;
    SysSleep(100);
    // After 100 ms about 395803 bytes are due, far more than the 4096 asked for. The rest must
    // stay available, since the final total is checked against everything due since the start.
    EXPECT_EQ(demo->GetRecordPacketDirect(buf.data() + total, 4096, &got), 1);
    EXPECT_EQ(got, 4096u) << "never more than asked";
    total += got;
    SysSleep(100);
    // This tick comes before the last read, so whatever was due by then must be in the total; a
    // tick taken afterwards could demand bytes that arrived later.
    const uint32_t beforeLast = SysGetTickCount();
    EXPECT_EQ(demo->GetRecordPacket(buf.data() + total, static_cast<uint32_t>(buf.size()) - total, &got), 1);
    EXPECT_EQ(got % 512, 0u);
    EXPECT_GT(got, 0u);
    total += got;
    EXPECT_LE(total, due(SysGetTickCount() - start + 1));
    // The board reads the millisecond tick itself, so its count may trail ours by up to two ticks.
    EXPECT_GE(total + 512 + due(2), due(beforeLast - start))
        << "all that was due, less what the 512-byte rounding holds back";
    // 0x47 is the sync byte, and 0x1F 0xFF carries the PID 0x1FFF of null packets.
    const uint8_t head[] = {0x47, 0x1F, 0xFF, 0x10, 0, 0, 0, 0, 0, 0, 'Q', 'X', 'D', 'E', 'M', 'O'};
    // Reads end on multiples of 512 or at 4096 bytes, not on packet borders, so this also checks
    // that each read continues where the last one stopped. A partial packet at the end is left
    // out.
    for (uint32_t p = 0; p + 188 <= total; p += 188)
        ASSERT_EQ(memcmp(&buf[p], head, sizeof head), 0) << "packet at " << p;
    EXPECT_EQ(buf[187], 0);
}

TEST(DemoBoard, FrontEndCodesGoToBothSimulatedFrontEnds) {
    auto demo = MakeDemo();
    _SSignalQuality quality{};
    EXPECT_EQ(demo->DvbSource(SRC_GET_SIGNAL_QUALITY, &quality), 1);
    EXPECT_EQ(quality.bValid, 1);
    EXPECT_DOUBLE_EQ(quality.fMER, 23.4);
    EXPECT_DOUBLE_EQ(quality.fEVM, 4.65);

    uint32_t status = 0;
    EXPECT_EQ(demo->DvbSource(SRC_READ_STATUS, &status), 1);
    EXPECT_EQ(status, 15u) << "the receiver answers";
    // The return value is 1 for this code too, so it can't show whether a front end answered; a
    // caller has to look at the data, as with the status of 15 above.
    uint32_t core = 0;
    EXPECT_EQ(demo->DvbSource(2, &core), 1) << "always 1, whatever the front ends answer";
}

} // namespace
