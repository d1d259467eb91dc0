/*
 * Runs the generator as a separate program and checks the files it writes with decoders that share
 * no code with it. Each test generates into a temporary folder, reads the whole file back and
 * picks out table packets with ScanPsi or clock packets with ScanPcrs. Timing is judged from byte
 * offsets: the bits between two packets times 27 MHz must equal the clock ticks between them times
 * the bit rate, which whole numbers can compare without rounding. The last tests cover bad
 * arguments and an output path that cannot be created, by exit status and error text.
 */
#include "tools/qxtsgen.h"
#include "tools/TsStreamSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr uint64_t kClockHz = 27000000;

// CRC-32 of PSI sections computed bit by bit: polynomial 0x04C11DB7, initial all ones, no reflection.
uint32_t Crc32Bitwise(const uint8_t* data, size_t size) {
    // Bits go in from the highest of each byte down, and each is compared with the top bit of the
    // register before the shift drops it. Running this over a section together with its stored CRC
    // leaves 0, which is how the table test checks sections.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; i++) {
        for (int bit = 7; bit >= 0; bit--) {
            const bool in = ((data[i] >> bit) & 1) != 0;
            const bool top = (crc >> 31) != 0;
            crc <<= 1;
            if (in != top)
                crc ^= 0x04C11DB7u;
        }
    }
    return crc;
}

struct PsiPacket {
    uint64_t index; // packet number
    int pid;
    int cc;
    std::vector<uint8_t> section; // table_id to CRC, as section_length gives it
};

// Starts at offset 0 without looking for a sync byte, so it suits only files generated without
// leading garbage.
std::vector<PsiPacket> ScanPsi(const std::string& file, size_t packetSize) {
    std::vector<PsiPacket> found;
    for (size_t at = 0; at + 188 <= file.size(); at += packetSize) {
        const uint8_t* p = Bytes(file, at);
        const int pid = PidOf(p);
        // PID 0 carries the PAT and 0x1000 and 0x1001 the PMTs of the first and second program.
        // Other packets are passed over.
        if (pid != 0 && pid != 0x1000 && pid != 0x1001)
            continue;
        // These three checks establish that a section starts in this packet right after the
        // pointer byte, at byte 5. The offsets used below hold only then.
        EXPECT_NE(p[1] & 0x40, 0) << "payload_unit_start_indicator at " << at;
        EXPECT_EQ(p[3] & 0x30, 0x10) << "payload only at " << at;
        EXPECT_EQ(p[4], 0) << "pointer_field at " << at;
        // The 12-bit length counts the bytes after itself, so the section takes 3 more. A
        // one-program PAT of 16 bytes has length 13 and runs from byte 5 up to, but not including,
        // byte 21.
        const size_t length = static_cast<size_t>((p[6] & 0x0F) << 8 | p[7]);
        // At 180 the section ends exactly with the packet. A larger length would make the copy
        // read beyond it.
        if (length > 188 - 8)
            continue;
        found.push_back({at / packetSize, pid, p[3] & 0x0F, std::vector<uint8_t>(p + 5, p + 8 + length)});
    }
    return found;
}

// Reads two bytes, high byte first. The mask drops reserved bits that share them, such as the
// three above a 13-bit PID. There is no bounds check, so callers first assert the section size.
int Field16(const std::vector<uint8_t>& s, size_t at, int mask = 0xFFFF) {
    return (s[at] << 8 | s[at + 1]) & mask;
}

class QxTsGenTest : public TsTempFolderTest {};

TEST_F(QxTsGenTest, SectionCrcOfKnownText) {
    const char text[] = "123456789";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    // This is the known check value of this CRC variant for the nine digits, without the
    // terminating null. Testing the bitwise version too makes it a fair judge of generated
    // sections.
    EXPECT_EQ(Crc32Bitwise(bytes, 9), 0x0376E6E7u);
    EXPECT_EQ(TsGenCrc32(bytes, 9), 0x0376E6E7u);
}

TEST_F(QxTsGenTest, PatAndPmtAreValidAndRepeatedEveryHundredMs) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        size_t packetSize;
        std::vector<std::pair<int, int>> programs; // program_number, PCR_PID
    } cases[] = {
        {"default", {}, 188, {{1, 0x100}}},
        {"decimal PCR PID", {"--pcr-pid", "8190"}, 188, {{1, 0x1FFE}}},
        {"two programs", {"--second-pcr-pid", "0x200"}, 188, {{1, 0x100}, {2, 0x200}}},
        {"no PCR", {"--no-pcr"}, 188, {{1, 0x1FFF}}},
        {"204-byte packets", {"--packet", "204"}, 204, {{1, 0x100}}},
    };
    const uint64_t rate = 10000000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("psi.ts");
        std::vector<std::string> args{"--rate", std::to_string(rate), "--seconds", "1"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Generate(path, args);
        const std::vector<PsiPacket> psi = ScanPsi(ReadFile(path), c.packetSize);

        std::map<int, std::vector<uint64_t>> sentAt;
        std::map<int, int> lastCc;
        for (const PsiPacket& p : psi) {
            const std::vector<uint8_t>& s = p.section;
            EXPECT_EQ(s[1] & 0xC0, 0x80) << "section_syntax_indicator 1, then 0";
            EXPECT_EQ(Crc32Bitwise(s.data(), s.size()), 0u) << "CRC of PID " << p.pid << " at " << p.index;
            // The first packet of a PID has no predecessor to compare with. After that the counter
            // goes up by one and returns from 15 to 0.
            if (lastCc.count(p.pid) != 0) {
                EXPECT_EQ(p.cc, (lastCc[p.pid] + 1) % 16) << "continuity of PID " << p.pid;
            }
            lastCc[p.pid] = p.cc;
            sentAt[p.pid].push_back(p.index);
            if (p.pid == 0) {
                ASSERT_EQ(s[0], 0x00);
                // 8 header bytes, 4 bytes per program and 4 of CRC: 16 for one program, 20 for
                // two. The size is asserted before the loop reads by index.
                ASSERT_EQ(s.size(), 12 + 4 * c.programs.size());
                for (size_t i = 0; i < c.programs.size(); i++) {
                    EXPECT_EQ(Field16(s, 8 + 4 * i), c.programs[i].first);
                    EXPECT_EQ(Field16(s, 10 + 4 * i, 0x1FFF), 0x1000 + static_cast<int>(i));
                }
            } else {
                // The table's PID gives the program's index: 0x1000 is 0 and 0x1001 is 1. The
                // assertion after it stops a PMT for a program that was not asked for.
                const size_t program = static_cast<size_t>(p.pid - 0x1000);
                ASSERT_LT(program, c.programs.size());
                ASSERT_EQ(s[0], 0x02);
                // 12 header bytes and 4 of CRC, which leaves no room for descriptors or stream
                // entries.
                ASSERT_EQ(s.size(), 16u);
                EXPECT_EQ(Field16(s, 3), c.programs[program].first);
                EXPECT_EQ(Field16(s, 8, 0x1FFF), c.programs[program].second);
                EXPECT_EQ(Field16(s, 10, 0x0FFF), 0) << "program_info_length";
            }
        }
        // Each table at least every 100 ms, give or take the few packets a PCR can delay it by.
        const double packetSeconds = static_cast<double>(c.packetSize) * 8 / rate;
        // The loop above checks only tables that are there. This count, the PAT plus one PMT per
        // program, catches one that was never sent.
        EXPECT_EQ(sentAt.size(), 1 + c.programs.size());
        for (const auto& [pid, at] : sentAt) {
            ASSERT_GE(at.size(), 10u) << pid;
            // Packets 0 to 3 have room for the PAT, two PMTs and one PCR packet.
            EXPECT_LT(at.front(), 4u) << pid;
            // At 10 Mbit/s a 188-byte packet lasts 150.4 µs, so 100 ms is 664.9 packets and the
            // largest gap accepted is 667.
            for (size_t i = 1; i < at.size(); i++)
                EXPECT_LE(static_cast<double>(at[i] - at[i - 1]) * packetSeconds, 0.1 + 3 * packetSeconds)
                    << pid;
        }
    }
}

// The PCR of each packet is its byte position at the rate: the difference of two PCRs times the rate
// equals the bits between them times 27 MHz, with no rounding.
TEST_F(QxTsGenTest, PcrsAreEvenlySpacedAndMatchTheirPositionExactly) {
    const struct {
        uint64_t rate;
        int intervalMs;
        size_t packetSize;
        bool wrap;
    } cases[] = {
        {10000000, 20, 188, false}, {38000000, 40, 188, false}, {27000000, 35, 188, true},
        {10000000, 20, 204, false}, {1504000, 100, 188, true},  {54000000, 1, 204, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " bit/s, " << c.intervalMs << " ms, " << c.packetSize
                                        << "-byte packets" << (c.wrap ? ", wrap" : ""));
        const std::string path = Path("pcr.ts");
        std::vector<std::string> args{"--rate",   std::to_string(c.rate),      "--seconds",
                                      "2",        "--pcr-interval-ms",         std::to_string(c.intervalMs),
                                      "--packet", std::to_string(c.packetSize)};
        if (c.wrap)
            args.push_back("--wrap");
        Generate(path, args);
        const std::vector<TsPcr> all = ScanPcrs(ReadFile(path), c.packetSize);
        const std::vector<TsPcr> pcrs = OfPid(all, 0x100);
        // No packet on another PID may carry a PCR when only one program was requested.
        ASSERT_EQ(all.size(), pcrs.size());
        ASSERT_GT(pcrs.size(), 12u);

        const uint64_t spacing = pcrs[1].offset - pcrs[0].offset;
        const double spacingMs = static_cast<double>(spacing) * 8 * 1000 / c.rate;
        // The interval can only be met roughly, since the spacing must be whole packets that last
        // whole ticks. At 10 Mbit/s a 188-byte packet lasts 4060.8 ticks, so only multiples of 5
        // fit: 135 packets are 20.304 ms, close enough to 20.
        EXPECT_NEAR(spacingMs, c.intervalMs, 0.5);
        std::vector<size_t> wrapsAt;
        for (size_t i = 1; i < pcrs.size(); i++) {
            ASSERT_EQ(pcrs[i].offset - pcrs[i - 1].offset, spacing) << i;
            // Adding the period before subtracting keeps the unsigned result from going below zero
            // at a wrap: from 100 ticks before the wrap to 200 after it gives 300.
            const uint64_t ticks = (pcrs[i].pcr + kPcrPeriod - pcrs[i - 1].pcr) % kPcrPeriod;
            // For a spacing of 135 packets of 188 bytes at 10 Mbit/s, 548208 ticks times the rate
            // and 203040 bits times 27 MHz are both 5482080000000.
            EXPECT_EQ(ticks * c.rate, spacing * 8 * kClockHz) << i;
            if (pcrs[i].pcr < pcrs[i - 1].pcr)
                wrapsAt.push_back(i);
        }
        // With --wrap the counter must return to a lower value exactly once, between the PCRs at
        // index 5 and 6, and without it not at all.
        EXPECT_EQ(wrapsAt, c.wrap ? std::vector<size_t>{6} : std::vector<size_t>{});
    }
}

TEST_F(QxTsGenTest, RateWithoutExactSpacingRoundsPcrsToTheClock) {
    const uint64_t rate = 1000003; // prime: no whole number of packets lasts a whole number of ticks
    const std::string path = Path("inexact.ts");
    const ProgramResult r =
        RunProgram(QXTSGEN_PATH, {path, "--rate", std::to_string(rate), "--seconds", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The inexact rate is reported but is no error. The program is run directly here because
    // Generate does not hand back its stderr.
    EXPECT_NE(r.err.find("note"), std::string::npos) << r.err;
    const std::vector<TsPcr> pcrs = OfPid(ScanPcrs(ReadFile(path)), 0x100);
    ASSERT_GT(pcrs.size(), 12u);
    const uint64_t spacing = pcrs[1].offset - pcrs[0].offset;
    for (size_t i = 1; i < pcrs.size(); i++) {
        ASSERT_EQ(pcrs[i].offset - pcrs[i - 1].offset, spacing) << i;
        // Both products are scaled by the rate, so one tick of error counts as 1000003. A single
        // packet lasts about 40607.88 ticks; rounded to 40608 it gives 121824, well within the
        // limit. The plain subtraction relies on the PCR not wrapping in this run.
        const int64_t error = static_cast<int64_t>((pcrs[i].pcr - pcrs[i - 1].pcr) * rate) -
                              static_cast<int64_t>(spacing * 8 * kClockHz);
        EXPECT_LT(std::abs(error), static_cast<int64_t>(rate)) << "within one tick, PCR " << i;
    }
}

TEST_F(QxTsGenTest, SecondPcrPidRunsItsOwnClockAfterTheFirst) {
    const uint64_t rate = 10000000;
    const std::string path = Path("second.ts");
    Generate(path, {"--rate", std::to_string(rate), "--seconds", "1", "--second-pcr-pid", "0x300",
                    "--second-pcr-interval-ms", "15"});
    const std::vector<TsPcr> all = ScanPcrs(ReadFile(path));
    ASSERT_FALSE(all.empty());
    // The file must open with the first program's clock, and the offset subtraction further down
    // relies on it coming first.
    EXPECT_EQ(all.front().pid, 0x100);
    const std::vector<TsPcr> first = OfPid(all, 0x100);
    const std::vector<TsPcr> second = OfPid(all, 0x300);
    EXPECT_EQ(first.size() + second.size(), all.size());
    // One second at 15 ms gives about 66.7 PCRs, so 65 to 68 are accepted.
    EXPECT_NEAR(static_cast<double>(second.size()), 1000.0 / 15, 2);
    for (size_t i = 1; i < second.size(); i++) {
        // The spacing may vary from one PCR to the next, so each gap is measured from its own
        // offsets.
        const double ms = static_cast<double>(second[i].offset - second[i - 1].offset) * 8 * 1000 / rate;
        EXPECT_NEAR(ms, 15, 1) << i;
        const int64_t error = static_cast<int64_t>((second[i].pcr - second[i - 1].pcr) * rate) -
                              static_cast<int64_t>((second[i].offset - second[i - 1].offset) * 8 * kClockHz);
        EXPECT_LT(std::abs(error), static_cast<int64_t>(rate)) << "within one tick, PCR " << i;
    }
    // Its clock has an origin of its own: at least a second away from the first program's.
    ASSERT_FALSE(second.empty());
    // The time between the two first PCRs, in ticks. If both programs ran on one clock, taking it
    // from their PCR difference would leave about 0.
    const double elapsed = static_cast<double>(second[0].offset - first[0].offset) * 8 * kClockHz / rate;
    const double apart =
        static_cast<double>((second[0].pcr + kPcrPeriod - first[0].pcr) % kPcrPeriod) - elapsed;
    EXPECT_GT(std::abs(apart), static_cast<double>(kClockHz));
}

TEST_F(QxTsGenTest, FileHoldsTheWholePacketsOfRateTimesSeconds) {
    const struct {
        uint64_t rate;
        const char* seconds;
        // The fraction repeats the seconds text exactly, so the expected size does not depend on
        // floating point.
        uint64_t num, den; // seconds as a fraction
        size_t packetSize;
        uint64_t garbage;
    } cases[] = {
        {10000000, "0.5", 1, 2, 188, 0},
        {1504000, "1", 1, 1, 188, 0}, // exactly 1000 packets
        {1504000, "0.999", 999, 1000, 188, 0},
        {10000, "0.9", 9, 10, 188, 0},
        {1000003, "2.000000001", 2000000001, 1000000000, 204, 0},
        {40000000, "0.25", 1, 4, 188, 10},
        {38000000, "0", 0, 1, 188, 77},
        {16320000, "0.1", 1, 10, 204, 300}, // exactly 1000 packets of 204 bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " bit/s, " << c.seconds << " s, " << c.packetSize
                                        << "-byte packets, garbage " << c.garbage);
        const std::string path = Path("length.ts");
        Generate(path, {"--rate", std::to_string(c.rate), "--seconds", c.seconds, "--packet",
                        std::to_string(c.packetSize), "--garbage", std::to_string(c.garbage)});
        const std::string file = ReadFile(path);
        // A packet that would not fit whole is left out: 10 Mbit/s for half a second is 3324.47
        // packets, so 3324. The largest product here, about 2 * 10^15, fits 64 bits easily.
        const uint64_t packets = c.rate * c.num / (c.den * 8 * c.packetSize);
        ASSERT_EQ(file.size(), c.garbage + packets * c.packetSize);

        // The garbage must not contain a sync byte, or a reader such as ScanPcrs would start
        // inside it. With no packets there is no sync byte at all.
        EXPECT_EQ(file.find('\x47'), packets > 0 ? c.garbage : std::string::npos);
        for (uint64_t i = 0; i < packets; i++) {
            const size_t at = c.garbage + i * c.packetSize;
            ASSERT_EQ(file[at], '\x47') << "packet " << i;
            // The 16 bytes after each 188-byte packet must be zero. For 188-byte packets this loop
            // does not run.
            for (size_t k = 188; k < c.packetSize; k++)
                ASSERT_EQ(file[at + k], '\0') << "packet " << i;
        }
    }
}

TEST_F(QxTsGenTest, ArgumentErrorsExitWithStatusTwo) {
    // Some values are well formed but clash: PID 0x1000 already carries a PMT, and 256 is 0x100,
    // the first program's default PCR PID.
    const struct {
        std::vector<std::string> args; // after OUT when withOut
        bool withOut;
        const char* names;
    } cases[] = {
        {{}, false, "output"},
        {{"--rate", "38000000", "--seconds", "1"}, false, "output"},
        {{"--seconds", "1"}, true, "--rate"},
        {{"--rate", "38000000"}, true, "--seconds"},
        {{"--rate", "9999", "--seconds", "1"}, true, "--rate"},
        {{"--rate", "38000000.5", "--seconds", "1"}, true, "--rate"},
        {{"--rate", "-38000000", "--seconds", "1"}, true, "--rate"},
        {{"--rate", "99999999999999999999", "--seconds", "1"}, true, "--rate"},
        {{"--rate", "38000000", "--seconds", "-1"}, true, "--seconds"},
        {{"--rate", "38000000", "--seconds", "1."}, true, "--seconds"},
        {{"--rate", "38000000", "--seconds", "0.0000000001"}, true, "--seconds"},
        {{"--rate", "38000000", "--seconds", "1e3"}, true, "--seconds"},
        {{"--rate", "38000000", "--seconds", "1", "--pcr-pid", "0x1FFF"}, true, "--pcr-pid"},
        {{"--rate", "38000000", "--seconds", "1", "--pcr-pid", "15"}, true, "--pcr-pid"},
        {{"--rate", "38000000", "--seconds", "1", "--pcr-pid", "0x1000"}, true, "--pcr-pid"},
        {{"--rate", "38000000", "--seconds", "1", "--pcr-pid", "0x10000"}, true, "--pcr-pid"},
        {{"--rate", "38000000", "--seconds", "1", "--pcr-pid", "0xG0"}, true, "--pcr-pid"},
        {{"--rate", "38000000", "--seconds", "1", "--pcr-interval-ms", "0"}, true, "--pcr-interval-ms"},
        {{"--rate", "38000000", "--seconds", "1", "--packet", "200"}, true, "--packet"},
        {{"--rate", "38000000", "--seconds", "1", "--garbage", "x"}, true, "--garbage"},
        {{"--rate", "38000000", "--seconds", "1", "--second-pcr-pid", "256"}, true, "--second-pcr-pid"},
        {{"--rate", "38000000", "--seconds", "1", "--no-pcr", "--wrap"}, true, "--no-pcr"},
        {{"--rate", "38000000", "--seconds", "1", "--no-pcr", "--second-pcr-pid", "0x200"}, true, "--no-pcr"},
        {{"--rate", "38000000", "--seconds", "1", "--loop"}, true, "--loop"},
        {{"--rate", "38000000", "--seconds", "1", "--pcr-pid"}, true, "--pcr-pid"},
        {{"--rate", "38000000", "--seconds", "1", "other.ts"}, true, "other.ts"},
    };
    for (const auto& c : cases) {
        std::string joined;
        for (const std::string& a : c.args)
            joined += " " + a;
        SCOPED_TRACE(joined);
        const std::string path = Path("bad.ts");
        std::vector<std::string> args;
        if (c.withOut)
            args.push_back(path);
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult r = RunProgram(QXTSGEN_PATH, args);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        // Searching backwards from position 0 can match only there, so this tests that the message
        // starts with the program's name.
        EXPECT_EQ(r.err.rfind("qxtsgen: ", 0), 0u) << r.err;
        // Only the first line counts, so an option that a later line happens to mention cannot
        // satisfy the check.
        EXPECT_NE(r.err.substr(0, r.err.find('\n')).find(c.names), std::string::npos) << r.err;
        // Arguments must be rejected before the output is created, so a mistake leaves no file
        // behind.
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_FALSE(std::filesystem::exists(Path("other.ts")));
    }
}

TEST_F(QxTsGenTest, OutputThatCannotBeCreated) {
    // A plain file used as a folder makes creation fail even for root, which a folder without
    // write permission would not. This failure exits with 1, apart from the 2 of bad arguments.
    WriteFile(Path("file"), "x");
    const std::string path = Path("file") + "/out.ts"; // a file where a folder is expected
    const ProgramResult r = RunProgram(QXTSGEN_PATH, {path, "--rate", "38000000", "--seconds", "1"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot create " + path), std::string::npos) << r.err;
}

} // namespace
