// The transport-stream data path and the input bitrate on simulated boards.
#include "BoardFixture.h"

#include "system/SysFunc.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <thread>

namespace {

using BoardDataTest = BoardFarm;

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Sends one block through each of the two play calls and expects both in the output file, in the
// order sent.
TEST_F(BoardDataTest, PlayedBytesReachTheOutput) {
    const std::string node = AddBoard();
    const std::string captured = farm + "/played.ts";
    // SendPlayPacket and SendPlayPacketDirect write into this file through the simulated output,
    // and it can be read back once the board is gone.
    Set(node, {"output=" + captured, "pace=off"});
    auto board = Open(node);
    testing::internal::CaptureStdout();
    ASSERT_EQ(board->ProgramFPGA(FPGA_DVB_PLAY), 1);
    testing::internal::GetCapturedStdout();

    // The block is 1000 packets of 188 bytes, each starting with 0x47. The other bytes follow i *
    // 31 modulo 256, so byte 1 is 31 and byte 9 is 279 - 256 = 23; as 188 is no multiple of 256,
    // neighbouring packets differ and a shift shows up in the comparison.
    std::vector<uint8_t> data(188 * 1000);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = i % 188 == 0 ? 0x47 : static_cast<uint8_t>(i * 31);
    // A length of zero counts as success even before StartPlaying.
    EXPECT_EQ(board->SendPlayPacketDirect(data.data(), 0), 1) << "nothing to write";
    ASSERT_EQ(board->StartPlaying(), 1);
    // SetWord changes the register image, so UpdateRegisters has to follow to bring the running
    // bit to the board before data is sent.
    SetWord(*board, 1, Word(*board, 1) | QX_W1_OUTPUT_RUNNING);
    board->UpdateRegisters(0);
    EXPECT_EQ(board->SendPlayPacketDirect(data.data(), static_cast<uint32_t>(data.size())), 1);
    EXPECT_EQ(board->SendPlayPacket(data.data(), static_cast<uint32_t>(data.size())), 1);
    EXPECT_EQ(board->StopPlaying(), 1);
    // The board is destroyed before the file is read, so its close has finished with the output.
    // The size then counts both blocks, 376000 bytes, while the byte comparison covers the first
    // one.
    board.reset();
    const std::string out = Slurp(captured);
    ASSERT_EQ(out.size(), 2 * data.size());
    EXPECT_EQ(memcmp(out.data(), data.data(), data.size()), 0);
}

TEST_F(BoardDataTest, PacedPlayKeepsTheFifoNearlyFullAndEveryByte) {
    // At 270 Mbit/s a quarter of the FIFO lasts 31 ms: a play write that sleeps too long for room lets
    // the FIFO run low (on hardware, the output would stuff or break off).
    constexpr uint32_t kRate = 270000000;
    const std::string node = AddBoard();
    const std::string captured = farm + "/played.ts";
    Set(node, {"output=" + captured});
    auto board = Open(node);
    testing::internal::CaptureStdout();
    ASSERT_EQ(board->ProgramFPGA(FPGA_DVB_PLAY), 1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(board->StartPlaying(), 1);
    SetWord(*board, QX_WORD_PLAY_RATE, kRate);
    SetWord(*board, QX_WORD_OUTPUT_RATE, kRate); // the rate while remultiplexing
    SetWord(*board, QX_WORD_PLAY, Word(*board, QX_WORD_PLAY) | QX_W1_OUTPUT_RUNNING);
    board->UpdateRegisters(0);

    // 12 MiB are sent as twelve blocks of 1 MiB. i * 7 alone repeats every 256 bytes, so i / 65536
    // adds 1 for each further 64 KiB: byte 0 is 0 and byte 65536 is 1. With 192 such chunks, fewer
    // than 256, no two are alike and swapped chunks are noticed.
    std::vector<uint8_t> data(12u << 20);
    for (size_t i = 0; i < data.size(); i++)
        data[i] = static_cast<uint8_t>(i * 7 + i / 65536);
    // The two flags are atomic because both threads use them. lowest is a plain variable: the
    // sampler alone writes it while running, and the test reads it after join.
    std::atomic<bool> full{false}, done{false};
    uint32_t lowest = UINT32_MAX;
    std::thread sampler([&] {
        while (!done) {
            uint32_t words[2] = {};
            if (full && board->FifoWords(words, 2))
                lowest = std::min(lowest, words[0]);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    constexpr uint32_t kBlock = 1u << 20;
    for (size_t at = 0; at < data.size(); at += kBlock) {
        // This must stay an EXPECT while the sampler runs: a failing ASSERT would return from the
        // test and destroy a joinable std::thread, which ends the process.
        EXPECT_EQ(board->SendPlayPacketDirect(data.data() + at, kBlock), 1) << at;
        // Sampling starts once the block at 4 MiB has been sent, 5 MiB in all, so the low levels
        // of the initial filling don't count.
        full = at >= 4 * kBlock;
    }
    // The sampler leaves its loop on this flag, so it has to be set before join or join would wait
    // for ever.
    done = true;
    sampler.join();
    uint32_t words[2] = {};
    ASSERT_TRUE(board->FifoWords(words, 2));
    EXPECT_GE(lowest, words[1] / 2) << "the FIFO ran low while the play waited for room";
    EXPECT_EQ(board->StopPlaying(), 1);
    board.reset();
    // Comparing inside EXPECT_TRUE keeps a failure from printing both 12 MiB strings.
    EXPECT_TRUE(Slurp(captured) == std::string(data.begin(), data.end()))
        << "the output lost or reordered bytes";
}

TEST_F(BoardDataTest, RecordedBytesAreTransportPackets) {
    const std::string node = AddBoard();
    Set(node, {"pace=off"});
    auto board = Open(node);
    testing::internal::CaptureStdout();
    ASSERT_EQ(board->ProgramFPGA(FPGA_DVB_REC), 1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(board->StartRecording(), 1);
    // 188 * 512 is 96256 bytes, a whole number of packets, and one read is expected to fill it.
    // Every 188th byte from the start must then be 0x47.
    std::vector<uint8_t> buf(188 * 512);
    uint32_t got = 0;
    ASSERT_EQ(board->GetRecordPacketDirect(buf.data(), static_cast<uint32_t>(buf.size()), &got), 1);
    EXPECT_EQ(got, buf.size());
    for (size_t i = 0; i < buf.size(); i += 188)
        ASSERT_EQ(buf[i], 0x47) << "packet " << i / 188;
    EXPECT_EQ(board->StopRecording(), 1);
}

TEST_F(BoardDataTest, DisabledDeviceGuards) {
    const std::string node = AddBoard();
    auto board = Open(node);
    board->SetDeviceEnable(0);
    uint8_t buf[188] = {0x47};
    // 77 is a marker: the two record reads below must fail without touching the count.
    uint32_t got = 77;
    uint32_t fifo[6];
    EXPECT_EQ(board->StartPlaying(), 0);
    EXPECT_EQ(board->StopPlaying(), 0);
    EXPECT_EQ(board->StartRecording(), 0);
    EXPECT_EQ(board->StopRecording(), 0);
    EXPECT_EQ(board->SendPlayPacket(buf, 188), 0);
    EXPECT_EQ(board->SendPlayPacketDirect(buf, 188), 1) << "reports success without writing";
    EXPECT_EQ(board->GetRecordPacket(buf, 188, &got), 0);
    EXPECT_EQ(board->GetRecordPacketDirect(buf, 188, &got), 0);
    EXPECT_EQ(got, 77u);
    EXPECT_EQ(board->GetFifoStatus(fifo, sizeof fifo, &got), 0);
    EXPECT_EQ(board->ResetPlayFifo(), 1) << "not guarded";
}

// The device is enabled here but neither direction was started, so both calls must return 0 and
// leave it enabled.
TEST_F(BoardDataTest, WritesAndReadsFailWithoutStartedDirection) {
    const std::string node = AddBoard();
    auto board = Open(node);
    uint8_t buf[188] = {0x47};
    uint32_t got = 0;
    testing::internal::CaptureStdout();
    EXPECT_EQ(board->SendPlayPacket(buf, 188), 0);
    EXPECT_EQ(board->GetRecordPacket(buf, 188, &got), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(board->GetDeviceEnable(), 1) << "data failures do not disable the device";
}

TEST_F(BoardDataTest, RawBitrateFromTheMeasurementWords) {
    const std::string node = AddBoard();
    auto board = Open(node);
    struct Case {
        uint32_t w7, w8, w9, expected;
    };
    const Case cases[] = {
        {0x20, 395803, 2700000, 31664240}, {0x40, 395803, 2700000, 31664240},
        {0x00, 395803, 2700000, 0},        {0x60, 395803, 0, 0},
        {0x60, 0x40000000, 2700000, 0}, // the byte count times 8 wraps on 32 bits
    };
    // The expected values fit w8 * 8 * 27000000 / w9: 395803 * 8 = 3166424, times 10 gives
    // 31664240. Either bit 0x20 or 0x40 in w7 is enough for a result and neither gives 0. A w9 of
    // 0 also gives 0 rather than a division by zero, and 0x40000000 * 8 is 2^33, which is 0 in 32
    // bits.
    for (const Case& c : cases) {
        SetWord(*board, 7, c.w7);
        SetWord(*board, 8, c.w8);
        SetWord(*board, 9, c.w9);
        EXPECT_EQ(board->GetRawInputBitrate(), c.expected) << c.w7 << " " << c.w8 << " " << c.w9;
    }
    // The words set by hand above are replaced by the board's own before the rate is compared,
    // within 0.1 percent.
    board->GetRegisters();
    const double measured = board->GetRawInputBitrate();
    EXPECT_NEAR(measured, DefaultConf().rate, DefaultConf().rate * 0.001) << "the board's input rate";
}

TEST_F(BoardDataTest, FilteredBitrateRestartsAtAJump) {
    const std::string node = AddBoard();
    auto board = Open(node);
    SetWord(*board, 7, 0x20);
    SetWord(*board, 8, 395803);
    SetWord(*board, 9, 2700000);
    const uint32_t first = board->GetInputBitrate();
    EXPECT_LT(first, 31664240u / 2) << "the filter starts at zero";
    const uint32_t second = board->GetInputBitrate();
    EXPECT_NEAR(second, 31664240.0, 31664240.0 * 0.001) << "restarted at the raw value";
    // Doubling word 8 doubles the raw rate to 63328480. The next call must stay under 47496360,
    // one and a half times the old level, and the call after it must be at the new one.
    SetWord(*board, 8, 395803 * 2);
    const uint32_t jump = board->GetInputBitrate();
    EXPECT_LT(jump, 31664240u * 3 / 2) << "the call that restarts still returns the old level";
    EXPECT_NEAR(board->GetInputBitrate(), 63328480.0, 63328480.0 * 0.001);
    // With word 7 at 0 the result is 0, but the filter keeps its level: the next valid sample is
    // at 63328480 at once, whereas a cleared filter would start low again as in the first call.
    SetWord(*board, 7, 0);
    EXPECT_EQ(board->GetInputBitrate(), 0u);
    SetWord(*board, 7, 0x20);
    EXPECT_NEAR(board->GetInputBitrate(), 63328480.0, 63328480.0 * 0.001)
        << "an invalid sample leaves the filter";
}

} // namespace
