// The simulated driver answering the requests of the driver interface: identification, the FPGA
// register space, the EEPROM, FPGA configuration and injected faults, reached through the seam.
#include "SimTestSupport.h"

#include "board/QXDeviceRecords.h"
#include "sim/board/SimDriver.h"

#include <thread>

namespace fs = std::filesystem;

namespace {

using SimPort = SimFarmTest;

// Opens each board twice in turn, so an answer made up afresh at each open would show as a
// difference between the two passes. The two cases differ in product, bus and revision, so a fixed
// answer cannot satisfy both.
TEST_F(SimPort, IdentifiesTheBoardItsDescriptionNames) {
    struct Case {
        uint16_t product;
        bool usb;
        uint8_t revision;
    };
    const Case cases[] = {{0x0121, false, 3}, {0x0455, true, 7}};
    std::vector<std::pair<uint8_t, uint32_t>> boardWords;
    for (const Case& c : cases) {
        SimBoardConf conf = TestBoard();
        conf.product = c.product;
        conf.usb = c.usb;
        conf.revision = c.revision;
        const std::string path = Add(conf);
        for (int open = 0; open < 2; open++) {
            Node node(path);
            ASSERT_GE(node.h, QX_SIM_HANDLE_BASE);
            // Two bytes longer than the requested length, so id[6] keeps its zero unless the
            // driver writes beyond what was asked for.
            uint8_t id[8] = {};
            uint32_t len = 6;
            ASSERT_EQ(Request(node.h, QXREQ_IDENTIFICATION, nullptr, 0, id, len), 0);
            EXPECT_EQ(len, 6u);
            EXPECT_EQ(id[0], c.revision);
            // The product number comes low byte first: 0x0455 arrives as 0x55 in id[4] and 0x04 in
            // id[5].
            EXPECT_EQ(id[4] | id[5] << 8, c.product);
            EXPECT_EQ(id[6], 0) << "wrote past the 6 bytes";

            uint8_t bus = 0;
            len = 1;
            ASSERT_EQ(Request(node.h, QXREQ_BUS_TYPE, nullptr, 0, &bus, len), 0);
            EXPECT_EQ(bus, c.usb ? 2 : 1);

            uint8_t speed = 0;
            // A board that is not on USB refuses the speed request with EINVAL and leaves the
            // buffer alone, which is why speed is still 0 in the check below.
            EXPECT_EQ(RequestErrno(node.h, QXREQ_USB_SPEED, nullptr, 0, &speed, 1), c.usb ? 0 : EINVAL);
            EXPECT_EQ(speed, c.usb ? 1 : 0);

            uint8_t info[16] = {};
            len = 16;
            ASSERT_EQ(Request(node.h, QXREQ_HW_INFO, nullptr, 0, info, len), 0);
            EXPECT_EQ(len, 16u);
            const std::pair<uint8_t, uint32_t> word{info[1], LE32(info + 8)};
            // The first open stores the word and the second compares with it. One entry is added
            // per board, so back() belongs to the current board and the vector ends with two
            // entries.
            if (open == 0)
                boardWords.push_back(word);
            else
                EXPECT_EQ(word, boardWords.back()) << "hardware information changed between opens";

            uint8_t location[4] = {};
            len = 4;
            EXPECT_EQ(Request(node.h, QXREQ_LOCATION, nullptr, 0, location, len), 0);
            EXPECT_EQ(len, 4u);
        }
    }
    EXPECT_NE(boardWords[0], boardWords[1]) << "two boards answered the same hardware information";
}

// A path opens when it names a board folder directly inside the current farm. Other paths fail
// with ENOENT, as a missing device node would, and a refusal by the board's own settings gives
// EACCES instead.
TEST_F(SimPort, OpensOnlyBoardNodesOfItsFarm) {
    const std::string board = Add();
    // Things that are not a board of this farm.
    fs::create_directory(m_farm + "/qxldvs7");            // no description
    fclose(fopen((m_farm + "/qxldvsfile").c_str(), "w")); // not a folder
    fs::create_directory(m_farm + "/sub");
    std::string other, error;
    // This creates a complete, valid board one level down, so its refusal below can come from its
    // location alone and not from a defective description.
    ASSERT_TRUE(SimFarmAddBoard(m_farm + "/sub", TestBoard(), other, error)) << error; // another farm
    const std::string missing[] = {m_farm + "/qxldvs9",
                                   m_farm + "/qxldvs7",
                                   m_farm + "/qxldvsfile",
                                   m_farm + "/sub/qxldvs0",
                                   m_farm + "/board",
                                   "/dev/null",
                                   ""};
    for (const std::string& path : missing) {
        // Cleared before the call so that a value left by the previous path cannot satisfy the
        // ENOENT check.
        errno = 0;
        EXPECT_EQ(DriverPort::Open(path.c_str()), -1) << path;
        EXPECT_EQ(errno, ENOENT) << path;
    }

    const int first = DriverPort::Open(board.c_str());
    // A doubled slash still names the same node. The first handle is open at this point, so the
    // second must get a different, higher number.
    const int second = DriverPort::Open((m_farm + "//qxldvs0").c_str());
    ASSERT_GE(first, QX_SIM_HANDLE_BASE);
    EXPECT_GT(second, first);
    EXPECT_EQ(DriverPort::Close(second), 0);
    EXPECT_EQ(DriverPort::Close(first), 0);
    // Closing a handle a second time must fail with EBADF, as it does for a file descriptor.
    errno = 0;
    EXPECT_EQ(DriverPort::Close(first), -1);
    EXPECT_EQ(errno, EBADF);

    // Settings are picked up at an open, so the next Open sees the failure, and setting it back to
    // ok makes the same node usable again.
    Set(board, {"open=fail"});
    errno = 0;
    EXPECT_EQ(DriverPort::Open(board.c_str()), -1);
    EXPECT_EQ(errno, EACCES);
    Set(board, {"open=ok"});
    Node again(board);
    EXPECT_GE(again.h, QX_SIM_HANDLE_BASE);
}

TEST_F(SimPort, RefusesUnknownRequestsAndShortBuffers) {
    Node node(Add());
    // Larger than the longest length in the table, 256 bytes, so those cases are refused for their
    // length while the memory behind them is real.
    uint8_t buf[300] = {};
    EXPECT_EQ(RequestErrno(node.h, 0x06, nullptr, 0, buf, 16), EINVAL);
    EXPECT_EQ(RequestErrno(node.h, 0x11, nullptr, 0, buf, 16), EINVAL);
    EXPECT_EQ(RequestErrno(node.h, 0xFF, nullptr, 0, buf, 16), EINVAL);
    // An empty but properly packed record, so the request number is what gets refused.
    QxRequestRecord record = QxPackRequest({});
    errno = 0;
    EXPECT_EQ(DriverPort::Control(node.h, 0x5401, record), -1) << "a request outside the family";
    EXPECT_EQ(errno, EINVAL);

    struct Case {
        const char* what;
        uint32_t number;
        uint32_t inLen;
        uint32_t outLen;
        // Selects a null pointer together with a non-zero length, which is a different error from
        // a length that is too small.
        bool nullBuffer;
    };
    const Case cases[] = {
        {"hardware information, 15 bytes", QXREQ_HW_INFO, 0, 15, false},
        {"identification, 5 bytes", QXREQ_IDENTIFICATION, 0, 5, false},
        {"FPGA status, no buffer", QXREQ_FPGA_STATUS, 0, 1, true},
        {"register status, no room", QXREQ_REG_STATUS, 0, 0, false},
        {"FIFO status, no room", QXREQ_FIFO_STATUS, 0, 0, false},
        {"start address, no byte", QXREQ_REG_START, 0, 0, false},
        {"register write, nothing", QXREQ_REG_WRITE, 0, 0, false},
        {"register write, 256 bytes", QXREQ_REG_WRITE, 256, 0, false},
        {"register read, 256 bytes", QXREQ_REG_READ, 0, 256, false},
        {"register read, no buffer", QXREQ_REG_READ, 0, 4, true},
        {"EEPROM address, 3 bytes", QXREQ_EEPROM_ADDRESS, 3, 0, false},
        {"EEPROM read, nothing", QXREQ_EEPROM_READ, 0, 0, false},
        {"EEPROM write, nothing", QXREQ_EEPROM_WRITE, 0, 0, false},
        {"location, 3 bytes", QXREQ_LOCATION, 0, 3, false},
        {"bus type, no buffer", QXREQ_BUS_TYPE, 0, 1, true},
        {"FPGA load, nothing", QXREQ_LOAD_FPGA, 0, 0, false},
    };
    for (const Case& c : cases) {
        // A direction with length 0 gets a null pointer in any case. "FPGA status, no buffer"
        // therefore passes null with length 1, while "register status, no room" passes null with
        // length 0.
        uint8_t* p = c.nullBuffer ? nullptr : buf;
        EXPECT_EQ(
            RequestErrno(node.h, c.number, c.inLen ? p : nullptr, c.inLen, c.outLen ? p : nullptr, c.outLen),
            EINVAL)
            << c.what;
    }
    // A transfer that runs past the end of the register space.
    const uint8_t start = 0xF0;
    // The register space has 256 addresses. From 0xF0, 17 bytes would end at 0x101 and are refused
    // as a request, while 16 bytes end exactly at 0x100 and are accepted. That the area at 0xF0 is
    // unmapped does not make the request fail; it shows in the access status.
    EXPECT_EQ(RequestErrno(node.h, QXREQ_REG_START, &start, 1, nullptr, 0), 0);
    EXPECT_EQ(RequestErrno(node.h, QXREQ_REG_READ, nullptr, 0, buf, 17), EINVAL);
    EXPECT_EQ(RequestErrno(node.h, QXREQ_REG_WRITE, buf, 17, nullptr, 0), EINVAL);
    EXPECT_EQ(RequestErrno(node.h, QXREQ_REG_READ, nullptr, 0, buf, 16), 0);
    // The rejected accesses above were journalled; they are taken so the tear-down passes.
    EXPECT_FALSE(m_simFarm.TakeViolations().empty());
}

// Words 0 to 6 are storage for the host and words 7 to 15 are filled by the board. The test writes
// both groups, compares the block before and after, then checks that the first group is kept
// across a close and a new open.
TEST_F(SimPort, ControlWordsReadBackAndMeasurementWordsIgnoreWrites) {
    Node node(Add());
    std::vector<uint8_t> words;
    for (uint32_t i = 0; i < 7; i++) {
        // The multiplication binds before the exclusive or, so word 0 is 0x81020304 and is sent as
        // 04 03 02 81. The words all differ and have their top bit set, which exposes swapped
        // words, swapped bytes and lost high bits.
        const std::vector<uint8_t> w = LEBytes(0x01020304u * (i + 1) ^ 0x80000000u);
        words.insert(words.end(), w.begin(), w.end());
    }
    ASSERT_EQ(RegWrite(node.h, 0x00, words), 0);
    EXPECT_EQ(RegStatus(node.h), 0);
    const std::vector<uint8_t> before = RegRead(node.h, 0x00, 64);
    // Seven words of four bytes make the 28 bytes compared here.
    EXPECT_EQ(std::vector<uint8_t>(before.begin(), before.begin() + 28), words);

    // Words 7 to 15 belong to the board: writes to them change nothing that is not moving anyway.
    ASSERT_EQ(RegWrite(node.h, 28, std::vector<uint8_t>(36, 0x5A)), 0);
    const std::vector<uint8_t> after = RegRead(node.h, 0x00, 64);
    EXPECT_EQ(LE32(&after[28]), LE32(&before[28])) << "input status";
    EXPECT_EQ(LE32(&after[60]), LE32(&before[60])) << "PID table word";
    // Word 8, at byte 32, is a measurement that may move between the two reads, so it cannot be
    // compared with its earlier value. It is enough that it did not take the written pattern.
    EXPECT_NE(LE32(&after[32]), 0x5A5A5A5Au) << "measured bytes";

    // A single byte in the middle of a word changes only that byte.
    ASSERT_EQ(RegWrite(node.h, 9, {0xC3}), 0);
    std::vector<uint8_t> expected(words);
    expected[9] = 0xC3;
    const std::vector<uint8_t> one = RegRead(node.h, 0x00, 28);
    EXPECT_EQ(one, expected);

    // The control words outlive the board object, like the hardware's state between runs.
    ASSERT_EQ(node.Release(), 0);
    const SimBoardState state = State(m_farm + "/qxldvs0");
    for (int i = 0; i < 7; i++)
        EXPECT_EQ(state.words[i], LE32(&expected[4 * i])) << "word " << i;
    Node again(m_farm + "/qxldvs0");
    EXPECT_EQ(RegRead(again.h, 0x00, 28), expected);
    // The rejected accesses above were journalled; they are taken so the tear-down passes.
    EXPECT_FALSE(m_simFarm.TakeViolations().empty());
}

// Checks that the input status, byte count and measurement window agree with the configured
// signal, and that a rate calculated from them the way a host would do it gives the configured
// rate back.
TEST_F(SimPort, InputStatusAndRateWordsFollowTheInputModel) {
    struct Case {
        const char* settings;
        bool signal;
        bool packets204;
        double rate;
    };
    const Case cases[] = {
        {"rate=38000000", true, false, 38000000},
        {"rate=1000000", true, true, 1000000},
        {"rate=213000017", true, false, 213000017},
        {"rate=0", true, false, SIM_UNPACED_INPUT_RATE},
        {"signal=off", false, false, 0},
    };
    for (const Case& c : cases) {
        // A new board per case, so no measurement or setting carries over from the case before.
        const std::string path = Add();
        Set(path, {c.settings, c.packets204 ? "packet=204" : "packet=188"});
        Node node(path);
        // Status, bytes and window are taken in a single transfer, so that they describe the same
        // measurement. Words 7, 8 and 9 start at bytes 28, 32 and 36.
        const std::vector<uint8_t> block = RegRead(node.h, 0x00, 64);
        const uint32_t status = LE32(&block[28]);
        const uint32_t bytes = LE32(&block[32]);
        const uint32_t window = LE32(&block[36]);
        // Without a signal the whole status word is zero, including the valid bits, so there is no
        // rate to calculate.
        if (!c.signal) {
            EXPECT_EQ(status, 0u) << c.settings;
            continue;
        }
        EXPECT_EQ(status & 0x60u, 0x60u) << c.settings << ": measurement valid";
        EXPECT_EQ(status & 0x1Cu, 0x1Cu) << c.settings << ": sync, carrier, lock";
        EXPECT_EQ(status & 1u, c.packets204 ? 1u : 0u) << c.settings << ": packet length";
        // The window is the divisor below, so the test must stop here if it is zero.
        ASSERT_NE(window, 0u);
        // The window counts ticks of a 27 MHz clock: 2700000 ticks are 100 ms, and 10 percent
        // either way is accepted.
        EXPECT_NEAR(window, 2700000.0, 270000.0) << "a window of about 100 ms";
        // For 38 Mbit/s, 475000 bytes in 2700000 ticks give 475000 * 8 * 27000000 / 2700000 =
        // 38000000. The cast makes the whole calculation floating point.
        const double measured = static_cast<double>(bytes) * 8 * 27e6 / window;
        // The tolerance is much finer than one byte per window. At 1 Mbit/s it is 3 bit/s, while
        // one byte more or less in 100 ms would move the result by 80 bit/s, so the window has to
        // match the byte count closely.
        EXPECT_NEAR(measured, c.rate, c.rate * 2e-6 + 1) << c.settings;
    }
}

TEST_F(SimPort, CountersRunOnlyWhileASignalIsPresent) {
    for (const bool signal : {true, false}) {
        const std::string path = Add();
        Set(path, {signal ? "signal=on" : "signal=off", "rate=15040000"});
        Node node(path);
        // Word 10 is the error counter and word 11 the sync counter. Both are sampled before and
        // after the wait, and the test looks at the difference, so their starting values do not
        // matter.
        const uint32_t errors0 = Word(node.h, 10), sync0 = Word(node.h, 11);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const uint32_t errors1 = Word(node.h, 10), sync1 = Word(node.h, 11);
        if (signal) {
            // 15.04 Mbit/s is 10000 packets of 188 bytes a second.
            EXPECT_GE(sync1 - sync0, 1800u);
            // The upper limit equals five seconds of packets, so a busy machine that oversleeps
            // does not fail the test. The unsigned difference stays right if the counter wraps.
            EXPECT_LE(sync1 - sync0, 50000u);
            EXPECT_GT(errors1, errors0);
        } else {
            EXPECT_EQ(sync1, sync0);
            EXPECT_EQ(errors1, errors0);
        }
    }
}

TEST_F(SimPort, BoardWithoutARecordDirectionHasNoInput) {
    // The input model of its description is there (signal on, a rate), but no input is built in.
    SimBoardConf playOnly = TestBoard();
    // Overrides the signal and rate set below: the board must answer as if no signal were present,
    // in the status, in the measurement and in both counters.
    playOnly.record = false;
    const std::string path = Add(playOnly);
    Set(path, {"signal=on", "rate=38000000"});
    Node node(path);
    const std::vector<uint8_t> block = RegRead(node.h, 0x00, 64);
    EXPECT_EQ(LE32(&block[28]), 0u) << "input status: no sync, carrier, lock or valid measurement";
    EXPECT_EQ(LE32(&block[32]), 0u) << "bytes measured";
    EXPECT_EQ(LE32(&block[36]), 0u) << "measurement window";
    const uint32_t errors0 = Word(node.h, 10), sync0 = Word(node.h, 11);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(Word(node.h, 10), errors0) << "error counter";
    EXPECT_EQ(Word(node.h, 11), sync0) << "sync counter";
}

// Address 0x60 is a port: repeated writes there add entries and repeated reads return them in the
// order they were written. Word 15 holds the capacity in its low half and the number of stored
// entries in its high half.
TEST_F(SimPort, PidTablePortKeepsEntriesUpToItsCapacity) {
    SimBoardConf playOnly = TestBoard();
    playOnly.record = false;
    Node recorder(Add());
    Node player(Add(playOnly));
    EXPECT_EQ(Word(recorder.h, 15), SIM_PID_TABLE_CAPACITY);
    // A board without a record direction reports a capacity of 0, which lets a host tell that it
    // has no table.
    EXPECT_EQ(Word(player.h, 15), 0u);

    for (uint32_t i = 0; i < 70; i++) {
        ASSERT_EQ(RegWrite(recorder.h, 0x60, LEBytes(0x100 + i)), 0);
        // Bit 0x08 reports a failed write. It stays clear for all 70 writes, so an entry that
        // finds the table full is dropped without an error.
        EXPECT_EQ(RegStatus(recorder.h) & 0x08, 0);
    }
    // The count stops at the capacity. The loop below then shows that the entries kept are the
    // earliest ones, starting with 0x100.
    EXPECT_EQ(Word(recorder.h, 15), SIM_PID_TABLE_CAPACITY | SIM_PID_TABLE_CAPACITY << 16);
    for (uint32_t i = 0; i < SIM_PID_TABLE_CAPACITY; i++) {
        const std::vector<uint8_t> entry = RegRead(recorder.h, 0x60, 4);
        ASSERT_EQ(LE32(entry.data()), 0x100 + i);
        EXPECT_EQ(RegStatus(recorder.h) & 0x04, 0);
    }

    // Bit 15 of word 0 clears the table; an empty table has nothing to read.
    const uint32_t control = Word(recorder.h, 0);
    SetWord(recorder.h, 0, control | 0x8000);
    SetWord(recorder.h, 0, control);
    EXPECT_EQ(Word(recorder.h, 15) >> 16, 0u);
    RegRead(recorder.h, 0x60, 4);
    // Bit 0x04 reports a failed read; the request itself still completes.
    EXPECT_EQ(RegStatus(recorder.h) & 0x04, 0x04);

    // The write request is accepted even here, so the unchanged word 15 is what shows that nothing
    // was stored.
    ASSERT_EQ(RegWrite(player.h, 0x60, LEBytes(0x200)), 0);
    EXPECT_EQ(Word(player.h, 15), 0u) << "a board that does not record keeps no PIDs";
    // The rejected accesses above were journalled; they are taken so the tear-down passes.
    EXPECT_FALSE(m_simFarm.TakeViolations().empty());
}

// A bad register address does not fail the request. It sets a bit in the access status, 0x08 for a
// write and 0x04 for a read, and that bit stays until a good transfer in the same direction.
TEST_F(SimPort, UnmappedAddressesFailThroughTheAccessStatus) {
    Node node(Add());
    struct Case {
        uint8_t address;
        uint32_t length;
    };
    // (0x84-0x9F and 0xC0-0xCB belong to the I2C master every board has.)
    const Case cases[] = {{0x40, 4}, {0x80, 4},  {0x83, 1}, {0xA0, 16}, {0xB0, 4}, {0xCC, 12},
                          {0xD7, 1}, {0xF0, 16}, {0x3C, 8}, {0x60, 8},  {0x61, 4}, {0x5C, 8}};
    for (const Case& c : cases) {
        const std::string what =
            "address " + std::to_string(c.address) + " length " + std::to_string(c.length);
        ASSERT_EQ(RegWrite(node.h, c.address, std::vector<uint8_t>(c.length, 0x11)), 0) << what;
        EXPECT_EQ(RegStatus(node.h), 0x08) << what;
        // Starts as a failure so that the check below proves the read request really reported
        // success.
        int rc = -1;
        const std::vector<uint8_t> read = RegRead(node.h, c.address, c.length, &rc);
        EXPECT_EQ(rc, 0) << what;
        // A failed read delivers zeros for the full length, also where part of the range is
        // mapped.
        EXPECT_EQ(read, std::vector<uint8_t>(c.length, 0)) << what;
        EXPECT_EQ(RegStatus(node.h), 0x0C) << what << ": read failed, write still failed";
        // The next good transfers clear their bits.
        RegRead(node.h, 0x00, 4);
        EXPECT_EQ(RegStatus(node.h), 0x08) << what;
        ASSERT_EQ(RegWrite(node.h, 0x10, {1, 0, 0, 0}), 0);
        EXPECT_EQ(RegStatus(node.h), 0x00) << what;
    }
    // The mask picks the bits that the fill byte 0x11 would have set in word 0.
    EXPECT_EQ(Word(node.h, 0) & 0x11111111u, 0u) << "a failed write straddling the block changed it";
    // The rejected accesses above were journalled; they are taken so the tear-down passes.
    EXPECT_FALSE(m_simFarm.TakeViolations().empty());
}

TEST_F(SimPort, InjectedRequestFaultsAndStatusBits) {
    const std::string path = Add();
    // The list names request numbers in hexadecimal, with or without the 0x prefix. Three numbers
    // are listed and three requests below answer EIO.
    Set(path, {"fail=0x09,0B,0x25", "regstatus=0x0c"});
    Node node(path);
    const uint8_t address = 0;
    uint8_t buf[4] = {};
    EXPECT_EQ(RequestErrno(node.h, QXREQ_REG_START, &address, 1, nullptr, 0), EIO);
    EXPECT_EQ(RequestErrno(node.h, QXREQ_REG_READ, nullptr, 0, buf, 4), EIO);
    EXPECT_EQ(RequestErrno(node.h, QXREQ_BUS_TYPE, nullptr, 0, buf, 1), EIO);
    // A request that is not in the list works as usual, and the injected status bits appear
    // although this write succeeded.
    EXPECT_EQ(RequestErrno(node.h, QXREQ_REG_WRITE, buf, 4, nullptr, 0), 0);
    EXPECT_EQ(RegStatus(node.h), 0x0C);
    // Injected faults do not loosen the length check: identification needs 6 bytes and gets 4.
    EXPECT_EQ(RequestErrno(node.h, QXREQ_IDENTIFICATION, nullptr, 0, buf, 4), EINVAL) << "still strict";

    // The description is read at an open: a change applies to the next one, to all handles.
    Set(path, {"fail=", "regstatus=0"});
    // The handle opened earlier still fails, because changing the description alone has no effect
    // on a running board.
    EXPECT_EQ(RequestErrno(node.h, QXREQ_BUS_TYPE, nullptr, 0, buf, 1), EIO);
    // This open makes the shared board read its description again, which is why the older handle
    // works in the next line.
    Node second(path);
    EXPECT_EQ(RequestErrno(node.h, QXREQ_BUS_TYPE, nullptr, 0, buf, 1), 0);
    EXPECT_EQ(RegStatus(second.h), 0);
}

TEST_F(SimPort, EepromStartsBlankWithSerialAndKeepsWhatIsWritten) {
    const std::string path = Add();
    Node node(path);
    std::vector<uint8_t> all(QX_EEPROM_SIZE, 0);
    ASSERT_EQ(EepromAddress(node.h, 0), 0);
    uint32_t len = QX_EEPROM_SIZE;
    ASSERT_EQ(Request(node.h, QXREQ_EEPROM_READ, nullptr, 0, all.data(), len), 0);
    EXPECT_EQ(len, QX_EEPROM_SIZE);
    uint64_t serial = 0;
    // The serial number is stored low byte first in bytes 16 to 23, so the loop starts at byte 23
    // and shifts each lower byte in behind it.
    for (int i = 7; i >= 0; i--)
        serial = serial << 8 | all[16 + i];
    EXPECT_EQ(serial, SimSerialNumber(0x0121, 0));
    for (uint32_t i = 0; i < QX_EEPROM_SIZE; i++) {
        // The bytes outside the serial number read 0xFF, as in an erased EEPROM.
        if (i < 16 || i >= 24) {
            ASSERT_EQ(all[i], 0xFF) << "address " << i;
        }
    }

    struct Case {
        uint32_t address;
        uint32_t length;
        int error;
    };
    // The EEPROM has 412 bytes, so address plus length may reach 412 but not pass it: 380 + 32 is
    // accepted, while 381 + 32 and 100 + 313 both come to 413 and are refused.
    const Case cases[] = {{0, 412, 0},  {411, 1, 0},       {411, 2, EINVAL},
                          {380, 32, 0}, {381, 32, EINVAL}, {100, 313, EINVAL}};
    uint8_t data[QX_EEPROM_SIZE] = {};
    for (const Case& c : cases) {
        // The address is set once for both transfers. The write at 411 succeeds after a one-byte
        // read there, so a read does not move the address on. The accepted writes put back the
        // bytes just read.
        ASSERT_EQ(EepromAddress(node.h, c.address), 0);
        EXPECT_EQ(RequestErrno(node.h, QXREQ_EEPROM_READ, nullptr, 0, data, c.length), c.error) << c.address;
        EXPECT_EQ(RequestErrno(node.h, QXREQ_EEPROM_WRITE, data, c.length, nullptr, 0), c.error) << c.address;
    }
    // The first address past the end is refused when it is set, before any transfer.
    EXPECT_EQ(EepromAddress(node.h, 412), -1);
    EXPECT_EQ(errno, EINVAL);

    // Written bytes reach the file at once, and survive the board object.
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5};
    ASSERT_EQ(EepromAddress(node.h, 256), 0);
    ASSERT_EQ(RequestErrno(node.h, QXREQ_EEPROM_WRITE, bytes.data(), 5, nullptr, 0), 0);
    // The node is still open here, so the bytes must have been saved by the write itself and not
    // at the close.
    const SimBoardState saved = State(path);
    EXPECT_EQ(std::vector<uint8_t>(saved.eeprom.begin() + 256, saved.eeprom.begin() + 261), bytes);
    node.Release();
    Node again(path);
    std::vector<uint8_t> back(5);
    ASSERT_EQ(EepromAddress(again.h, 256), 0);
    len = 5;
    ASSERT_EQ(Request(again.h, QXREQ_EEPROM_READ, nullptr, 0, back.data(), len), 0);
    EXPECT_EQ(back, bytes);
}

TEST_F(SimPort, HandlesOfOneNodeShareOneBoard) {
    const std::string path = Add();
    Node a(path);
    Node b(path);
    // Written through one handle and read through the other, so the registers belong to the board
    // and not to the handle.
    SetWord(a.h, 2, 12345678);
    EXPECT_EQ(Word(b.h, 2), 12345678u);
    // Closing one handle keeps the board running for the other.
    uint32_t none = 0;
    ASSERT_EQ(Request(a.h, QXREQ_START_RECORD, nullptr, 0, nullptr, none), 0);
    b.Release();
    uint8_t packet[188];
    EXPECT_EQ(DriverPort::Read(a.h, packet, sizeof packet), 188);
}

// A board that is not on USB starts with the default image loaded, status 0x04, and a USB board
// starts empty, status 0x00, until the host uploads an image.
TEST_F(SimPort, NewBoardsStartWithTheirBusDefaultConfiguration) {
    SimBoardConf usb = TestBoard();
    usb.usb = true;
    const std::string pci = Add(), box = Add(usb);
    Node pciNode(pci), usbNode(box);
    EXPECT_EQ(FpgaStatus(pciNode.h), 0x04);
    EXPECT_EQ(FpgaStatus(usbNode.h), 0x00);
    EXPECT_EQ(State(pci).image, "QXTESTDEF_DVB_DEFAULT.hwcfg");
    EXPECT_EQ(State(pci).mode, 7);
    EXPECT_EQ(State(box).image, "");
    // An empty FPGA has no data path.
    EXPECT_EQ(RequestErrno(usbNode.h, QXREQ_START_PLAY, nullptr, 0, nullptr, 0), EIO);
    EXPECT_EQ(RequestErrno(usbNode.h, QXREQ_START_RECORD, nullptr, 0, nullptr, 0), EIO);
    ASSERT_EQ(Upload(usbNode.h, ImageFile(m_farm, "QXTESTDEF_DVB_DEFAULT.hwcfg")), 0);
    EXPECT_EQ(FpgaStatus(usbNode.h), 0x04);
    EXPECT_EQ(RequestErrno(usbNode.h, QXREQ_START_PLAY, nullptr, 0, nullptr, 0), 0);
}

TEST_F(SimPort, AcceptsOnlyImagesOfItsOwnModel) {
    const std::string path = Add();
    std::string error;
    // Writes valid images for a second model into the same farm, so the refusals below depend on
    // the model inside the image and not on a damaged file.
    ASSERT_TRUE(SimFarmWriteImages(m_farm, "QXOTHER", "QXOTHERDEF", error)) << error;
    struct Case {
        const char* what;
        std::string image;
        std::string settings;
        int mode; // -1: refused
    };
    // Upload results are compared with the mode the image stands for; -1 also means that the board
    // ends up unconfigured, with no image name in its saved state.
    const Case cases[] = {
        {"play image", ImageFile(m_farm, "QXTESTASI_DVB_PLAY.dv3cfg"), "upload=ok", 0},
        {"record image", ImageFile(m_farm, "QXTESTASI_DVB_REC.dv3cfg"), "upload=ok", 3},
        {"plain image", ImageFile(m_farm, "QXTESTASI.dv3cfg"), "upload=ok", 8},
        {"default image", ImageFile(m_farm, "QXTESTDEF_DVB_DEFAULT.hwcfg"), "upload=ok", 7},
        {"another model", ImageFile(m_farm, "QXOTHER_DVB_PLAY.dv3cfg"), "upload=ok", -1},
        {"another model's default", ImageFile(m_farm, "QXOTHERDEF_DVB_DEFAULT.hwcfg"), "upload=ok", -1},
        {"unknown mode", SimFpgaImage("QXTESTASI", "QXTESTASI_FAST.dv3cfg"), "upload=ok", -1},
        {"not an image", std::string(1000, '\x5a'), "upload=ok", -1},
        {"refused upload", ImageFile(m_farm, "QXTESTASI_DVB_PLAY.dv3cfg"), "upload=fail", -1},
    };
    for (const Case& c : cases) {
        // Must come before the open below, since that is when the upload setting is read.
        Set(path, {c.settings});
        Node node(path);
        ASSERT_FALSE(c.image.empty()) << c.what;
        // Start from a configured FPGA each time, so a refusal visibly empties it.
        const int rc = Upload(node.h, c.image);
        EXPECT_EQ(rc == 0, c.mode >= 0) << c.what;
        // A refused upload does not leave the previous image running: the status falls to 0x00.
        EXPECT_EQ(FpgaStatus(node.h), c.mode >= 0 ? 0x04 : 0x00) << c.what;
        const SimBoardState state = State(path);
        EXPECT_EQ(state.configured, c.mode >= 0) << c.what;
        EXPECT_EQ(state.mode, c.mode) << c.what;
        EXPECT_EQ(state.image.empty(), c.mode < 0) << c.what;
        // Lifts a possible upload=fail. It takes effect through the open that follows, and the
        // good upload after it configures the FPGA again, so the next case can show a refusal
        // emptying it.
        Set(path, {"upload=ok"});
        Node reset(path);
        ASSERT_EQ(Upload(reset.h, ImageFile(m_farm, "QXTESTASI_DVB.dv3cfg")), 0);
    }
}

// Loading an image stops recording and playing even when the upload succeeds. A host has to start
// both again, and until then reads and writes fail with EIO.
TEST_F(SimPort, UploadStopsTheDataPaths) {
    Node node(Add());
    ASSERT_EQ(Request(node.h, QXREQ_START_RECORD), 0);
    ASSERT_EQ(Request(node.h, QXREQ_START_PLAY), 0);
    ASSERT_EQ(Upload(node.h, ImageFile(m_farm, "QXTESTASI_DVB_REC.dv3cfg")), 0);
    uint8_t packet[188];
    errno = 0;
    EXPECT_EQ(DriverPort::Read(node.h, packet, sizeof packet), -1);
    EXPECT_EQ(errno, EIO);
    EXPECT_EQ(DriverPort::Write(node.h, packet, sizeof packet), -1);
    EXPECT_EQ(errno, EIO);
}

TEST_F(SimPort, FarmImagesFollowTheModeSuffixes) {
    std::string error;
    ASSERT_TRUE(SimFarmWriteImages(m_farm, "QXBASE", "QXDEF", error)) << error;
    for (int mode = 0; mode < QX_FPGA_MODE_COUNT; mode++) {
        // The default mode takes its file name from the second base name, and the other modes take
        // theirs from the first.
        const std::string base = mode == FPGA_DVB_DEFAULT ? "QXDEF" : "QXBASE";
        const std::string file = base + QxFpgaModeSuffix[mode];
        // The file's content must equal the image built directly from the same names, so an image
        // depends on its names alone.
        EXPECT_EQ(ImageFile(m_farm, file), SimFpgaImage(base, file)) << file;
    }
    size_t files = 0;
    for (const auto& entry : fs::directory_iterator(m_farm)) {
        (void)entry;
        files++;
    }
    // One file per mode and nothing else, since no board was added to this farm.
    EXPECT_EQ(files, static_cast<size_t>(QX_FPGA_MODE_COUNT));
}

TEST_F(SimPort, NodesTakeTheLowestFreeNumber) {
    EXPECT_EQ(Add(), m_farm + "/qxldvs0");
    EXPECT_EQ(Add(), m_farm + "/qxldvs1");
    EXPECT_EQ(Add(), m_farm + "/qxldvs2");
    // Leaves a gap at number 1 below a node that still exists. The next board fills the gap, and
    // the one after it continues at 3.
    fs::remove_all(m_farm + "/qxldvs1");
    EXPECT_EQ(Add(), m_farm + "/qxldvs1");
    EXPECT_EQ(Add(), m_farm + "/qxldvs3");
    std::vector<std::string> names;
    ASSERT_TRUE(DriverPort::ListNodes(names));
    EXPECT_EQ(names.size(), 4u) << "the farm's images and state files are no nodes";
}

TEST_F(SimPort, SettingsAreCheckedAndAppliedAllOrNothing) {
    const std::string path = Add();
    // Among these are values just outside their range, such as 4294967296, which is one more than
    // 32 bits hold, and 0x100, one more than a byte holds. Others have an unknown key, a trailing
    // comma, an input file that does not exist or no equals sign.
    const char* bad[] = {"rate=fast",     "rate=-1",    "rate=4294967296",     "packet=200",
                         "signal=yes",    "fail=0x100", "fail=0x09,",          "fail=zz",
                         "regstatus=256", "open=no",    "short-read=x",        "stall-write=-5",
                         "product=0x1",   "colour=red", "input=/no/such/file", "noequals"};
    for (const char* setting : bad) {
        std::string error;
        // A valid rate stands in front of the bad setting. If settings were stored one by one, the
        // description would end up with 1234 instead of its original rate, which is checked after
        // the loop.
        EXPECT_FALSE(SimNodeSet(path, {"rate=1234", setting}, error)) << setting;
        EXPECT_FALSE(error.empty()) << setting;
    }
    SimBoardConf conf;
    std::string error;
    ASSERT_TRUE(SimNodeLoadConf(path, conf, error)) << error;
    EXPECT_EQ(conf.rate, TestBoard().rate) << "a refused setting list changed the description";

    // The input setting needs an existing file, and the board's own description serves as one.
    Set(path, {"short-read=100", "stall-write=0", "fail=9,0x0b", "input=" + path + "/board.conf"});
    ASSERT_TRUE(SimNodeLoadConf(path, conf, error)) << error;
    EXPECT_EQ(conf.shortRead, std::optional<uint32_t>(100));
    // A stall at 0 is a real setting and differs from having none, so the field holds the value 0
    // and is not empty.
    EXPECT_EQ(conf.stallWrite, std::optional<uint64_t>(0));
    EXPECT_EQ(conf.fail, (std::set<uint32_t>{0x09, 0x0B}));
    // The word off and an empty value both remove a setting.
    Set(path, {"short-read=off", "stall-write=", "fail="});
    ASSERT_TRUE(SimNodeLoadConf(path, conf, error)) << error;
    EXPECT_FALSE(conf.shortRead);
    EXPECT_FALSE(conf.stallWrite);
    EXPECT_TRUE(conf.fail.empty());
}

} // namespace
