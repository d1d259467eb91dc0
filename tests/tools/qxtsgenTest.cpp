/*
 * Runs the generator program with many option sets and decodes the transport streams it writes, to
 * compare rate, tables, clocks and injected faults with what was asked for. The decoding is done
 * here and in the support header, so a mistake in the generator's own packet code can't hide
 * itself. ScanPcrs and ScanPsi pick out single kinds of packet, while Analyse walks a file once in
 * order, as a stream analyser would. The CRC test and the dropped-PAT test also call the
 * generator's functions directly. Cases within a test reuse one file name, so each run overwrites
 * the last.
 */
#include "tools/qxtsgen.h"
#include "tools/TsStreamSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The PCR clock: one microsecond is 27 ticks. Bits times this value and ticks times the bit rate
// are compared as whole numbers, which avoids rounding.
constexpr uint64_t kClockHz = 27000000;

// CRC-32 of PSI sections computed bit by bit: polynomial 0x04C11DB7, initial all ones, no reflection.
uint32_t Crc32Bitwise(const uint8_t* data, size_t size) {
    // Running this over a section together with its four CRC bytes leaves 0, so the tests check a
    // whole section against 0 and need not cut out the stored value.
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; i++) {
        for (int bit = 7; bit >= 0; bit--) {
            const bool in = ((data[i] >> bit) & 1) != 0;
            // The bit about to be shifted out is compared with the incoming data bit, highest bit
            // first; the polynomial is applied when the two differ.
            const bool top = (crc >> 31) != 0;
            crc <<= 1;
            if (in != top)
                crc ^= 0x04C11DB7u;
        }
    }
    return crc;
}

// One PAT or PMT packet. The index counts packets from the start of the file, so a difference of
// two indexes times the packet time gives the repetition interval.
struct PsiPacket {
    uint64_t index; // packet number
    int pid;
    int cc;
    std::vector<uint8_t> section; // table_id to CRC, as section_length gives it
};

// Reads from offset 0 without looking for a sync byte, so it fits files without leading garbage.
// It knows the PAT and the PMTs of two programs; packets of other PIDs are passed over.
std::vector<PsiPacket> ScanPsi(const std::string& file, size_t packetSize) {
    std::vector<PsiPacket> found;
    for (size_t at = 0; at + 188 <= file.size(); at += packetSize) {
        const uint8_t* p = Bytes(file, at);
        const int pid = PidOf(p);
        if (pid != 0 && pid != 0x1000 && pid != 0x1001)
            continue;
        // A section is expected to start in its packet and to fit in it whole, with the
        // pointer_field at 0, so the section always begins at byte 5.
        EXPECT_NE(p[1] & 0x40, 0) << "payload_unit_start_indicator at " << at;
        EXPECT_EQ(p[3] & 0x30, 0x10) << "payload only at " << at;
        EXPECT_EQ(p[4], 0) << "pointer_field at " << at;
        // section_length counts the bytes after itself. A 16-byte PMT has length 13, and the copy
        // runs from byte 5 up to byte 8 + 13 = 21.
        const size_t length = static_cast<size_t>((p[6] & 0x0F) << 8 | p[7]);
        // A longer section would end beyond byte 188, so it is not copied; 8 + 180 = 188 is the
        // most that fits.
        if (length > 188 - 8)
            continue;
        found.push_back({at / packetSize, pid, p[3] & 0x0F, std::vector<uint8_t>(p + 5, p + 8 + length)});
    }
    return found;
}

// Reads two bytes, high byte first. The mask drops reserved bits: E1 00 with mask 0x1FFF gives PID
// 0x100.
int Field16(const std::vector<uint8_t>& s, size_t at, int mask = 0xFFFF) {
    return (s[at] << 8 | s[at + 1]) & mask;
}

class QxTsGenTest : public TsTempFolderTest {};

TEST_F(QxTsGenTest, SectionCrcOfKnownText) {
    const char text[] = "123456789";
    const auto* bytes = reinterpret_cast<const uint8_t*>(text);
    // The length is 9, not the size of the array, to leave out the closing zero. The bitwise
    // version is checked against the well-known value too, as the other tests depend on it.
    EXPECT_EQ(Crc32Bitwise(bytes, 9), 0x0376E6E7u);
    EXPECT_EQ(TsGenCrc32(bytes, 9), 0x0376E6E7u);
}

TEST_F(QxTsGenTest, PatAndPmtAreValidAndRepeatedEveryHundredMs) {
    // 8190 is 0x1FFE, so the decimal and hexadecimal forms of a PID are both covered. Without PCRs
    // the PMT has to give 0x1FFF as its PCR_PID.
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

        // Both maps are keyed by PID, because every PID has its own continuity counter and its own
        // repetition interval.
        std::map<int, std::vector<uint64_t>> sentAt;
        std::map<int, int> lastCc;
        for (const PsiPacket& p : psi) {
            const std::vector<uint8_t>& s = p.section;
            EXPECT_EQ(s[1] & 0xC0, 0x80) << "section_syntax_indicator 1, then 0";
            EXPECT_EQ(Crc32Bitwise(s.data(), s.size()), 0u) << "CRC of PID " << p.pid << " at " << p.index;
            if (lastCc.count(p.pid) != 0) {
                // The counter has four bits, so 15 is followed by 0. The first packet of a PID has
                // no predecessor and is only recorded.
                EXPECT_EQ(p.cc, (lastCc[p.pid] + 1) % 16) << "continuity of PID " << p.pid;
            }
            lastCc[p.pid] = p.cc;
            sentAt[p.pid].push_back(p.index);
            if (p.pid == 0) {
                ASSERT_EQ(s[0], 0x00);
                // Eight bytes before the list, four for each program and four of CRC: 16 bytes for
                // one program, 20 for two.
                ASSERT_EQ(s.size(), 12 + 4 * c.programs.size());
                for (size_t i = 0; i < c.programs.size(); i++) {
                    EXPECT_EQ(Field16(s, 8 + 4 * i), c.programs[i].first);
                    // Entry i holds the program number at 8 + 4i and the PMT PID at 10 + 4i; the
                    // PMT PIDs count up from 0x1000.
                    EXPECT_EQ(Field16(s, 10 + 4 * i, 0x1FFF), 0x1000 + static_cast<int>(i));
                }
            } else {
                // The PMT PID gives the program's index back. The bound is asserted first, since
                // the index is used on c.programs below.
                const size_t program = static_cast<size_t>(p.pid - 0x1000);
                ASSERT_LT(program, c.programs.size());
                ASSERT_EQ(s[0], 0x02);
                // Twelve bytes up to the end of program_info_length and four of CRC: these streams
                // list no elementary streams.
                ASSERT_EQ(s.size(), 16u);
                EXPECT_EQ(Field16(s, 3), c.programs[program].first);
                EXPECT_EQ(Field16(s, 8, 0x1FFF), c.programs[program].second);
                EXPECT_EQ(Field16(s, 10, 0x0FFF), 0) << "program_info_length";
            }
        }
        // Each table at least every 100 ms, give or take the few packets a PCR can delay it by.
        const double packetSeconds = static_cast<double>(c.packetSize) * 8 / rate;
        EXPECT_EQ(sentAt.size(), 1 + c.programs.size());
        for (const auto& [pid, at] : sentAt) {
            // One second holds ten intervals of 100 ms, so fewer than ten copies means that the
            // table was repeated too slowly.
            ASSERT_GE(at.size(), 10u) << pid;
            EXPECT_LT(at.front(), 4u) << pid;
            // At 10 Mbit/s a 188-byte packet lasts 150.4 us, so the allowance of three packets is
            // about 0.45 ms on top of the 100 ms.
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
        // Equal counts mean that no PID other than 0x100 carries a PCR.
        ASSERT_EQ(all.size(), pcrs.size());
        ASSERT_GT(pcrs.size(), 12u);

        // At 10 Mbit/s one 188-byte packet lasts 4060.8 ticks, so only multiples of five packets
        // span whole ticks. For 20 ms, 135 packets would give 20.304 ms, which is why the interval
        // may be 0.5 ms off.
        const uint64_t spacing = pcrs[1].offset - pcrs[0].offset;
        const double spacingMs = static_cast<double>(spacing) * 8 * 1000 / c.rate;
        EXPECT_NEAR(spacingMs, c.intervalMs, 0.5);
        std::vector<size_t> wrapsAt;
        for (size_t i = 1; i < pcrs.size(); i++) {
            ASSERT_EQ(pcrs[i].offset - pcrs[i - 1].offset, spacing) << i;
            // Adding the period before subtracting keeps the unsigned difference right over a
            // wrap: from 100 ticks before the end to tick 200 gives 300.
            const uint64_t ticks = (pcrs[i].pcr + kPcrPeriod - pcrs[i - 1].pcr) % kPcrPeriod;
            // For 135 packets of 188 bytes at 10 Mbit/s, 548208 ticks times 10000000 equals 203040
            // bits times 27000000, so a PCR that is a single tick off fails.
            EXPECT_EQ(ticks * c.rate, spacing * 8 * kClockHz) << i;
            if (pcrs[i].pcr < pcrs[i - 1].pcr)
                wrapsAt.push_back(i);
        }
        // With --wrap the counter must start again exactly once, between the sixth and the seventh
        // PCR; without it, not at all.
        EXPECT_EQ(wrapsAt, c.wrap ? std::vector<size_t>{6} : std::vector<size_t>{});
    }
}

TEST_F(QxTsGenTest, RateWithoutExactSpacingRoundsPcrsToTheClock) {
    const uint64_t rate = 1000003; // prime: no whole number of packets lasts a whole number of ticks
    const std::string path = Path("inexact.ts");
    // Run directly and not through Generate, because the note on stderr is checked even though the
    // program succeeds.
    const ProgramResult r =
        RunProgram(QXTSGEN_PATH, {path, "--rate", std::to_string(rate), "--seconds", "3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("note"), std::string::npos) << r.err;
    const std::vector<TsPcr> pcrs = OfPid(ScanPcrs(ReadFile(path)), 0x100);
    ASSERT_GT(pcrs.size(), 12u);
    const uint64_t spacing = pcrs[1].offset - pcrs[0].offset;
    for (size_t i = 1; i < pcrs.size(); i++) {
        ASSERT_EQ(pcrs[i].offset - pcrs[i - 1].offset, spacing) << i;
        // Both sides are scaled by the rate, so an error of one tick has the size of the rate. The
        // plain subtraction relies on the PCRs not wrapping in these three seconds.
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
    EXPECT_EQ(all.front().pid, 0x100);
    const std::vector<TsPcr> first = OfPid(all, 0x100);
    const std::vector<TsPcr> second = OfPid(all, 0x300);
    EXPECT_EQ(first.size() + second.size(), all.size());
    // A second holds 1000 / 15 = 66.7 intervals, so 65 to 68 PCRs pass.
    EXPECT_NEAR(static_cast<double>(second.size()), 1000.0 / 15, 2);
    for (size_t i = 1; i < second.size(); i++) {
        const double ms = static_cast<double>(second[i].offset - second[i - 1].offset) * 8 * 1000 / rate;
        // PCRs sit on packet boundaries of 150.4 us and may have to give way to other packets, so
        // 1 ms of variation is allowed here, unlike the first program's fixed spacing.
        EXPECT_NEAR(ms, 15, 1) << i;
        const int64_t error = static_cast<int64_t>((second[i].pcr - second[i - 1].pcr) * rate) -
                              static_cast<int64_t>((second[i].offset - second[i - 1].offset) * 8 * kClockHz);
        EXPECT_LT(std::abs(error), static_cast<int64_t>(rate)) << "within one tick, PCR " << i;
    }
    // Its clock has an origin of its own: at least a second away from the first program's.
    ASSERT_FALSE(second.empty());
    // The ticks that the distance between the two packets takes at this rate. If both PCRs came
    // from one clock, apart would be about 0 once this is taken off.
    const double elapsed = static_cast<double>(second[0].offset - first[0].offset) * 8 * kClockHz / rate;
    const double apart =
        static_cast<double>((second[0].pcr + kPcrPeriod - first[0].pcr) % kPcrPeriod) - elapsed;
    EXPECT_GT(std::abs(apart), static_cast<double>(kClockHz));
}

TEST_F(QxTsGenTest, FileHoldsTheWholePacketsOfRateTimesSeconds) {
    const struct {
        uint64_t rate;
        const char* seconds;
        // A fraction keeps the expected length exact, where a floating-point 0.999 could lose a
        // packet at a boundary.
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
        // Whole packets only, rounded down: 10000 bit/s for 0.9 s is 9000 bits, which holds five
        // packets of 1504 bits.
        const uint64_t packets = c.rate * c.num / (c.den * 8 * c.packetSize);
        ASSERT_EQ(file.size(), c.garbage + packets * c.packetSize);

        // The garbage must not contain a 0x47, so the first one found is the first packet's sync
        // byte. With 0 seconds the file is garbage alone and has none.
        EXPECT_EQ(file.find('\x47'), packets > 0 ? c.garbage : std::string::npos);
        for (uint64_t i = 0; i < packets; i++) {
            const size_t at = c.garbage + i * c.packetSize;
            ASSERT_EQ(file[at], '\x47') << "packet " << i;
            // In 204-byte packets the 16 bytes after the transport packet are filled with zeros.
            for (size_t k = 188; k < c.packetSize; k++)
                ASSERT_EQ(file[at + k], '\0') << "packet " << i;
        }
    }
}

TEST_F(QxTsGenTest, ArgumentErrorsExitWithStatusTwo) {
    // names is what the first line of the message must mention. The rows reach the limits from
    // outside: nine decimals of a second are accepted elsewhere but ten are not, and PID 256 is
    // 0x100, which the first program already uses.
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
        // rfind with position 0 matches at the start of the text only, so this checks the
        // program's prefix.
        EXPECT_EQ(r.err.rfind("qxtsgen: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.substr(0, r.err.find('\n')).find(c.names), std::string::npos) << r.err;
        // The arguments have to be judged before the output is opened, or a mistyped option could
        // destroy an existing recording.
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_FALSE(std::filesystem::exists(Path("other.ts")));
    }
}

TEST_F(QxTsGenTest, OutputThatCannotBeCreated) {
    WriteFile(Path("file"), "x");
    const std::string path = Path("file") + "/out.ts"; // a file where a folder is expected
    const ProgramResult r = RunProgram(QXTSGEN_PATH, {path, "--rate", "38000000", "--seconds", "1"});
    // Status 1 stands for a failed run, apart from the 2 that wrong arguments give.
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot create " + path), std::string::npos) << r.err;
}

// What an analysis of a generated file finds, decoded here on its own.
struct StreamFacts {
    uint64_t packets = 0;
    std::vector<uint64_t> ccSkipsAt; // packets whose continuity_counter neither follows nor repeats
    // Kept by PID so that a test can show which PID the skips are on.
    std::map<int, int> ccSkipsByPid;
    bool ccSkipsAdjacent = false; // two skips on consecutive packets of one PID
    std::vector<uint64_t> teiAt;
    // Counts damaged packets that carry something other than stuffing. The generator is expected
    // to mark null packets alone, so that a transport error disturbs no other check.
    int teiNotNull = 0;
    std::vector<uint64_t> badSyncAt;  // every packet whose first byte is not 0x47
    std::vector<uint64_t> syncLossAt; // where sync is lost: the second of two bad sync bytes in a row
    int badSyncNotNull = 0;
    int syncLossNotNullAfter = 0;    // packets other than null among the 6 after a sync loss
    std::vector<uint64_t> crcFailAt; // PAT and PMT sections failing the CRC check
    int crcFailPat = 0;
    // Measured between good PATs, so a PAT with a bad CRC lengthens the gap just as a missing one
    // does.
    uint64_t longestPatGap = 0;         // packets between two PATs with a good CRC
    uint64_t longestPmtGap = 0;         // of PID 0x1000
    std::vector<int> patPmtPids;        // the PMT PIDs the last good PAT lists
    std::set<int> pcrPids, esPids;      // referred to by the good PMTs
    std::set<int> pids;                 // present (with a good sync byte)
    // Distance in packets, 1 for neighbours. Time before a PID's first packet or after its last
    // one is not included.
    std::map<int, uint64_t> longestGap; // packets between two packets of a PID
    int esWithoutPts = 0;
};

// Makes one pass in file order, carrying the last counter, position and flags of each PID. What a
// packet is taken for depends on the tables read before it, so elementary stream packets are
// checked only once a good PMT has named their PID.
StreamFacts Analyse(const std::string& file, size_t packetSize) {
    StreamFacts f;
    f.packets = file.size() / packetSize;
    std::map<int, int> lastCc;
    std::map<int, bool> duplicated, lastSkipped;
    std::map<int, uint64_t> lastAt;
    uint64_t lastPat = 0, lastPmt = 0;
    bool havePat = false, havePmt = false;
    int badRun = 0, goodRun = 0;
    // Starts in sync, so the very first packet is already looked at and need not follow five good
    // ones.
    bool inSync = true;
    for (uint64_t n = 0; n < f.packets; n++) {
        const uint8_t* p = Bytes(file, n * packetSize);
        const int pid = PidOf(p);
        if (p[0] != 0x47) {
            f.badSyncAt.push_back(n);
            f.badSyncNotNull += pid != 0x1FFF;
            goodRun = 0;
            // A single bad sync byte is passed over; the second in a row loses the sync. More bad
            // ones while it is lost don't count as a further loss.
            if (++badRun == 2 && inSync) {
                inSync = false;
                f.syncLossAt.push_back(n);
                // What an analyser may skip while it regains sync: null packets only.
                for (uint64_t k = n + 1; k <= n + 6 && k < f.packets; k++)
                    f.syncLossNotNullAfter += PidOf(Bytes(file, k * packetSize)) != 0x1FFF;
            }
            // A packet with a bad sync byte is left out of the PID, gap and counter records. Were
            // it not a null packet, the next packet of its PID would show up as a skip.
            continue;
        }
        badRun = 0;
        // The fifth good packet in a row regains sync and is itself analysed; the four before it
        // are not. The check of six packets after a loss therefore covers the stretch that goes
        // unread.
        if (++goodRun >= 5)
            inSync = true;
        // As an analyser does: nothing is looked at until the sync is regained, and no counter after a
        // loss is checked against the one before it.
        if (!inSync) {
            lastCc.clear();
            duplicated.clear();
            lastSkipped.clear();
            continue;
        }
        f.pids.insert(pid);
        if (lastAt.count(pid) != 0)
            f.longestGap[pid] = std::max(f.longestGap[pid], n - lastAt[pid]);
        lastAt[pid] = n;
        if ((p[1] & 0x80) != 0) {
            f.teiAt.push_back(n);
            f.teiNotNull += pid != 0x1FFF;
        }
        const int cc = p[3] & 0x0F;
        // The counter advances only on packets with payload, and null packets have no meaningful
        // one, so both kinds are kept out of the comparison.
        if (pid != 0x1FFF && (p[3] & 0x10) != 0) {
            bool skip = false;
            if (lastCc.count(pid) != 0) {
                // One repeat of a packet is allowed. The counters 5, 5, 6 pass, while in 5, 5, 5
                // the third is a skip because duplicated is already set.
                if (cc == lastCc[pid] && !duplicated[pid])
                    duplicated[pid] = true;
                else
                    skip = cc != (lastCc[pid] + 1) % 16;
                // A new counter value allows one repeat again.
                if (cc != lastCc[pid])
                    duplicated[pid] = false;
            }
            if (skip) {
                f.ccSkipsAt.push_back(n);
                f.ccSkipsByPid[pid]++;
                // Tells a lasting jump from a single odd value: 1, 2, 4, 5 has one skip, but 1, 2,
                // 9, 3 has two on neighbouring packets of the PID, so one fault would be counted
                // twice.
                f.ccSkipsAdjacent |= lastSkipped[pid];
            }
            lastSkipped[pid] = skip;
            lastCc[pid] = cc;
        }
        // PID 0x1000 counts as a PMT even before a PAT has been read; further PMT PIDs are known
        // only from the last good PAT.
        const bool pmt = std::count(f.patPmtPids.begin(), f.patPmtPids.end(), pid) != 0 || pid == 0x1000;
        if (pid == 0 || pmt) {
            const size_t length = static_cast<size_t>((p[6] & 0x0F) << 8 | p[7]);
            const std::vector<uint8_t> s(p + 5, p + 8 + length);
            // A damaged table is counted and then dropped, so wrong PIDs don't get into the lists
            // and the gap to the next good copy keeps growing.
            if (Crc32Bitwise(s.data(), s.size()) != 0) {
                f.crcFailAt.push_back(n);
                f.crcFailPat += pid == 0;
                continue;
            }
            if (pid == 0) {
                f.patPmtPids.clear();
                // Stops before the CRC: in a 16-byte section the entry at 8 is read and the
                // position 12 is not.
                for (size_t at = 8; at + 4 < s.size(); at += 4)
                    f.patPmtPids.push_back(Field16(s, at + 2, 0x1FFF));
                if (havePat)
                    f.longestPatGap = std::max(f.longestPatGap, n - lastPat);
                lastPat = n;
                havePat = true;
            } else {
                f.pcrPids.insert(Field16(s, 8, 0x1FFF));
                // Skips the program descriptors, then steps five bytes for each stream, which is
                // right while the streams carry no descriptors of their own. In a 21-byte section
                // the entry at 12 is read and the position 17 is the CRC.
                for (size_t at = 12 + static_cast<size_t>(Field16(s, 10, 0x0FFF)); at + 4 < s.size(); at += 5)
                    f.esPids.insert(Field16(s, at + 1, 0x1FFF));
                if (pid == 0x1000) {
                    if (havePmt)
                        f.longestPmtGap = std::max(f.longestPmtGap, n - lastPmt);
                    lastPmt = n;
                    havePmt = true;
                }
            }
        } else if (f.esPids.count(pid) != 0) {
            // A PES packet with a PTS: start code, then PTS_DTS_flags 10.
            f.esWithoutPts +=
                (p[1] & 0x40) == 0 || p[4] != 0 || p[5] != 0 || p[6] != 1 || (p[11] & 0xC0) != 0x80;
        }
    }
    return f;
}

// True when the i-th of the positions lies in the i-th of as many equal parts of the stream.
bool OnePerPart(const std::vector<uint64_t>& at, uint64_t packets) {
    // With 3 faults in 900 packets, positions 100, 450 and 899 give 0, 1 and 2 and pass. An empty
    // list passes without dividing, so cases without a kind of fault need no test of their own.
    for (size_t i = 0; i < at.size(); i++) {
        if (at[i] * at.size() / packets != i)
            return false;
    }
    return true;
}

TEST_F(QxTsGenTest, InjectedFaultsAreFoundExactlyOnce) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        uint64_t rate;
        size_t packetSize;
        // A sync loss counts as two bad sync bytes: four single errors and two losses make 4 + 2 *
        // 2 = 8.
        size_t ccSkips, tei, badSync, syncLosses, crcErrors;
        int programs;
        // With --programs each program adds a PMT, a PCR and an elementary PID to the PAT and null
        // PIDs: 2 + 3 * 3 = 11 and 2 + 3 * 33 = 101. Without the option there is no elementary
        // stream, hence 4.
        size_t pids; // PIDs present, the PAT's and null packets' included
    } cases[] = {
        {"clean", {}, 10000000, 188, 0, 0, 0, 0, 0, 1, 4},
        {"continuity skips", {"--cc-errors", "7"}, 10000000, 188, 7, 0, 0, 0, 0, 1, 4},
        {"transport errors", {"--tei", "9"}, 10000000, 188, 0, 9, 0, 0, 0, 1, 4},
        {"isolated bad sync bytes", {"--sync-errors", "5"}, 10000000, 188, 0, 0, 5, 0, 0, 1, 4},
        {"sync losses", {"--sync-loss", "3"}, 10000000, 188, 0, 0, 6, 3, 0, 1, 4},
        {"sync faults and transport errors",
         {"--sync-errors", "4", "--sync-loss", "2", "--tei", "3"},
         10000000,
         188,
         0,
         3,
         8,
         2,
         0,
         1,
         4},
        {"a sync loss where a transport error and a skip are due",
         {"--sync-loss", "1", "--tei", "1", "--cc-errors", "1"},
         15000000,
         188,
         1,
         1,
         2,
         1,
         0,
         1,
         4},
        {"CRC errors", {"--crc-errors", "6"}, 10000000, 188, 0, 0, 0, 0, 6, 1, 4},
        {"one program with its elementary stream", {"--programs", "1"}, 10000000, 188, 0, 0, 0, 0, 0, 1, 5},
        {"three programs, 204-byte packets, several faults",
         {"--programs", "3", "--packet", "204", "--cc-errors", "4", "--crc-errors", "3", "--tei", "2"},
         10000000,
         204,
         4,
         2,
         0,
         0,
         3,
         3,
         11},
        {"33 programs: 101 PIDs",
         {"--programs", "33", "--crc-errors", "2"},
         38000000,
         188,
         0,
         0,
         0,
         0,
         2,
         33,
         101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = Path("faults.ts");
        std::vector<std::string> args{"--rate", std::to_string(c.rate), "--seconds", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Generate(path, args);
        const StreamFacts f = Analyse(ReadFile(path), c.packetSize);

        EXPECT_EQ(f.ccSkipsAt.size(), c.ccSkips);
        EXPECT_EQ(f.ccSkipsByPid.size(), c.ccSkips > 0 ? 1u : 0u) << "on PID 0x1000 only";
        EXPECT_EQ(f.ccSkipsByPid.count(0x1000), c.ccSkips > 0 ? 1u : 0u);
        EXPECT_FALSE(f.ccSkipsAdjacent);
        EXPECT_EQ(f.teiAt.size(), c.tei);
        EXPECT_EQ(f.teiNotNull, 0);
        EXPECT_EQ(f.badSyncAt.size(), c.badSync);
        EXPECT_EQ(f.syncLossAt.size(), c.syncLosses);
        EXPECT_EQ(f.badSyncNotNull, 0);
        EXPECT_EQ(f.syncLossNotNullAfter, 0);
        EXPECT_EQ(f.crcFailAt.size(), c.crcErrors);
        // The PAT is hit first, so with an odd number it gets one more: of 3 errors, 2 are in
        // PATs.
        EXPECT_EQ(f.crcFailPat, static_cast<int>((c.crcErrors + 1) / 2)) << "the PAT and the PMT in turn";
        EXPECT_TRUE(OnePerPart(f.ccSkipsAt, f.packets));
        EXPECT_TRUE(OnePerPart(f.teiAt, f.packets));
        EXPECT_TRUE(OnePerPart(f.crcFailAt, f.packets));
        EXPECT_TRUE(OnePerPart(f.syncLossAt, f.packets));
        for (size_t i = 1; i < f.badSyncAt.size(); i++) {
            // Neighbours belong to one sync loss. Everything else must be more than ten packets
            // apart, which leaves room for the five good packets that regain the sync before the
            // next fault.
            const uint64_t apart = f.badSyncAt[i] - f.badSyncAt[i - 1];
            EXPECT_TRUE(apart == 1 || apart > 10)
                << "bad sync bytes at " << f.badSyncAt[i - 1] << " and " << f.badSyncAt[i];
        }

        // Programs: each PMT listed, its PCR PID and elementary PID present, nothing else.
        ASSERT_EQ(f.patPmtPids.size(), static_cast<size_t>(c.programs));
        // Built from the stream's own tables, so equality shows both that all announced PIDs are
        // there and that no unannounced PID is.
        std::set<int> expected{0x0000, 0x1FFF};
        for (int i = 0; i < c.programs; i++)
            EXPECT_EQ(f.patPmtPids[static_cast<size_t>(i)], 0x1000 + i);
        expected.insert(f.patPmtPids.begin(), f.patPmtPids.end());
        expected.insert(f.pcrPids.begin(), f.pcrPids.end());
        expected.insert(f.esPids.begin(), f.esPids.end());
        EXPECT_EQ(f.pids, expected);
        EXPECT_EQ(f.pids.size(), c.pids);
        EXPECT_EQ(f.pcrPids.size(), static_cast<size_t>(c.programs));
        EXPECT_EQ(f.esWithoutPts, 0);
        const double packetSeconds = static_cast<double>(c.packetSize) * 8 / static_cast<double>(c.rate);
        // A PCR PID must be heard from at least every 40 ms; at() throws if a PID never came
        // twice, so a missing gap can't pass as 0.
        for (const int pid : f.pcrPids)
            EXPECT_LE(static_cast<double>(f.longestGap.at(pid)) * packetSeconds, 0.040) << "PCR PID " << pid;
        for (const int pid : f.esPids)
            EXPECT_LE(static_cast<double>(f.longestGap.at(pid)) * packetSeconds, 0.2) << "PID " << pid;
        // Bad PSI sections leave a gap of two repetitions at most.
        EXPECT_LE(static_cast<double>(f.longestPatGap) * packetSeconds, 0.21);
    }
}

// The PAT gap is (10 S + 1) PAT/PMT groups of 100 ms of packets, a packet more or less, as the plan says.
TEST_F(QxTsGenTest, DropPatLeavesTheStatedGapWhilePmtsGoOn) {
    const struct {
        uint64_t rate;
        const char* seconds;
        std::vector<std::string> more;
        // The dropped time in tenths of a second, one for each 100 ms group, so the expected gap
        // can be worked out in whole numbers.
        uint64_t tenths;
        uint64_t patErrors; // floor(gap / 0.5 s)
    } cases[] = {
        {10000000, "1", {}, 10, 2},
        {38000000, "0.2", {"--crc-errors", "8"}, 2, 0},
        {10000000, "2.5", {"--packet", "204", "--programs", "2"}, 25, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.seconds);
        std::vector<std::string> args{Path("gap.ts"), "--rate", std::to_string(c.rate), "--seconds", "5",
                                      "--drop-pat",   c.seconds};
        args.insert(args.end(), c.more.begin(), c.more.end());
        // Generate puts the output path in front by itself, so it is left out of the list here.
        Generate(args[0], std::vector<std::string>(args.begin() + 1, args.end()));
        TsGenOptions options;
        // The pointers lead into the strings of args, which must not change until the parsing is
        // done. The list begins with the output path and has no program name.
        std::vector<const char*> argv;
        for (const std::string& a : args)
            argv.push_back(a.c_str());
        std::string error;
        ASSERT_TRUE(TsGenParseArgs(static_cast<int>(argv.size()), argv.data(), options, error)) << error;
        TsGenPlan plan;
        // The same arguments are planned in this process, to compare the gap the plan promises
        // with the gap in the file.
        ASSERT_TRUE(TsGenMakePlan(options, plan, error)) << error;

        const size_t size = options.packetSize;
        const StreamFacts f = Analyse(ReadFile(args[0]), size);
        // At 10 Mbit/s, 10000000 / (80 * 188) is 664.9; adding half the divisor rounds it to 665
        // packets. A drop of one second then gives 11 * 665 = 7315 packets.
        const uint64_t group = (c.rate + 40 * size) / (80 * size); // 100 ms of packets, rounded
        EXPECT_EQ(f.longestPatGap, plan.patGapPackets);
        // Larger minus smaller, since a plain difference of unsigned numbers would wrap when the
        // gap is a packet short.
        EXPECT_LE(std::max(f.longestPatGap, (c.tenths + 1) * group) -
                      std::min(f.longestPatGap, (c.tenths + 1) * group),
                  1u);
        // The gap in half seconds, rounded down: 7315 packets of 1504 bits last 1.1 s at 10
        // Mbit/s, which gives 2.
        EXPECT_EQ(f.longestPatGap * 8 * size * 2 / c.rate, c.patErrors);
        // Two groups and not one, because a PMT with an injected CRC error doesn't count and
        // doubles the distance.
        EXPECT_LE(f.longestPmtGap, 2 * group + 1) << "the PMT goes on";
        EXPECT_EQ(f.crcFailAt.size(), c.more.empty() || c.more[0] != "--crc-errors" ? 0u : 8u);
    }
}

// Each PCR PID's PCRs alternate T above and below their packet's time; the packets stay in place.
TEST_F(QxTsGenTest, PcrJitterAlternatesAroundThePositionWithTheStatedAmplitude) {
    const struct {
        const char* jitter;
        // The amplitude at 27 ticks a microsecond: 2 us is 54 ticks, and halves are rounded up.
        int64_t ticks;
        size_t packetSize;
        std::vector<std::string> more;
    } cases[] = {
        {"2us", 54, 188, {}},
        {"500ns", 14, 204, {}},                  // 13.5 ticks, rounded up
        {"1.5us", 41, 188, {"--programs", "2"}}, // 40.5 ticks
    };
    const uint64_t rate = 10000000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jitter);
        std::vector<std::string> args{"--rate", std::to_string(rate), "--seconds",
                                      "2",      "--packet",           std::to_string(c.packetSize)};
        args.insert(args.end(), c.more.begin(), c.more.end());
        Generate(Path("clean.ts"), args);
        // The second file differs from the first by this option alone, so the two can be compared
        // PCR by PCR and any difference is jitter.
        args.insert(args.end(), {"--pcr-jitter", c.jitter});
        Generate(Path("jitter.ts"), args);
        const std::vector<TsPcr> clean = ScanPcrs(ReadFile(Path("clean.ts")), c.packetSize);
        const std::vector<TsPcr> moved = ScanPcrs(ReadFile(Path("jitter.ts")), c.packetSize);
        ASSERT_EQ(moved.size(), clean.size());
        std::map<int, int> seen;
        for (size_t i = 0; i < moved.size(); i++) {
            ASSERT_EQ(moved[i].offset, clean[i].offset);
            ASSERT_EQ(moved[i].pid, clean[i].pid);
            // Counted separately for each PID, starting above the true time. With one common
            // count, PCRs of two programs in turn would give one PID nothing but positive errors.
            const int64_t sign = seen[moved[i].pid]++ % 2 == 0 ? 1 : -1;
            EXPECT_EQ(static_cast<int64_t>(moved[i].pcr) - static_cast<int64_t>(clean[i].pcr), sign * c.ticks)
                << i;
        }
        EXPECT_EQ(seen.size(), c.more.empty() ? 1u : 2u);

        // A least-squares line through PCR against position leaves errors of about T.
        const std::vector<TsPcr> pcrs = OfPid(moved, 0x100);
        // Position and PCR are taken relative to their means; the slope is then sxy / sxx and the
        // line needs no separate offset.
        double meanX = 0, meanY = 0;
        for (const TsPcr& p : pcrs) {
            meanX += static_cast<double>(p.offset) / static_cast<double>(pcrs.size());
            meanY += static_cast<double>(p.pcr) / static_cast<double>(pcrs.size());
        }
        double sxx = 0, sxy = 0;
        for (const TsPcr& p : pcrs) {
            const double x = static_cast<double>(p.offset) - meanX;
            sxx += x * x;
            sxy += x * (static_cast<double>(p.pcr) - meanY);
        }
        double worst = 0;
        for (const TsPcr& p : pcrs) {
            const double x = static_cast<double>(p.offset) - meanX;
            // The distance of a PCR from the fitted line, in ticks; the largest one is kept.
            worst = std::max(worst, std::abs(static_cast<double>(p.pcr) - meanY - sxy / sxx * x));
        }
        // The alternating errors tilt the line slightly, so the worst distance is near the
        // amplitude and not equal to it.
        EXPECT_NEAR(worst, static_cast<double>(c.ticks), 1.5);
    }
}

// Streams written without the fault options keep the bytes they had before those options existed
// (FNV-1a digests of the files as written then).
TEST_F(QxTsGenTest, StreamsWithoutFaultOptionsKeepTheirBytes) {
    const struct {
        std::vector<std::string> args;
        // Follows from rate and time: 0.5 s at 10 Mbit/s is 625000 bytes, which holds 3324 whole
        // packets, or 624912 bytes. A wrong size points to the length, a wrong digest alone to the
        // contents.
        size_t size;
        uint64_t digest;
    } cases[] = {
        {{"--rate", "10000000", "--seconds", "0.5"}, 624912, 0x77ba872b12b72928u},
        {{"--rate", "10000000", "--seconds", "0.5", "--second-pcr-pid", "0x200", "--wrap", "--packet", "204"},
         624852,
         0x3c287d76cbd55bb8u},
        {{"--rate", "1000003", "--seconds", "1", "--no-pcr", "--garbage", "77"}, 124909, 0x3f7bbb424c50af6cu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.size());
        Generate(Path("same.ts"), c.args);
        const std::string file = ReadFile(Path("same.ts"));
        uint64_t digest = 0xcbf29ce484222325u;
        // The cast matters because char may be signed, and a byte from 0x80 up would then set the
        // high bits of the digest. The product is meant to wrap at 64 bits.
        for (const char byte : file)
            digest = (digest ^ static_cast<uint8_t>(byte)) * 0x100000001b3u;
        EXPECT_EQ(file.size(), c.size);
        EXPECT_EQ(digest, c.digest);
    }
}

TEST_F(QxTsGenTest, FaultOptionErrorsNameTheOptionAndValue) {
    // A PAT with 42 programs takes 12 + 42 * 4 = 180 bytes and fits the 183 left after the packet
    // header and pointer_field; 43 programs would need 184. An empty value is found in any text,
    // so for those rows the option name alone is checked.
    const struct {
        std::vector<std::string> args;
        const char* option;
        const char* value;
    } cases[] = {
        {{"--cc-errors", "0"}, "--cc-errors", "0"},
        {{"--tei", "x"}, "--tei", "x"},
        {{"--sync-errors", "-1"}, "--sync-errors", "-1"},
        {{"--sync-loss", "1000001"}, "--sync-loss", "1000001"},
        {{"--crc-errors", "2.5"}, "--crc-errors", "2.5"},
        {{"--pcr-jitter", "2"}, "--pcr-jitter", "2"},
        {{"--pcr-jitter", "2ms"}, "--pcr-jitter", "2ms"},
        {{"--pcr-jitter", "18ns"}, "--pcr-jitter", "18ns"}, // below half a 27 MHz tick
        {{"--pcr-jitter", "1001us"}, "--pcr-jitter", "1001us"},
        {{"--pcr-jitter", "1.0001ns"}, "--pcr-jitter", "1.0001ns"},
        {{"--drop-pat", "0"}, "--drop-pat", "0"},
        {{"--drop-pat", "0.15"}, "--drop-pat", "0.15"},
        {{"--drop-pat", "1000.1"}, "--drop-pat", "1000.1"},
        {{"--programs", "0"}, "--programs", "0"},
        {{"--programs", "43"}, "--programs", "43"},
        // Valid values the stream cannot hold.
        {{"--cc-errors", "100"}, "--cc-errors", "100"}, // 30 PMTs in 3 s
        {{"--sync-loss", "1000"}, "--sync-loss", "1000"},
        {{"--drop-pat", "3"}, "--drop-pat", "3"},     // the stream ends in the gap
        {{"--drop-pat", "0.4"}, "--drop-pat", "0.4"}, // 0.5 s apart: the count would hang on a packet
        {{"--programs", "2", "--second-pcr-pid", "0x200"}, "--programs", "2"},
        {{"--programs", "42"}, "--programs", "42"},                       // too many packets for 10 Mbit/s
        {{"--programs", "10", "--pcr-pid", "0xFF8"}, "--programs", "10"}, // reaches the PMT PIDs
        {{"--no-pcr", "--pcr-jitter", "2us"}, "--no-pcr", ""},
        {{"--no-pcr", "--programs", "2"}, "--no-pcr", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.option << " " << c.value);
        const std::string path = Path("bad.ts");
        // The common arguments are valid by themselves, so the refusal must come from the option
        // under test.
        std::vector<std::string> args{path, "--rate", "10000000", "--seconds", "3"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const ProgramResult r = RunProgram(QXTSGEN_PATH, args);
        // A value that is well formed but doesn't fit the stream ends with the same status as a
        // malformed one, and also before the output file exists.
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        const std::string first = r.err.substr(0, r.err.find('\n'));
        EXPECT_EQ(first.rfind("qxtsgen: ", 0), 0u) << r.err;
        EXPECT_NE(first.find(c.option), std::string::npos) << r.err;
        EXPECT_NE(first.find(c.value), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}
} // namespace
