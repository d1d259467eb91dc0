// The board object on simulated boards: construction and destruction, the stored control words and the
// EEPROM checksum, register transfers and their failures, PID table and counters.
#include "BoardFixture.h"

#include "board/ChSum.h"
#include "system/SysFunc.h"

namespace {

using BoardTest = BoardFarm;

// Follows the stored control words through one full cycle: changed in the image, sent to the FPGA,
// saved on close and loaded by the next board.
TEST_F(BoardTest, CloseStoresControlWordsAndAConsistentChecksum) {
    const std::string node = AddBoard();
    {
        // The inner scope ends the board's life, and its destructor does the storing that is
        // checked below.
        auto board = Open(node);
        EXPECT_EQ(board->GetDeviceEnable(), 1);
        EXPECT_EQ(Word(*board, 0), QxRegDefaults[0]) << "a fresh EEPROM has no stored words";
        EXPECT_EQ(Private(State(node), QX_EEPROM_CLOSE_MARKER), 0xFF)
            << "marked open while the board is held";
        SetWord(*board, 2, 12345678);
        // Sets two bits that must not survive into the next session, on top of the default value.
        SetWord(*board, 0, QxRegDefaults[0] | (1u << 9) | (1u << 10));
        board->UpdateRegisters(0);
    }
    const SimBoardState state = State(node);
    EXPECT_EQ(Private(state, QX_EEPROM_CLOSE_MARKER), 1);
    EXPECT_TRUE(Consistent(state)) << "the private area must close consistent";
    // The stored record starts with the bytes 0xEE and 0xFB. The control words follow from offset
    // 4, four bytes each with the lowest first, so word 2 sits at offset 12.
    EXPECT_EQ(Private(state, QX_REGRECORD_OFFSET), 0xEE);
    EXPECT_EQ(Private(state, QX_REGRECORD_OFFSET + 1), 0xFB);
    EXPECT_EQ(PrivateWord(state, QX_REGRECORD_OFFSET + 4 + 2 * 4), 12345678u);
    EXPECT_EQ(state.words[2], 12345678u) << "the FPGA received the changed word";

    // The next board starts from the stored words, with bits 9 and 10 of word 0 cleared.
    auto again = Open(node);
    EXPECT_EQ(Word(*again, 2), 12345678u);
    EXPECT_EQ(Word(*again, 0), QxRegDefaults[0]);
    EXPECT_EQ(again->Ping(), 1);
}

// A marker of 1 promises that the sums match. When they do not, the whole record is dropped in
// favour of the defaults, and Ping returns 0.
TEST_F(BoardTest, InconsistentClosedAreaFallsBackToDefaults) {
    const std::string node = AddBoard();
    {
        auto board = Open(node);
        SetWord(*board, 3, 7000000);
        board->UpdateRegisters(0);
    }
    // Closed cleanly, then one byte below the marker changes behind the program's back.
    SimBoardState state = State(node);
    // XOR with a nonzero value changes the byte whatever it held, while the close marker stays at
    // 1. No board is open at this point, so no later close can repair the sums.
    state.eeprom[QX_EEPROM_PRIVATE_START + 100] ^= 0x5A;
    std::string error;
    ASSERT_TRUE(SimNodeSaveEeprom(node, state.eeprom, error)) << error;

    auto board = Open(node);
    EXPECT_EQ(Word(*board, 3), QxRegDefaults[3]) << "stored words of an inconsistent area are not trusted";
    EXPECT_EQ(board->Ping(), 0);
    // The board is still open here, so the defaults were written back during construction and not
    // by a close.
    EXPECT_EQ(PrivateWord(State(node), QX_REGRECORD_OFFSET + 4 + 3 * 4), QxRegDefaults[3])
        << "defaults stored";
}

// The counterpart of the test above: with the marker at 0xFF mismatching sums do not count against
// the record, and its words are used.
TEST_F(BoardTest, UnclosedAreaKeepsItsStoredWords) {
    // A process that died with the board open left the marker at 0xFF and sums that do not match.
    const std::string node = AddBoard();
    SimBoardState state = State(node);
    uint8_t* record = &state.eeprom[QX_EEPROM_PRIVATE_START + QX_REGRECORD_OFFSET];
    record[0] = 0xEE;
    record[1] = 0xFB;
    // Writes the record by hand with the lowest byte first. Word 3 is 7000000, or 0x6ACFC0, and is
    // stored from offset 16 as C0 CF 6A 00. It is the only word that differs from its default.
    for (int i = 0; i < QX_CONTROL_WORDS; i++) {
        const uint32_t w = i == 3 ? 7000000 : QxRegDefaults[i];
        for (int b = 0; b < 4; b++)
            record[4 + 4 * i + b] = static_cast<uint8_t>(w >> (8 * b));
    }
    state.eeprom[QX_EEPROM_PRIVATE_START + QX_EEPROM_CLOSE_MARKER] = 0xFF;
    std::string error;
    ASSERT_TRUE(SimNodeSaveEeprom(node, state.eeprom, error)) << error;

    auto board = Open(node);
    EXPECT_EQ(Word(*board, 3), 7000000u);
}

// The fault is set before the board is opened, so it strikes during construction, and the device
// is already disabled when the constructor returns.
TEST_F(BoardTest, RegisterTransferFailuresDisableTheDevice) {
    struct Case {
        const char* fault;
        const char* message; // null: the failure leaves no text
    };
    const Case cases[] = {
        {"fail=0x09", nullptr},
        {"fail=0x0a", "Error writing FPGA register."},
        {"fail=0x07", "Error check writing FPGA register"},
        {"regstatus=8", "Error writing FPGA"},
        {"fail=0x0b", nullptr},
        {"regstatus=4", "Error reading FPGA"},
    };
    for (const Case& c : cases) {
        const std::string node = AddBoard();
        Set(node, {c.fault});
        auto board = Open(node);
        EXPECT_EQ(board->GetDeviceEnable(), 0) << c.fault;
        // The pending text is shared by the whole process and cleared by fetching it, so each case
        // has to take its own before the next one starts.
        const char* text = board->GetLastErrorString();
        if (c.message == nullptr)
            EXPECT_EQ(text, nullptr) << c.fault;
        else
            EXPECT_STREQ(text, c.message) << c.fault;
        EXPECT_EQ(board->GetLastErrorString(), nullptr) << "fetched once";
        uint8_t block[4];
        EXPECT_EQ(board->GetFpgaRegs(block, 0, 4), 0) << "every later transfer fails at once";
        EXPECT_EQ(board->StartPlaying(), 0);
    }
}

TEST_F(BoardTest, UpdateRegistersSendsOnlyChangedControlWords) {
    const std::string node = AddBoard();
    auto board = Open(node);
    // A second handle on the node changes word 2 in the FPGA behind the board's back.
    const int side = DriverPort::Open(node.c_str());
    ASSERT_GE(side, 0);
    // The start request sets byte address 0x08, which is word 2, and the write request then sends
    // the value with its lowest byte first. A failed ASSERT in here leaves only the lambda, not
    // the test.
    auto poke = [&](uint32_t value) {
        uint8_t address = 0x08;
        QxRequestRecord start = QxPackRequest({&address, 1, nullptr, 0});
        ASSERT_EQ(DriverPort::Control(side, QxRequest(QXREQ_REG_START), start), 0);
        uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
        QxRequestRecord write = QxPackRequest({bytes, 4, nullptr, 0});
        ASSERT_EQ(DriverPort::Control(side, QxRequest(QXREQ_REG_WRITE), write), 0);
    };
    // Reads the hardware through GetFpgaRegs instead of the image, since the image does not know
    // about the poked value. Word 2 is in bytes 8 to 11 of the block.
    auto fpgaWord2 = [&] {
        uint8_t block[64];
        EXPECT_EQ(board->GetFpgaRegs(block, 0, 64), 1);
        return uint32_t(block[8]) | uint32_t(block[9]) << 8 | uint32_t(block[10]) << 16 |
               uint32_t(block[11]) << 24;
    };
    // The image still equals what was last sent, so an unforced update must leave the foreign
    // value in place. A value of 111 after the update therefore means that word 2 was not written.
    poke(111);
    board->UpdateRegisters(0);
    EXPECT_EQ(fpgaWord2(), 111u) << "no change, nothing sent";
    SetWord(*board, 7, 0xABCD);
    board->UpdateRegisters(0);
    EXPECT_EQ(fpgaWord2(), 111u) << "only words 0 to 6 are compared";
    SetWord(*board, 2, 222);
    board->UpdateRegisters(0);
    EXPECT_EQ(fpgaWord2(), 222u);
    // The image holds 222 and has not changed since the last update, so only the forced call can
    // overwrite 333.
    poke(333);
    board->UpdateRegisters(1);
    EXPECT_EQ(fpgaWord2(), 222u) << "forced";
    DriverPort::Close(side);
}

// A disabled device makes the read fail. The image must then keep its old content and not take
// over an empty or partly filled block.
TEST_F(BoardTest, GetRegistersKeepsTheImageWhenTheReadFails) {
    const std::string node = AddBoard();
    auto board = Open(node);
    board->SetDeviceEnable(0);
    SetWord(*board, 8, 4242);
    board->GetRegisters();
    EXPECT_EQ(Word(*board, 8), 4242u);
}

TEST_F(BoardTest, PidTableUpToItsCapacity) {
    const std::string node = AddBoard();
    auto board = Open(node);
    board->GetRegisters();
    // Word 15 holds the table's capacity in its low 16 bits and the number of entries in its high
    // 16 bits.
    const uint32_t capacity = Word(*board, 15) & 0xFFFF;
    ASSERT_GT(capacity, 3u);

    // Six more entries than fit, for the check that a write stops at the capacity.
    std::vector<uint32_t> pids(capacity + 6);
    for (size_t i = 0; i < pids.size(); i++)
        pids[i] = 0x100 + static_cast<uint32_t>(i);
    EXPECT_EQ(board->WritePidTable(pids.data(), 3), 1);
    // The entry count comes from the register image, so the image has to be refreshed after a
    // write before the table is read back.
    board->GetRegisters();
    uint32_t* table = nullptr;
    int count = -1;
    // ReadPidTable hands over an array that the caller frees with delete[].
    EXPECT_EQ(board->ReadPidTable(table, count), 1);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::vector<uint32_t>(table, table + 3), std::vector<uint32_t>(pids.begin(), pids.begin() + 3));
    delete[] table;

    EXPECT_EQ(board->ClearPidTable(), 1);
    EXPECT_EQ(board->WritePidTable(pids.data(), static_cast<uint32_t>(pids.size())), 1);
    board->GetRegisters();
    EXPECT_EQ(Word(*board, 15) >> 16, capacity) << "no more than the capacity is sent";

    EXPECT_EQ(board->ClearPidTable(), 1);
    board->GetRegisters();
    // The pointer was freed above, so this call has to set it again even though there are no
    // entries; otherwise the delete[] below would free the old array twice.
    EXPECT_EQ(board->ReadPidTable(table, count), 1);
    EXPECT_EQ(count, 0);
    delete[] table;

    SetWord(*board, 15, 0); // capacity 0: nothing to write is a success
    EXPECT_EQ(board->WritePidTable(pids.data(), 5), 1);
}

TEST_F(BoardTest, CountersAreDifferencesModulo32Bits) {
    const std::string node = AddBoard();
    auto board = Open(node);
    board->GetRegisters();
    // Takes the present counter words as the new zero point, so both counts read 0 until the image
    // changes.
    board->ResetCounters();
    EXPECT_EQ(board->GetErrorCount(), 0);
    EXPECT_EQ(board->GetSyncCount(), 0);
    SysSleep(150);
    board->GetRegisters();
    EXPECT_GT(board->GetSyncCount(), 0) << "packets keep arriving while a signal is present";

    // The words are set just below the wrap. From 0xFFFFFFF0 to 5 is 16 steps up to zero and 5
    // more, giving 21, and from 0xFFFFFFFF to 1 is 2.
    SetWord(*board, 11, 0xFFFFFFF0);
    SetWord(*board, 10, 0xFFFFFFFF);
    board->ResetCounters();
    SetWord(*board, 11, 5);
    SetWord(*board, 10, 1);
    EXPECT_EQ(board->GetSyncCount(), 21);
    EXPECT_EQ(board->GetErrorCount(), 2);
}

// Each call returns 0 here, whether the board rejects the request or the driver fails. The printed
// driver error is what tells the two apart.
TEST_F(BoardTest, EepromRangesAndAccessWord) {
    const std::string node = AddBoard();
    Set(node, {"fail=0x1a"}); // every EEPROM transfer that reaches the driver fails loudly
    auto board = Open(node);
    struct Case {
        bool isPrivate;
        uint16_t offset;
        uint32_t length;
        uint16_t access;
        bool reachesDriver;
    };
    // The public area takes 32 bytes and the private one 363, counted as offset plus length, so
    // 1+32 and 0+364 each end one byte too far. An access word with a single wrong bit is rejected
    // too.
    const Case cases[] = {
        {false, 0, 32, 0, true},
        {false, 1, 32, 0, false},
        {true, 0, 363, QX_EEPROM_PRIVATE_ACCESS, true},
        {true, 0, 364, QX_EEPROM_PRIVATE_ACCESS, false},
        {true, 0, 8, QX_EEPROM_PRIVATE_ACCESS ^ 1, false},
    };
    uint8_t buf[400] = {};
    for (const Case& c : cases) {
        uint32_t length = c.length;
        testing::internal::CaptureStdout();
        const int r = c.isPrivate ? board->GetPrivateEEpromData(buf, c.offset, length, c.access)
                                  : board->GetEEpromData(buf, c.offset, length);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(r, 0);
        EXPECT_EQ(out, c.reachesDriver ? "ioctl error\n" : "") << c.offset << "+" << c.length;
    }
}

TEST_F(BoardTest, EepromRoundTripThroughTheBoard) {
    const std::string node = AddBoard();
    auto board = Open(node);
    uint8_t pub[32];
    for (int i = 0; i < 32; i++)
        pub[i] = static_cast<uint8_t>(i * 7);
    uint32_t length = 32;
    ASSERT_EQ(board->WriteEEpromData(pub, 0, length), 1);
    uint8_t back[32] = {};
    length = 32;
    ASSERT_EQ(board->GetEEpromData(back, 0, length), 1);
    EXPECT_EQ(memcmp(pub, back, 32), 0);
    // Looks at the simulated EEPROM itself, so a wrong offset used by both the write and the read
    // would still be noticed. Byte 5 holds 5 * 7 = 35.
    EXPECT_EQ(State(node).eeprom[QX_EEPROM_PUBLIC_START + 5], 35);

    // The first 8 private bytes are the serial number, lowest byte first. In the simulation it is
    // derived from the product and the node number.
    uint8_t serial[8];
    length = 8;
    ASSERT_EQ(board->GetPrivateEEpromData(serial, 0, length, QX_EEPROM_PRIVATE_ACCESS), 1);
    uint64_t value = 0;
    for (int i = 0; i < 8; i++)
        value |= uint64_t(serial[i]) << (8 * i);
    EXPECT_EQ(value, SimSerialNumber(DefaultConf().product, SimNodeNumber(node)));
}

// The first object claims the board. The second is still constructed, but it cannot transfer
// anything and must not touch the EEPROM when it is destroyed.
TEST_F(BoardTest, ASecondOpenOfAHeldBoardLeavesItAlone) {
    const std::string node = AddBoard();
    auto first = Open(node);
    testing::internal::CaptureStdout();
    auto second = Open(node);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Device is in use by another process (" + node + ")\n");
    uint8_t block[4];
    EXPECT_EQ(second->GetFpgaRegs(block, 0, 4), 0) << "the second object never reaches the board";
    // Destroyed while the first board is still held. A close marker of 1 at this point would
    // declare an area closed that is still in use.
    second.reset();
    EXPECT_EQ(Private(State(node), QX_EEPROM_CLOSE_MARKER), 0xFF)
        << "its close did not mark the held board closed";
    EXPECT_EQ(first->GetFpgaRegs(block, 0, 4), 1);
    first.reset();
    EXPECT_EQ(Private(State(node), QX_EEPROM_CLOSE_MARKER), 1);
    auto again = Open(node); // the claim went with the first board
    EXPECT_EQ(again->GetFpgaRegs(block, 0, 4), 1);
}

TEST(SelectFrontEnd, FirstMatchingRuleDecides) {
    struct Case {
        const char* what;
        uint8_t type, rxSat, rxCable, rxTerr, modSat, modCable, modTerr;
        SFrontEndChoice expected;
    };
    // Several rows match more than one rule and so fix their order: a receiver wins over a
    // modulator, and a satellite modulator over cable and terrestrial ones. The same input can
    // also depend on the type, as terrestrial value 5 does on types 32 and 33.
    const Case cases[] = {
        {"unknown board", 255, 0, 1, 0, 0, 0, 1, {EFrontEnd::None}},
        {"ASI only", 3, 0, 0, 0, 0, 0, 0, {EFrontEnd::None}},
        {"Annex B", 5, 0, 2, 0, 0, 0, 0, {EFrontEnd::Nxt200x}},
        {"cable on extended bus", 5, 0, 4, 0, 0, 0, 0, {EFrontEnd::RecvDvbC}},
        {"cable 3", 5, 0, 3, 0, 0, 0, 0, {EFrontEnd::AlpsTDHE1}},
        {"receiver before modulator", 5, 0, 1, 0, 0, 1, 0, {EFrontEnd::AlpsTDHE1}},
        {"S2", 5, 2, 0, 0, 0, 0, 0, {EFrontEnd::EDS10120}},
        {"S", 5, 1, 0, 0, 0, 0, 0, {EFrontEnd::AlpsBSBE}},
        {"terrestrial on type 32", 32, 0, 0, 5, 0, 0, 0, {EFrontEnd::AlpsTDHD1Usb}},
        {"T2", 33, 0, 0, 5, 0, 0, 0, {EFrontEnd::RecvDvbT2}},
        {"ISDB-T", 33, 0, 0, 6, 0, 0, 0, {EFrontEnd::RecvIsdbT}},
        {"T extended", 33, 0, 0, 4, 0, 0, 0, {EFrontEnd::RecvDvbT}},
        {"T", 33, 0, 0, 1, 0, 0, 0, {EFrontEnd::AlpsTDHD1}},
        {"S2 modulator", 40, 0, 0, 0, 3, 1, 1, {EFrontEnd::ModDvbS2}},
        {"C modulator 44", 44, 0, 0, 0, 0, 1, 0, {EFrontEnd::ModDvbC, 0}},
        {"C modulator 45", 45, 0, 0, 0, 0, 1, 0, {EFrontEnd::ModDvbC, 0}},
        {"C modulator 69", 69, 0, 0, 0, 0, 1, 0, {EFrontEnd::ModDvbC, 0}},
        {"C modulator other", 47, 0, 0, 0, 0, 1, 0, {EFrontEnd::ModDvbC, 1}},
        {"ATSC 44", 44, 0, 0, 0, 0, 0, 2, {EFrontEnd::ModAtsc, 0, 160}},
        {"ATSC 72", 72, 0, 0, 0, 0, 0, 2, {EFrontEnd::ModAtsc, 0, 60}},
        {"ATSC other", 47, 0, 0, 0, 0, 0, 2, {EFrontEnd::ModAtsc, 1, 160}},
        {"T modulator 3", 47, 0, 0, 0, 0, 0, 3, {EFrontEnd::ModDvbT, 1, 1}},
        {"T modulator 44", 44, 0, 0, 0, 0, 0, 1, {EFrontEnd::ModDvbT, 0, 0}},
        {"T modulator 46", 46, 0, 0, 0, 0, 0, 1, {EFrontEnd::ModDvbT, 0, 0}},
        {"T modulator other", 47, 0, 0, 0, 0, 0, 1, {EFrontEnd::ModDvbT, 1, 0}},
    };
    for (const Case& c : cases) {
        // The other fields stay zero, so the result depends only on the type and the six receiver
        // and modulator values of the row.
        _QXDEVICEINFO info{};
        info.DeviceType = c.type;
        info.RxSat = c.rxSat;
        info.RxCable = c.rxCable;
        info.RxTerr = c.rxTerr;
        info.ModSat = c.modSat;
        info.ModCable = c.modCable;
        info.ModTerr = c.modTerr;
        EXPECT_TRUE(SelectFrontEnd(info) == c.expected) << c.what;
    }
}

TEST_F(BoardTest, IdentityReferenceCountAndErrorText) {
    const std::string node = AddBoard();
    auto pci = Open(node);
    char name[30];
    uint32_t length = sizeof name;
    // The friendly name's length leaves out the terminating zero, while the location string's
    // length below includes it: 14 characters give 15.
    EXPECT_EQ(pci->GetFriendlyName(name, length), 11);
    EXPECT_STREQ(name, "QX Test ASI");
    EXPECT_EQ(length, 11u);
    char location[64];
    // The variable is both the buffer size going in and the length coming out, so it has to be set
    // again before each call.
    length = sizeof location;
    EXPECT_EQ(pci->GetDeviceLocationString(location, length), 1);
    EXPECT_STREQ(location, "Slot 4 (1,2,3)");
    EXPECT_EQ(length, strlen("Slot 4 (1,2,3)") + 1);
    _QXDEVICELOCATION where{};
    EXPECT_EQ(pci->GetDeviceLocation(&where), 1);
    EXPECT_EQ(where.b[3], 4);
    EXPECT_EQ(pci->IsUsbDeviceHighSpeed(), 1);
    // The caller owns the returned array, and the unique_ptr releases it with delete[].
    std::unique_ptr<uint8_t[]> version(pci->GetAPIVersion());
    EXPECT_EQ(version[0], 4);
    EXPECT_EQ(version[1], 38);

    // The count starts at one, and Release neither goes below that nor destroys the object, which
    // belongs to the unique_ptr. Two AddRef calls bring it to 3, hence the results 2 and 1.
    EXPECT_EQ(pci->Release(), 1) << "never below one";
    pci->AddRef();
    pci->AddRef();
    EXPECT_EQ(pci->Release(), 2);
    EXPECT_EQ(pci->Release(), 1);

    // Longer texts are cut to 511 characters. The setter is static and the text is fetched through
    // a board that did not set it, since it is shared by the process.
    CQXBoard::SetErrorMessage(std::string(600, 'x').c_str());
    const char* text = pci->GetLastErrorString();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(strlen(text), 511u);
    EXPECT_EQ(pci->GetLastErrorString(), nullptr);

    SimBoardConf usbConf = DefaultConf();
    usbConf.usb = true;
    const std::string usbNode = AddBoard(usbConf);
    auto usb = Open(usbNode, Info(1));
    where = {{9, 9, 9, 9}};
    // A USB board has no slot location to give: the call returns 0 and leaves the caller's
    // structure alone, while the location string below names a hub and port.
    EXPECT_EQ(usb->GetDeviceLocation(&where), 0);
    EXPECT_EQ(where.b[0], 9) << "untouched";
    length = sizeof location;
    usb->GetDeviceLocationString(location, length);
    EXPECT_STREQ(location, "Hub 4, Port 1");
    EXPECT_EQ(usb->IsUsbDeviceHighSpeed(), 1);
    EXPECT_EQ(usb->GetDeviceEnable(), 0) << "a USB board with an empty FPGA starts disabled";
}

// Runs without a farm. Null parameters and a null path must both give an object that can be used
// and destroyed, with every later call failing quietly or returning a starting value.
TEST(BoardWithoutNode, ConstructsAndDestroysSafely) {
    _QXDEVICEINFO info{};
    CQXBoard noInfo(nullptr, &info);
    _SBoardOpenParams params{nullptr, 0};
    CQXBoard noPath(&params, &info);
    EXPECT_EQ(noPath.DvbSource(SRC_INIT, nullptr), 0) << "no front end";
    // The mode reported before anything has been programmed.
    EXPECT_EQ(noPath.GetCurFPGAMode(), FPGA_DVB_DEFAULT);
}

} // namespace
