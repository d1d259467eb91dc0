// A board's description changing while the board is open, as a real board's input changes under a
// running program: the signal going and coming back under a recording, a fault set meanwhile, and what a
// changed description leaves alone (the board's state and identity).
#include "SimTestSupport.h"

#include "sim/board/SimStream.h"

#include <chrono>
#include <thread>

namespace {

using SimLiveConf = SimFarmTest;

constexpr uint32_t kRate = 8000000; // one byte a microsecond

void Pause(int ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// Reads what the board holds now, in whole; the bytes are appended to data.
void ReadPending(int h, std::vector<uint8_t>& data) {
    const uint32_t pending = FifoStatus(h)[2];
    if (pending == 0)
        return;
    std::vector<uint8_t> buf(pending);
    const long got = DriverPort::Read(h, buf.data(), buf.size());
    ASSERT_EQ(got, static_cast<long>(pending)) << "errno " << errno;
    data.insert(data.end(), buf.begin(), buf.end());
}

// The first n bytes of the input a board of rate (188-byte packets, generated stream) delivers.
std::vector<uint8_t> InputPrefix(size_t n) {
    std::vector<uint8_t> data(n);
    CSimInputStream::Generated(kRate, 188)->Fill(0, data.data(), n);
    return data;
}

// Each change is taken by the first call made 100 ms after it: the signal that goes keeps what had
// arrived and then delivers nothing; the signal that comes back resumes the stream where it stopped (no
// gap, no burst of what was missed); a fault key applies to that call.
TEST_F(SimLiveConf, ARecordingFollowsTheSignalAndTheFaultsOfItsDescription) {
    const std::string path = Add();
    Set(path, {"rate=" + std::to_string(kRate)});
    Node node(path);
    ASSERT_EQ(Request(node.h, QXREQ_START_RECORD), 0);
    std::vector<uint8_t> data;
    Pause(100);
    ReadPending(node.h, data);
    Pause(30); // left in the board when the signal goes
    Set(path, {"signal=off"});
    Pause(100);
    const uint32_t held = FifoStatus(node.h)[2];
    EXPECT_GE(held, 20000u) << "what had arrived stays to be read";
    EXPECT_EQ(held % 188, 0u) << "the input delivers whole packets";
    Pause(100);
    EXPECT_EQ(FifoStatus(node.h)[2], held) << "nothing arrives without the signal";
    ReadPending(node.h, data);
    EXPECT_EQ(DriverPort::Poll(node.h, false, 0), 0);
    const size_t lost = data.size();

    // Off for at least 300 ms: 300000 bytes the input never delivers.
    Pause(100);
    Set(path, {"signal=on"});
    Pause(100);
    EXPECT_EQ(DriverPort::Poll(node.h, false, 200), 1) << "the stream resumes";
    const uint32_t resumed = FifoStatus(node.h)[2];
    EXPECT_GT(resumed, 0u);
    EXPECT_LE(resumed, 150000u) << "the bytes of the time without signal do not arrive in a burst";
    ReadPending(node.h, data);
    EXPECT_GT(data.size(), lost);
    EXPECT_TRUE(data == InputPrefix(data.size())) << "the stream goes on where it stopped";

    Set(path, {"fail=0x08"});
    Pause(100);
    uint8_t status[24];
    EXPECT_EQ(RequestErrno(node.h, QXREQ_FIFO_STATUS, nullptr, 0, status, sizeof status), EIO);
    Set(path, {"fail="});
    Pause(100);
    EXPECT_EQ(RequestErrno(node.h, QXREQ_FIFO_STATUS, nullptr, 0, status, sizeof status), 0);
}

// A description read again changes only what the description says: the registers, EEPROM and FPGA the
// board holds stay as the program left them (not as the files on disk have them), and what the board
// is stays as it was made. A description that does not parse (half written by hand) leaves the board
// as it was until a good one comes.
TEST_F(SimLiveConf, ADescriptionReadAgainLeavesTheBoardsStateAndIdentity) {
    const std::string path = Add();
    Node node(path);
    SetWord(node.h, 2, 0x12345678);
    ASSERT_EQ(EepromAddress(node.h, 100), 0);
    const std::vector<uint8_t> bytes = {0xA1, 0xB2};
    uint32_t none = 0;
    ASSERT_EQ(Request(node.h, QXREQ_EEPROM_WRITE, bytes.data(), 2, nullptr, none), 0);
    ASSERT_EQ(Upload(node.h, ImageFile(m_farm, "QXTESTASI_DVB_REC.dv3cfg")), 0);
    // The files on disk say otherwise: an edit of the state alongside the description.
    Set(path, {"signal=off", "eeprom@100=0000", "loaded=none"});
    const std::string file = path + "/board.conf";
    std::string conf = ReadFile(file);
    // Replaces the first place of a text in the description and writes it back.
    const auto edit = [&](const std::string& from, const std::string& to) {
        const size_t at = conf.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        conf.replace(at, from.size(), to);
        WriteText(file, conf);
    };
    ASSERT_NO_FATAL_FAILURE(edit("product=0x0121", "product=0x0231"));
    Pause(100);
    EXPECT_EQ(Word(node.h, 7), 0u) << "the signal is off";
    EXPECT_EQ(Word(node.h, 2), 0x12345678u);
    EXPECT_EQ(FpgaStatus(node.h), 0x04) << "still configured";
    std::vector<uint8_t> read(2);
    uint32_t len = 2;
    ASSERT_EQ(EepromAddress(node.h, 100), 0);
    ASSERT_EQ(Request(node.h, QXREQ_EEPROM_READ, nullptr, 0, read.data(), len), 0);
    EXPECT_EQ(read, bytes);
    uint8_t id[6] = {};
    len = sizeof id;
    ASSERT_EQ(Request(node.h, QXREQ_IDENTIFICATION, nullptr, 0, id, len), 0);
    EXPECT_EQ(id[4] | id[5] << 8, 0x0121) << "the identity stays";

    WriteText(file, "[identity]\nproduct=0x0121\n[input]\nsignal=o");
    Pause(100);
    EXPECT_EQ(Word(node.h, 7), 0u) << "a description that does not parse changes nothing";
    ASSERT_NO_FATAL_FAILURE(edit("signal=off", "signal=on"));
    Pause(100);
    EXPECT_NE(Word(node.h, 7), 0u) << "the next good description is taken";
}

} // namespace
