// The simulated transport-stream data path: the play FIFO and its output rate, the input stream and
// its pace, stalls and the wake-ups that end a blocked call.
#include "SimTestSupport.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <pthread.h>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using SimData = SimFarmTest;

constexpr uint32_t kOutputRun = 1u << 31;           // word 1: output running
// Both bits are needed. With one of them alone the output keeps the file rate, as a case of the
// drain test checks.
constexpr uint32_t kRemux = (1u << 6) | (1u << 14); // word 1: remultiplexing

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// MPEG-2 section CRC, bit by bit.
uint32_t Crc32(const uint8_t* p, size_t n) {
    // The register starts with all ones, takes the top bit first and is not inverted at the end.
    // Run over a section including its four CRC bytes it therefore gives 0, which is what
    // CheckStream tests for.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
        crc ^= static_cast<uint32_t>(p[i]) << 24;
        for (int b = 0; b < 8; b++)
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

// Checks that data is a transport stream of packetSize-byte packets whose PCRs (PID 0x100) come at
// least every 40 ms and give rate; PSI sections must carry good CRCs and counters must be continuous.
void CheckStream(const std::vector<uint8_t>& data, uint32_t packetSize, double rate) {
    // ASSERT macros return from the function they are in, so a failure here ends CheckStream but
    // not the test that called it.
    ASSERT_EQ(data.size() % packetSize, 0u);
    std::vector<std::pair<uint64_t, uint64_t>> pcrs; // byte offset, 27 MHz value
    std::map<uint16_t, int> counters;
    int sections = 0;
    for (size_t at = 0; at < data.size(); at += packetSize) {
        const uint8_t* p = &data[at];
        ASSERT_EQ(p[0], 0x47) << "sync byte at " << at;
        // Covers bytes 188 to 203 of a 204-byte packet; for 188-byte packets the loop does not
        // run.
        for (uint32_t i = 188; i < packetSize; i++)
            ASSERT_EQ(p[i], 0) << "204-byte packet tail at " << at;
        // The PID is 13 bits wide: the low five bits of byte 1 and the whole of byte 2. 0x41 0x00
        // gives 0x100, as the upper three bits are flags.
        const uint16_t pid = static_cast<uint16_t>((p[1] & 0x1F) << 8 | p[2]);
        // Bit 1 says that the packet has an adaptation field, bit 0 that it has a payload.
        const int adaptation = (p[3] >> 4) & 3;
        if (pid == 0x100) {
            ASSERT_TRUE(adaptation & 2);
            // With a length of 0 the flags byte p[5] would not exist, so this comes before the PCR
            // flag is looked at.
            ASSERT_GT(p[4], 0);
            ASSERT_TRUE(p[5] & 0x10) << "PCR flag";
            // The base has 33 bits, spread over bytes 6 to 9 and the top bit of byte 10. It counts
            // at 90 kHz and the extension counts the 300 steps in between, so a base of 90000 with
            // extension 0 is 27000000, or one second.
            const uint64_t base = static_cast<uint64_t>(p[6]) << 25 | static_cast<uint64_t>(p[7]) << 17 |
                                  static_cast<uint64_t>(p[8]) << 9 | static_cast<uint64_t>(p[9]) << 1 |
                                  p[10] >> 7;
            const uint64_t extension = static_cast<uint64_t>(p[10] & 1) << 8 | p[11];
            ASSERT_LT(extension, 300u);
            pcrs.emplace_back(at, base * 300 + extension);
        }
        // The counter moves on with payload packets and wraps from 15 to 0. Null packets (PID
        // 0x1FFF) are left out, since their counter has no meaning.
        if (adaptation & 1) {
            const int counter = p[3] & 0x0F;
            if (pid != 0x1FFF && counters.count(pid) != 0) {
                EXPECT_EQ(counter, (counters[pid] + 1) % 16) << "continuity of PID " << pid;
            }
            counters[pid] = counter;
        }
        // Bit 0x40 marks a packet in which a section starts. Other packets of these PIDs have no
        // section header to read.
        if ((pid == 0 || pid == 0x1000) && (p[1] & 0x40)) {
            // Without an adaptation field, byte 4 is the pointer that says how many bytes to skip
            // before the section begins.
            const uint8_t* section = p + 5 + p[4];
            // The 12-bit length counts what follows the first three bytes. At most 183 bytes
            // remain after the header and the pointer, so the assertion keeps the CRC from running
            // past the packet.
            const size_t length = 3 + ((section[1] & 0x0F) << 8 | section[2]);
            ASSERT_LE(length, 183u);
            EXPECT_EQ(Crc32(section, length), 0u) << "section CRC of PID " << pid;
            // Table identifier 0x00 is the PAT and 0x02 the PMT, which this stream carries on PID
            // 0x1000.
            EXPECT_EQ(section[0], pid == 0 ? 0x00 : 0x02);
            sections++;
        }
    }
    EXPECT_GT(sections, 0) << "no PAT or PMT";
    ASSERT_GE(pcrs.size(), 3u);
    for (size_t i = 1; i < pcrs.size(); i++) {
        ASSERT_GT(pcrs[i].second, pcrs[i - 1].second);
        // 40 ms are 1080000 ticks of the 27 MHz clock.
        EXPECT_LE(pcrs[i].second - pcrs[i - 1].second, 27000000u * 40 / 1000) << "PCR gap";
    }
    const double bytes = static_cast<double>(pcrs.back().first - pcrs.front().first);
    const double ticks = static_cast<double>(pcrs.back().second - pcrs.front().second);
    // The rate is the bits between the first and last PCR divided by the time between them: 190000
    // bytes over 1080000 ticks is 38 Mbit/s. The offsets count whole packets, so the tail of a
    // 204-byte packet is part of the rate.
    EXPECT_NEAR(bytes * 8 * 27e6 / ticks, rate, rate * 1e-4);
}

std::vector<uint8_t> ReadAll(int h, size_t n, size_t block = 65536) {
    std::vector<uint8_t> data(n);
    for (size_t at = 0; at < n;) {
        // A read may return less than was asked for, so the loop goes on from where the last one
        // ended. The request is cut to what is still missing, which keeps it inside the buffer.
        const long got = DriverPort::Read(h, &data[at], std::min(block, n - at));
        EXPECT_GT(got, 0) << "errno " << errno;
        // A failed read gives an empty vector. ASSERT cannot be used in a function that returns a
        // value, hence the EXPECT and the separate return.
        if (got <= 0)
            return {};
        at += static_cast<size_t>(got);
    }
    return data;
}

TEST_F(SimData, RecordedStreamIsValidAndItsPcrsGiveTheInputRate) {
    struct Case {
        const char* rate;
        const char* packet;
        double expected;
    };
    // Rate 0 stands for an input without a set rate; its PCRs follow SIM_UNPACED_INPUT_RATE.
    const Case cases[] = {{"38000000", "188", 38e6},
                          {"2000000", "204", 2e6},
                          {"0", "188", SIM_UNPACED_INPUT_RATE},
                          {"270000000", "204", 270e6}};
    for (const Case& c : cases) {
        const std::string path = Add();
        // Unpaced, so the test does not wait; the PCRs still follow the rate.
        Set(path, {std::string("rate=") + c.rate, std::string("packet=") + c.packet, "pace=off"});
        Node node(path);
        ASSERT_EQ(Request(node.h, QXREQ_START_RECORD), 0);
        // The packet count must leave room for the three PCRs CheckStream needs. At 270 Mbit/s,
        // 12000 packets of 204 bytes last just 72.5 ms.
        const uint32_t packet = std::stoul(c.packet);
        // Odd block sizes: the stream continues across reads that split packets.
        const std::vector<uint8_t> data = ReadAll(node.h, packet * 12000, 100003);
        SCOPED_TRACE(c.rate);
        CheckStream(data, packet, c.expected);
    }
}

TEST_F(SimData, PacedRecordingDeliversAtTheInputRate) {
    const std::string path = Add();
    Set(path, {"rate=8000000"}); // one byte a microsecond
    Node node(path);
    // Taken before the start request, so the measured time can be too long but not too short for
    // the data.
    const Clock::time_point start = Clock::now();
    ASSERT_EQ(Request(node.h, QXREQ_START_RECORD), 0);
    const std::vector<uint8_t> data = ReadAll(node.h, 188 * 1600, 50000);
    const double elapsed = Seconds(Clock::now() - start);
    // 1600 packets are 300800 bytes, which take 0.3008 s at one byte a microsecond.
    EXPECT_GE(elapsed, 0.3) << "data arrived faster than the input rate";
    EXPECT_LT(elapsed, 1.5);
    CheckStream(data, 188, 8e6);

    // What arrives while nobody reads waits in the board.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const uint32_t pending = FifoStatus(node.h)[2];
    // 100 ms bring about 100000 bytes. The lower limit leaves a margin, and the upper one, two
    // seconds of data, allows for a slow machine.
    EXPECT_GE(pending, 90000u);
    EXPECT_LE(pending, 2000000u);
}

TEST_F(SimData, RecordingNeedsAStartAndASignal) {
    const std::string path = Add();
    Node node(path);
    uint8_t buf[188];
    errno = 0;
    // Without a started recording the read fails at once and does not wait for data.
    EXPECT_EQ(DriverPort::Read(node.h, buf, sizeof buf), -1);
    EXPECT_EQ(errno, EIO);
    node.Release();

    Set(path, {"signal=off"});
    Node quiet(path);
    ASSERT_EQ(Request(quiet.h, QXREQ_START_RECORD), 0);
    // Poll reports no data after its own 100 ms, while the read below gives up by itself after
    // about a second.
    EXPECT_EQ(DriverPort::Poll(quiet.h, false, 100), 0);
    const Clock::time_point start = Clock::now();
    errno = 0;
    EXPECT_EQ(DriverPort::Read(quiet.h, buf, sizeof buf), -1);
    EXPECT_EQ(errno, ETIMEDOUT);
    EXPECT_GE(Seconds(Clock::now() - start), 0.95);
    EXPECT_LT(Seconds(Clock::now() - start), 3.0);
}

TEST_F(SimData, InputFileIsDeliveredInALoop) {
    const std::string file = m_farm + "/input.ts";
    std::vector<uint8_t> packets;
    // Five packets that can be told apart: the fill byte and the low PID byte both hold the packet
    // number.
    for (int i = 0; i < 5; i++) {
        std::vector<uint8_t> p(188, static_cast<uint8_t>(i));
        p[0] = 0x47;
        p[1] = 0x02;
        p[2] = static_cast<uint8_t>(i);
        p[3] = 0x10;
        packets.insert(packets.end(), p.begin(), p.end());
    }
    // The stream is a temporary object and closes at the end of the statement, so the file is
    // complete before the board uses it. The 14 extra bytes are no whole packet and must be left
    // out when the input starts over.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(packets.data()), static_cast<std::streamsize>(packets.size()))
        .write("partial packet", 14);
    const std::string path = Add();
    Set(path, {"input=" + file, "pace=off"});
    Node node(path);
    ASSERT_EQ(Request(node.h, QXREQ_START_RECORD), 0);
    // Twelve packets go twice through the five and two into the third round. The block of 1000
    // bytes does not divide by 188, so reads also end inside packets and across the point where
    // the file starts over.
    const std::vector<uint8_t> data = ReadAll(node.h, 188 * 12, 1000);
    ASSERT_EQ(data.size(), 188u * 12);
    for (size_t k = 0; k < 12; k++) {
        EXPECT_TRUE(std::equal(data.begin() + static_cast<long>(188 * k),
                               data.begin() + static_cast<long>(188 * (k + 1)),
                               packets.begin() + static_cast<long>(188 * (k % 5))))
            << "packet " << k;
    }
}

TEST_F(SimData, ShortReadsContinueTheSameStream) {
    // Two boards with the same input settings produce the same stream, so one long read from the
    // first is the reference for the short reads from the second.
    const std::string whole = Add(), shortened = Add();
    Set(whole, {"pace=off"});
    Set(shortened, {"pace=off", "short-read=1000"});
    Node a(whole), b(shortened);
    ASSERT_EQ(Request(a.h, QXREQ_START_RECORD), 0);
    ASSERT_EQ(Request(b.h, QXREQ_START_RECORD), 0);
    std::vector<uint8_t> expected(4000), got(4000);
    ASSERT_EQ(DriverPort::Read(a.h, expected.data(), 4000), 4000);
    for (size_t at = 0; at < 4000; at += 1000)
        ASSERT_EQ(DriverPort::Read(b.h, &got[at], 4096), 1000);
    EXPECT_EQ(got, expected);
}

// Starts a play whose output runs at rate (word 2) and returns with the output running.
void StartOutput(int h, uint32_t rate, bool running = true) {
    // The rate goes into word 2 before word 1 sets the output running, so no byte leaves at an old
    // rate. With running false the FIFO keeps its level, which the fill tests rely on.
    ASSERT_EQ(Request(h, QXREQ_START_PLAY), 0);
    SetWord(h, 2, rate);
    SetWord(h, 1, running ? kOutputRun : 0);
}

TEST_F(SimData, PlayFifoFillsAndIsEmptiedOnRequest) {
    Node node(Add());
    std::vector<uint8_t> block(1 << 20, 0x47);
    errno = 0;
    EXPECT_EQ(DriverPort::Write(node.h, block.data(), block.size()), -1) << "play not started";
    EXPECT_EQ(errno, EIO);

    StartOutput(node.h, 8000000, false);
    // The three values are the bytes in the play FIFO, its capacity and the recorded bytes waiting
    // to be read.
    EXPECT_EQ(FifoStatus(node.h), (std::vector<uint32_t>{0, SIM_PLAY_FIFO_CAPACITY, 0}));
    // Four blocks of 1 MiB fill the FIFO exactly; the loop would have to change along with
    // SIM_PLAY_FIFO_CAPACITY.
    for (int i = 1; i <= 4; i++) {
        ASSERT_EQ(DriverPort::Write(node.h, block.data(), block.size()), static_cast<long>(block.size()));
        EXPECT_EQ(FifoStatus(node.h)[0], block.size() * i);
    }
    EXPECT_EQ(DriverPort::Poll(node.h, true, 50), 0) << "a full FIFO with the output stopped";
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(FifoStatus(node.h)[0], SIM_PLAY_FIFO_CAPACITY) << "drained with the output stopped";
    ASSERT_EQ(Request(node.h, QXREQ_RESET_PLAY_FIFO), 0);
    EXPECT_EQ(FifoStatus(node.h)[0], 0u);
    // The same poll that timed out on the full FIFO now reports room at once.
    EXPECT_EQ(DriverPort::Poll(node.h, true, 0), 1);

    // The play FIFO reset pulse in word 1 empties it too.
    ASSERT_EQ(DriverPort::Write(node.h, block.data(), block.size()), static_cast<long>(block.size()));
    // The pulse is bit 30 set and then cleared. The second write also leaves the output stopped,
    // so the zero level below is due to the reset and not to draining.
    SetWord(node.h, 1, 1u << 30);
    SetWord(node.h, 1, 0);
    EXPECT_EQ(FifoStatus(node.h)[0], 0u);

    ASSERT_EQ(Request(node.h, QXREQ_STOP_PLAY), 0);
    EXPECT_EQ(DriverPort::Write(node.h, block.data(), 188), -1);
    EXPECT_EQ(errno, EIO);
}

TEST_F(SimData, OutputDrainsAtTheRateTheControlWordsSelect) {
    struct Case {
        const char* what;
        uint32_t control;
        uint32_t word3;
        double rate;
    };
    // Word 2 holds 8 Mbit/s throughout. Word 3 takes over when both remultiplexing bits are set
    // and it is not 0; otherwise word 2 decides.
    const Case cases[] = {
        {"file rate", kOutputRun, 16000000, 8e6},
        {"remultiplexed to the output rate", kOutputRun | kRemux, 16000000, 16e6},
        {"remultiplexed without an output rate", kOutputRun | kRemux, 0, 8e6},
        {"only one remultiplexing bit", kOutputRun | (1u << 6), 16000000, 8e6},
    };
    for (const Case& c : cases) {
        Node node(Add());
        ASSERT_EQ(Request(node.h, QXREQ_START_PLAY), 0);
        SetWord(node.h, 2, 8000000);
        SetWord(node.h, 3, c.word3);
        std::vector<uint8_t> block(1 << 20, 0x47);
        // The block is written while the output is still stopped, so the level is known when
        // draining begins. Even at 16 Mbit/s just 400000 of its 1048576 bytes leave in 200 ms, so
        // the FIFO does not run dry and distort the rate.
        ASSERT_EQ(DriverPort::Write(node.h, block.data(), block.size()), static_cast<long>(block.size()));
        // The exact moments at which the output starts and the level is read are unknown, so both
        // are enclosed by clock readings. The lower limit uses the shortest possible time (after
        // to readBefore), the upper one the longest (before to readAfter).
        const Clock::time_point before = Clock::now();
        SetWord(node.h, 1, c.control);
        const Clock::time_point after = Clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const Clock::time_point readBefore = Clock::now();
        const double drained = static_cast<double>(block.size() - FifoStatus(node.h)[0]);
        const Clock::time_point readAfter = Clock::now();
        EXPECT_GE(drained, c.rate / 8 * Seconds(readBefore - after) * 0.98) << c.what;
        EXPECT_LE(drained, c.rate / 8 * Seconds(readAfter - before) * 1.02 + 1) << c.what;
    }
}

TEST_F(SimData, WriteWaitsForRoomInAFullFifo) {
    Node node(Add());
    // With the output stopped, a single write can fill the FIFO to the last byte.
    StartOutput(node.h, 0, false);
    std::vector<uint8_t> fill(SIM_PLAY_FIFO_CAPACITY, 0x47);
    ASSERT_EQ(DriverPort::Write(node.h, fill.data(), fill.size()), static_cast<long>(fill.size()));
    // 100000 bytes at 8 Mbit/s take 100 ms to drain.
    const Clock::time_point start = Clock::now();
    SetWord(node.h, 2, 8000000);
    SetWord(node.h, 1, kOutputRun);
    // There is no room at first, so the call has to wait until the output has made enough of it.
    ASSERT_EQ(DriverPort::Write(node.h, fill.data(), 100000), 100000);
    const double elapsed = Seconds(Clock::now() - start);
    EXPECT_GE(elapsed, 0.095);
    EXPECT_LT(elapsed, 1.0);
    EXPECT_EQ(DriverPort::Poll(node.h, true, 200), 1) << "room appears as the output drains";
}

TEST_F(SimData, OutputFileReceivesEveryAcceptedByte) {
    const std::string output = m_farm + "/played.ts";
    const std::string path = Add();
    // short-write limits what one call accepts, so 30000 of the 100000 bytes offered are left over
    // in each round.
    Set(path, {"output=" + output, "pace=off", "short-write=70000"});
    Node node(path);
    StartOutput(node.h, 38000000);
    std::vector<uint8_t> sent;
    for (int block = 0; block < 4; block++) {
        std::vector<uint8_t> data(100000);
        // The block number is part of the pattern, so blocks that are swapped, repeated or dropped
        // would show in the comparison.
        for (size_t i = 0; i < data.size(); i++)
            data[i] = static_cast<uint8_t>(i * 7 + block);
        const long accepted = DriverPort::Write(node.h, data.data(), data.size());
        ASSERT_EQ(accepted, 70000) << "at most the short-write count";
        // The accepted bytes alone are expected in the file; the rest of the block is dropped here
        // and not offered again.
        sent.insert(sent.end(), data.begin(), data.begin() + accepted);
    }
    // Play is stopped before the file is read back, so that what it holds is final.
    ASSERT_EQ(Request(node.h, QXREQ_STOP_PLAY), 0);
    std::ifstream in(output, std::ios::binary);
    const std::vector<uint8_t> played((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(played, sent);
}

enum class Wake { StopPlay, StopRecord, Reset, Close };

// A read or write that stalls, ended from another thread.
TEST_F(SimData, StalledCallsEndWithEintrWhenStoppedFromAnotherThread) {
    struct Case {
        const char* what;
        bool read;
        Wake wake;
    };
    const Case cases[] = {
        {"read, stop record", true, Wake::StopRecord},
        {"read, reset", true, Wake::Reset},
        {"read, close", true, Wake::Close},
        {"write, stop play", false, Wake::StopPlay},
        {"write, reset", false, Wake::Reset},
        {"write, close", false, Wake::Close},
    };
    for (const Case& c : cases) {
        const std::string path = Add();
        Set(path, {"pace=off", c.read ? "stall-read=1000" : "stall-write=1000"});
        // Held by pointer so that the fallback below can close it early. The control handle
        // belongs to the same board and sends the requests that must end the blocked call.
        auto node = std::make_unique<Node>(path);
        Node control(path);
        // Larger than the whole FIFO, so the write cannot finish by filling it; once the output
        // stalls it has to block.
        std::vector<uint8_t> buf(SIM_PLAY_FIFO_CAPACITY + (1 << 20));
        if (c.read) {
            ASSERT_EQ(Request(node->h, QXREQ_START_RECORD), 0);
            // Uses up the 1000 bytes delivered before the stall, so the next read finds nothing.
            ASSERT_EQ(DriverPort::Read(node->h, buf.data(), 1000), 1000) << c.what;
        } else {
            StartOutput(node->h, 1000000000);
        }
        // done is the one value read while the thread still runs, so it is atomic. result and
        // error are read after join(), which makes the thread's writes visible.
        std::atomic<bool> done{false};
        long result = 0;
        int error = 0;
        // A copy of the handle, so the thread does not touch node while this thread closes or
        // destroys it.
        const int h = node->h;
        std::thread blocked([&] {
            result =
                c.read ? DriverPort::Read(h, buf.data(), 2000) : DriverPort::Write(h, buf.data(), buf.size());
            // errno belongs to the thread that made the call, so it has to be saved inside it.
            error = errno;
            done = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_FALSE(done) << c.what << ": the stalled call returned";
        // Another handle of the node coming and going (as a temporary EEPROM accessor does) does not
        // disturb the blocked call, and requests still get through meanwhile.
        {
            Node passer(path);
            EXPECT_EQ(Word(passer.h, 15) & 0xFFFF, SIM_PID_TABLE_CAPACITY);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_FALSE(done) << c.what << ": closing another handle woke the call";
        const Clock::time_point woken = Clock::now();
        switch (c.wake) {
        case Wake::StopPlay:
            EXPECT_EQ(Request(control.h, QXREQ_STOP_PLAY), 0);
            break;
        case Wake::StopRecord:
            EXPECT_EQ(Request(control.h, QXREQ_STOP_RECORD), 0);
            break;
        case Wake::Reset:
            EXPECT_EQ(Request(control.h, QXREQ_RESET_DEVICE), 0);
            break;
        case Wake::Close:
            EXPECT_EQ(node->Release(), 0);
            break;
        }
        // Waits up to two seconds. If the call still hangs, the reset and the closing of the node
        // below are there to free it, because join() would otherwise block the whole test run.
        for (int i = 0; i < 200 && !done; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done) {
            ADD_FAILURE() << c.what << ": not woken";
            Request(control.h, QXREQ_RESET_DEVICE);
            node.reset();
        }
        blocked.join();
        EXPECT_EQ(result, -1) << c.what;
        EXPECT_EQ(error, EINTR) << c.what;
        EXPECT_LT(Seconds(Clock::now() - woken), 1.0) << c.what;
    }
}

TEST_F(SimData, StalledInputEndsPollAtItsTimeout) {
    const std::string path = Add();
    // 376 bytes are two packets. They are ready at once, so the first poll succeeds, and nothing
    // follows after they are read.
    Set(path, {"pace=off", "stall-read=376"});
    Node node(path);
    ASSERT_EQ(Request(node.h, QXREQ_START_RECORD), 0);
    EXPECT_EQ(DriverPort::Poll(node.h, false, 0), 1);
    uint8_t buf[376];
    ASSERT_EQ(DriverPort::Read(node.h, buf, sizeof buf), 376);
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(DriverPort::Poll(node.h, false, 150), 0);
    EXPECT_GE(Seconds(Clock::now() - start), 0.14);
}

// The handler has to exist although it does nothing: an ignored signal would not interrupt the
// read, and the default action would end the process.
void NoteSignal(int) {}

TEST_F(SimData, SignalInterruptsABlockedRead) {
    // Zero flags leave out SA_RESTART, with which the system could resume a waiting call and hide
    // the interruption. The previous action is kept and restored at the end, since it applies to
    // the whole process.
    struct sigaction action = {}, previous = {};
    action.sa_handler = NoteSignal;
    sigemptyset(&action.sa_mask);
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    const std::string path = Add();
    // With a stall at 0 bytes the first read already blocks.
    Set(path, {"pace=off", "stall-read=0"});
    Node node(path);
    ASSERT_EQ(Request(node.h, QXREQ_START_RECORD), 0);
    std::atomic<bool> done{false};
    long result = 0;
    int error = 0;
    uint8_t buf[188];
    std::thread blocked([&] {
        result = DriverPort::Read(node.h, buf, sizeof buf);
        error = errno;
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // A signal that lands before the call starts waiting is lost, so it is repeated until one lands.
    for (int i = 0; i < 50 && !done; i++) {
        // Directed at the reading thread, since a signal sent to the process could be handled by
        // another one. The loop tries for about a second.
        pthread_kill(blocked.native_handle(), SIGUSR1);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Ends the read by another way if no signal did, so that join() returns and the checks below
    // report the failure.
    if (!done)
        Request(node.h, QXREQ_STOP_RECORD);
    blocked.join();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(error, EINTR);
    EXPECT_EQ(DriverPort::Poll(node.h, false, 0), 0) << "the signal stopped the recording";
    sigaction(SIGUSR1, &previous, nullptr);
}

} // namespace
