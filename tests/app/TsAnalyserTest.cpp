// The recording analyser on small crafted packet runs: every counter, exactly.
#include "app/TsAnalyser.h"

#include "app/TsCraft.h"
#include "sim/board/SimStream.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <random>
#include <string>

namespace {

// One packet a millisecond at either packet size.
constexpr uint32_t kRate188 = 188 * 8 * 1000;
// 204 * 8 * 1000 is 1,632,000 bit/s, so packet i starts i ms into the stream here too, and the
// cases can read packet numbers as milliseconds.
constexpr uint32_t kRate204 = 204 * 8 * 1000;
// The 27 MHz PCR clock makes 27,000 ticks in a millisecond, which is also one packet at the two
// rates above.
constexpr uint64_t kTicksPerMs = 27000;
constexpr uint16_t kPmtPid = 0x1000;

// Packet i of a run: the case's packet, or when it adds none the background of a program: a PAT at
// every 100th packet (naming the PMT when pmt is set), the PMT right after it, nulls otherwise.
struct SBackground {
    bool pat = true;
    // Without it the background PAT names no program, so no PMT becomes due. It has no effect when
    // pat is false.
    bool pmt = true;
    uint16_t pcrPid = 0x1FFF;
    // 0x1FFF leaves the PMT without a stream entry, so no elementary PID is expected to appear.
    uint16_t esPid = 0x1FFF;
};

// own is asked first for each position. Returning true means that position is already filled,
// either by a packet own has just added or by one put in before Build was called; a true without
// such a packet would shift all later packets a millisecond earlier.
void Build(CTsCraft& c, int packets, const SBackground& bg, const std::function<bool(CTsCraft&, int)>& own) {
    for (int i = 0; i < packets; i++) {
        if (own(c, i))
            continue;
        // PAT and PMT each come once per 100 packets, so their counters go up by one each time:
        // packet 300 carries 3 and packet 1600 wraps to 0. A case that replaces one of them has to
        // fit its own counter into this row, or it adds a continuity error.
        const auto cc = static_cast<uint8_t>((i / 100) & 0x0F);
        if (bg.pat && i % 100 == 0)
            c.Pat(bg.pmt ? kPmtPid : 0, cc);
        else if (bg.pat && bg.pmt && i % 100 == 1)
            c.Pmt(kPmtPid, cc, bg.pcrPid, bg.esPid);
        else
            c.Null();
    }
}

// The packets follow each other with no background between them, so a counter error can only come
// from the listed values.
void PayloadRun(CTsCraft& c, uint16_t pid, std::initializer_list<int> counters) {
    for (const int cc : counters)
        c.Packet(pid, static_cast<uint8_t>(cc));
}

// The packet size comes from the crafted stream, so the two cannot disagree. A rate of 0 leaves
// the analyser to find the time base from the PCRs.
STsSummary Analyse(const CTsCraft& c, uint32_t rate) {
    CTsAnalyser a(c.Size(), rate);
    a.Feed(c.bytes.data(), c.bytes.size());
    return a.Summary();
}

// PCRs on PID 0x100 at the given packets, matching their position, plus an offset in ticks each.
bool PcrAt(CTsCraft& c, int i, std::initializer_list<int> at, uint64_t start = 0) {
    for (const int k : at)
        if (k == i) {
            // Packet i is sent at i ms, so i * 27000 ticks agrees exactly with the stream's rate.
            // This holds only if i counts from the first packet of the stream.
            c.Pcr(0x100, start + static_cast<uint64_t>(i) * kTicksPerMs);
            return true;
        }
    // False lets Build fill the position with its background packet.
    return false;
}

struct SCase {
    const char* name;
    uint32_t size;
    uint32_t rate;
    std::function<void(CTsCraft&)> build;
    std::map<ETsCounter, uint64_t> expected; // every other counter is 0
};

// Nulls only: with no PAT in the stream, the PCR cases depend on nothing but their own packets.
const SBackground kNone{false, false};

const SCase kCases[] = {
    {"cc wrap 15 to 0",
     188,
     kRate188,
     [](CTsCraft& c) {
         PayloadRun(c, 0x100, {13, 14, 15, 0, 1});
     },
     {}},
    {"first packet of a PID takes any counter",
     188,
     kRate188,
     [](CTsCraft& c) {
         // Each PID has its own counter: 7 and 3 are both accepted as starting values, and only
         // the step after them is checked.
         PayloadRun(c, 0x100, {7, 8});
         PayloadRun(c, 0x101, {3, 4});
     },
     {}},
    {"cc jump",
     188,
     kRate188,
     [](CTsCraft& c) {
         // Only the step from 1 to 3 counts. Checking goes on from the 3, so the 4 is right again.
         PayloadRun(c, 0x100, {0, 1, 3, 4});
     },
     {{TS_CONTINUITY_COUNT_ERROR, 1}}},
    {"one duplicate allowed, a second not",
     188,
     kRate188,
     [](CTsCraft& c) {
         // The second 1 and the second 3 are the permitted repeats. The third 3 is the single
         // error, and the 4 after it follows on normally.
         PayloadRun(c, 0x100, {0, 1, 1, 2, 3, 3, 3, 4});
     },
     {{TS_CONTINUITY_COUNT_ERROR, 1}}},
    {"adaptation-only packet does not advance",
     188,
     kRate188,
     [](CTsCraft& c) {
         PayloadRun(c, 0x100, {0, 1});
         // The 7 would be a jump if it were checked. The next payload packet carries 2, following
         // the 1 from before.
         c.Packet(0x100, 7, false);
         PayloadRun(c, 0x100, {2});
     },
     {}},
    {"discontinuity indicator sets the counter",
     188,
     kRate188,
     [](CTsCraft& c) {
         PayloadRun(c, 0x100, {0, 1});
         // The jump from 1 to 9 is announced, so it is no error, and the 10 shows that counting
         // goes on from the 9.
         c.Discontinuity(0x100, 9);
         PayloadRun(c, 0x100, {10});
     },
     {}},
    {"null PID not checked",
     188,
     kRate188,
     [](CTsCraft& c) {
         PayloadRun(c, 0x1FFF, {0, 5, 5, 5, 2});
     },
     {}},
    {"204-byte stride",
     204,
     kRate204,
     [](CTsCraft& c) {
         PayloadRun(c, 0x100, {0, 1, 3});
     },
     {{TS_CONTINUITY_COUNT_ERROR, 1}}},
    {"isolated bad sync byte",
     188,
     kRate188,
     [](CTsCraft& c) {
         for (int i = 0; i < 10; i++)
             c.Packet(0x100, static_cast<uint8_t>(i));
         // One bad sync byte alone is not a loss of sync. No continuity error is expected either,
         // although the damaged packet holds the counter between 3 and 5.
         c.bytes[4 * 188] = 0x00;
     },
     {{TS_SYNC_BYTE_ERROR, 1}}},
    {"sync lost after two bad, regained after five good",
     188,
     kRate188,
     [](CTsCraft& c) {
         // Five sync bytes are damaged but only four are counted: 3, 4, 20 and 21. Packet 9 falls
         // while sync is lost, where it restarts the run of good packets and adds no error of its
         // own.
         for (int i = 0; i < 30; i++)
             c.Packet(0x100, static_cast<uint8_t>(i));
         // 3, 4 lose it; 5..8 are four good, 9 bad; 10..14 regain it; 20, 21 lose it again.
         for (const int i : {3, 4, 9, 20, 21})
             c.bytes[static_cast<size_t>(i) * 188] = 0x00;
     },
     {{TS_SYNC_LOSS, 2}, {TS_SYNC_BYTE_ERROR, 4}}},
    {"transport error indicator",
     188,
     kRate188,
     [](CTsCraft& c) {
         for (int i = 0; i < 6; i++)
             c.Packet(0x100, static_cast<uint8_t>(i));
         ts_set_transporterror(&c.bytes[1 * 188]);
         ts_set_transporterror(&c.bytes[4 * 188]);
     },
     {{TS_TRANSPORT_ERROR, 2}}},
    {"pcr wrap at 2^33*300",
     188,
     kRate188,
     [](CTsCraft& c) {
         Build(c, 100, kNone, [](CTsCraft& t, int i) {
             // The PCRs start 30 ms before the wrap: packet 20 is 10 ms before it and packet 40 is
             // 10 ms after it. The difference has to be taken modulo the period, or this step
             // would look like a huge jump back.
             return PcrAt(t, i, {0, 20, 40, 60, 80}, kCraftPcrPeriod - 30 * kTicksPerMs);
         });
     },
     {}},
    {"pcr repetition over 40 ms",
     188,
     kRate188,
     [](CTsCraft& c) {
         // The gaps are 20, 50 and 20 ms, so only the middle one is over the limit.
         Build(c, 100, kNone, [](CTsCraft& t, int i) { return PcrAt(t, i, {0, 20, 70, 90}); });
     },
     {{TS_PCR_REPETITION_ERROR, 1}}},
    {"time base from the PCRs when no rate is given",
     188,
     0,
     [](CTsCraft& c) {
         // The same packets as in the case before, with the rate left at 0: the 50 ms gap has to
         // be found from the PCR values themselves.
         Build(c, 100, kNone, [](CTsCraft& t, int i) { return PcrAt(t, i, {0, 20, 70, 90}); });
     },
     {{TS_PCR_REPETITION_ERROR, 1}}},
    {"pcr step over 100 ms without the indicator",
     188,
     kRate188,
     [](CTsCraft& c) {
         Build(c, 100, kNone, [](CTsCraft& t, int i) {
             // From packet 40 on the clock is 150 ms ahead: packet 20 says 20 ms and packet 40
             // says 190 ms, a step of 170 ms. The later PCRs are 20 ms apart again, so the step
             // counts once.
             if (i >= 40 && i % 20 == 0) {
                 t.Pcr(0x100, (static_cast<uint64_t>(i) + 150) * kTicksPerMs);
                 return true;
             }
             return PcrAt(t, i, {0, 20});
         });
     },
     {{TS_PCR_DISCONTINUITY_INDICATOR_ERROR, 1}}},
    {"pcr step with the indicator",
     188,
     kRate188,
     [](CTsCraft& c) {
         Build(c, 100, kNone, [](CTsCraft& t, int i) {
             if (i >= 40 && i % 20 == 0) {
                 // Only packet 40, where the step happens, carries the indicator; the PCRs after
                 // it agree with the new clock and need none.
                 t.Pcr(0x100, (static_cast<uint64_t>(i) + 150) * kTicksPerMs, i == 40);
                 return true;
             }
             return PcrAt(t, i, {0, 20});
         });
     },
     {}},
    {"pcr going back",
     188,
     kRate188,
     [](CTsCraft& c) {
         Build(c, 100, kNone, [](CTsCraft& t, int i) {
             if (i >= 40 && i % 20 == 0) {
                 t.Pcr(0x100, (static_cast<uint64_t>(i) - 30) * kTicksPerMs); // 30 ms back, and on from there
                 return true;
             }
             return PcrAt(t, i, {0, 20});
         });
     },
     {{TS_PCR_DISCONTINUITY_INDICATOR_ERROR, 1}}},
    {"one PCR 2 us off",
     188,
     kRate188,
     [](CTsCraft& c) {
         Build(c, 200, kNone, [](CTsCraft& t, int i) {
             if (i % 10 != 0)
                 return false;
             // 54 ticks of 27 MHz are 2 us, well over the 500 ns limit. The other 19 PCRs lie
             // exactly on the line, so the one that is off must not pull the fit far enough to
             // bring them over the limit too.
             t.Pcr(0x100, static_cast<uint64_t>(i) * kTicksPerMs + (i == 100 ? 54 : 0));
             return true;
         });
     },
     {{TS_PCR_ACCURACY_ERROR, 1}}},
    {"PAT absent for 1.7 s",
     188,
     kRate188,
     [](CTsCraft& c) {
         Build(c, 1700, {}, [](CTsCraft& t, int i) {
             // The PAT at packet 0 is the only one. The 3 expected errors are one for each full
             // 500 ms of absence, at about 500, 1000 and 1500 ms.
             if (i < 100 || i % 100 != 0)
                 return false;
             t.Null();
             return true;
         });
     },
     {{TS_PAT_ERROR, 3}}},
    {"PAT section with another table id",
     188,
     kRate188,
     [](CTsCraft& c) {
         c.Pat(0, 0, false, 0x02);
         // Packet 0 is already in the stream, so own claims that position without adding anything.
         // The next PAT, at packet 100 with counter 1, follows the 0 used above.
         Build(c, 300, {true, false}, [](CTsCraft&, int i) { return i == 0; });
     },
     {{TS_PAT_ERROR, 1}}},
    {"scrambled PAT packet",
     188,
     kRate188,
     [](CTsCraft& c) {
         // This packet comes ahead of the whole background, so it takes counter 15 to lead into
         // the 0 of the first background PAT.
         c.Pat(0, 15);
         ts_set_scrambling(&c.bytes[0], 2);
         Build(c, 300, {true, false}, [](CTsCraft&, int) { return false; });
     },
     {{TS_PAT_ERROR, 1}}},
    {"PAT CRC error, and that PAT does not count",
     188,
     kRate188,
     [](CTsCraft& c) {
         // The bad PAT carries counter 5 because the next packet on PID 0 is the good PAT at 600,
         // which carries 6. That good PAT comes 600 ms in, past the 500 ms limit once.
         Build(c, 700, {true, false}, [](CTsCraft& t, int i) {
             if (i == 0)
                 t.Pat(0, 5, true);
             else if (i % 100 == 0 && i < 600)
                 t.Null();
             else
                 return false;
             return true;
         });
     },
     {{TS_CRC_ERROR, 1}, {TS_PAT_ERROR, 1}}},
    {"a PAT over two packets is gathered and its CRC checked whole",
     188,
     kRate188,
     [](CTsCraft& c) {
         // 60 programs make a section of 8 + 60 * 4 + 4 = 252 bytes, more than the 183 that fit in
         // the first packet. The parts carry counters 0 and 1, and the background PAT at packet
         // 100 repeats the 1, which passes as a single duplicate.
         c.LongPat(60, 0, true);
         Build(c, 300, {true, false}, [](CTsCraft&, int i) { return i == 0 || i == 1; });
     },
     {{TS_CRC_ERROR, 1}}},
    {"a PAT over two packets names its PMTs",
     188,
     kRate188,
     [](CTsCraft& c) {
         // 50 programs make 212 bytes, so the last names are in the second packet. No PMT ever
         // comes, and in about 600 ms each of the 50 PIDs is missed once, even though the
         // background PATs that follow name no program. Counters 14 and 15 lead into the
         // background's 0.
         c.LongPat(50, 14, false);
         Build(c, 600, {true, false}, [](CTsCraft&, int) { return false; });
     },
     {{TS_PMT_ERROR, 50}}},
    {"a PAT longer than 1024 bytes is not looked into",
     188,
     kRate188,
     [](CTsCraft& c) {
         // 1000 programs make 4012 bytes: 183 in the first packet and 184 in each later one, 22
         // packets in all, which is why Build skips positions 0 to 21. Were the section read, its
         // PMT PIDs would become due.
         c.LongPat(1000, 0, false);
         Build(c, 300, kNone, [](CTsCraft&, int i) { return i < 22; });
     },
     {}},
    {"PMT absent for 1.2 s",
     188,
     kRate188,
     [](CTsCraft& c) {
         Build(c, 1200, {}, [](CTsCraft& t, int i) {
             // Only the PMT at packet 1 is sent. By 1200 ms it has been missing for two full
             // periods of 500 ms.
             if (i < 100 || i % 100 != 1)
                 return false;
             t.Null();
             return true;
         });
     },
     {{TS_PMT_ERROR, 2}}},
    {"PMT CRC error",
     188,
     kRate188,
     [](CTsCraft& c) {
         Build(c, 300, {}, [](CTsCraft& t, int i) {
             if (i != 101)
                 return false;
             // It takes the place of the regular PMT at packet 101 and so carries the same
             // counter, 1. The good PMTs at 1 and 201 are only 200 ms apart, so no PMT error is
             // added.
             t.Pmt(kPmtPid, 1, 0x1FFF, 0x1FFF, true);
             return true;
         });
     },
     {{TS_CRC_ERROR, 1}}},
    {"scrambled PMT packet",
     188,
     kRate188,
     [](CTsCraft& c) {
         Build(c, 300, {}, [](CTsCraft& t, int i) {
             if (i != 150)
                 return false;
             // Counter 1 repeats that of the PMT at packet 101, the one duplicate allowed, so the
             // PMT at 201 can go on with 2.
             t.Packet(kPmtPid, 1);
             ts_set_scrambling(&t.bytes[t.bytes.size() - 188], 3);
             return true;
         });
     },
     {{TS_PMT_ERROR, 1}}},
    {"PID named by the PMT absent for 6.2 s",
     188,
     kRate188,
     [](CTsCraft& c) {
         Build(c, 6200, {true, true, 0x1FFF, 0x101}, [](CTsCraft& t, int i) {
             if (i != 2)
                 return false;
             // The PID is seen once, at 2 ms, and is then silent to the end of the run; that one
             // long silence is the single error.
             t.Packet(0x101, 0);
             return true;
         });
     },
     {{TS_PID_ERROR, 1}}},
    {"PTS gap over 700 ms; scrambled PES not looked at",
     188,
     kRate188,
     [](CTsCraft& c) {
         // The clear PTS values are at 5, 505 and 1305 ms, gaps of 500 and 800 ms. If the
         // scrambled packet at 950 were read, it would split the 800 into 445 and 355 and no error
         // would be left. It still carries counter 2, so continuity holds.
         Build(c, 1400, {true, false}, [](CTsCraft& t, int i) {
             if (i == 5 || i == 505 || i == 1305)
                 t.Pes(0x102,
                       static_cast<uint8_t>(i == 5     ? 0
                                            : i == 505 ? 1
                                                       : 3),
                       static_cast<uint64_t>(i) * 90);
             else if (i == 950)
                 t.Pes(0x102, 2, 950 * 90, true);
             else
                 return false;
             return true;
         });
     },
     {{TS_PTS_ERROR, 1}}},
};

class AnalyserCase : public testing::TestWithParam<SCase> {};

TEST_P(AnalyserCase, CountsExactly) {
    CTsCraft c(GetParam().size);
    GetParam().build(c);
    const STsSummary s = Analyse(c, GetParam().rate);
    EXPECT_EQ(s.packets, c.Packets());
    // Every counter is compared, not just those the case names, so an error that spills over into
    // another counter fails the case.
    for (int k = 0; k < TS_COUNTER_COUNT; k++) {
        const auto found = GetParam().expected.find(static_cast<ETsCounter>(k));
        const uint64_t want = found != GetParam().expected.end() ? found->second : 0;
        EXPECT_EQ(s.counts[static_cast<size_t>(k)], want)
            << kTsCounterNames[k] << " PID "
            << (s.worstCount[static_cast<size_t>(k)] > 0 ? s.worst[static_cast<size_t>(k)][0].pid : -1);
    }
}

INSTANTIATE_TEST_SUITE_P(Counters, AnalyserCase, testing::ValuesIn(kCases), [](const auto& param) {
    std::string name;
    // GoogleTest accepts only letters, digits and underscores in these names, and they must
    // differ: "cc jump" becomes "cc_jump". Two case names that differ only in punctuation would
    // clash.
    for (const char ch : std::string(param.param.name))
        name += isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
});

TEST(TsAnalyser, FitGivesTheRateAndTheLargestDistance) {
    // Exact PCRs every 20 ms: the rate back to the bit, no distance.
    CTsCraft exact;
    Build(exact, 1000, kNone, [](CTsCraft& t, int i) {
        if (i % 20 != 0)
            return false;
        t.Pcr(0x100, static_cast<uint64_t>(i) * kTicksPerMs);
        return true;
    });
    STsSummary s = Analyse(exact, kRate188);
    EXPECT_EQ(s.pcrPid, 0x100);
    EXPECT_EQ(s.pcrCount, 50u);
    EXPECT_NEAR(s.pcrRateBps, kRate188, 0.01);
    EXPECT_TRUE(s.accuracyMeasured);
    EXPECT_LT(s.pcrAccuracyMaxNs, 1.0);
    // Every PCR 1 us early or late in turn: all beyond 500 ns, the largest about 1 us.
    CTsCraft jitter;
    Build(jitter, 1000, kNone, [](CTsCraft& t, int i) {
        if (i % 20 != 0)
            return false;
        // Around a common offset of 1,000,000 ticks the values are 27 ticks, or 1 us, late or
        // early in turn. The offset keeps the first value well above zero and moves all PCRs
        // alike, so it changes neither rate nor distance.
        t.Pcr(0x100, static_cast<uint64_t>(i) * kTicksPerMs + ((i / 20) % 2 == 0 ? 1000027 : 999973));
        return true;
    });
    s = Analyse(jitter, 0);
    EXPECT_EQ(s.counts[TS_PCR_ACCURACY_ERROR], 50u);
    EXPECT_NEAR(s.pcrAccuracyMaxNs, 1000.0, 100.0);
    EXPECT_NEAR(s.pcrRateBps, kRate188, kRate188 * 1e-5);
}

TEST(TsAnalyser, BlocksOfAnySizeGiveTheSameCounts) {
    CTsCraft c;
    Build(c, 700, {true, false}, [](CTsCraft& t, int i) {
        if (i == 0)
            t.Pat(0, 0, true);
        else if (i >= 10 && i < 20)
            t.Packet(0x100, static_cast<uint8_t>(i == 15 ? 7 : i));
        else
            return false;
        return true;
    });
    const STsSummary whole = Analyse(c, kRate188);
    EXPECT_EQ(whole.counts[TS_CRC_ERROR], 1u);
    EXPECT_EQ(whole.counts[TS_CONTINUITY_COUNT_ERROR], 2u);
    // Blocks of 187 and 189 bytes move the cut by one byte against the packets each time, and
    // blocks of one byte cut everywhere, so state has to carry over between calls of Feed.
    for (const size_t block : {size_t{1}, size_t{7}, size_t{187}, size_t{189}, size_t{65536}}) {
        CTsAnalyser a(188, kRate188);
        for (size_t at = 0; at < c.bytes.size(); at += block)
            a.Feed(c.bytes.data() + at, std::min(block, c.bytes.size() - at));
        EXPECT_EQ(a.Summary().counts, whole.counts) << "blocks of " << block;
    }
    // A recording that ends mid-packet: the part is counted in bytes, not analysed.
    CTsAnalyser a(188, kRate188);
    a.Feed(c.bytes.data(), c.bytes.size());
    CTsCraft tail;
    tail.Packet(0x100, 9);
    // The last counter on this PID was 3 (packet 19), so a 9 would be a third continuity error if
    // the cut packet were analysed.
    a.Feed(tail.bytes.data(), 100);
    const STsSummary cut = a.Summary();
    EXPECT_EQ(cut.bytes, c.bytes.size() + 100);
    EXPECT_EQ(cut.packets, c.Packets());
    EXPECT_EQ(cut.counts, whole.counts);
}

TEST(TsAnalyser, NamesTheWorstPidsAndTheNullShare) {
    CTsCraft c;
    PayloadRun(c, 0x100, {0, 2, 4, 6, 8});
    PayloadRun(c, 0x101, {0, 2, 4});
    // This PID has one error, as 0x0200 does, but comes first in the stream and has the higher
    // number. There is room for three PIDs, so the tie decides which of the two is named.
    PayloadRun(c, 0x1FFE, {0, 2});
    PayloadRun(c, 0x0200, {0, 2});
    c.Null(3);
    const STsSummary s = Analyse(c, kRate188);
    EXPECT_EQ(s.counts[TS_CONTINUITY_COUNT_ERROR], 8u);
    ASSERT_EQ(s.worstCount[TS_CONTINUITY_COUNT_ERROR], 3);
    const auto& w = s.worst[TS_CONTINUITY_COUNT_ERROR];
    EXPECT_EQ(w[0].pid, 0x100);
    EXPECT_EQ(w[0].count, 4u);
    EXPECT_EQ(w[1].pid, 0x101);
    EXPECT_EQ(w[1].count, 2u);
    EXPECT_EQ(w[2].pid, 0x0200) << "a tie goes to the lower PID";
    EXPECT_EQ(s.nullPackets, 3u);
    EXPECT_EQ(s.packets, 15u);
    EXPECT_EQ(s.pcrPid, -1);
    EXPECT_FALSE(s.accuracyMeasured);
}

TEST(TsAnalyser, SurvivesNoise) {
    std::mt19937 random(20);
    std::vector<uint8_t> noise(200000);
    // A third of the draws are forced to the sync byte 0x47, so the search for sync keeps meeting
    // false starts. The fixed seed gives the same bytes on every run.
    for (auto& b : noise)
        b = static_cast<uint8_t>(random() % 3 == 0 ? 0x47 : random());
    CTsAnalyser a(188, 0);
    a.Feed(noise.data(), noise.size());
    const STsSummary s = a.Summary();
    EXPECT_EQ(s.bytes, noise.size());
    EXPECT_GE(s.counts[TS_SYNC_LOSS], 1u);
}

} // namespace

// The simulated boards' own input is a clean stream at every rate and packet size, so that a clean
// recording is silent.
TEST(TsAnalyser, TheSimulatedInputIsCleanAtEveryRate) {
    for (const uint32_t size : {188u, 204u})
        for (const uint32_t rate : {100000u, 1000000u, 38000000u, 213000000u}) {
            const auto input = CSimInputStream::Generated(rate, size);
            // Six seconds of stream, in blocks of a recording's size.
            const uint64_t total = uint64_t{rate} / 8 * 6 / size * size;
            // 1 MiB is not a multiple of 188 or 204, so packets also lie across the block borders.
            std::vector<uint8_t> block(1 << 20);
            CTsAnalyser a(size, rate);
            for (uint64_t at = 0; at < total; at += block.size()) {
                const size_t n = static_cast<size_t>(std::min<uint64_t>(block.size(), total - at));
                input->Fill(at, block.data(), n);
                a.Feed(block.data(), n);
            }
            const STsSummary s = a.Summary();
            for (int k = 0; k < TS_COUNTER_COUNT; k++)
                EXPECT_EQ(s.counts[static_cast<size_t>(k)], 0u)
                    << kTsCounterNames[k] << " at " << rate << " bit/s, " << size << " bytes";
            EXPECT_NEAR(s.pcrRateBps, rate, rate * 1e-6) << rate;
            // One tick of 27 MHz is about 37 ns, so a PCR rounded to a whole tick stays within
            // this limit.
            EXPECT_LE(s.pcrAccuracyMaxNs, 40.0) << rate;
        }
}
