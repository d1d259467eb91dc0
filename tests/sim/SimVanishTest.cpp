// A board that vanishes: its node folder removed while handles are open, or the vanish fault after a
// number of transferred bytes. Every call then fails with ENODEV, blocked calls wake up, new opens
// fail, and nothing is written back into the node's folder.
#include "SimTestSupport.h"

#include "cli/RunProgram.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <sys/file.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
using SimVanish = SimFarmTest;

constexpr uint32_t kOutputRun = 1u << 31; // word 1: output running

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// The rate is written before the run bit, so the output has its rate when it starts. A failed
// assertion leaves this helper alone; the calling test carries on.
void StartOutput(int h, uint32_t rate) {
    ASSERT_EQ(Request(h, QXREQ_START_PLAY), 0);
    SetWord(h, 2, rate);
    SetWord(h, 1, kOutputRun);
}

// errno of a call expected to fail, 0 when it succeeded.
int ErrnoOf(long rc) {
    // The failing call is evaluated as the argument, so errno is read straight after it. A call
    // placed in between could overwrite it.
    return rc < 0 ? errno : 0;
}

// Every call on an open handle of a board that is gone fails with ENODEV.
void ExpectGone(int h, const std::string& what) {
    std::vector<uint8_t> buf(4096, 0x47);
    uint32_t length = 6;
    EXPECT_EQ(ErrnoOf(Request(h, QXREQ_IDENTIFICATION, nullptr, 0, buf.data(), length)), ENODEV) << what;
    EXPECT_EQ(ErrnoOf(Request(h, QXREQ_STOP_RECORD)), ENODEV) << what;
    EXPECT_EQ(ErrnoOf(DriverPort::Read(h, buf.data(), buf.size())), ENODEV) << what;
    EXPECT_EQ(ErrnoOf(DriverPort::Write(h, buf.data(), buf.size())), ENODEV) << what;
    EXPECT_EQ(ErrnoOf(DriverPort::Poll(h, false, 0)), ENODEV) << what;
    EXPECT_EQ(ErrnoOf(DriverPort::Poll(h, true, 0)), ENODEV) << what;
    EXPECT_EQ(ErrnoOf(DriverPort::Lock(h, LOCK_EX | LOCK_NB)), ENODEV) << what;
}

TEST_F(SimVanish, RemovedNodeWakesBlockedCallsAndFailsEverythingAfter) {
    struct Case {
        const char* what;
        std::vector<std::string> settings;
        // Runs on the second thread. Its last call is the one that has to block, and that call's
        // return value is what the test examines.
        std::function<long(int h, std::vector<uint8_t>& buf)> start; // starts the direction, then blocks
    };
    const Case cases[] = {
        {"read of a stalled input",
         {"pace=off", "stall-read=0"},
         [](int h, std::vector<uint8_t>& buf) {
             EXPECT_EQ(Request(h, QXREQ_START_RECORD), 0);
             return DriverPort::Read(h, buf.data(), 188);
         }},
        {"write into a full FIFO",
         {"pace=off", "stall-write=0"},
         [](int h, std::vector<uint8_t>& buf) {
             // Nothing drains with stall-write=0, so the first write fills the FIFO to its exact
             // capacity and succeeds, and the second finds no room.
             StartOutput(h, 38000000);
             EXPECT_EQ(DriverPort::Write(h, buf.data(), SIM_PLAY_FIFO_CAPACITY), SIM_PLAY_FIFO_CAPACITY);
             return DriverPort::Write(h, buf.data(), 65536);
         }},
        {"poll of a stalled input",
         {"pace=off", "stall-read=0"},
         [](int h, std::vector<uint8_t>&) {
             // A timeout of -1 waits without limit, so if this poll ends with an error, it was not
             // because time ran out.
             EXPECT_EQ(Request(h, QXREQ_START_RECORD), 0);
             return static_cast<long>(DriverPort::Poll(h, false, -1));
         }},
    };
    for (const Case& c : cases) {
        const std::string path = Add();
        Set(path, c.settings);
        // Two handles on one board: one is blocked when the folder goes, the other is idle, and
        // both must report the loss.
        Node blockedNode(path), other(path);
        ASSERT_EQ(DriverPort::Lock(other.h, LOCK_EX | LOCK_NB), 0) << "the lock file exists before";
        std::vector<uint8_t> buf(SIM_PLAY_FIFO_CAPACITY + 65536, 0x47);
        // The flag is what the two threads share while both run. The result and the error are
        // plain variables that the test reads only after the join.
        std::atomic<bool> done{false};
        long result = 0;
        int error = 0;
        std::thread blocked([&] {
            result = c.start(blockedNode.h, buf);
            // errno belongs to its thread, so it has to be copied here, before anything else can
            // change it.
            error = errno;
            done = true;
        });
        // Gives the thread time to reach the blocking call. A flag already set at this point means
        // the call returned by itself and the case proves nothing.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        EXPECT_FALSE(done) << c.what << ": did not block";
        const Clock::time_point removed = Clock::now();
        fs::remove_all(path);
        // Waits at most 300 times 10 ms, about 3 seconds, so a call that does not wake is reported
        // as a failure.
        for (int i = 0; i < 300 && !done; i++)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (!done) {
            ADD_FAILURE() << c.what << ": not woken";
            // Closing the handle is the last attempt to free the thread, because the join below
            // waits without limit.
            blockedNode.Release();
        }
        blocked.join();
        EXPECT_LT(Seconds(Clock::now() - removed), 0.5) << c.what;
        EXPECT_EQ(result, -1) << c.what;
        EXPECT_EQ(error, ENODEV) << c.what;

        ExpectGone(blockedNode.h, c.what);
        ExpectGone(other.h, c.what);
        errno = 0;
        // A new open goes by name and finds no folder, hence ENOENT, whereas handles already open
        // report ENODEV.
        EXPECT_EQ(DriverPort::Open(path.c_str()), -1) << c.what;
        EXPECT_EQ(errno, ENOENT) << c.what;
        EXPECT_EQ(blockedNode.Release(), 0) << c.what;
        EXPECT_EQ(other.Release(), 0) << c.what << ": the last close saves nothing and succeeds";
        EXPECT_FALSE(fs::exists(path)) << c.what << ": the folder was made again";
    }
}

// The path must come out the same for the test to mean anything: the old handle could then reach
// the new board by name, both in a request and in what its close saves.
TEST_F(SimVanish, ANodeMadeAnewUnderTheSameNameIsAnotherBoard) {
    const std::string path = Add();
    Node old(path);
    // The word and the EEPROM bytes make the old board differ from a new one, so any of it turning
    // up in the new board can be seen.
    SetWord(old.h, 2, 0x12345678);
    ASSERT_EQ(EepromAddress(old.h, QX_EEPROM_PRIVATE_START), 0);
    const uint8_t mark[4] = {1, 2, 3, 4};
    uint32_t none = 0;
    ASSERT_EQ(Request(old.h, QXREQ_EEPROM_WRITE, mark, 4, nullptr, none), 0);

    fs::remove_all(path);
    ASSERT_EQ(Add(), path) << "the new board takes the free number";
    // Taken before the old handle is used again, as the reference for what its close must leave
    // alone.
    const SimBoardState fresh = State(path);
    errno = 0;
    EXPECT_EQ(Request(old.h, QXREQ_STOP_PLAY), -1) << "the old handle reached the new board";
    EXPECT_EQ(errno, ENODEV);
    {
        // The scope closes this handle before the old one is released, so the old board's close
        // comes last and nothing later could cover up what it wrote.
        Node renewed(path);
        ASSERT_GE(renewed.h, 0) << "the new board opens while the old handle is still open";
        EXPECT_EQ(Word(renewed.h, 2), 0u) << "the new board has the old board's words";
    }
    EXPECT_EQ(old.Release(), 0);
    const SimBoardState after = State(path);
    EXPECT_EQ(after.eeprom, fresh.eeprom) << "the old board's close wrote into the new board";
    EXPECT_EQ(after.words, fresh.words);
}

TEST_F(SimVanish, VanishFaultEndsTransfersAtItsByteCountAndKeepsTheFiles) {
    // With full blocks of 65536 the first two transfers move 131072 bytes and the third can move
    // only 18928. The fault therefore falls inside a block, and inside a 188-byte packet too.
    constexpr uint64_t kLimit = 150000; // neither a multiple of the blocks nor of the packets
    for (const bool record : {true, false}) {
        const std::string what = record ? "record" : "play";
        const std::string path = Add();
        const std::string output = m_farm + "/played-" + what + ".ts";
        Set(path, {"pace=off", "vanish=" + std::to_string(kLimit), "output=" + output});
        Node node(path), other(path);
        std::vector<uint8_t> moved;
        std::vector<uint8_t> block(65536);
        if (record) {
            ASSERT_EQ(Request(node.h, QXREQ_START_RECORD), 0);
        } else {
            StartOutput(node.h, 38000000);
        }
        SetWord(node.h, 4, 0xABCD); // a control word the vanished board must not save
        // Taken after the word was set but before the fault, so it shows what the node's files
        // held while the board was still alive.
        const SimBoardState before = State(path);
        // Ten blocks are 655360 bytes, far more than the limit. If the fault does not come, the
        // loop still ends and the size check below fails.
        for (int i = 0; i < 10; i++) {
            // The pattern depends on the block number as well as the position, so a lost, repeated
            // or swapped block shows when the output is compared. A read overwrites it.
            for (size_t k = 0; k < block.size(); k++)
                block[k] = static_cast<uint8_t>(k * 13 + i);
            const long n = record ? DriverPort::Read(node.h, block.data(), block.size())
                                  : DriverPort::Write(node.h, block.data(), block.size());
            if (n < 0) {
                EXPECT_EQ(errno, ENODEV) << what;
                break;
            }
            // Only the n bytes the call reported are counted, which matters for the transfer the
            // limit cuts short.
            moved.insert(moved.end(), block.begin(), block.begin() + n);
        }
        EXPECT_EQ(moved.size(), kLimit) << what << ": exactly the bytes before the fault moved";
        ExpectGone(node.h, what);
        ExpectGone(other.h, what);
        errno = 0;
        EXPECT_EQ(DriverPort::Open(path.c_str()), -1) << what;
        EXPECT_EQ(errno, ENOENT) << what;
        EXPECT_EQ(node.Release(), 0) << what;
        EXPECT_EQ(other.Release(), 0) << what;

        // The files stay as they were when it vanished, for the test to look at.
        EXPECT_TRUE(fs::exists(path + "/board.conf")) << what;
        // Both handles are closed by now, so a save made by the last close would show here as the
        // changed word.
        const SimBoardState after = State(path);
        EXPECT_EQ(after.words, before.words) << what << ": state saved after the board was gone";
        if (!record) {
            std::ifstream in(output, std::ios::binary);
            // The extra parentheses keep this from being parsed as the declaration of a function.
            const std::vector<uint8_t> played((std::istreambuf_iterator<char>(in)),
                                              std::istreambuf_iterator<char>());
            EXPECT_EQ(played, moved) << "the output received exactly what was accepted";
        }

        // Cleared, the board works again beyond the old limit.
        Set(path, {"vanish=off"});
        Node again(path);
        ASSERT_GE(again.h, 0) << what;
        if (record) {
            ASSERT_EQ(Request(again.h, QXREQ_START_RECORD), 0);
        } else {
            StartOutput(again.h, 38000000);
        }
        uint64_t total = 0;
        // Four full blocks come to 262144 bytes, enough to pass the old limit of 150000 even if
        // some transfers are shorter.
        for (int i = 0; i < 4; i++) {
            const long n = record ? DriverPort::Read(again.h, block.data(), block.size())
                                  : DriverPort::Write(again.h, block.data(), block.size());
            ASSERT_GT(n, 0) << what;
            total += static_cast<uint64_t>(n);
        }
        EXPECT_GT(total, kLimit) << what;
    }
}

TEST_F(SimVanish, VanishKeyIsSetShownAndCleared) {
    const std::string path = Add();
    // Runs the command line program each time, so the value shown is what a new process finds for
    // the node and not something cached in the test.
    const auto show = [&] {
        const std::string out = RunProgram(QXSIM_PATH, {"show", path}).out;
        // The leading newline ties the match to the start of a line. The searched text is 9
        // characters long, which is the offset to the value, and the search for its end starts at
        // at + 1 to skip that same newline.
        const size_t at = out.find("\nvanish: ");
        return at == std::string::npos ? std::string("<missing>")
                                       : out.substr(at + 9, out.find('\n', at + 1) - at - 9);
    };
    EXPECT_EQ(show(), "off");
    EXPECT_NE(RunProgram(QXSIM_PATH, {}).err.find("vanish=N"), std::string::npos) << "not in the usage";
    ProgramResult r = RunProgram(QXSIM_PATH, {"set", path, "vanish=1048576"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(show(), "1048576");
    // A refused value gives status 2 and names the key, and the value set before must survive it.
    r = RunProgram(QXSIM_PATH, {"set", path, "vanish=-3"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("bad value for vanish"), std::string::npos) << r.err;
    EXPECT_EQ(show(), "1048576") << "a refused value changed the key";
    r = RunProgram(QXSIM_PATH, {"set", path, "vanish=off"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(show(), "off");

    // vanish=0: nothing may move, so the board is gone from its first open.
    Set(path, {"vanish=0"});
    // The folder still exists here, so ENOENT comes from the fault and not from a missing path;
    // errno is cleared to rule out an older value.
    errno = 0;
    EXPECT_EQ(DriverPort::Open(path.c_str()), -1);
    EXPECT_EQ(errno, ENOENT);
}

} // namespace
