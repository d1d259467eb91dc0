/*
 * Feeds generated and hand-built transport streams to tsrate and checks the rate, the place where
 * reading stops, the printed text and the PID it settles on. Most tests locate the PCR packets on
 * their own with Measurable and compare them with what Measure reports. A rate is the bits from
 * the end of one PCR packet to the end of the next, times 27000000, divided by the PCR difference.
 * The global g_PID carries over between calls: -1 lets tsrate take the first PCR PID it meets,
 * while another value restricts it to that PID, so independent measurements must reset it.
 */
#include "app/tsrate.h"
#include "app/msg.h"
#include "tools/TsStreamSupport.h"
#include "tools/qxtsgen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

constexpr char kHeaderMissing[] = "TS packet header missing\n";

struct Measured {
    // The -1 defaults tell a measurement that did not take place from a rate of 0 or a position at
    // the start.
    double rate = -1;
    std::string printed;
    int64_t position = -1; // stream position when tsrate returned
};

class TsRateTest : public TsTempFolderTest {
protected:
    void SetUp() override {
        TsTempFolderTest::SetUp();
        g_PID = -1;
        SetVerboseLevel(0);
    }
    void TearDown() override {
        g_PID = -1;
        TsTempFolderTest::TearDown();
    }

    static Measured Measure(const std::string& path) {
        Measured m;
        FILE* file = fopen(path.c_str(), "rb");
        EXPECT_NE(file, nullptr) << path;
        // EXPECT_NE records the failure but lets the function go on, so the null file has to be
        // turned away here.
        if (file == nullptr)
            return m;
        testing::internal::CaptureStdout();
        m.rate = tsrate(file);
        fflush(stdout);
        m.printed = testing::internal::GetCapturedStdout();
        // ftello rather than ftell, since one test reads past 2 GiB, which a 32-bit long cannot
        // express.
        m.position = ftello(file);
        fclose(file);
        return m;
    }

    // The PCR packets of pid that a measurement can see: the packet at the first sync byte is passed
    // over by the sync search.
    static std::vector<TsPcr> Measurable(const std::string& file, int pid, size_t packetSize = 188) {
        // If the first sync byte of the file opens a PCR packet, that packet is dropped from the
        // list; if it opens another packet, nothing is removed. Indexes into the result therefore
        // count the PCRs that tsrate itself sees.
        std::vector<TsPcr> pcrs = OfPid(ScanPcrs(file, packetSize), pid);
        if (!pcrs.empty() && pcrs.front().offset == file.find('\x47'))
            pcrs.erase(pcrs.begin());
        return pcrs;
    }

    static std::string Packet(const uint8_t* bytes) {
        // The length is given because packets contain zero bytes, at which a plain C string would
        // end.
        return std::string(reinterpret_cast<const char*>(bytes), 188);
    }
    // Filler without a PCR, used to set the distance between two PCR packets exactly.
    static std::string NullPackets(int count) {
        uint8_t p[188];
        TsGenNullPacket(p);
        std::string s;
        for (int i = 0; i < count; i++)
            s += Packet(p);
        return s;
    }
    static std::string PcrPacket(int pid, uint64_t pcr) {
        uint8_t p[188];
        TsGenPcrPacket(p, static_cast<uint16_t>(pid), pcr, 0);
        return Packet(p);
    }
};

struct SteadyCase {
    uint64_t rate;
    int intervalMs;
    int pid;
    int garbage;
};

// Garbage before the stream must change neither the rate nor the PID, only shift the offsets.
TEST_F(TsRateTest, SteadyStreamGivesItsRateAndStopsAfterTwelvePcrs) {
    const SteadyCase cases[] = {
        {38000000, 40, 0x100, 0},       {10000000, 20, 0x100, 0},    {27000000, 40, 0x1FFE, 0},
        {14900000, 40, 0x0011, 10},     {38000000, 40, 0x100, 1000}, {1504000, 100, 0x0ABC, 187},
        {10000000, 20, 0x100, 1048500}, // the first sync byte just before the 1 MiB mark
    };
    for (const SteadyCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " bit/s, " << c.intervalMs << " ms, PID " << c.pid
                                        << ", garbage " << c.garbage);
        g_PID = -1;
        const std::string path = Path("steady.ts");
        Generate(path, {"--rate", std::to_string(c.rate), "--seconds", "2", "--pcr-interval-ms",
                        std::to_string(c.intervalMs), "--pcr-pid", std::to_string(c.pid), "--garbage",
                        std::to_string(c.garbage)});
        const std::vector<TsPcr> pcrs = Measurable(ReadFile(path), c.pid);
        // More PCRs than a measurement needs, so that stopping early can be told from running out
        // of data.
        ASSERT_GT(pcrs.size(), 13u);

        const Measured m = Measure(path);
        EXPECT_EQ(m.rate, static_cast<double>(c.rate));
        EXPECT_EQ(g_PID, c.pid);
        // Index 11 is the twelfth PCR, which closes the eleventh interval; reading must stop right
        // behind that packet.
        EXPECT_EQ(m.position, static_cast<int64_t>(pcrs[11].offset + 188));
        EXPECT_EQ(m.printed, "");
    }
}

// Intervals of different rates tell an average of interval rates over the first eleven intervals from
// any other mean.
TEST_F(TsRateTest, AveragesTheRatesOfUpToElevenIntervals) {
    // n PCR packets give n - 1 intervals, and no more than eleven are used: 5 give 4, while 12 and
    // 14 both give 11.
    const struct {
        int pcrs;
        int averaged;
    } cases[] = {{5, 4}, {2, 1}, {12, 11}, {14, 11}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pcrs << " PCR packets");
        g_PID = -1;
        // Without this packet the first PCR would be passed over and one interval would be lost.
        std::string file = NullPackets(1); // taken by the sync search
        uint64_t pcr = 123456789;
        std::vector<uint64_t> ends;
        double sum = 0;
        for (int i = 0; i < c.pcrs; i++) {
            // Gap and ticks vary separately, so the rates differ widely. For i = 1 the gap is 7
            // and the ticks are 191000: 8 packets of 1504 bits give about 1700859 bit/s. For i = 2
            // they are 3 and 232000, about 700138 bit/s.
            const int gap = 2 + (i * 5) % 9;
            const uint64_t ticks = 150000 + 41000 * static_cast<uint64_t>(i);
            if (i > 0) {
                file += NullPackets(gap);
                pcr += ticks;
                // The closing PCR packet belongs to the interval, hence gap + 1. Intervals after
                // the eleventh are written to the file but left out of the expected sum.
                if (i <= c.averaged)
                    sum += (gap + 1) * 188.0 * 8 * 27000000 / static_cast<double>(ticks);
            }
            file += PcrPacket(0x0200, pcr);
            ends.push_back(file.size());
        }
        // Keeps the end of the file apart from the end of the last PCR packet, so with 12 PCRs the
        // position shows which of the two stopped the reading.
        file += NullPackets(3);
        const std::string path = Path("varying.ts");
        WriteFile(path, file);

        const Measured m = Measure(path);
        EXPECT_DOUBLE_EQ(m.rate, sum / c.averaged);
        // Eleven intervals end the measurement at once; fewer leave it to read to the end.
        EXPECT_EQ(m.position, static_cast<int64_t>(c.averaged == 11 ? ends[11] : file.size()));

        // A stream that cannot tell its position (a pipe) measures the same.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // Nobody reads while the test writes, so a stream larger than the buffer would block for
        // ever. At most 10 null packets lie between PCRs, which keeps the longest stream below
        // 28000 bytes.
        ASSERT_LT(file.size(), 65536u); // fits the pipe's buffer: written before it is read
        ASSERT_EQ(write(fds[1], file.data(), file.size()), static_cast<ssize_t>(file.size()));
        // With the write end closed, tsrate meets the end of input; left open, a stream of few
        // PCRs would keep it waiting.
        close(fds[1]);
        FILE* in = fdopen(fds[0], "rb");
        ASSERT_NE(in, nullptr);
        g_PID = -1;
        EXPECT_DOUBLE_EQ(tsrate(in), sum / c.averaged);
        fclose(in);
    }
}

TEST_F(TsRateTest, OnlyTheFirstPcrPidIsMeasured) {
    const uint64_t rate = 10000000;
    const std::string path = Path("two.ts");
    // The second program's PCRs come more often and run on a clock of their own origin.
    Generate(path, {"--rate", std::to_string(rate), "--seconds", "1", "--pcr-interval-ms", "40",
                    "--second-pcr-pid", "0x0200", "--second-pcr-interval-ms", "7"});
    const std::string file = ReadFile(path);
    const std::vector<TsPcr> first = Measurable(file, 0x100);
    ASSERT_GT(first.size(), 12u);
    // The second PID has enough PCRs for a full measurement as well, so mixing the two or choosing
    // the wrong one would show.
    ASSERT_GT(OfPid(ScanPcrs(file), 0x200).size(), 12u);

    const Measured m = Measure(path);
    EXPECT_EQ(m.rate, static_cast<double>(rate));
    EXPECT_EQ(g_PID, 0x100);
    EXPECT_EQ(m.position, static_cast<int64_t>(first[11].offset + 188));

    // The PID once fixed stays: a later measurement sees only it.
    g_PID = 0x200;
    const Measured second = Measure(path);
    // A relative tolerance, here 100 bit/s, unlike the exact comparison for the first PID.
    EXPECT_NEAR(second.rate, static_cast<double>(rate), rate * 1e-5);
    EXPECT_EQ(g_PID, 0x200);
    // Eleven intervals of 7 ms cover about 77 ms of stream, against 440 ms at 40 ms each, so this
    // measurement stops much earlier.
    EXPECT_LT(second.position, static_cast<int64_t>(first[11].offset));
}

TEST_F(TsRateTest, NothingMeasurableGivesZero) {
    const struct {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"no PCR", {"--rate", "38000000", "--seconds", "0.5", "--no-pcr"}},
        {"empty file", {"--rate", "38000000", "--seconds", "0"}},
        {"no sync byte", {"--rate", "38000000", "--seconds", "0", "--garbage", "5000"}},
        {"one PCR", {"--rate", "38000000", "--seconds", "0.002"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        g_PID = -1;
        const std::string path = Path("nothing.ts");
        Generate(path, c.args);
        const std::string file = ReadFile(path);
        // Confirms that the input leaves at most one usable PCR; an interval takes two.
        ASSERT_LE(Measurable(file, 0x100).size(), 1u);

        const Measured m = Measure(path);
        EXPECT_EQ(m.rate, 0.0);
        EXPECT_EQ(m.position, static_cast<int64_t>(file.size())); // read to its end
        EXPECT_EQ(m.printed, "");
    }
}

TEST_F(TsRateTest, PacketsOf204BytesAreNotMeasured) {
    const std::string path = Path("204.ts");
    Generate(path, {"--rate", "10000000", "--seconds", "0.5", "--packet", "204"});
    // The PCRs are there when the file is read in steps of 204, so the zero below comes from the
    // packet length and not from a lack of PCRs.
    ASSERT_GT(Measurable(ReadFile(path), 0x100, 204).size(), 12u);

    const Measured m = Measure(path);
    EXPECT_EQ(m.rate, 0.0);
    std::string tenTimes;
    for (int i = 0; i < 10; i++)
        tenTimes += kHeaderMissing;
    // A step of 188 bytes misses the next header in this stream. The message must appear exactly
    // ten times, after which no further one is printed.
    EXPECT_EQ(m.printed, tenTimes);
    EXPECT_EQ(g_PID, -1);
}

// The PCR counts 27 MHz ticks and starts again from 0 after 2^33 * 300 of them, about 26.5 hours.
// Across that point the later PCR is the smaller number, and a plain subtraction would give a
// wrong interval.
TEST_F(TsRateTest, IntervalAcrossTheWrapOfThePcrCounter) {
    const struct {
        uint64_t rate;
        int intervalMs;
    } cases[] = {{38000000, 40}, {10000000, 20}, {27000000, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " bit/s, " << c.intervalMs << " ms");
        g_PID = -1;
        const std::string path = Path("wrap.ts");
        Generate(path, {"--rate", std::to_string(c.rate), "--seconds", "2", "--pcr-interval-ms",
                        std::to_string(c.intervalMs), "--wrap"});
        const std::vector<TsPcr> pcrs = Measurable(ReadFile(path), 0x100);
        ASSERT_GT(pcrs.size(), 12u);
        int wraps = 0;
        // Looks at the eleven measured intervals only; a wrap after the twelfth PCR would leave
        // the case without effect.
        for (size_t i = 1; i < 12; i++)
            wraps += pcrs[i].pcr < pcrs[i - 1].pcr ? 1 : 0;
        ASSERT_EQ(wraps, 1) << "the counter must wrap inside the measured intervals";

        const Measured m = Measure(path);
        EXPECT_EQ(m.rate, static_cast<double>(c.rate));
        EXPECT_EQ(m.position, static_cast<int64_t>(pcrs[11].offset + 188));
    }
}

// A repeated PCR gives no interval: the next one is measured from the packet before it.
TEST_F(TsRateTest, EqualPcrsGiveNoInterval) {
    const uint64_t rate = 38000000;
    const std::string path = Path("equal.ts");
    Generate(path, {"--rate", std::to_string(rate), "--seconds", "1", "--pcr-interval-ms", "40"});
    const std::string original = ReadFile(path);
    const std::vector<TsPcr> pcrs = Measurable(original, 0x100);
    ASSERT_GT(pcrs.size(), 14u);
    // Takes the bytes from the untouched original, so one copy cannot influence the next.
    const auto copyPcr = [&](std::string& file, size_t from, size_t to) {
        // PCR fields: bytes 6 to 11 of the packet.
        file.replace(pcrs[to].offset + 6, 6, original, pcrs[from].offset + 6, 6);
    };

    std::string repeated = original;
    // PCR 3 now equals PCR 2, so the next interval runs from packet 2 to packet 4 in both bytes
    // and ticks. Counting the bytes from packet 3 would halve its rate.
    copyPcr(repeated, 2, 3);
    WriteFile(path, repeated);
    Measured m = Measure(path);
    EXPECT_EQ(m.rate, static_cast<double>(rate));
    // One PCR more than usual is needed, the thirteenth, because the repeated one closed no
    // interval.
    EXPECT_EQ(m.position, static_cast<int64_t>(pcrs[12].offset + 188));

    // Every PCR now has the value of the first, so no interval arises and the file is read to its
    // end.
    std::string frozen = original;
    for (size_t i = 1; i < pcrs.size(); i++)
        copyPcr(frozen, 0, i);
    WriteFile(path, frozen);
    g_PID = -1;
    m = Measure(path);
    EXPECT_EQ(m.rate, 0.0);
    EXPECT_EQ(m.position, static_cast<int64_t>(frozen.size()));
}

// Two PCR packets more than 2 GiB apart: the file is sparse, a hole of zero bytes between them that
// costs one resynchronisation, so the distance is measured across it.
TEST_F(TsRateTest, DistanceBeyondTwoGibibytes) {
    const std::string path = Path("sparse.ts");
    // 2^31 + 4096 bytes, so the distance of 2147488120 overflows a signed 32-bit integer.
    const uint64_t hole = (uint64_t{1} << 31) + 4096;
    const uint64_t firstPcr = 5000000;
    const uint64_t distance = 188 + hole + 188; // from the end of one PCR packet to the end of the next
    // Five ticks per byte fix the expected rate at 8 * 27000000 / 5 = 43200000 bit/s.
    const uint64_t ticks = distance * 5;
    FILE* file = fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    const std::string head = NullPackets(1) + PcrPacket(0x100, firstPcr);
    // The null packet in front is the one passed over when sync is found again after the hole;
    // without it the second PCR would be lost.
    const std::string tail = NullPackets(1) + PcrPacket(0x100, firstPcr + ticks);
    ASSERT_EQ(fwrite(head.data(), 1, head.size(), file), head.size());
    ASSERT_EQ(fseeko(file, static_cast<off_t>(head.size() + hole), SEEK_SET), 0);
    ASSERT_EQ(fwrite(tail.data(), 1, tail.size(), file), tail.size());
    // Buffered data may be written only on closing, so a full disk can first show here.
    ASSERT_EQ(fclose(file), 0);

    const Measured m = Measure(path);
    EXPECT_DOUBLE_EQ(m.rate, static_cast<double>(distance) * 8 * 27000000 / static_cast<double>(ticks));
    EXPECT_EQ(m.printed, kHeaderMissing);
    EXPECT_EQ(m.position, static_cast<int64_t>(head.size() + hole + tail.size()));
}

} // namespace
