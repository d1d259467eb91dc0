// The register-table chip base driven directly: a small chip of the test's own with a two-byte pointer
// and every kind of row (storage, read-only, write-only, masked, value set, port, early, a storage row
// behind the named ones with a hole in it), its refusals,
// the pointer on repeated starts, its state text both ways, the time line and the register lines.
#include "sim/chips/SimRegisterChip.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Keeps the refusals in the order they were reported, so a test can compare the whole list and
// also notice a report too many.
class CLog final : public CSimViolations {
public:
    void Violation(const std::string& text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

// The span in the mode row refers to this array, so it has to outlive the table; both are
// constants at namespace scope.
constexpr uint8_t kModes[] = {0x01, 0x80};
// The last row overlaps the named ones, and the tests expect the named row to rule wherever both
// match. With 0x1006 and 0x1007 cut out as holes, 0x1008 is the one register that is plain
// storage. A row without .last covers a single register.
constexpr SSimRegister kRows[] = {
    {.first = 0x1000, .access = ESimRegAccess::ReadOnly, .name = "id", .reset = 0x5A, .early = true},
    {.first = 0x1001, .name = "sleep", .reset = 0x01, .mask = 0x01, .early = true},
    {.first = 0x1002, .last = 0x1003, .name = "word"},
    {.first = 0x1004, .access = ESimRegAccess::WriteOnly, .name = "mode", .values = kModes},
    {.first = 0x1005, .access = ESimRegAccess::ReadOnly, .name = "fifo", .port = true},
    {.first = 0x1000, .last = 0x1008, .name = "storage"},
};
// Both ends belong to the hole: the tests expect 0x1006 and 0x1007 to be refused although the
// storage row spans them.
constexpr SSimRange kHoles[] = {{0x1006, 0x1007}};
// The two shapes differ in the fifth value alone, which decides whether a pointer to an undefined
// register is refused as soon as it is complete or left until data follows.
constexpr SSimChipShape kShape{"TESTCHIP", 0x40, 2, kRows, false, kHoles};
constexpr SSimChipShape kCheckedShape{"TESTCHIP", 0x40, 2, kRows, true, kHoles};
// The times are milliseconds from the start of the line, before the configured lock scale is
// applied. A position in this table is the stage number that Stage returns and the state text
// carries.
constexpr SSimStage kStages[] = {{"no lock", 0}, {"carrier", 10}, {"locked", 30}};

class CTestChip final : public CSimRegisterChip {
public:
    // The base receives m_regs before that member is constructed, so it may not fill it yet.
    // PowerOn runs in the body because the member's own zeroing comes after the base constructor
    // and would wipe reset values set earlier.
    explicit CTestChip(const SSimChipShape& shape = kShape) : CSimRegisterChip(shape, m_regs) { PowerOn(); }
    // Stage 2 is "locked", the last entry of kStages.
    bool DeliversTs(const SSimI2cEnv& env) const override { return line.Stage(env, true) == 2; }
    void Show(const SSimI2cEnv&, std::vector<std::string>&) const override {}

    std::vector<uint8_t> modes;
    uint8_t fifo = 0;
    bool tuned = false;
    std::array<uint8_t, 2> word{};
    CSimTimeLine line{kStages};

private:
    // The reset value of 0x1001 is 0x01, so the chip begins asleep and a write of 0 wakes it. The
    // returned word ends the violation text, as in "read of register 0x1002 asleep"; a null
    // pointer means ready.
    const char* NotReady() const override { return (Reg(0x1001) & 1) != 0 ? "asleep" : nullptr; }
    // Values the row refuses do not get here. The mode is recorded because a write-only register
    // does not keep it, and each accepted mode starts the time line again at the board's time.
    bool OnWrite(const SSimI2cEnv& env, uint16_t reg, uint8_t value) override {
        if (reg == 0x1004) {
            modes.push_back(value);
            line.Start(env.now.board);
        }
        return true;
    }
    // The port counts up with each read, so a run of consecutive values proves that the pointer
    // stayed on it. An empty result leaves the answer to the stored register.
    std::optional<uint8_t> LiveRead(const SSimI2cEnv&, uint16_t reg) override {
        if (reg == 0x1005)
            return fifo++;
        return std::nullopt;
    }
    // Saving and loading both go through this one function, so the order of the calls is the order
    // of the fields in the text. The field "word" is register 0x1002, while "raw" is the member
    // named word.
    void State(CSimStateIo& io) override {
        io.Number("word", Reg(0x1002));
        io.Flag("tuned", tuned);
        io.Bytes("raw", word);
        line.State(io);
    }

    // One byte for each address from 0x1000 to 0x1008, holes included; a row added beyond that
    // needs a longer array.
    std::array<uint8_t, 9> m_regs{};
};

// The environment sees later changes to the time and the configuration, so tests set those members
// directly. It is declared after the three members it is built from, since members are initialised
// in that order.
struct Fixture {
    SimBoardConf conf;
    CLog log;
    // Time stands still unless a test moves it, so stage checks do not depend on how fast the test
    // runs.
    SSimNow now{SimClock::time_point{} + 1h, SimClock::time_point{} + 1h};
    SSimI2cEnv env{now, conf, log};
    CTestChip chip;

    // The first two bytes set the pointer, high byte first, and the rest are data: {0x10, 0x01,
    // 0x00} writes 0 to register 0x1001.
    bool WriteBytes(std::vector<uint8_t> bytes) {
        if (!chip.Start(env, 0x40, false))
            return false;
        bool ok = true;
        // The write stands before "&& ok" so that every byte is sent even after one was refused;
        // the other way round the first refusal would end the sending.
        for (const uint8_t b : bytes)
            ok = chip.Write(env, b) && ok;
        chip.Stop(env);
        return ok;
    }
    // Pointer write, a repeated START and count bytes read.
    bool ReadBytes(uint16_t reg, size_t count, std::vector<uint8_t>& out) {
        // The pointer goes out high byte first, so 0x1002 is sent as 0x10, 0x02. 0x41 is the
        // chip's address with the read bit set. If any step is refused the function leaves without
        // a stop, and out keeps its old content.
        if (!chip.Start(env, 0x40, false) || !chip.Write(env, static_cast<uint8_t>(reg >> 8)) ||
            !chip.Write(env, static_cast<uint8_t>(reg)) || !chip.Start(env, 0x41, true))
            return false;
        bool ok = true;
        out.assign(count, 0);
        for (uint8_t& b : out)
            ok = chip.Read(env, b) && ok;
        chip.Stop(env);
        return ok;
    }
};

// The log must hold exactly two lines at the end, so a foreign address has to be declined
// silently. The pointer bytes are accepted while the chip sleeps; the refusal comes with the data
// byte.
TEST(SimRegisterChip, AnswersItsAddressWithResetValuesAndOnlyEarlyRegistersWhileNotReady) {
    Fixture f;
    EXPECT_FALSE(f.chip.Start(f.env, 0x42, false));
    std::vector<uint8_t> got;
    ASSERT_TRUE(f.ReadBytes(0x1000, 2, got));
    EXPECT_EQ(got, (std::vector<uint8_t>{0x5A, 0x01}));
    EXPECT_FALSE(f.ReadBytes(0x1002, 1, got));
    EXPECT_FALSE(f.WriteBytes({0x10, 0x02, 0x33}));
    EXPECT_EQ(f.log.lines, (std::vector<std::string>{"TESTCHIP: read of register 0x1002 asleep",
                                                     "TESTCHIP: write of register 0x1002 asleep"}));
}

TEST(SimRegisterChip, WritesAutoIncrementAndEachRowRefusesWhatItMust) {
    struct Case {
        std::vector<uint8_t> bytes;
        bool ok;
        const char* violation;
    };
    // The cases share one chip and build on each other, so their order matters. The first wakes
    // the chip and puts 0x12 and 0x34 into 0x1002 and 0x1003; without it the later ones would be
    // refused as asleep. The last overwrites 0x1003 with 0x01 and moves on to the mode.
    const Case cases[] = {
        {{0x10, 0x01, 0x00, 0x12, 0x34}, true, nullptr}, // wake, then the word by auto-increment
        {{0x10, 0x00, 0x01}, false, "TESTCHIP: write to read-only register 0x1000"},
        {{0x10, 0x01, 0x02}, false, "TESTCHIP: value 0x02 refused at register 0x1001"},
        {{0x10, 0x04, 0x02}, false, "TESTCHIP: value 0x02 refused at register 0x1004"},
        {{0x10, 0x06, 0x00}, false, "TESTCHIP: write of undefined register 0x1006"},
        {{0x10, 0x03, 0x01, 0x80}, true, nullptr}, // 0x1003 then the write-only mode
    };
    Fixture f;
    for (const Case& c : cases) {
        // Cleared so that the first line belongs to this case.
        f.log.lines.clear();
        EXPECT_EQ(f.WriteBytes(c.bytes), c.ok) << c.bytes.size();
        EXPECT_EQ(f.log.lines.empty(), c.violation == nullptr);
        if (c.violation != nullptr && !f.log.lines.empty()) {
            EXPECT_EQ(f.log.lines[0], c.violation);
        }
    }
    // The refused 0x02 is missing here, which shows that the value set is checked before the write
    // hook runs.
    EXPECT_EQ(f.chip.modes, std::vector<uint8_t>{0x80});
    std::vector<uint8_t> got;
    // The write-only mode was not kept; the port register keeps the pointer.
    ASSERT_TRUE(f.ReadBytes(0x1002, 3, got));
    // 0x12 comes from the first case, 0x01 replaced 0x34 in the last, and the write-only register
    // reads as zero.
    EXPECT_EQ(got, (std::vector<uint8_t>{0x12, 0x01, 0x00}));
    ASSERT_TRUE(f.ReadBytes(0x1005, 3, got));
    // The count begins at 0, so the read before, which ended on 0x1004, did not touch the port in
    // advance.
    EXPECT_EQ(got, (std::vector<uint8_t>{0, 1, 2}));
    EXPECT_FALSE(f.ReadBytes(0x1007, 1, got));
    // A read START goes on from the pointer of the last transaction.
    ASSERT_TRUE(f.WriteBytes({0x10, 0x08, 0x77}));
    // Writing 0x77 moved the pointer past 0x1008, so it is set again, this time without data,
    // before the read.
    ASSERT_TRUE(f.WriteBytes({0x10, 0x08}));
    ASSERT_TRUE(f.chip.Start(f.env, 0x41, false));
    uint8_t byte = 0;
    EXPECT_TRUE(f.chip.Read(f.env, byte));
    EXPECT_EQ(byte, 0x77);
    EXPECT_FALSE(f.chip.Write(f.env, 0x00));
    EXPECT_EQ(f.log.lines.back(), "TESTCHIP: byte written in a read transaction");
}

// Register 0x1006 is a hole. The high byte alone passes in both shapes, because the register is
// known only once the low byte arrives. The chip under test is the local one; the fixture lends
// its environment and log.
TEST(SimRegisterChip, APointerToNoRegisterIsRefusedAsItIsWrittenWhenTheShapeSaysSo) {
    for (const bool checked : {false, true}) {
        Fixture f;
        CTestChip chip(checked ? kCheckedShape : kShape);
        ASSERT_TRUE(chip.Start(f.env, 0x40, false));
        EXPECT_TRUE(chip.Write(f.env, 0x10));
        EXPECT_EQ(chip.Write(f.env, 0x06), !checked);
        EXPECT_EQ(f.log.lines,
                  checked ? std::vector<std::string>{"TESTCHIP: pointer to undefined register 0x1006"}
                          : std::vector<std::string>{});
    }
}

TEST(SimRegisterChip, StateTextRoundTripsAndBadTextIsRefused) {
    Fixture f;
    // Clears the sleep bit and stores 0x2A, which is the 42 in the text below.
    ASSERT_TRUE(f.WriteBytes({0x10, 0x01, 0x00, 0x2A}));
    f.chip.tuned = true;
    f.chip.word = {0xAB, 0x01};
    EXPECT_EQ(f.chip.SaveState(), "word=42 tuned=1 raw=AB01 stage=0");
    // An accepted mode starts the time line, and 40 ms later it is past the 30 ms of "locked".
    ASSERT_TRUE(f.WriteBytes({0x10, 0x04, 0x01}));
    f.now.board += 40ms;
    // This query has to come before saving: SaveState is given no time, so it can write just the
    // stage that was last worked out.
    EXPECT_TRUE(f.chip.DeliversTs(f.env));
    const std::string saved = f.chip.SaveState();
    EXPECT_EQ(saved, "word=42 tuned=1 raw=AB01 stage=2");

    Fixture g;
    ASSERT_TRUE(g.chip.LoadState(saved));
    EXPECT_EQ(g.chip.SaveState(), saved);
    EXPECT_TRUE(g.chip.DeliversTs(g.env)) << "the stage reached holds without a running acquisition";
    // These cover a number too big for a byte, hex text of the wrong length, a missing field, a
    // stage past the end of the table and a key without a value. Several begin with valid fields
    // such as word=1, so a loader that stored fields as it read them would fail the comparison
    // with the saved text.
    for (const char* bad : {"word=256 tuned=1 raw=AB01 stage=0", "word=1 tuned=1 raw=AB0 stage=0",
                            "word=1 tuned=1 raw=- stage=0", "word=1 tuned=1 stage=0",
                            "word=1 tuned=1 raw=AB01 stage=3", "word", ""}) {
        EXPECT_FALSE(g.chip.LoadState(bad)) << bad;
        EXPECT_EQ(g.chip.SaveState(), saved) << "text that does not fit changes nothing: " << bad;
    }
}

TEST(SimRegisterChip, TimeLineScalesWithTheSignalAndRestartsOnEachStart) {
    Fixture f;
    // A scale of 2 doubles the times of the table: "carrier" moves from 10 to 20 ms and "locked"
    // from 30 to 60 ms. That is why 19 ms still gives stage 0.
    f.conf.rf.lockScale = 2;
    CSimTimeLine& line = f.chip.line;
    line.Start(f.now.board);
    const std::array<std::pair<std::chrono::milliseconds, int>, 4> steps{
        {{0ms, 0}, {19ms, 0}, {20ms, 1}, {60ms, 2}}};
    // Kept apart because each step sets an absolute time after the start, not one added to the
    // step before.
    const SimClock::time_point start = f.now.board;
    for (const auto& [at, stage] : steps) {
        f.now.board = start + at;
        EXPECT_EQ(line.Stage(f.env, true), stage) << at.count();
        // Without a signal the stage is 0, yet asking so loses nothing: the next step still
        // advances, and Reached() below is 2 although this was the last query.
        EXPECT_EQ(line.Stage(f.env, false), 0);
    }
    EXPECT_EQ(line.Reached(), 2);
    // Dropping ends the acquisition, so even with a signal the stage is 0, while the stage reached
    // remains until the next start clears it.
    line.Drop();
    EXPECT_EQ(line.Reached(), 2) << "what was reached stays on show";
    EXPECT_EQ(line.Stage(f.env, true), 0);
    line.Start(f.now.board);
    EXPECT_EQ(line.Reached(), 0);
}

TEST(SimRegisterChip, RegisterLinesNameWhatDiffersFromReset) {
    Fixture f;
    // Three registers are written, but 0x1002 gets its reset value 0 and so is not listed. A row
    // of two registers gives a line for each one that differs, with the row's name.
    ASSERT_TRUE(f.WriteBytes({0x10, 0x01, 0x00, 0x00, 0x07}));
    std::vector<std::string> lines;
    f.chip.ShowRegisters(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"register 0x1001 sleep: 0x00", "register 0x1003 word: 0x07"}));
}

} // namespace

// A chip with a one-byte pointer whose port holds the pointer only for a read that starts on it, and
// that takes a read only straight after its pointer (written without a stop, then a repeated START).
constexpr SSimRegister kPortRows[] = {
    {.first = 0x00, .last = 0x00, .name = "below", .reset = 0x11},
    {.first = 0x01,
     .last = 0x01,
     .access = ESimRegAccess::ReadOnly,
     .name = "port",
     .port = true,
     .startPort = true},
    {.first = 0x02, .last = 0x02, .name = "above", .reset = 0x22},
};
// The fields left out keep their defaults, so this chip has neither holes nor a second bank.
constexpr SSimChipShape kPortShape{"PORTCHIP", 0x40, 1, kPortRows};

// The port hands out consecutive values from 0xA0 on, so each byte read tells whether it came from
// the port and how often the port was read before.
class CPortChip final : public CSimRegisterChip {
public:
    CPortChip() : CSimRegisterChip(kPortShape, m_regs) { PowerOn(); }
    void Show(const SSimI2cEnv&, std::vector<std::string>&) const override {}
    uint8_t next = 0xA0;

private:
    // Write starts pass. A read has to be a repeated start with nothing but the pointer written
    // before it; otherwise Refuse logs the text and its false becomes the answer. The order of the
    // terms keeps Refuse from running for an admitted start.
    bool Admit(const SSimI2cEnv& env, bool read, bool repeated) override {
        return !read || (repeated && PointerOnly()) || Refuse(env, "read without its pointer");
    }
    std::optional<uint8_t> LiveRead(const SSimI2cEnv&, uint16_t reg) override {
        return reg == 0x01 ? std::optional<uint8_t>(next++) : std::nullopt;
    }
    void State(CSimStateIo&) override {}
    std::array<uint8_t, 3> m_regs{};
};

TEST(SimRegisterChip, AStartPortHoldsOnlyAReadThatBeginsOnItAndAdmitRefusesAReadWithoutItsPointer) {
    Fixture f;
    CPortChip chip;
    const auto read = [&](uint8_t reg, size_t count) {
        std::vector<uint8_t> out(count, 0);
        EXPECT_TRUE(chip.Start(f.env, 0x40, false) && chip.Write(f.env, reg) &&
                    chip.Start(f.env, 0x41, true));
        for (uint8_t& b : out)
            EXPECT_TRUE(chip.Read(f.env, b));
        chip.Stop(f.env);
        return out;
    };
    EXPECT_EQ(read(0x01, 3), (std::vector<uint8_t>{0xA0, 0xA1, 0xA2}));
    // This read starts below the port, so the pointer passes through: 0x11 from register 0, one
    // port byte, which is 0xA3 after the three above, then 0x22 from register 2.
    EXPECT_EQ(read(0x00, 3), (std::vector<uint8_t>{0x11, 0xA3, 0x22}));
    EXPECT_TRUE(f.log.lines.empty());

    // A read on a fresh transaction, and one after a data byte, are not taken.
    EXPECT_FALSE(chip.Start(f.env, 0x41, false));
    ASSERT_TRUE(chip.Start(f.env, 0x40, false));
    // The second byte is data for register 0, so the repeated start that follows no longer comes
    // straight after a pointer.
    EXPECT_TRUE(chip.Write(f.env, 0x00) && chip.Write(f.env, 0x33));
    EXPECT_FALSE(chip.Start(f.env, 0x41, true));
    EXPECT_EQ(f.log.lines, (std::vector<std::string>(2, "PORTCHIP: read without its pointer")));
}

// A chip with a second address whose bank has its own storage, a register its pointer hook refuses and
// one its read hook refuses.
constexpr SSimRegister kBankRows[] = {
    {.first = 0x00, .name = "mode"},
    {.first = 0x01, .name = "gate"},
    {.first = 0x02, .name = "locked"},
    {.first = 0x100, .name = "mode"},
};
// Pointers sent to the second address are offset by the bank base: 0x00 at 0x44 means register
// 0x100, the last row of the table.
constexpr SSimChipShape kBankShape{.name = "BANKCHIP",
                                   .address = 0x40,
                                   .pointerBytes = 1,
                                   .registers = kBankRows,
                                   .bankAddress = 0x44,
                                   .bankBase = 0x100};

class CBankChip final : public CSimRegisterChip {
public:
    CBankChip() : CSimRegisterChip(kBankShape, m_regs) { PowerOn(); }
    void Show(const SSimI2cEnv&, std::vector<std::string>&) const override {}

private:
    // The hook refuses 0x01 at the first address. The same byte sent to 0x44 stands for 0x101, so
    // it passes here and is refused later for having no row.
    bool OnPointer(const SSimI2cEnv& env, uint16_t reg) override {
        return reg != 0x01 || Refuse(env, "gate closed");
    }
    bool OnRead(const SSimI2cEnv& env, uint16_t reg) override {
        return reg != 0x02 || Refuse(env, "not yet");
    }
    void State(CSimStateIo&) override {}
    // Long enough for register 0x100, the single one of the second bank.
    std::array<uint8_t, 0x101> m_regs{};
};

TEST(SimRegisterChip, ASecondAddressServesItsOwnBankAndHooksRefuseAPointerAndARead) {
    Fixture f;
    CBankChip chip;
    // Unlike the fixture's WriteBytes, this stops sending at the first refusal, so one sequence
    // logs at most one violation; the stop is sent either way.
    const auto write = [&](uint8_t address, std::vector<uint8_t> bytes) {
        bool ok = chip.Start(f.env, address, false);
        for (const uint8_t b : bytes)
            ok = ok && chip.Write(f.env, b);
        chip.Stop(f.env);
        return ok;
    };
    // The read begins a fresh transaction and so relies on the pointer left by the write before
    // it.
    const auto read = [&](uint8_t address, uint8_t& byte) {
        const bool ok = chip.Start(f.env, address | 1, false) && chip.Read(f.env, byte);
        chip.Stop(f.env);
        return ok;
    };
    ASSERT_TRUE(write(0x40, {0x00, 0x11}));
    ASSERT_TRUE(write(0x44, {0x00, 0x22}));
    uint8_t byte = 0;
    // The pointer is set on one bank; a read at the other address reads that bank's register.
    ASSERT_TRUE(write(0x40, {0x00}));
    EXPECT_TRUE(read(0x44, byte));
    EXPECT_EQ(byte, 0x22);
    ASSERT_TRUE(write(0x44, {0x00}));
    EXPECT_TRUE(read(0x40, byte));
    EXPECT_EQ(byte, 0x11);
    EXPECT_TRUE(f.log.lines.empty());

    // Each of the three refusals comes at a different step: the data byte for a register without a
    // row, the pointer byte, and the read after an accepted pointer.
    EXPECT_FALSE(write(0x44, {0x01, 0x00}));
    EXPECT_FALSE(write(0x40, {0x01}));
    ASSERT_TRUE(write(0x40, {0x02}));
    EXPECT_FALSE(read(0x40, byte));
    EXPECT_EQ(f.log.lines, (std::vector<std::string>{"BANKCHIP: write of undefined register 0x01 at 0x44",
                                                     "BANKCHIP: gate closed", "BANKCHIP: not yet"}));
}
