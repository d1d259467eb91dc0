// The FPGA I2C master of a simulated board, driven by raw register transfers through the simulated driver,
// with a small register chip of the test's own behind it: both command formats on the wire (checked in
// the trace), the status bits and protocol errors, busy/stuck/absent/failing devices, the read data
// poison, the front-end reset pulse, chip state kept with the board and the gating of a receiver's input.
#include "SimTestSupport.h"

#include "sim/chips/SimI2cMaster.h"
#include "sim/farm/SimFiles.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

// A register chip: 16 8-bit registers behind an auto-incrementing pointer, the first written byte of a
// write transaction. Register 0x0F is a read-only identity; pointers from 0x10 are undefined. Bit 0 of
// register 0 switches its transport-stream output on.
class CTestChip final : public CSimI2cDevice {
public:
    static constexpr uint8_t kId = 0xA5;
    CTestChip(const char* name, uint8_t address) : m_name(name), m_address(address) { PowerOn(); }

    const char* Name() const override { return m_name; }
    bool Start(const SSimI2cEnv&, uint8_t addressByte, bool) override {
        if ((addressByte & 0xFE) != m_address)
            return false;
        m_havePointer = (addressByte & 1) != 0 && m_havePointer;
        return true;
    }
    bool Write(const SSimI2cEnv& env, uint8_t byte) override {
        if (!m_havePointer) {
            m_pointer = byte;
            m_havePointer = true;
            return Defined(env, false);
        }
        if (!Defined(env, true))
            return false;
        m_regs[m_pointer++] = byte;
        return true;
    }
    bool Read(const SSimI2cEnv& env, uint8_t& byte) override {
        if (!Defined(env, false))
            return false;
        byte = m_regs[m_pointer++];
        return true;
    }
    void Stop(const SSimI2cEnv&) override {}
    void PowerOn() override {
        m_regs.fill(0);
        m_regs[0x0F] = kId;
        m_pointer = 0;
        m_havePointer = false;
    }
    bool DeliversTs(const SSimI2cEnv&) const override { return (m_regs[0] & 1) != 0; }
    std::string SaveState() const override {
        std::string text;
        for (const uint8_t r : m_regs)
            text += SimHex(r, 2).substr(2);
        return text;
    }
    bool LoadState(const std::string& text) override {
        if (text.size() != 2 * m_regs.size())
            return false;
        for (size_t i = 0; i < m_regs.size(); i++)
            m_regs[i] = static_cast<uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
        return true;
    }
    void Show(const SSimI2cEnv&, std::vector<std::string>& lines) const override {
        lines.push_back("registers: " + SaveState());
        lines.push_back(std::string("ts: ") + ((m_regs[0] & 1) != 0 ? "on" : "off"));
    }

private:
    bool Defined(const SSimI2cEnv& env, bool write) {
        if (m_pointer < 0x0F || (m_pointer == 0x0F && !write))
            return true;
        env.log.Violation(std::string(m_name) + ": register " + SimHex(m_pointer, 2) +
                          (write ? " cannot be written" : " is undefined"));
        return false;
    }

    const char* m_name;
    uint8_t m_address;
    std::array<uint8_t, 16> m_regs{};
    uint8_t m_pointer = 0;
    bool m_havePointer = false;
};

// One chip at 0x38 (index 3 of the indexed format) and one at 0xD8.
SimI2cDevices TestChips(const SimBoardConf&) {
    SimI2cDevices devices;
    devices.push_back(std::make_unique<CTestChip>("CHIPA", 0x38));
    devices.push_back(std::make_unique<CTestChip>("CHIPB", 0xD8));
    return devices;
}

SimI2cDevices NoChips(const SimBoardConf&) {
    return {};
}

// Indexed command word: sub-address, chunk length, direction, device index.
std::vector<uint8_t> Indexed(uint8_t sub, uint32_t length, bool read, uint32_t index) {
    return {sub, static_cast<uint8_t>((length & 7) << 1 | (read ? 0x10 : 0) | (index & 7) << 5),
            static_cast<uint8_t>((length >> 3 & 3) << 1 | (index >> 3 & 1) << 3), 0};
}

// Extended command word: start, stop, direction, address byte, chunk length.
std::vector<uint8_t> Extended(bool start, bool stop, bool read, uint8_t address, uint8_t length) {
    return {static_cast<uint8_t>((start ? 1 : 0) | (stop ? 2 : 0) | (read ? 4 : 0)), address, length, 0};
}

class SimI2c : public SimFarmTest {
protected:
    void SetUp() override {
        SimFarmTest::SetUp();
        SimSetI2cFactory(TestChips);
    }
    void TearDown() override {
        SimSetI2cFactory(nullptr);
        SimFarmTest::TearDown();
    }

    // A board of the given front end with the test's chips, tracing into the farm.
    std::string AddBoard(SimFrontEnd frontend = SimFrontEnd::None, uint8_t type = 0) {
        SimBoardConf conf = TestBoard();
        conf.frontend = frontend;
        conf.frontendType = type;
        const std::string path = Add(conf);
        Set(path, {"i2c.trace=" + TracePath()});
        return path;
    }
    std::string TracePath() const { return m_farm + "/i2c.trace"; }
    std::vector<std::string> TakeTrace() {
        std::vector<std::string> lines;
        std::ifstream in(TracePath());
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        std::remove(TracePath().c_str());
        return lines;
    }

    // One chunk as the buses send it: data and command in one 20-byte write at 0x84.
    static void Send(int h, const std::vector<uint8_t>& command, const std::vector<uint8_t>& data = {}) {
        std::vector<uint8_t> block(20, 0);
        for (size_t i = 0; i < data.size() && i < 16; i++)
            block[i < 4 ? 12 + i : i - 4] = data[i]; // bytes 0-3 at 0x90, 4-15 at 0x84
        std::copy(command.begin(), command.end(), block.begin() + 16);
        ASSERT_EQ(RegWrite(h, 0x84, block), 0);
    }
    // Polls the status until not busy (bounded); the status byte.
    static uint8_t Status(int h) {
        uint8_t status = 0;
        for (int i = 0; i < 20; i++) {
            status = RegRead(h, 0x98, 4)[3];
            if ((status & QX_I2C_STATUS_BUSY) == 0)
                break;
        }
        return status;
    }
    // The 16 read data bytes (0x9C-0x9F, 0xC0-0xCB).
    static std::vector<uint8_t> ReadData(int h) {
        std::vector<uint8_t> data = RegRead(h, 0x9C, 4);
        const std::vector<uint8_t> rest = RegRead(h, 0xC0, 12);
        data.insert(data.end(), rest.begin(), rest.end());
        return data;
    }
};

TEST_F(SimI2c, IndexedFormatOnTheWire) {
    Node node(AddBoard(SimFrontEnd::RxTerr, 1));
    // Write 3 bytes from register 2 through index 3, then read 5 from register 1.
    Send(node.h, Indexed(0x02, 3, false, 3), {0x11, 0x22, 0x33});
    EXPECT_EQ(Status(node.h), 0);
    Send(node.h, Indexed(0x01, 5, true, 3));
    EXPECT_EQ(Status(node.h), 0);
    std::vector<uint8_t> expected{0x00, 0x11, 0x22, 0x33, 0x00};
    expected.resize(16, SIM_I2C_POISON);
    EXPECT_EQ(ReadData(node.h), expected) << "positions beyond the chunk hold the poison byte";
    // The same through the 4-byte mode's 8-byte write at 0x90, reading the identity at the end.
    std::vector<uint8_t> block{0x5A, 0, 0, 0};
    const std::vector<uint8_t> command = Indexed(0x0E, 1, false, 3);
    block.insert(block.end(), command.begin(), command.end());
    ASSERT_EQ(RegWrite(node.h, 0x90, block), 0);
    EXPECT_EQ(Status(node.h), 0);
    Send(node.h, Indexed(0x0E, 2, true, 3));
    EXPECT_EQ(Status(node.h), 0);
    EXPECT_EQ(RegRead(node.h, 0x9C, 4), (std::vector<uint8_t>{0x5A, CTestChip::kId, 0xEE, 0xEE}));
    EXPECT_EQ(TakeTrace(), (std::vector<std::string>{
                               "start write 0x38 [02 11 22 33] ok",
                               "start write 0x38 [01] ok",
                               "restart read 0x39 [00 11 22 33 00] ok",
                               "start write 0x38 [0e 5a] ok",
                               "start write 0x38 [0e] ok",
                               "restart read 0x39 [5a a5] ok",
                           }));
}

TEST_F(SimI2c, ExtendedFormatKeepsATransactionOpenAcrossChunks) {
    Node node(AddBoard(SimFrontEnd::RxTerr, 5));
    std::vector<uint8_t> data{0x00};
    for (uint8_t i = 1; i <= 14; i++)
        data.push_back(i);
    Send(node.h, Extended(true, true, false, 0xD8, 15), data); // registers 0-13
    EXPECT_EQ(Status(node.h), 0);
    // Pointer to 0, then an 18-byte read in two chunks (16, then 2 with the stop).
    Send(node.h, Extended(true, false, false, 0xD8, 1), {0x00});
    EXPECT_EQ(Status(node.h), 0);
    Send(node.h, Extended(true, false, true, 0xD9, 16));
    EXPECT_EQ(Status(node.h), 0);
    std::vector<uint8_t> first(data.begin() + 1, data.end());
    first.push_back(0x00);
    first.push_back(CTestChip::kId);
    EXPECT_EQ(ReadData(node.h), first);
    Send(node.h, Extended(false, true, true, 0xD9, 2));
    EXPECT_EQ(Status(node.h), 0x04) << "reading past the last register fails the chunk";
    EXPECT_EQ(ReadData(node.h), std::vector<uint8_t>(16, SIM_I2C_POISON)) << "a failed read leaves poison";
    EXPECT_EQ(TakeTrace(),
              (std::vector<std::string>{
                  "start write 0xd8 [00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e] ok",
                  "start write 0xd8 [00] ok",
                  "restart read 0xd9 [01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 00 a5] read-fail",
              }));
    EXPECT_EQ(m_simFarm.TakeViolations().size(), 1u) << "the chip logged the undefined register";
}

TEST_F(SimI2c, ProtocolErrorsAndStatusBits) {
    struct Case {
        const char* what;
        SimFrontEnd frontend;
        uint8_t type;
        std::vector<uint8_t> command;
        std::vector<uint8_t> data;
        uint8_t status;
        bool violation;
    };
    const SimFrontEnd terr = SimFrontEnd::RxTerr;
    const Case cases[] = {
        {"indexed: reserved bit of byte 1", terr, 1, {0x00, 0x03, 0x00, 0x00}, {}, 0x08, true},
        {"indexed: reserved bits of byte 2", terr, 1, {0x00, 0x62, 0x10, 0x00}, {}, 0x08, true},
        {"indexed: sub-address high byte without the two-byte bit",
         terr,
         1,
         {0x00, 0x62, 0, 1},
         {},
         0x08,
         true},
        {"indexed: chunk length 0", terr, 1, Indexed(0, 0, false, 3), {}, 0x08, true},
        {"indexed: chunk length 17", terr, 1, Indexed(0, 17, false, 3), {}, 0x08, true},
        {"indexed: index 9 has no device", terr, 1, Indexed(0, 1, false, 9), {1}, 0x02, false},
        {"indexed: index 0 has no chip here", terr, 1, Indexed(0, 1, false, 0), {1}, 0x02, false},
        {"indexed: undefined register", terr, 1, Indexed(0x20, 1, false, 3), {1}, 0x04, true},
        {"indexed: read-only register", terr, 1, Indexed(0x0F, 1, false, 3), {1}, 0x04, true},
        {"indexed: 15 bytes, registers 0 to 14", terr, 1, Indexed(0, 15, false, 3),
         std::vector<uint8_t>(15, 1), 0x00, false},
        {"extended: address byte says read, command write",
         terr,
         5,
         Extended(true, true, false, 0xD9, 1),
         {0},
         0x08,
         true},
        {"extended: continuation with no open transaction",
         terr,
         5,
         Extended(false, true, false, 0xD8, 1),
         {0},
         0x08,
         true},
        {"extended: byte 3 not 0", terr, 5, {0x03, 0xD8, 0x01, 0x01}, {0}, 0x08, true},
        {"extended: reserved bits of byte 0", terr, 5, {0x0B, 0xD8, 0x01, 0x00}, {0}, 0x08, true},
        {"extended: chunk length 17", terr, 5, Extended(true, true, false, 0xD8, 17), {}, 0x08, true},
        {"extended: nobody at 0xda", terr, 5, Extended(true, true, false, 0xDA, 1), {0}, 0x02, false},
    };
    for (const Case& c : cases) {
        Node node(AddBoard(c.frontend, c.type));
        Send(node.h, c.command, c.data);
        EXPECT_EQ(Status(node.h), c.status) << c.what;
        EXPECT_EQ(RegStatus(node.h), 0) << c.what << ": the register write itself was served";
        EXPECT_EQ(m_simFarm.TakeViolations().empty(), !c.violation) << c.what;
        TakeTrace();
    }

    Node node(AddBoard(SimFrontEnd::RxTerr, 5));
    // A write that covers part of the command starts nothing.
    ASSERT_EQ(RegWrite(node.h, 0x94, {0x03, 0xD8}), 0);
    EXPECT_EQ(Status(node.h), 0x08);
    // A continuation of another transaction than the open one.
    Send(node.h, Extended(true, false, false, 0xD8, 1), {0x00});
    EXPECT_EQ(Status(node.h), 0x00);
    Send(node.h, Extended(false, true, true, 0xD9, 1));
    EXPECT_EQ(Status(node.h), 0x08) << "the open transaction is a write";
    EXPECT_EQ(m_simFarm.TakeViolations().size(), 2u);
    EXPECT_EQ(TakeTrace(), (std::vector<std::string>{"start write 0xd8 [00] aborted"}));
    // Writes into the status and read data are programming errors: the register access fails.
    for (const auto& [address, length] :
         std::vector<std::pair<uint8_t, uint32_t>>{{0x98, 4}, {0x94, 8}, {0xC0, 4}}) {
        ASSERT_EQ(RegWrite(node.h, address, std::vector<uint8_t>(length, 0)), 0);
        EXPECT_EQ(RegStatus(node.h), 0x08) << int(address);
    }
    EXPECT_EQ(m_simFarm.TakeViolations().size(), 3u);
}

TEST_F(SimI2c, BusyStuckAbsentAndFailingDevices) {
    const std::string path = AddBoard(SimFrontEnd::RxTerr, 1);
    Set(path, {"i2c.busy=3", "i2c.fail=2"});
    {
        Node node(path);
        Send(node.h, Indexed(0x00, 1, true, 3));
        for (int i = 0; i < 3; i++) {
            const std::vector<uint8_t> status = RegRead(node.h, 0x98, 8);
            // A command while busy starts nothing and adds the protocol error.
            EXPECT_EQ(status[3], i < 2 ? QX_I2C_STATUS_BUSY : QX_I2C_STATUS_BUSY | QX_I2C_STATUS_PROTOCOL)
                << i;
            EXPECT_EQ(status[4], SIM_I2C_POISON) << "no data while busy";
            if (i == 1)
                Send(node.h, Indexed(0x00, 1, false, 3), {0x77});
        }
        EXPECT_EQ(RegRead(node.h, 0x98, 8),
                  (std::vector<uint8_t>{0, 0, 0, QX_I2C_STATUS_PROTOCOL, 0, 0xEE, 0xEE, 0xEE}));
        EXPECT_EQ(m_simFarm.TakeViolations().size(), 1u);
        // The second command the master takes fails with the bus fault; the third goes through.
        Send(node.h, Indexed(0x00, 1, false, 3), {0x77});
        EXPECT_EQ(Status(node.h), QX_I2C_STATUS_BUS_FAULT);
        Send(node.h, Indexed(0x00, 1, false, 3), {0x77});
        EXPECT_EQ(Status(node.h), 0);
    }
    EXPECT_EQ(TakeTrace(),
              (std::vector<std::string>{"start write 0x38 [00] ok", "restart read 0x39 [00] ok",
                                        "start write 0x38 [] bus-fault", "start write 0x38 [00 77] ok"}));

    Set(path, {"i2c.busy=0", "i2c.fail=off", "i2c.nack=0x38"});
    {
        Node node(path);
        Send(node.h, Indexed(0x00, 1, false, 3), {0x01});
        EXPECT_EQ(RegRead(node.h, 0x9B, 1)[0], QX_I2C_STATUS_NO_ANSWER) << "absent, and not busy with busy=0";
    }
    EXPECT_EQ(TakeTrace(), (std::vector<std::string>{"start write 0x38 [] nack"}));

    Set(path, {"i2c.nack=", "i2c.stuck=1"});
    Node node(path);
    Send(node.h, Indexed(0x00, 1, false, 3), {0x01});
    for (int i = 0; i < 600; i++)
        ASSERT_EQ(RegRead(node.h, 0x9B, 1)[0], QX_I2C_STATUS_BUSY) << i;
    EXPECT_TRUE(TakeTrace().empty()) << "a stuck master puts nothing on the wire";
}

TEST_F(SimI2c, NoMasterWithoutAConfiguration) {
    const std::string path = AddBoard(SimFrontEnd::RxTerr, 1);
    Set(path, {"loaded=none"});
    Node node(path);
    Send(node.h, Indexed(0x00, 1, false, 3), {0x01});
    EXPECT_EQ(RegRead(node.h, 0x9B, 1)[0], QX_I2C_STATUS_NO_ANSWER);
    EXPECT_TRUE(TakeTrace().empty());
    // After an upload the master answers, and the chip kept nothing from the failed command.
    ASSERT_EQ(Upload(node.h, SimFpgaImage("QXTESTASI", "QXTESTASI_DVB_REC.dv3cfg")), 0);
    Send(node.h, Indexed(0x00, 1, true, 3));
    EXPECT_EQ(Status(node.h), 0);
    EXPECT_EQ(RegRead(node.h, 0x9C, 1)[0], 0);
}

TEST_F(SimI2c, ChipStateSurvivesUploadsAndClosesButNotTheResetPulse) {
    const std::string path = AddBoard(SimFrontEnd::RxTerr, 1);
    const auto readRegister1 = [](int h) {
        Send(h, Indexed(0x01, 1, true, 3));
        EXPECT_EQ(Status(h), 0);
        return RegRead(h, 0x9C, 1)[0];
    };
    {
        Node node(path);
        Send(node.h, Indexed(0x01, 1, false, 3), {0x42});
        ASSERT_EQ(Status(node.h), 0);
        ASSERT_EQ(Upload(node.h, SimFpgaImage("QXTESTASI", "QXTESTASI_DVB_REC.dv3cfg")), 0);
        EXPECT_EQ(readRegister1(node.h), 0x42) << "an upload keeps the chips' state";
    }
    // Saved at close, and what `qxsim show` prints from it.
    const SimBoardState state = State(path);
    const std::string kept = "0042" + std::string(24, '0') + "00a5", fresh = std::string(30, '0') + "a5";
    EXPECT_EQ(state.chips.at("CHIPA"), kept);
    SimBoardConf conf;
    std::string error;
    ASSERT_TRUE(SimNodeLoadConf(path, conf, error)) << error;
    const std::vector<std::string> shown = SimI2cShow(conf, state);
    ASSERT_EQ(shown.size(), 4u);
    EXPECT_EQ(shown[0], "CHIPA registers: " + kept);
    EXPECT_EQ(shown[1], "CHIPA ts: off");
    EXPECT_EQ(shown[2], "CHIPB registers: " + fresh);

    Node node(path);
    EXPECT_EQ(readRegister1(node.h), 0x42) << "loaded again at the next open";
    // While the front-end reset is held every chip refuses its address; its release powers them on.
    SetWord(node.h, 0, 1u << 29);
    ASSERT_EQ(DriverPort::HardwareWait(node.h, 100), 0);
    Send(node.h, Indexed(0x01, 1, true, 3));
    EXPECT_EQ(Status(node.h), QX_I2C_STATUS_NO_ANSWER);
    SetWord(node.h, 0, 0);
    EXPECT_EQ(readRegister1(node.h), 0x00);
    node.Release();
    EXPECT_EQ(State(path).chips.at("CHIPA"), fresh);
    TakeTrace();
}

TEST_F(SimI2c, ReceiverInputOnlyWhileAChipDeliversTheStream) {
    constexpr uint32_t kValid = 0x60; // word 7 bits 5 and 6: input measurement valid
    Node receiver(AddBoard(SimFrontEnd::RxTerr, 1));
    EXPECT_EQ(Word(receiver.h, 7), 0u);
    EXPECT_EQ(Word(receiver.h, 8), 0u) << "no rate without the stream";
    Send(receiver.h, Indexed(0x00, 1, false, 3), {0x01}); // TS output on
    ASSERT_EQ(Status(receiver.h), 0);
    EXPECT_EQ(Word(receiver.h, 7) & kValid, kValid);
    EXPECT_NE(Word(receiver.h, 8), 0u);
    // A recording receives the stream while it is delivered; once it stops, the whole packets that had
    // arrived are still read, and then nothing.
    ASSERT_EQ(Request(receiver.h, QXREQ_START_RECORD), 0);
    std::vector<uint8_t> packets(10 * 188);
    ASSERT_EQ(DriverPort::Read(receiver.h, packets.data(), packets.size()),
              static_cast<long>(packets.size()));
    EXPECT_EQ(packets[0], 0x47);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Send(receiver.h, Indexed(0x00, 1, false, 3), {0x00});
    ASSERT_EQ(Status(receiver.h), 0);
    EXPECT_EQ(Word(receiver.h, 7), 0u);
    const uint32_t held = FifoStatus(receiver.h)[2];
    EXPECT_GT(held, 0u) << "what arrived before the stream stopped";
    EXPECT_EQ(held % 188, 0u);
    std::vector<uint8_t> rest(held + 188);
    ASSERT_EQ(DriverPort::Read(receiver.h, rest.data(), rest.size()), static_cast<long>(held));
    EXPECT_EQ(rest[0], 0x47);
    EXPECT_EQ(DriverPort::Poll(receiver.h, false, 0), 0) << "no data without the stream";
    EXPECT_EQ(FifoStatus(receiver.h)[2], 0u);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(FifoStatus(receiver.h)[2], 0u) << "nothing arrives while the stream is stopped";
    Send(receiver.h, Indexed(0x00, 1, false, 3), {0x01});
    ASSERT_EQ(Status(receiver.h), 0);
    ASSERT_EQ(DriverPort::Read(receiver.h, packets.data(), packets.size()),
              static_cast<long>(packets.size()));
    EXPECT_EQ(packets[0], 0x47) << "the stream resumes on a packet boundary";
    ASSERT_EQ(Request(receiver.h, QXREQ_STOP_RECORD), 0);

    // A board that is no receiver, and a receiver without simulated chips, keep the plain input model.
    Node asi(AddBoard());
    EXPECT_EQ(Word(asi.h, 7) & kValid, kValid);
    SimSetI2cFactory(NoChips);
    Node bare(AddBoard(SimFrontEnd::RxCable, 1));
    EXPECT_EQ(Word(bare.h, 7) & kValid, kValid);
    TakeTrace();
}

} // namespace
