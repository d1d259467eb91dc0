// The modulator register mailbox against a small model of the FPGA side: the transfers it makes, the
// bytes they carry, its waits (counted, never timed) and its answer when the board refuses.
#include "bus/CountingPort.h"
#include "bus/ModulatorTerrestrial.h"
#include "bus/QXBoardPort.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <vector>

namespace {

// The mailbox as the FPGA presents it: a command makes the status report busy for busyReads status
// reads (stuck: always), a write command stores the data word, a read command latches the word for the
// read-data bytes. Transfers are logged; the transfer numbered failAt (counting from 1) fails. From the
// wait numbered breakAt on, a break ends every wait.
class CMailboxPort : public CCountingPort {
public:
    struct STransfer {
        bool write;
        uint8_t address;
        std::vector<uint8_t> bytes; // what a write carried; empty for reads
        bool operator==(const STransfer&) const = default;
    };

    std::map<uint16_t, uint32_t> core; // the core's registers
    std::vector<STransfer> log;
    uint32_t busyReads = 0;
    bool stuck = false;
    size_t failAt = 0;

    int BusGetRegs(uint8_t address, uint8_t* data, uint8_t length) override {
        log.push_back({false, address, {}});
        if (log.size() == failAt)
            return 0;
        std::memset(data, 0, length);
        const bool busy = stuck || m_nBusyLeft > 0;
        if (m_nBusyLeft > 0)
            m_nBusyLeft--;
        data[3] = busy ? 0x01 : 0x00;
        if (length == 8)
            for (int i = 0; i < 4; i++)
                data[4 + i] = static_cast<uint8_t>(m_nLatched >> (8 * i));
        return 1;
    }
    int BusSetRegs(uint8_t address, uint8_t* data, uint8_t length) override {
        log.push_back({true, address, std::vector<uint8_t>(data, data + length)});
        if (log.size() == failAt)
            return 0;
        const uint8_t* command = address == 0xA0 ? data + 4 : data;
        const auto where = static_cast<uint16_t>(command[0] | command[1] << 8);
        if (command[2] == 2)
            core[where] = Word(data);
        else
            m_nLatched = core[where];
        m_nBusyLeft = busyReads;
        return 1;
    }

    static uint32_t Word(const uint8_t* p) {
        return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
    }

private:
    uint32_t m_nBusyLeft = 0;
    uint32_t m_nLatched = 0;
};

using T = CMailboxPort::STransfer;
const T kStatusRead{false, 0xA8, {}};

} // namespace

// Six bytes are two words at consecutive core registers; the second carries bytes 4 and 5 and two zero
// bytes. Each word is one 8-byte transfer (data, then the write command) after a free status.
TEST(ModulatorMailboxTest, WriteMovesOneWordPerTransferAndPadsTheLast) {
    CMailboxPort port;
    CModulatorTerrestrial mailbox(&port);
    std::array<uint8_t, 6> data = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
    ASSERT_EQ(mailbox.Write(0x100, data.data(), data.size()), 1);
    EXPECT_EQ(port.log, (std::vector<T>{kStatusRead,
                                        {true, 0xA0, {0x11, 0x22, 0x33, 0x44, 0x00, 0x01, 0x02, 0x00}},
                                        kStatusRead,
                                        {true, 0xA0, {0x55, 0x66, 0x00, 0x00, 0x04, 0x01, 0x02, 0x00}}}));
    EXPECT_EQ(port.core[0x100], 0x44332211u);
    EXPECT_EQ(port.core[0x104], 0x00006655u);
    EXPECT_EQ(port.waits, 0u);
}

// A read sends the read command alone, polls status and data together while busy (one 1 ms wait per
// busy read) and copies only the bytes asked for.
TEST(ModulatorMailboxTest, ReadPollsUntilFreeAndCopiesOnlyTheLengthAsked) {
    CMailboxPort port;
    port.core[0x800] = 0x04030201;
    port.core[0x804] = 0x08070605;
    port.busyReads = 2;
    CModulatorTerrestrial mailbox(&port);
    std::array<uint8_t, 8> data;
    data.fill(0xEE);
    ASSERT_EQ(mailbox.Read(0x800, data.data(), 6), 1);
    EXPECT_EQ(data, (std::array<uint8_t, 8>{1, 2, 3, 4, 5, 6, 0xEE, 0xEE}));
    // Each word: a free status, the command, two busy polls and the free one.
    const T command0{true, 0xA4, {0x00, 0x08, 0x01, 0x00}};
    const T command1{true, 0xA4, {0x04, 0x08, 0x01, 0x00}};
    EXPECT_EQ(port.log, (std::vector<T>{kStatusRead, command0, kStatusRead, kStatusRead, kStatusRead,
                                        kStatusRead, command1, kStatusRead, kStatusRead, kStatusRead}));
    EXPECT_EQ(port.log.size(), 10u);
    EXPECT_EQ(port.waits, 4u);
    EXPECT_EQ(port.waitedMs, 4u);
}

// Nothing to move: no transfer at all, success.
TEST(ModulatorMailboxTest, ZeroLengthTouchesNothing) {
    CMailboxPort port;
    CModulatorTerrestrial mailbox(&port);
    uint8_t byte = 0x5A;
    EXPECT_EQ(mailbox.Read(0x10, &byte, 0), 1);
    EXPECT_EQ(mailbox.Write(0x10, &byte, 0), 1);
    EXPECT_TRUE(port.log.empty());
    EXPECT_EQ(byte, 0x5A);
}

// A mailbox that never frees: the free wait gives up after 1000 waits of 1 ms. The modulator is then
// taken as not answering: a transfer after it fails at once, without a wait or a transfer, even once the
// mailbox would be free again.
TEST(ModulatorMailboxTest, StuckBusyTimesOutAfterAThousandWaitsAndIsNotAskedAgain) {
    CMailboxPort port;
    port.stuck = true;
    CModulatorTerrestrial mailbox(&port);
    EXPECT_EQ(mailbox.ModIsBusy(), 1);
    EXPECT_EQ(mailbox.ModNoAnswer(), 0);
    EXPECT_EQ(mailbox.ModWaitForFree(1000), 0);
    EXPECT_EQ(port.waits, 1000u);
    EXPECT_EQ(port.waitedMs, 1000u);
    EXPECT_EQ(mailbox.ModNoAnswer(), 1);

    port.log.clear();
    port.stuck = false;
    uint8_t word[4] = {};
    EXPECT_EQ(mailbox.Write(0x84, word, 4), 0);
    EXPECT_EQ(mailbox.Read(0x84, word, 4), 0);
    EXPECT_TRUE(port.log.empty());
    EXPECT_EQ(port.waits, 1000u);
}

// A read whose command stays busy: at most 1001 status reads, 1000 waits between them, then failure,
// and the modulator does not answer from then on.
TEST(ModulatorMailboxTest, ReadGivesUpAfter1001BusyPolls) {
    CMailboxPort port;
    port.busyReads = 5000;
    CModulatorTerrestrial mailbox(&port);
    uint8_t word[4] = {9, 9, 9, 9};
    EXPECT_EQ(mailbox.Read(0x0C, word, 4), 0);
    ASSERT_EQ(port.log.size(), 1u + 1u + 1001u); // free status, command, polls
    EXPECT_EQ(port.waits, 1000u);
    EXPECT_EQ(word[0], 9) << "nothing is copied from a read that did not complete";
    EXPECT_EQ(mailbox.ModNoAnswer(), 1);
}

// A break ends the free wait and the read poll at the wait it cut short. That is no time-out: once the
// break is over, the mailbox is asked again.
TEST(ModulatorMailboxTest, ABreakEndsTheWaitsWithoutGivingUpOnTheModulator) {
    struct SCase {
        const char* name;
        bool freeWait; // busy before the command (the free wait) or after it (the read poll)
    };
    for (const SCase c : {SCase{"free wait", true}, SCase{"read poll", false}}) {
        SCOPED_TRACE(c.name);
        CMailboxPort port;
        port.stuck = c.freeWait;
        port.busyReads = c.freeWait ? 0 : 5000;
        port.breakAt = 3;
        CModulatorTerrestrial mailbox(&port);
        uint8_t word[4] = {9, 9, 9, 9};
        EXPECT_EQ(mailbox.Read(0x0C, word, 4), 0);
        EXPECT_EQ(port.waits, 3u);
        EXPECT_EQ(mailbox.ModNoAnswer(), 0);

        EXPECT_EQ(word[0], 9);

        port.log.clear();
        port.breakAt = 0;
        mailbox.ModWaitForFree(1);
        EXPECT_EQ(port.log, std::vector<T>{kStatusRead}) << "the mailbox is asked again";
    }
}

// A refused transfer fails the call at once; a word already written stays written. A status read that
// fails counts as not busy, so the transfer that follows goes ahead.
TEST(ModulatorMailboxTest, RefusedTransferFailsAtOnce) {
    struct SCase {
        const char* name;
        bool write;
        size_t failAt; // the refused transfer, counting from 1
        int result;
        size_t transfers; // how many the call made in all
    };
    const std::array<SCase, 4> cases = {{
        {"second data word", true, 4, 0, 4},
        {"read command", false, 2, 0, 2},
        {"read poll", false, 3, 0, 3},
        {"free-wait status", true, 1, 1, 4},
    }};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        CMailboxPort port;
        port.failAt = c.failAt;
        CModulatorTerrestrial mailbox(&port);
        std::array<uint8_t, 8> data = {1, 2, 3, 4, 5, 6, 7, 8};
        const int result =
            c.write ? mailbox.Write(0x20, data.data(), data.size()) : mailbox.Read(0x20, data.data(), 8);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(port.log.size(), c.transfers);
        if (c.write) {
            EXPECT_EQ(port.core[0x20], 0x04030201u) << "the first word is written";
        }
    }
}

// A wait is the board's wait, with no register transfer.
TEST(ModulatorMailboxTest, SleepIsTheBoardsWait) {
    CMailboxPort port;
    CModulatorTerrestrial mailbox(&port);
    EXPECT_EQ(mailbox.SleepMs(25), 1);
    EXPECT_EQ(port.waits, 1u);
    EXPECT_EQ(port.waitedMs, 25u);
    EXPECT_TRUE(port.log.empty());
}
