// The simulated modulator hardware of the cable/terrestrial boards, driven through the register mailbox
// the way the program drives it: the mailbox's transfer shapes and busy model, the cores' reset bracket
// and field checks, the synthesizer and DAC lock rules, the status knobs, persistence, the journal, and
// qxsim's EEPROM poke and show decoding.
#include "SimTestSupport.h"

#include "cli/RunProgram.h"
#include "sim/farm/SimFiles.h"
#include "sim/modulator/SimModulator.h"

#include <algorithm>

namespace {

// Bits of the register access status, where 0 means success. They are separate and can be set
// together, so a test that expects one failure after another kind has to mask.
constexpr uint8_t kWriteFailed = 0x08;
constexpr uint8_t kReadFailed = 0x04;

SimBoardConf ModBoard(uint16_t product, bool usb = false) {
    return CTempFarm::CatalogueConf(product, usb, true, true);
}

const SimBoardConf kDvbC = ModBoard(0x0301);
const SimBoardConf kDvbT = ModBoard(0x0302);
const SimBoardConf kAtsc = ModBoard(0x0303);

// One modulator register write through the mailbox; the register access status after it.
uint8_t ModWrite(int h, uint32_t address, uint32_t value) {
    // The data goes first and the command last, both little-endian. ModWrite(h, 0x104, 3) sends 03
    // 00 00 00 04 01 02 00, where the 2 is the write op.
    std::vector<uint8_t> bytes = LEBytes(value);
    bytes.insert(bytes.end(), {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8), 2, 0});
    // The request itself succeeds even when the mailbox refuses the command; a refusal shows only
    // in the status returned below.
    EXPECT_EQ(RegWrite(h, 0xA0, bytes), 0);
    return RegStatus(h);
}

struct SModRead {
    uint8_t status; // of the command write, or of the data read when the command was taken
    uint32_t value;
};

// Reads in two steps: a 4-byte command at 0xA4, then 8 bytes at 0xA8. It does not wait for the
// mailbox, so it suits boards without a busy time; the tests with mbx_busy set send their read
// commands by hand.
SModRead ModRead(int h, uint32_t address) {
    EXPECT_EQ(RegWrite(h, 0xA4, {static_cast<uint8_t>(address), static_cast<uint8_t>(address >> 8), 1, 0}),
              0);
    const uint8_t command = RegStatus(h);
    // A refused command leaves no data to fetch, and returning here keeps the status of the
    // command from being mixed with that of a data read.
    if (command != 0)
        return {command, 0};
    const std::vector<uint8_t> b = RegRead(h, 0xA8, 8);
    // The first four bytes carry the busy flag in byte 3; the register value follows in bytes 4 to
    // 7.
    return {RegStatus(h), LE32(b.data() + 4)};
}

// For reads that must succeed. On lock and status registers a read can move the model on, so each
// call counts as one poll.
uint32_t ModValue(int h, uint32_t address) {
    const SModRead r = ModRead(h, address);
    EXPECT_EQ(r.status, 0) << SimHex(address, 4);
    return r.value;
}

class SimModulator : public SimFarmTest {
protected:
    // A board of conf whose FPGA holds its modulator image, with settings applied.
    std::string Loaded(const SimBoardConf& conf, std::vector<std::string> settings = {}) {
        const std::string path = Add(conf);
        // Added after the caller's settings, so the image is requested whatever knobs a test
        // passes.
        settings.push_back("loaded=6");
        Set(path, settings);
        return path;
    }
    // Taking the violations also empties the list, which lets a test check each step on its own
    // and count just what came since the last call.
    std::vector<std::string> TakeViolations() { return m_simFarm.TakeViolations(); }
};

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
}

// Covers the mailbox without an image, each malformed transfer, the countdown of the busy flag,
// and a mailbox that never frees itself.
TEST_F(SimModulator, MailboxTakesFourShapesAndKeepsBusy) {
    // Without the modulator image the mailbox does not exist.
    const std::string fresh = Add(kDvbC);
    {
        Node node(fresh);
        EXPECT_EQ(ModWrite(node.h, 0x104, 1), kWriteFailed);
        EXPECT_EQ(RegRead(node.h, 0xA8, 4), std::vector<uint8_t>(4, 0));
        // Both bits are set because the failed read does not clear the failure left by the write
        // before it.
        EXPECT_EQ(RegStatus(node.h), kWriteFailed | kReadFailed);
    }
    EXPECT_TRUE(Contains(TakeViolations(),
                         "the mailbox exists only while the FPGA holds this model's modulator image"));

    const std::string path = Loaded(kDvbC, {"mbx_busy=2"});
    Node node(path);
    struct Shape {
        bool write;
        uint8_t address;
        std::vector<uint8_t> bytes; // written, or as many read
        const char* why;
    };
    // The order matters little, as none of these is accepted. For the reads only the number of
    // bytes counts; their contents are not used.
    const Shape shapes[] = {
        {true, 0xA0, {0, 0, 0, 0}, "an 8-byte write at 0xa0 or a 4-byte write at 0xa4"},
        {true, 0xA4, {4, 1, 1, 0, 0, 0, 0, 0}, "an 8-byte write at 0xa0 or a 4-byte write at 0xa4"},
        {true, 0xA8, {0, 0, 0, 0}, "an 8-byte write at 0xa0 or a 4-byte write at 0xa4"},
        {false, 0xA4, {0, 0, 0, 0}, "reads 4 or 8 bytes at 0xa8"},
        {false, 0xAC, {0, 0, 0, 0}, "reads 4 or 8 bytes at 0xa8"},
        {true, 0xA4, {4, 1, 3, 0}, "op 3 is neither 1 (read) nor 2 (write)"},
        {true, 0xA4, {4, 1, 1, 7}, "byte 3 of the command is 0x07, not 0"},
        {true, 0xA4, {4, 1, 2, 0}, "a write command (op 2) goes after its data"},
        {true, 0xA0, {1, 0, 0, 0, 4, 1, 1, 0}, "a read command (op 1) goes alone"},
        {true,
         0xA4,
         {0x04, 0x09, 1, 0},
         "modulator read at 0x0904: 0x0904 is outside the modulator's register map"},
    };
    for (const Shape& s : shapes) {
        if (s.write) {
            ASSERT_EQ(RegWrite(node.h, s.address, s.bytes), 0);
            // Masked because a failure bit of the other direction may still be set from an earlier
            // shape.
            EXPECT_EQ(RegStatus(node.h) & kWriteFailed, kWriteFailed) << s.why;
        } else {
            RegRead(node.h, s.address, static_cast<uint32_t>(s.bytes.size()));
            EXPECT_EQ(RegStatus(node.h) & kReadFailed, kReadFailed) << s.why;
        }
        // Taken on each pass, since several shapes share one message and a leftover line would
        // otherwise satisfy the next check.
        EXPECT_TRUE(Contains(TakeViolations(), s.why)) << s.why;
    }

    // A command keeps the mailbox busy for two status reads; another command meanwhile is refused, and
    // the read data shows only once it is free.
    RegRead(node.h, 0x00, 4); // a good read clears the read-failed bit
    // Writes 3 and starts the busy count. The next two reads at 0xA8 show byte 3 as 1 and the
    // third shows 0; the refused command in between does not restart the count.
    EXPECT_EQ(ModWrite(node.h, 0x104, 0x3), 0);
    EXPECT_EQ(RegRead(node.h, 0xA8, 4), std::vector<uint8_t>({0, 0, 0, 1}));
    EXPECT_EQ(ModWrite(node.h, 0x104, 0x1), kWriteFailed);
    EXPECT_TRUE(Contains(TakeViolations(), "command while the mailbox is busy"));
    EXPECT_EQ(RegRead(node.h, 0xA8, 4), std::vector<uint8_t>({0, 0, 0, 1}));
    EXPECT_EQ(RegRead(node.h, 0xA8, 4), std::vector<uint8_t>({0, 0, 0, 0}));
    // The read command makes the mailbox busy again. While it is, the data bytes stay 0; the third
    // read shows 3, the accepted value, and not the 1 that was refused.
    ASSERT_EQ(RegWrite(node.h, 0xA4, {0x04, 0x01, 1, 0}), 0);
    EXPECT_EQ(RegRead(node.h, 0xA8, 8), std::vector<uint8_t>({0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(RegRead(node.h, 0xA8, 8), std::vector<uint8_t>({0, 0, 0, 1, 0, 0, 0, 0}));
    EXPECT_EQ(RegRead(node.h, 0xA8, 8), std::vector<uint8_t>({0, 0, 0, 0, 3, 0, 0, 0}));
    EXPECT_EQ(RegStatus(node.h), 0);

    // stuck: the first command is taken, and the mailbox never comes free again.
    const std::string stuck = Loaded(kDvbC, {"mbx_busy=stuck"});
    Node other(stuck);
    EXPECT_EQ(ModWrite(other.h, 0x104, 0x1), 0);
    // Five reads are more than the two of the countdown case, so a busy flag that merely counted
    // down from there would be noticed.
    for (int i = 0; i < 5; i++)
        EXPECT_EQ(RegRead(other.h, 0xA8, 4)[3], 1);
    EXPECT_EQ(ModWrite(other.h, 0x104, 0x0), kWriteFailed);
    EXPECT_TRUE(Contains(TakeViolations(), "command while the mailbox is busy"));
}

// Runs one sequence of good and bad writes against a single core, then checks that refusals
// changed nothing and that the journal and the saved board hold just the accepted writes.
TEST_F(SimModulator, CoreTakesConfigurationOnlyInsideTheResetBracket) {
    const std::string path = Loaded(kDvbC);
    Node node(path);
    struct Step {
        uint32_t address;
        uint32_t value;
        const char* why; // empty: accepted
    };
    // Each step builds on the state left by the accepted ones before it, so the order must stay.
    // In 0x104 bit 0 is the reset, bit 1 the enable and the bits from 16 up the roll-off: 0x20002
    // would clear the reset and change the roll-off from 3 to 2 at once, while 0x30002 clears the
    // reset alone.
    const Step steps[] = {
        {0x18C, 2, "configuration write while the core is not held in reset (bit 0 of 0x0104 clear)"},
        {0x104, 0x2, ""}, // enable at any time
        {0x104, 0x10002, "change only while the core is held in reset"},
        {0x104, 0x3, ""},     // reset on
        {0x104, 0x30003, ""}, // roll-off while in reset
        {0x18C, 4, ""},
        {0x18C, 5, "constellation code 5 at 0x018c is outside 0-4"},
        {0x188, 2, "Annex B enable code 2 at 0x0188 is outside 0-1"},
        {0x134, 0x10000, "wider than 16 bits"},
        {0x110, 0x2, "sets bits outside the fields of 0x0110"},
        {0x104, 0x20002, "may not change in the write that clears the reset"},
        {0x104, 0x100003, "sets bits outside the fields of 0x0104"},
        {0x0C, 0, "0x000c is read-only in the DVB-C core"},
        {0x2C, 0, "0x002c is reserved in the DVB-C core"},
        {0x10E, 0, "core registers sit at multiples of 4"},
        {0x104, 0x30002, ""}, // reset off, fields unchanged
    };
    for (const Step& s : steps) {
        const std::string what = SimHex(s.address, 4) + " = " + SimHex(s.value, 8);
        const bool accepted = *s.why == '\0';
        EXPECT_EQ(ModWrite(node.h, s.address, s.value), accepted ? 0 : kWriteFailed) << what;
        // Taken after each step, so an accepted write must leave no violation and a refused one
        // exactly one, naming the value, the address and the reason.
        const std::vector<std::string> violations = TakeViolations();
        if (accepted)
            EXPECT_TRUE(violations.empty()) << what << ": " << (violations.empty() ? "" : violations[0]);
        else
            EXPECT_TRUE(violations.size() == 1 &&
                        violations[0].find("modulator write of " + SimHex(s.value, 8) + " at " +
                                           SimHex(s.address, 4) + ": ") != std::string::npos &&
                        violations[0].find(s.why) != std::string::npos)
                << what << ": " << (violations.empty() ? "(none)" : violations[0]);
    }
    // The interleaver takes 13 of the 16 four-bit codes.
    EXPECT_EQ(ModWrite(node.h, 0x104, 0x30003), 0);
    // Code 16 no longer fits in four bits. Of the 17 codes tried, 1, 11, 13 and 16 are refused,
    // which gives the four violations below; the last one accepted is 15, and the refused 16 must
    // not replace it.
    for (uint32_t code = 0; code <= 16; code++) {
        const bool valid = code != 1 && code != 11 && code != 13 && code != 16;
        EXPECT_EQ(ModWrite(node.h, 0x190, code), valid ? 0 : kWriteFailed) << code;
    }
    EXPECT_EQ(TakeViolations().size(), 4u);
    EXPECT_EQ(ModValue(node.h, 0x190), 15u) << "a refused write leaves the register as it was";
    EXPECT_EQ(ModValue(node.h, 0x104), 0x30003u);

    // The journal holds each accepted write in order, and notes configuration written unmuted.
    const std::vector<std::string> journal = CTempFarm::Journal(path);
    // The very first step wrote 0x018C outside reset and was refused, so the journal opens with
    // the second step.
    EXPECT_EQ(journal.front(), "write 0x0104 = 0x00000002");
    EXPECT_TRUE(Contains(journal, "write 0x018c = 0x00000004"));
    EXPECT_FALSE(Contains(journal, "0x018c = 0x00000005"));
    // This test never writes the mute register 0x800, so configuration is accepted but noted.
    EXPECT_TRUE(Contains(journal, "note: configuration write to 0x018c while the output is not muted"));
    EXPECT_TRUE(Contains(journal, "note: configuration write to 0x0104 while the output is not muted"))
        << "the roll-off configures the core too";
    // The board is released before its saved registers are looked at. The value 4 at 0x18C is from
    // the one accepted step; the later 5 was refused.
    EXPECT_EQ(node.Release(), 0);
    EXPECT_EQ(CTempFarm::ModRegister(path, 0x18C), 4u) << "saved with the board";
}

// Goes through three cores in turn: DVB-T option 0, DVB-T option 1 and ATSC. Each has its own
// board, because the field layout depends on the core.
TEST_F(SimModulator, DvbTAndAtscFieldsAndWriteOneToClear) {
    const std::string path = Loaded(kDvbT, {"mod_underflow=once"});
    {
        Node node(path);
        // The status read latches the underflow once; writing it back as 1 clears it for good.
        EXPECT_EQ(ModValue(node.h, 0x80), 0x2u);
        // Bit 0 is the reset and is stored as written, while the 1 in bit 1 clears the latched
        // underflow. The read-back is therefore 0x1, and the core is now in reset for the
        // configuration writes below.
        EXPECT_EQ(ModWrite(node.h, 0x80, 0x1F), 0);
        EXPECT_EQ(ModValue(node.h, 0x80), 0x1u);
        struct Case {
            uint32_t address;
            uint32_t value;
            bool ok;
        };
        // 0x3B2 sets mode 2 in bits 1-0 and 3 in both bits 5-4 and 9-8, all of which option 0
        // takes; mode 3 is refused, and so is bit 28, which belongs to the option 1 layout. Eight
        // of the twelve writes are refused, matching the count below.
        const Case cases[] = {
            {0x84, 0x000003B2, true}, {0x84, 0x00000003, false}, {0x84, 0x10000000, false},
            {0x88, 2, true},          {0x88, 3, false},          {0x90, 0x34, true},
            {0x94, 0x05, false},      {0x90, 0x08, false},       {0xAC, 0xFFFF, true},
            {0xAC, 0x10000, false},   {0x8C, 0x8, false},        {0xB0, 0, false},
        };
        for (const Case& c : cases)
            EXPECT_EQ(ModWrite(node.h, c.address, c.value), c.ok ? 0 : kWriteFailed) << SimHex(c.address, 4);
        EXPECT_EQ(TakeViolations().size(), 8u);
        // Leaves the reset without writing any 1 to the latch bits, so an underflow raised a
        // second time would show in the next read.
        EXPECT_EQ(ModWrite(node.h, 0x80, 0x0), 0);
        EXPECT_EQ(ModValue(node.h, 0x80), 0x0u) << "once means once";
    }
    // Option 1 keeps the bandwidth in bits 30-28 (0 to 6) and nothing in bits 9-8.
    const std::string option1 = Loaded(ModBoard(0x8312, true));
    {
        Node node(option1);
        EXPECT_EQ(ModWrite(node.h, 0x80, 1), 0);
        // Bandwidth code 6 with mode 1, the highest code allowed. The next two writes try code 7
        // and then bit 8, which has no field in this layout.
        EXPECT_EQ(ModWrite(node.h, 0x84, 0x60000001), 0);
        EXPECT_EQ(ModWrite(node.h, 0x84, 0x70000001), kWriteFailed);
        EXPECT_EQ(ModWrite(node.h, 0x84, 0x00000101), kWriteFailed);
        EXPECT_EQ(TakeViolations().size(), 2u);
    }
    // ATSC: the mode register's fixed bits hold their pattern and refuse any change.
    const std::string atsc = Loaded(kAtsc);
    Node node(atsc);
    // Read before anything is written: the pattern is the power-on value, not something the
    // program has to set first.
    EXPECT_EQ(ModValue(node.h, 0x08), SIM_ATSC_PATTERN);
    EXPECT_EQ(ModWrite(node.h, 0x104, 1), 0);
    EXPECT_EQ(ModWrite(node.h, 0x08, SIM_ATSC_PATTERN | 0x110), 0) << "bits 4 and 8";
    // 0x3FC00 sets bits 10 to 17. The reset is on, so the write is refused for its fixed bits
    // alone, and the register keeps the value accepted before.
    EXPECT_EQ(ModWrite(node.h, 0x08, SIM_ATSC_PATTERN | 0x110 | 0x3FC00), kWriteFailed)
        << "a flag byte of 0xff";
    EXPECT_TRUE(Contains(TakeViolations(), "changes the fixed bits of the mode register"));
    EXPECT_EQ(ModValue(node.h, 0x08), SIM_ATSC_PATTERN | 0x110);
}

// Programs each chip in right and wrong orders and compares the lock bit over successive reads.
// Wrong programming is mostly not a violation: the writes are accepted and the chip just does not
// lock.
TEST_F(SimModulator, SynthesizersAndDacLockOnlyAsProgrammed) {
    using Writes = std::vector<std::pair<uint32_t, uint32_t>>;
    // Power up, then N, then R. With R at 13 the N value is the frequency in MHz, so this is an
    // LO1 of 1290 MHz. Writing R last is what completes the programming.
    const Writes si = {{0x302, 1}, {0x303, 1290}, {0x306, 13}};
    // ADF4154: powered with recovery off (R2 0xF0), R1 modulus 13, R0 INT 130 FRAC 4 (1694 MHz).
    const Writes adf = {{0x702, 0xF0}, {0x701, 0x4000D}, {0x700, 130 << 12 | 4}};
    // DAC out of reset, PLL enabled, then the A part's range search.
    const Writes dac = {
        {0x21A, 1}, {0x21A, 0}, {0x209, 0x80 | 1 << 5 | 2 << 3 | 3}, {0x20A, 15}, {0x208, 0xFF}};
    // The length of seen sets how many times the lock register is read, so {0, 0, 1} means three
    // polls with the lock on the third.
    struct Case {
        const char* name;
        std::vector<std::string> knobs;
        Writes writes;
        uint32_t lock;              // lock register
        uint32_t bit;               // its lock bit
        std::vector<uint32_t> seen; // lock bits of successive reads
    };
    // The ADF4154 frequency is 13 * INT + FRAC MHz: 130 and 4 give 1694, while 76 and 11 give 999,
    // which is below the default range but locks once lo2_range starts at 900. For the DAC,
    // writing 0xFF to 0x208 starts the A part's search; the plain part locks on a fixed value such
    // as 0x53 without one.
    const Case cases[] = {
        {"si: N then R", {}, si, 0x309, 1, {1, 1}},
        {"si: R before N", {}, {{0x302, 1}, {0x306, 13}, {0x303, 1290}}, 0x309, 1, {0}},
        {"si: N outside LO1", {}, {{0x302, 1}, {0x303, 1450}, {0x306, 13}}, 0x309, 1, {0}},
        {"si: R not 13", {}, {{0x302, 1}, {0x303, 1290}, {0x306, 26}}, 0x309, 1, {0}},
        {"si: RF1 stopped", {}, {{0x303, 1290}, {0x306, 13}}, 0x309, 1, {0}},
        {"si: powered up after", {}, {{0x303, 1290}, {0x306, 13}, {0x302, 1}}, 0x309, 1, {0}},
        {"si: never", {"lock_si=never"}, si, 0x309, 1, {0, 0}},
        {"si: the board's LO1 range", {"lo1_range=1300-1400"}, si, 0x309, 1, {0}},
        {"si: after 2", {"lock_si=after:2"}, si, 0x309, 1, {0, 0, 1}},
        {"adf: programmed", {}, adf, 0x704, 1, {1}},
        {"adf: R0 before R1", {}, {{0x702, 0xF0}, {0x700, 130 << 12 | 4}, {0x701, 0x4000D}}, 0x704, 1, {0}},
        {"adf: powered down", {}, {{0x702, 0xF4}, {0x701, 0x4000D}, {0x700, 130 << 12 | 4}}, 0x704, 1, {0}},
        {"adf: recovering", {}, {{0x702, 0xE0}, {0x701, 0x4000D}, {0x700, 130 << 12 | 4}}, 0x704, 1, {0}},
        {"adf: modulus 12", {}, {{0x702, 0xF0}, {0x701, 0x4000C}, {0x700, 130 << 12 | 4}}, 0x704, 1, {0}},
        {"adf: below its range",
         {},
         {{0x702, 0xF0}, {0x701, 0x4000D}, {0x700, 76 << 12 | 11}},
         0x704,
         1,
         {0}},
        {"adf: the board's LO range",
         {"lo2_range=900-2300"},
         {{0x702, 0xF0}, {0x701, 0x4000D}, {0x700, 76 << 12 | 11}},
         0x704,
         1,
         {1}},
        {"adf: after 1", {"lock_adf=after:1"}, adf, 0x704, 1, {0, 1, 1}},
        {"dac A: search then lock", {}, dac, 0x200, 2, {0, 1, 1}},
        {"dac A: slow search", {"dac_lock_after=3"}, dac, 0x200, 2, {0, 0, 0, 1}},
        {"dac A: no search", {}, {{0x209, 0x80}, {0x20A, 15}, {0x208, 0x53}}, 0x200, 2, {0, 0}},
        {"dac: plain part", {"dac=9778"}, {{0x209, 0x80}, {0x20A, 15}, {0x208, 0x53}}, 0x200, 2, {1}},
        {"dac: powered down",
         {"dac=9778"},
         {{0x209, 0x80}, {0x20A, 15}, {0x208, 0x53}, {0x200, 0x10}},
         0x200,
         2,
         {0}},
        {"dac: PLL off", {"dac=9778"}, {{0x209, 0x00}, {0x20A, 15}, {0x208, 0x53}}, 0x200, 2, {0}},
    };
    for (const Case& c : cases) {
        // Each case gets a new board, so neither a lock nor a poll count carries over from the
        // case before.
        const std::string path = Loaded(kDvbT, c.knobs);
        Node node(path);
        for (const auto& [address, value] : c.writes)
            ASSERT_EQ(ModWrite(node.h, address, value), 0) << c.name << " " << SimHex(address, 4);
        std::vector<uint32_t> seen;
        // One read for each expected entry and none extra, because the after:N and search knobs
        // count reads. The bit is reduced to 0 or 1 since the DAC's lock bit has the value 2.
        for (size_t i = 0; i < c.seen.size(); i++)
            seen.push_back((ModValue(node.h, c.lock) & c.bit) != 0 ? 1 : 0);
        EXPECT_EQ(seen, c.seen) << c.name;
    }

    // A new R0 drops the ADF4154 lock until its reads pass; the found DAC range reads back and a value
    // wider than the register, or a DAC write while its reset line is high, is refused.
    const std::string path = Loaded(kDvbT, {"lock_adf=after:1", "vco_range=0"});
    Node node(path);
    for (const auto& [address, value] : adf)
        ASSERT_EQ(ModWrite(node.h, address, value), 0);
    // With after:1 the first read is still unlocked and the second locked. The new R0 below, INT
    // 131 and so 1703 MHz, starts that count again.
    EXPECT_EQ(ModValue(node.h, 0x704), 0u);
    EXPECT_EQ(ModValue(node.h, 0x704), 1u);
    EXPECT_EQ(ModWrite(node.h, 0x700, 131 << 12), 0);
    EXPECT_EQ(ModValue(node.h, 0x704), 0u);
    // Uses ModRead because a refusal is expected; the status is that of the command, as the data
    // is never fetched.
    EXPECT_EQ(ModRead(node.h, 0x700).status, kWriteFailed) << "write-only";
    for (const auto& [address, value] : dac)
        ASSERT_EQ(ModWrite(node.h, address, value), 0);
    // The first poll after the search starts still finds no lock; it is spent here so that the
    // next read can show it.
    ModValue(node.h, 0x200);
    EXPECT_EQ(ModValue(node.h, 0x200) & 2, 2u);
    // 0xFF was written to start the search and the register now reads 0x03: bits 7-2 hold the
    // range found, 0 by the vco_range knob, and bits 1-0 keep the 3 that was written.
    EXPECT_EQ(ModValue(node.h, 0x208), 0x03u) << "range 0 and the bias bits";
    EXPECT_EQ(ModValue(node.h, 0x21F), 3u) << "not 2: the A part";
    EXPECT_EQ(ModWrite(node.h, 0x208, 0xFFFFFFFF), kWriteFailed);
    // Raising the reset line is itself accepted; only DAC writes made while it is high are
    // refused. It is lowered again so that the writes after it are judged on their own.
    EXPECT_EQ(ModWrite(node.h, 0x21A, 1), 0);
    EXPECT_EQ(ModWrite(node.h, 0x20B, 5), kWriteFailed);
    EXPECT_EQ(ModWrite(node.h, 0x21A, 0), 0);
    EXPECT_EQ(ModWrite(node.h, 0x500, 0x80), kWriteFailed);
    EXPECT_EQ(ModWrite(node.h, 0x800, 0x8), kWriteFailed);
    const std::vector<std::string> violations = TakeViolations();
    // The write-only read, the wide value, the DAC write in reset and the two values outside their
    // fields at 0x500 and 0x800, in that order. The indexed checks below depend on it.
    ASSERT_EQ(violations.size(), 5u);
    EXPECT_NE(violations[0].find("modulator read at 0x0700: 0x0700 is write-only"), std::string::npos);
    EXPECT_NE(violations[1].find("0xffffffff is wider than the 8-bit register 0x0208"), std::string::npos);
    EXPECT_NE(violations[2].find("DAC write while the DAC reset line 0x021a is high"), std::string::npos);
}

TEST_F(SimModulator, StatusFollowsTheKnobs) {
    struct Case {
        SimBoardConf conf;
        std::vector<std::string> knobs;
        uint32_t reset; // written to the reset register first
        uint32_t status;
    };
    // In the status, bit 0 is sync, bit 2 overflow and bit 3 the 204-byte packet size, so both
    // knobs together with sync give 0xD and the packet size alone gives 0x9. The DVB-T core runs
    // with its reset register at 0, but the cable core needs the enable bit, hence 2 there.
    const Case cases[] = {
        {kDvbT, {}, 0, 0x1},
        {kDvbT, {}, 1, 0x0},
        {kDvbT, {"mod_sync=off"}, 0, 0x0},
        {kDvbT, {"mod_sync=play"}, 0, 0x0},
        {kDvbT, {"mod_packet=204", "mod_overflow=1"}, 0, 0xD},
        {kDvbC, {}, 0, 0x0},
        {kDvbC, {}, 2, 0x1},
        {kAtsc, {"mod_packet=204"}, 2, 0x9},
    };
    for (const Case& c : cases) {
        const std::string path = Loaded(c.conf, c.knobs);
        Node node(path);
        // The cable and ATSC cores have their reset at 0x104, the DVB-T core at 0x80, so the
        // address is chosen from the front end.
        EXPECT_EQ(
            ModWrite(node.h,
                     c.conf.frontend == SimFrontEnd::ModCable || c.conf.frontendType == 2 ? 0x104 : 0x80,
                     c.reset),
            0);
        EXPECT_EQ(ModValue(node.h, 0x0C), c.status)
            << c.conf.product << " " << (c.knobs.empty() ? "" : c.knobs[0]);
    }
    // play: in sync only while the play output runs (control word 1 bit 31).
    const std::string play = Loaded(kDvbT, {"mod_sync=play", "rf_bitrate=24128342", "coreid=0x11,0x22"});
    Node node(play);
    // The board has mod_sync=play, so without this bit the sync read below would stay 0, as the
    // same knob does in the table above.
    SetWord(node.h, 1, 1u << 31);
    EXPECT_EQ(ModValue(node.h, 0x0C), 1u);
    EXPECT_EQ(ModValue(node.h, 0x18), 24128342u);
    // The two coreid values appear at 0x801 and 0x802 in the order given to the knob.
    EXPECT_EQ(ModValue(node.h, 0x801), 0x11u);
    EXPECT_EQ(ModValue(node.h, 0x802), 0x22u);
    EXPECT_EQ(ModValue(node.h, 0x80B), 0u);
    const std::string cable = Loaded(kDvbC);
    Node other(cable);
    EXPECT_EQ(ModRead(other.h, 0x801).status, kWriteFailed) << "reserved on the cable core";
    EXPECT_TRUE(Contains(TakeViolations(), "0x0801 is reserved on the DVB-C core"));
}

// Registers survive closing and reopening the node, go back to zero when the modulator image is
// uploaded again, and become unreachable under another image.
TEST_F(SimModulator, RegistersPersistUntilAnUpload) {
    const std::string path = Loaded(kDvbT);
    {
        Node node(path);
        // Muted before anything is configured, then reset on and never off: that open reset is
        // what the note at the end of the journal reports.
        EXPECT_EQ(ModWrite(node.h, 0x800, 1), 0);
        EXPECT_EQ(ModWrite(node.h, 0x80, 1), 0);
        EXPECT_EQ(ModWrite(node.h, 0x88, 2), 0);
        EXPECT_EQ(ModWrite(node.h, 0x500, 44), 0);
    }
    // Read after the block has closed the node, since this looks at the saved board and not at the
    // live one.
    EXPECT_EQ(CTempFarm::ModRegister(path, 0x88), 2u);
    EXPECT_EQ(CTempFarm::Journal(path).back(), "note: the core is left in reset at close");
    const std::string farm = m_farm;
    {
        Node node(path);
        EXPECT_EQ(ModValue(node.h, 0x88), 2u);
        EXPECT_EQ(ModValue(node.h, 0x500), 44u);
        // Uploading the modulator image again starts from power-on values.
        ASSERT_EQ(Upload(node.h, ImageFile(farm, kDvbT.fpga + "_DVB.dv3cfg")), 0);
        // The upload is waited for before the mailbox is used. The registers read next held 2, 1
        // and 1 before, so the zeros prove that the upload cleared them.
        ASSERT_EQ(DriverPort::HardwareWait(node.h, 1000), 0);
        EXPECT_EQ(ModValue(node.h, 0x88), 0u);
        EXPECT_EQ(ModValue(node.h, 0x80), 0u);
        EXPECT_EQ(ModValue(node.h, 0x800), 0u);
        // Another image has no mailbox.
        ASSERT_EQ(Upload(node.h, ImageFile(farm, kDvbT.fpga + "_DVB_PLAY.dv3cfg")), 0);
        EXPECT_EQ(ModRead(node.h, 0x88).status, kWriteFailed);
    }
    EXPECT_TRUE(Contains(TakeViolations(), "the mailbox exists only while"));
    Set(path, {"loaded=none"});
    EXPECT_FALSE(State(path).configured);
}

// A mute bracket is a write to 0x800 that sets bit 0 followed by one that clears it.
TEST_F(SimModulator, JournalCountsMuteBracketsAndEepromWrites) {
    const std::string path = Loaded(kDvbT);
    Node node(path);
    // The value 5 still has bit 0 set, so it neither ends the bracket nor starts a second one.
    // Each pass counts once, three in all.
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(ModWrite(node.h, 0x800, 1), 0);
        EXPECT_EQ(ModWrite(node.h, 0x800, 5), 0); // still muted
        EXPECT_EQ(ModWrite(node.h, 0x800, 0), 0);
    }
    // Leaves a fourth bracket open, which must not be counted.
    EXPECT_EQ(ModWrite(node.h, 0x800, 1), 0); // muted, never unmuted
    const std::vector<uint8_t> record(26, 0);
    // The address is set by a request of its own and applies to the write that follows; the
    // journal line then names both 76 and the 26 bytes.
    ASSERT_EQ(EepromAddress(node.h, 76), 0);
    ASSERT_EQ(RequestErrno(node.h, QXREQ_EEPROM_WRITE, record.data(), 26, nullptr, 0), 0);
    EXPECT_EQ(CTempFarm::MuteBrackets(path), 3);
    EXPECT_EQ(CTempFarm::Journal(path).back(), "eeprom write at 76: 26 bytes");
    // Works on plain journal lines, without a board. The second unmute has no mute before it and
    // so adds nothing.
    EXPECT_EQ(SimCountMuteBrackets({"write 0x0800 = 0x00000001", "write 0x0084 = 0x00000000",
                                    "write 0x0800 = 0x00000000", "write 0x0800 = 0x00000000"}),
              1);
}

// Runs the qxsim program itself: pokes a calibration record, tries malformed settings, programs a
// back end through the mailbox and compares what show makes of it.
TEST_F(SimModulator, QxsimPokesTheEepromAndShowsTheBoard) {
    const std::string path = Loaded(kDvbT);
    // Calibration record: mark, gains 100 and 200, offsets -5 and 7, SAW offset 3000000 Hz.
    const std::string calibration = "d2ef"
                                    "6400"
                                    "c800"
                                    "fbff"
                                    "0700"
                                    "0000"
                                    "c0c62d00"
                                    "0000"
                                    "0000";
    // The record's numbers are little-endian, with 16-bit fields signed where needed: 6400 is 100,
    // fbff is -5 and c0c62d00 is 3000000. A poke by itself does not update the checksum, which is
    // why it is found inconsistent next.
    ProgramResult r = RunProgram(QXSIM_PATH, {"set", path, "eeprom@24=" + calibration});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(CTempFarm::Show(path, "eeprom checksum"), "inconsistent");
    // 0x4c is 76, the place of the DVB-T record. Only its two mark bytes are written, so the rest
    // stays at 0xFF and is shown below as 255 and 65535. The fix-checksum argument in the same
    // call makes the EEPROM consistent again.
    r = RunProgram(QXSIM_PATH, {"set", path, "eeprom@0x4c=a2f7", "fix-checksum"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(CTempFarm::Show(path, "eeprom checksum"), "consistent");
    EXPECT_EQ(CTempFarm::Show(path, "eeprom close marker"), "1");
    // The second case starts inside the EEPROM but its two bytes would end at 413, past the 412;
    // the third starts outside altogether. Each must exit with status 2 and name its reason.
    const struct {
        std::vector<std::string> args;
        const char* message;
    } bad[] = {
        {{"eeprom@24=abc"}, "pairs of hexadecimal digits"}, {{"eeprom@411=0000"}, "fit the 412-byte EEPROM"},
        {{"eeprom@500=00"}, "bad EEPROM address"},          {{"loaded=10"}, "bad value for loaded"},
        {{"mbx_busy=never"}, "bad value for mbx_busy"},     {{"lock_si=after:"}, "bad value for lock_si"},
    };
    for (const auto& b : bad) {
        std::vector<std::string> args = {"set", path};
        args.insert(args.end(), b.args.begin(), b.args.end());
        r = RunProgram(QXSIM_PATH, args);
        EXPECT_EQ(r.status, 2) << b.message;
        EXPECT_NE(r.err.find(b.message), std::string::npos) << r.err;
    }

    // A back end tuned to 474 MHz with the default SAW offset, at -20.0 dBm on a variant-0 board.
    {
        Node node(path);
        // The numbers add up as LO2 - LO1 + DAC IF: 13 * 130 + 7 = 1697, less 1293, plus 70 gives
        // 474 MHz. The DAC's range search is never started, so its lock is expected to read 0
        // while the two synthesizers show 1.
        const std::vector<std::pair<uint32_t, uint32_t>> writes = {
            {0x302, 1},
            {0x303, 1293},
            {0x306, 13},
            {0x702, 0xF0},
            {0x701, 0x4000D},
            {0x700, 130 << 12 | 7},
            {0x201, 3 << 6 | 2 << 2},
            {0x209, 0x80 | 1 << 5 | 2 << 3 | 3},
            {0x500, 74},
            {0x800, 0x1},
            {0x80, 1},
            {0x84, 0x0000102},
        };
        for (const auto& [address, value] : writes)
            ASSERT_EQ(ModWrite(node.h, address, value), 0) << SimHex(address, 4);
    }
    // The register cannot be read through the mailbox, so the saved board is the only place to see
    // what was written.
    EXPECT_EQ(CTempFarm::ModRegister(path, 0x303), 1293u) << "write-only, as last written";
    const std::map<std::string, std::string> shown = CTempFarm::Show(path);
    const std::map<std::string, std::string> expected = {
        {"mod core", "DVB-T/H option 0"},
        {"mod mailbox", "present"},
        {"mod core 0x0084", "0x00000102 transmission mode 2, guard interval 0, DVB-H 0, bandwidth 1"},
        {"mod lo1", "1293.000 MHz"},
        {"mod lo2", "1697.000 MHz"},
        {"mod dac if range", "69 to 71 MHz"},
        {"mod attenuator", "0x0000004a 5.0 dB below -15.0 dBm (variant 0): -20.0 dBm"},
        {"mod mute", "1"},
        {"mod si4133 lock", "1"},
        {"mod adf4154 lock", "1"},
        {"mod dac lock", "0"},
        {"eeprom calibration (24)",
         "mark valid, I gain 100, Q gain 200, I offset -5, Q offset 7, SAW offset 3000000 "
         "Hz, second offsets 0 0"},
        {"eeprom dvb-t option 0 (76)",
         "mark valid, cell 65535, DVB-H 255, inversion 255, constellation 255, "
         "transmission mode 255, guard 255, bandwidth 255, hierarchy 255, code rates "
         "255 255"},
        {"mod_sync", "always"},
        {"mbx_busy", "0"},
    };
    // A missing key is compared as text, so the failure names it and the loop goes on instead of
    // stopping on an exception from at().
    for (const auto& [key, value] : expected)
        EXPECT_EQ(shown.count(key) ? shown.at(key) : "(missing)", value) << key;
    // A board without a modulator shows none of it.
    const std::map<std::string, std::string> plain = CTempFarm::Show(Add());
    EXPECT_EQ(plain.count("mod core"), 0u);
    EXPECT_EQ(plain.count("mod_sync"), 0u);
}

// The initialisation and a tuning to 474 MHz of a DVB-T board, in the order the cable/terrestrial
// plan programs them: the strict model takes all of it and ends locked.
TEST_F(SimModulator, AcceptsTheWholeInitialisationAndTuningOfTheRfPlan) {
    const std::string path = Loaded(kDvbT);
    Node node(path);
    // Every write in this test must be accepted; the address and value are printed because the
    // sequence is long.
    const auto write = [&](uint32_t address, uint32_t value) {
        EXPECT_EQ(ModWrite(node.h, address, value), 0) << SimHex(address, 4) << " = " << SimHex(value, 8);
    };
    // A setter: reset on by read-modify-write of 0x80, the field, reset off.
    const auto setter = [&](uint32_t address, uint32_t value) {
        // The read-modify-write keeps the other bits of 0x80 while it turns the reset on. The
        // field has to change between the two reset writes, as the core refuses configuration
        // outside them.
        write(0x80, ModValue(node.h, 0x80) | 1);
        write(address, value);
        write(0x80, ModValue(node.h, 0x80) & ~1u);
    };
    // Muting comes before any configuration. Otherwise the journal would receive notes, and the
    // check near the end allows none.
    write(0x800, 1); // mute
    // DAC reset; ADF4154 initialisation (noise word, power up, charge-pump recovery, power down);
    // attenuator 0; SI4133 main configuration with both synthesizers down.
    for (const auto& [address, value] : std::vector<std::pair<uint32_t, uint32_t>>{{0x21A, 1},
                                                                                   {0x21A, 0},
                                                                                   {0x703, 0},
                                                                                   {0x703, 0xF1},
                                                                                   {0x702, 0xF0},
                                                                                   {0x702, 0xE0},
                                                                                   {0x702, 0xF0},
                                                                                   {0x702, 0xF4},
                                                                                   {0x500, 0},
                                                                                   {0x300, 0x3004},
                                                                                   {0x302, 0}})
        write(address, value);
    setter(0x9C, 0); // routing bits
    setter(0x88, 2);
    setter(0x84, 0x00000101);
    setter(0x90, 4);
    setter(0x94, 4);
    // Tuning: LO1 1293 MHz (SAW offset 3 MHz), LO2 1697 MHz (INT 130, FRAC 7, prescaler), DAC IF 70 MHz.
    write(0x302, 1);
    write(0x702, 0xF0);
    write(0x302, 1);
    write(0x303, 1293);
    write(0x306, 13);
    // The SI4133 is complete after its N and R. The ADF4154 is powered by now but has no R1 or R0
    // yet, so its lock must still be 0.
    EXPECT_EQ(ModValue(node.h, 0x309), 1u);
    EXPECT_EQ(ModValue(node.h, 0x704), 0u) << "not yet programmed";
    // The low bits of r1 hold the modulus 13 and r0 holds INT 130 and FRAC 7, so LO2 is 13 * 130 +
    // 7 = 1697 MHz.
    const uint32_t r1 = 1 << 12 | 13 | 1 << 18 | 1 << 16, r0 = 130 << 12 | 7;
    // The same four writes twice: recovery on, recovery off, R1, R0. The lock needs recovery off
    // and R0 written after R1, and both rounds end that way.
    for (const auto& [address, value] : std::vector<std::pair<uint32_t, uint32_t>>{{0x702, 0xE0},
                                                                                   {0x702, 0xF0},
                                                                                   {0x701, r1},
                                                                                   {0x700, r0},
                                                                                   {0x702, 0xE0},
                                                                                   {0x702, 0xF0},
                                                                                   {0x701, r1},
                                                                                   {0x700, r0}})
        write(address, value);
    EXPECT_EQ(ModValue(node.h, 0x704), 1u);
    write(0x201, 3 << 6 | 2 << 2);
    write(0x209, 0x80 | 1 << 5 | 2 << 3 | 3);
    write(0x20A, 15);
    write(0x208, 8 << 2 | 3);
    write(0x208, 0xFC | 3); // the A part searches its VCO range
    // At most four reads are made. This board finds its range by the second, so polls ends at 1;
    // reaching 4 would mean that the search never finished.
    int polls = 0;
    while (polls < 4 && (ModValue(node.h, 0x200) & 2) == 0)
        polls++;
    EXPECT_LT(polls, 4);
    const uint32_t range = ModValue(node.h, 0x208);
    // Steps the range field in bits 7-2 down by one and keeps the bias bits: a field of 20 would
    // be written back as 19 << 2 | 3 = 0x4F. The range found must be at least 1, because 0 would
    // wrap to 0xFFFFFFFF, which the 8-bit register refuses. The DAC has to stay locked after this
    // write.
    write(0x208, (((range & 0xFC) >> 2) - 1) << 2 | 3);
    write(0x800, 1); // low-IF flag 0, still muted
    write(0x500, 74);
    // The setter's closing write takes the core out of reset before the output is unmuted, which
    // the sync check below depends on.
    setter(0xA0, 0x0F83E0F8); // NCO word of the remaining shift (any value fits)
    write(0x800, 0);
    // GetRfLock's three reads.
    EXPECT_EQ(ModValue(node.h, 0x309), 1u);
    EXPECT_EQ(ModValue(node.h, 0x704), 1u);
    EXPECT_EQ(ModValue(node.h, 0x200) & 2, 2u);
    EXPECT_EQ(ModValue(node.h, 0x0C), 1u) << "in sync, out of reset";
    // The mute was written twice before the single unmute, and that still makes one bracket.
    EXPECT_EQ(CTempFarm::MuteBrackets(path), 1);
    EXPECT_FALSE(Contains(CTempFarm::Journal(path), "note:"));
    EXPECT_EQ(node.Release(), 0);
    const std::map<std::string, std::string> shown = CTempFarm::Show(path);
    EXPECT_EQ(shown.at("mod lo1"), "1293.000 MHz");
    EXPECT_EQ(shown.at("mod lo2"), "1697.000 MHz");
    EXPECT_EQ(shown.at("mod dac if range"), "69 to 71 MHz");
    EXPECT_EQ(shown.at("mod dac lock"), "1");
}

} // namespace

namespace {

// The bitrate register of a core holding regs, with rf_bitrate as given.
uint32_t CoreBitrate(SimCoreKind kind, const std::map<uint32_t, uint32_t>& regs, uint32_t address,
                     uint32_t rfBitrate = 0) {
    // Asks the core directly, with no board or mailbox, so the registers can be set without a
    // reset bracket. Registers left out of the map count as 0, which several cases rely on.
    SimBoardConf conf;
    conf.rfBitrate = rfBitrate;
    SimModState mod;
    mod.regs = regs;
    return SimMakeModCore(kind)->ReadOnlyValue(conf, mod, address, 0);
}

// One configuration and its expected rate in bit/s; 0 is expected where no single rate is defined.
struct SBitrateCase {
    const char* what;
    SimCoreKind kind;
    std::map<uint32_t, uint32_t> regs;
    uint32_t address;
    uint32_t expected;
};

} // namespace

// Each core's bitrate register holds the published net rate of the configuration in its registers, and
// 0 for one the standards do not define.
TEST(SimModulatorBitrate, CoresReportThePublishedRateOfTheirRegisters) {
    // DVB-T 0x84: mode bits 1-0 (0 2K, 1 8K), guard bits 5-4, bandwidth bits 9-8 (core code 1: 8 MHz).
    const uint32_t dvbt8k = 0x101;
    // The symbol rate is stored as a fraction of the core's clock: 6.9 / 66 of the full scale
    // here, and 27.5 / 100 of 2^31 for the satellite core below.
    const uint32_t cable69 = 449019308; // 6.9 Msym/s at 66 MHz, 2^32 - 1 scale
    const uint32_t sat275 = 590558003;  // 27.5 Msym/s at 100 MHz, 2^31 scale
    // The cable figures are symbol rate * bits per symbol * 188/204: 6.9 Msym/s at 6 bits gives
    // 38152941. DVB-S adds the code rate: 27.5 * 2 * 3/4 * 188/204 gives 38014706. For the first
    // DVB-T case, 6048 data carriers * 6 bits * 2/3 * 188/204 in each 924 microsecond symbol give
    // 24128342. On the satellite core 0x08 selects the system, and with it which of 0x6C and 0x9C
    // reports a rate.
    const std::vector<SBitrateCase> cases{
        {"DVB-T 8 MHz 64-QAM 2/3 1/32",
         SimCoreKind::DvbT0,
         {{0x84, dvbt8k}, {0x88, 2}, {0x90, 1}},
         0x18,
         24128342},
        {"DVB-T 8 MHz 64-QAM 3/4 1/32",
         SimCoreKind::DvbT0,
         {{0x84, dvbt8k}, {0x88, 2}, {0x90, 2}},
         0x18,
         27144385},
        {"DVB-T 8 MHz 64-QAM 7/8 1/32",
         SimCoreKind::DvbT0,
         {{0x84, dvbt8k}, {0x88, 2}, {0x90, 4}},
         0x18,
         31668449},
        {"DVB-T 2K 8 MHz QPSK 1/2 1/4",
         SimCoreKind::DvbT0,
         {{0x84, 0x130}, {0x88, 0}, {0x90, 0}},
         0x18,
         4976471},
        {"DVB-T option 1, 7 MHz 16-QAM 1/2 1/8",
         SimCoreKind::DvbT1,
         {{0x84, 0x40000021}, {0x88, 1}},
         0x18,
         9676471},
        {"DVB-T hierarchical: no single rate",
         SimCoreKind::DvbT0,
         {{0x84, dvbt8k}, {0x88, 2}, {0x8C, 1}},
         0x18,
         0},
        {"DVB-C 6.9 Msym/s 64-QAM", SimCoreKind::DvbC, {{0x10C, cable69}, {0x18C, 2}}, 0x18, 38152941},
        {"DVB-C 6.9 Msym/s 256-QAM", SimCoreKind::DvbC, {{0x10C, cable69}, {0x18C, 4}}, 0x18, 50870588},
        {"Annex B 64-QAM", SimCoreKind::DvbC, {{0x188, 1}, {0x18C, 2}}, 0x18, 26970350},
        {"Annex B 256-QAM", SimCoreKind::DvbC, {{0x188, 1}, {0x18C, 4}}, 0x18, 38810700},
        {"Annex B 16-QAM: not carried", SimCoreKind::DvbC, {{0x188, 1}, {0x18C, 0}}, 0x18, 0},
        {"ATSC", SimCoreKind::Atsc, {}, 0x18, 19392658},
        {"DVB-S 27.5 Msym/s 3/4", SimCoreKind::DvbS2, {{0x0C, sat275}, {0x10, 2}}, 0x6C, 38014706},
        {"DSNG 27.5 Msym/s 8PSK 2/3",
         SimCoreKind::DvbS2,
         {{0x08, 0x10}, {0x0C, sat275}, {0x10, 8}},
         0x6C,
         50686275},
        {"DVB-S/DSNG code 5: none", SimCoreKind::DvbS2, {{0x0C, sat275}, {0x10, 5}}, 0x6C, 0},
        {"DVB-S reads no S2 rate", SimCoreKind::DvbS2, {{0x0C, sat275}, {0x10, 2}}, 0x9C, 0},
        {"DVB-S2 27.5 Msym/s QPSK 3/4 pilots",
         SimCoreKind::DvbS2,
         {{0x08, 0x20}, {0x0C, sat275}, {0x88, 7}, {0x8C, 1}},
         0x9C,
         39932095},
        {"DVB-S2 27.5 Msym/s 8PSK 2/3 no pilots",
         SimCoreKind::DvbS2,
         {{0x08, 0x20}, {0x0C, sat275}, {0x88, 13}},
         0x9C,
         54467497},
        {"DVB-S2 short frame 9/10: none",
         SimCoreKind::DvbS2,
         {{0x08, 0x20}, {0x0C, sat275}, {0x88, 11}, {0x8C, 2}},
         0x9C,
         0},
        {"DVB-S2 dummy MODCOD 0: none", SimCoreKind::DvbS2, {{0x08, 0x20}, {0x0C, sat275}}, 0x9C, 0},
    };
    for (const SBitrateCase& c : cases)
        EXPECT_EQ(CoreBitrate(c.kind, c.regs, c.address), c.expected) << c.what;
}

// The override replaces the rate worked out from the registers, even for ATSC, whose rate is
// otherwise fixed.
TEST(SimModulatorBitrate, RfBitrateOverridesWhatTheRegistersGive) {
    EXPECT_EQ(CoreBitrate(SimCoreKind::DvbT0, {{0x84, 0x101}, {0x88, 2}}, 0x18, 1234), 1234u);
    EXPECT_EQ(CoreBitrate(SimCoreKind::Atsc, {}, 0x18, 5000000), 5000000u);
    EXPECT_EQ(CoreBitrate(SimCoreKind::DvbS2, {{0x08, 0x20}}, 0x9C, 777), 777u);
    // The core is in S2 mode, so only 0x9C takes the override; the DVB-S register still reads 0.
    EXPECT_EQ(CoreBitrate(SimCoreKind::DvbS2, {{0x08, 0x20}}, 0x6C, 777), 0u);
}
