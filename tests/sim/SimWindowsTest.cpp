// The simulated board as a bus of device windows: the register map routes transfers to the window
// that serves them, rejected accesses keep their old answers and land in the board's journal, and the
// data path lets a window take the play bytes or supply the record bytes.
#include "SimTestSupport.h"

#include "cli/RunProgram.h"
#include "sim/board/SimDataPath.h"
#include "sim/board/SimRegisterMap.h"
#include "sim/farm/SimFiles.h"

#include <algorithm>
#include <fstream>
#include <map>

namespace {

using SimWindows = SimFarmTest;

// A window that answers reads with its address bytes and remembers the writes it served.
class CProbeWindow final : public CSimWindow {
public:
    // The name is kept as a pointer, not copied, so it has to outlive the window. The string
    // literals passed in the test do.
    explicit CProbeWindow(const char* name) : m_name(name) {}
    const char* Name() const override { return m_name; }
    // Byte i is the low byte of address + i, so a read at 0xA8 starts with 0xA8. This lets the
    // caller check that the map hands on the register address itself and not an offset within the
    // window.
    SSimAccess Read(const SSimNow&, uint32_t address, uint8_t* data, uint32_t length) override {
        for (uint32_t i = 0; i < length; i++)
            data[i] = static_cast<uint8_t>(address + i);
        reads++;
        return SSimAccess::Served();
    }
    // The refusal is checked before anything is stored, so written holds only bytes of accepted
    // writes, keyed by their full register address.
    SSimAccess Write(const SSimNow&, uint32_t address, const uint8_t* data, uint32_t length) override {
        if (reject)
            return SSimAccess::Rejected("probe refuses");
        for (uint32_t i = 0; i < length; i++)
            written[address + i] = data[i];
        return SSimAccess::Served();
    }
    uint8_t AccessStatus() const override { return status; }

    int reads = 0;
    bool reject = false;
    uint8_t status = 0;
    std::map<uint32_t, uint8_t> written;

private:
    const char* m_name;
};

TEST(SimRegisterMap, RoutesEachTransferToTheWindowThatHoldsItAll) {
    CProbeWindow low("low window"), high("high window");
    CSimRegisterMap map;
    // Both ends of a range are inclusive: 0x3F is still served by this window and 0x40 is not.
    ASSERT_TRUE(map.Map(0x00, 0x3F, low));
    ASSERT_TRUE(map.Map(0xA0, 0xAF, high));
    // 0x3C to 0x43 shares 0x3C to 0x3F with the low window, and one shared register is enough for
    // the whole range to be refused.
    EXPECT_FALSE(map.Map(0x3C, 0x43, high)) << "ranges never overlap";
    // The last register is 0xFF, so an end of 0x100 is one too far.
    EXPECT_FALSE(map.Map(0xF0, 0x100, high)) << "ranges stay inside the register space";
    const SSimNow now{SimClock::now(), SimClock::now()};

    struct Case {
        uint32_t address;
        uint32_t length;
        CProbeWindow* window; // null: rejected
        const char* why;
    };
    // The start address picks the window, then the end is checked. 8 bytes at 0x3C end at 0x43,
    // past 0x3F, so the low window is named. 2 bytes at 0x9F would reach the high window with
    // their second byte, but the first has no window, and that is what gets reported.
    const Case cases[] = {
        {0x00, 64, &low, ""},
        {0x3F, 1, &low, ""},
        {0xA0, 16, &high, ""},
        {0xA8, 8, &high, ""},
        {0x40, 4, nullptr, "no window serves 0x40"},
        {0x3C, 8, nullptr, "runs past the end of the low window at 0x3f"},
        {0xAC, 8, nullptr, "runs past the end of the high window at 0xaf"},
        {0x9F, 2, nullptr, "no window serves 0x9f"},
    };
    for (const Case& c : cases) {
        const std::string what = SimHex(c.address, 2) + " length " + std::to_string(c.length);
        // The counts are taken before the transfers so that the rejected cases can show neither
        // window saw the read.
        const int lowReads = low.reads, highReads = high.reads;
        // The buffer starts as 0xAA so that zeros after a rejected read prove the map wrote them.
        std::vector<uint8_t> data(c.length, 0xAA);
        const std::string readViolation = map.Read(now, c.address, data.data(), c.length);
        const std::string writeViolation = map.Write(now, c.address, data.data(), c.length);
        if (c.window != nullptr) {
            EXPECT_EQ(readViolation, "") << what;
            EXPECT_EQ(writeViolation, "") << what;
            EXPECT_EQ(data[0], static_cast<uint8_t>(c.address)) << what;
            // Checks the last byte of the transfer: 8 bytes at 0xA8 end at 0xAF.
            EXPECT_EQ(c.window->written.count(c.address + c.length - 1), 1u) << what;
            EXPECT_EQ(map.Status(), 0) << what;
        } else {
            EXPECT_EQ(readViolation, "register read of " + std::to_string(c.length) + " bytes at " +
                                         SimHex(c.address, 2) + ": " + c.why);
            EXPECT_EQ(writeViolation, "register write of " + std::to_string(c.length) + " bytes at " +
                                          SimHex(c.address, 2) + ": " + c.why);
            EXPECT_EQ(data, std::vector<uint8_t>(c.length, 0)) << what << ": a failed read answers zeros";
            // The read failed first and the write after it, and both bits are set, so a failed
            // write leaves the read error standing.
            EXPECT_EQ(map.Status(), QX_REG_STATUS_READ_ERROR | QX_REG_STATUS_WRITE_ERROR) << what;
            EXPECT_EQ(low.reads + high.reads, lowReads + highReads) << what << ": no window was asked";
        }
    }

    // A window's own rejection and status bits reach the status; unmapping frees its ranges.
    high.reject = true;
    uint8_t byte = 1;
    // The window's own reason takes the place of the map's, behind the same prefix, with "byte" in
    // the singular for a length of 1.
    EXPECT_EQ(map.Write(now, 0xA0, &byte, 1), "register write of 1 byte at 0xa0: probe refuses");
    // The read error is left over from the last table case, the read at 0x9F. This write neither
    // set nor cleared it.
    EXPECT_EQ(map.Status(), QX_REG_STATUS_WRITE_ERROR | QX_REG_STATUS_READ_ERROR);
    // A served read clears the read error only. The write error stays, as the next status check
    // shows.
    map.Read(now, 0x00, &byte, 1);
    // The map adds the status bits of its mapped windows to its own error bits.
    high.status = 0x40;
    EXPECT_EQ(map.Status(), QX_REG_STATUS_WRITE_ERROR | 0x40);
    // Unmapping takes the window's 0x40 out of the status as well, while the write error remains
    // because the map itself holds it.
    map.Unmap(high);
    EXPECT_EQ(map.At(0xA0), nullptr);
    EXPECT_EQ(map.Status(), QX_REG_STATUS_WRITE_ERROR);
    // The low window already serves 0x00 to 0x3F, so this also shows that one window may hold
    // several ranges.
    EXPECT_TRUE(map.Map(0xA0, 0xA3, low));
    EXPECT_EQ(map.At(0xA3), &low);
}

// A journal that cannot be read fails the test here, and the lines gathered so far are still
// returned.
std::vector<std::string> Violations(const std::string& node) {
    std::vector<std::string> lines;
    std::string error;
    EXPECT_TRUE(SimNodeViolations(node, lines, error)) << error;
    return lines;
}

TEST_F(SimWindows, RejectedAccessesKeepTheirAnswersAndAreJournalled) {
    const std::string path = Add();
    Node node(path);
    EXPECT_TRUE(Violations(path).empty()) << "a new board has no journal";
    struct Case {
        uint8_t address;
        uint32_t length;
        const char* why;
    };
    const Case cases[] = {
        {0x40, 4, "no window serves 0x40"},
        {0xA0, 16, "no window serves 0xa0"},
        {0x3C, 8, "runs past the end of the control block at 0x3f"},
        {0x60, 2, "the PID table port moves one 4-byte entry at 0x60"},
    };
    std::vector<std::string> expected;
    for (const Case& c : cases) {
        const std::string at = std::to_string(c.length) + " bytes at " + SimHex(c.address, 2) + ": " + c.why;
        // The call itself returns 0 although the board rejects the write. The rejection shows only
        // in the status register and the journal.
        ASSERT_EQ(RegWrite(node.h, c.address, std::vector<uint8_t>(c.length, 0x11)), 0) << at;
        EXPECT_EQ(RegStatus(node.h), 0x08) << at;
        int rc = -1;
        EXPECT_EQ(RegRead(node.h, c.address, c.length, &rc), std::vector<uint8_t>(c.length, 0)) << at;
        EXPECT_EQ(rc, 0) << at;
        // The read adds 0x04 to the 0x08 left by the write. Reading the status in between cleared
        // nothing.
        EXPECT_EQ(RegStatus(node.h), 0x0C) << at;
        // The write is listed first because it was made first; the journal keeps the order of the
        // accesses.
        expected.push_back("register write of " + at);
        expected.push_back("register read of " + at);
        // Served transfers add nothing.
        SetWord(node.h, 2, 1000);
        // The next pass expects 0x08 alone after its write, so the served write and read here must
        // also have cleared both error bits.
        EXPECT_EQ(Word(node.h, 2), 1000u);
        // The whole journal is compared after each pass, two lines more each time, so an extra or
        // reordered line fails at the case that caused it.
        EXPECT_EQ(Violations(path), expected) << at;
    }
    // What the FPGA drops without failing the transfer is journalled too.
    ASSERT_EQ(RegWrite(node.h, 0x1C, LEBytes(5)), 0);
    // Address 0x1C is word 7, as 7 * 4 = 28. The status stays 0, so the journal is the one place
    // where the dropped bytes show.
    EXPECT_EQ(RegStatus(node.h), 0x00) << "words 7 to 15 ignore writes, as before";
    EXPECT_EQ(Violations(path).back(),
              "register write of 4 bytes at 0x1c: words 7 to 15 are read-only, their bytes were ignored");

    // qxsim show lists the journal after its count.
    const ProgramResult shown = RunProgram(QXSIM_PATH, {"show", path});
    // Four cases gave eight lines and the read-only write one more, so the count is 9. That last
    // line is not in expected, so the text searched for ends after the eighth.
    std::string lines = "\nviolations: " + std::to_string(expected.size() + 1) + "\n";
    for (const std::string& v : expected)
        lines += "violation: " + v + "\n";
    EXPECT_NE(shown.out.find(lines), std::string::npos) << shown.out;
    // The rejected accesses above were journalled; they are taken so the tear-down passes.
    EXPECT_FALSE(m_simFarm.TakeViolations().empty());
}

TEST_F(SimWindows, JournalNeverShowsAPartLine) {
    const std::string path = Add();
    std::string error;
    // The newline inside the text is journalled as a space, which keeps one violation to one line.
    ASSERT_TRUE(SimNodeAddViolation(path, "first\nsplit", error)) << error;
    // A line cut short by a crash has no newline; the reader leaves it out.
    std::ofstream(path + "/violations", std::ios::app) << "torn line without its end";
    // The torn text is left out without an error, and the complete line before it is still
    // returned.
    EXPECT_EQ(Violations(path), std::vector<std::string>{"first split"});
    EXPECT_FALSE(SimNodeAddViolation(m_farm + "/no/such/node", "x", error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    // The rejected accesses above were journalled; they are taken so the tear-down passes.
    EXPECT_FALSE(m_simFarm.TakeViolations().empty());
}

// A window that takes every play byte, using up at most `uses` of each write, and supplies the record
// stream as its positions' low bytes.
class CStreamWindow final : public CSimStreamHook {
public:
    // All n bytes are recorded, but consumed reports at most uses of them. Returning true says the
    // window took the bytes, even when consumed is 0.
    bool TakePlay(const uint8_t* data, size_t n, size_t& consumed) override {
        taken.insert(taken.end(), data, data + n);
        consumed = std::min(n, uses);
        return true;
    }
    // The bytes depend only on the stream position, so the test can tell which position the data
    // path asked for.
    bool SupplyRecord(uint64_t position, uint8_t* dst, size_t n) override {
        for (size_t i = 0; i < n; i++)
            dst[i] = static_cast<uint8_t>(position + i);
        return true;
    }
    std::vector<uint8_t> taken;
    size_t uses = 0;
};

TEST_F(SimWindows, DataPathHookTakesPlayBytesAndSuppliesRecordBytes) {
    SimBoardConf conf = TestBoard();
    conf.output = m_farm + "/output.ts";
    std::array<uint32_t, QX_CONTROL_WORDS> words{};
    int wakes = 0;
    CSimDataPath path(
        m_farm, conf, words, [&] { wakes++; }, SimClock::now());
    ASSERT_EQ(path.StartPlay(SimClock::now()), 0);
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    // These two bytes arrive before the hook is set, so they are the ones that reach the output
    // file.
    ASSERT_TRUE(path.Accept(bytes.data(), 2));
    CStreamWindow window;
    path.SetHook(&window);
    ASSERT_TRUE(path.Accept(bytes.data() + 2, 3));
    EXPECT_EQ(window.taken, std::vector<uint8_t>(bytes.begin() + 2, bytes.end()));
    // The 5 are the 2 bytes accepted before the hook and the 3 the window took with uses still 0.
    EXPECT_EQ(path.Room(), SIM_PLAY_FIFO_CAPACITY - 5)
        << "bytes a window takes but does not use fill the FIFO";
    window.uses = 2;
    ASSERT_TRUE(path.Accept(bytes.data(), 3));
    // Three more bytes came in and the window used two: 5 + 3 - 2 = 6.
    EXPECT_EQ(path.Room(), SIM_PLAY_FIFO_CAPACITY - 6) << "what the window uses up leaves the FIFO";
    path.StopPlay();
    // The file is read after StopPlay. The explicit length makes the comparison cover exactly two
    // bytes.
    EXPECT_EQ(ImageFile(m_farm, "output.ts"), std::string("\x01\x02", 2)) << "only the bytes before the hook";
    EXPECT_GE(wakes, 1);

    ASSERT_TRUE(path.StartRecord(SimClock::now()));
    uint8_t got[4] = {};
    // Starts at 99 so that the 0 expected below must have been written by Take.
    uint64_t from = 99;
    // A null stream means the bytes are already in got; otherwise the caller gets a stream and the
    // position to read from.
    EXPECT_EQ(path.Take(got, 4, from), nullptr) << "the window supplied them";
    EXPECT_EQ(from, 0u);
    EXPECT_EQ(got[3], 3);
    path.SetHook(nullptr);
    const std::shared_ptr<const CSimInputStream> stream = path.Take(got, 4, from);
    ASSERT_NE(stream, nullptr) << "without a hook the input signal delivers";
    // The four bytes the window supplied moved the position on, so the input signal continues at 4
    // and does not start again at 0.
    EXPECT_EQ(from, 4u);
    EXPECT_EQ(path.Position(), 8u);
}

} // namespace
