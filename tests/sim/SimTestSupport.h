// Shared by the simulator tests: a farm in a temporary folder that the driver seam points at, and
// driver requests issued the way the program issues them (packed request records through DriverPort).
#pragma once

#include "sim/farm/SimFarm.h"
#include "support/TempFarm.h"
#include "system/DriverPort.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A file's whole text, and a file replaced by a text.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A board that plays and records, with images of its own model.
inline SimBoardConf TestBoard() {
    SimBoardConf conf;
    conf.product = 0x0121;
    conf.fpga = "QXTESTASI";
    conf.fpgaDefault = "QXTESTDEF";
    return conf;
}

class SimFarmTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_simFarm.Made()); }
    void TearDown() override { m_simFarm.Finish(); }

    // Adds a board and its model's images; the node path.
    std::string Add(const SimBoardConf& conf = TestBoard()) { return m_simFarm.Add(conf); }
    void Set(const std::string& node, const std::vector<std::string>& settings) {
        ASSERT_TRUE(CTempFarm::Set(node, settings));
    }
    SimBoardState State(const std::string& node) { return CTempFarm::State(node); }

    CTempFarm m_simFarm{"qxsimtest", true};
    std::string m_farm = m_simFarm.Path();
};

// An open node, closed when it goes out of scope.
struct Node {
    explicit Node(const std::string& path) : h(DriverPort::Open(path.c_str())) {}
    ~Node() {
        if (h >= 0)
            DriverPort::Close(h);
    }
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;
    int Release() {
        const int rc = DriverPort::Close(h);
        h = -1;
        return rc;
    }
    int h;
};

// One request with its buffers; outLen is updated from the record. 0, or -1 with errno.
inline int Request(int h, uint32_t number, const void* in, uint32_t inLen, void* out, uint32_t& outLen) {
    QxRequestFields f;
    f.in = const_cast<void*>(in);
    f.inLen = inLen;
    f.out = out;
    f.outLen = outLen;
    QxRequestRecord record = QxPackRequest(f);
    const int rc = DriverPort::Control(h, QxRequest(number), record);
    const int e = errno;
    outLen = QxRequestOutLen(record);
    errno = e;
    return rc;
}

inline int Request(int h, uint32_t number) {
    uint32_t outLen = 0;
    return Request(h, number, nullptr, 0, nullptr, outLen);
}

// errno of a request expected to fail, 0 when it succeeded.
inline int RequestErrno(int h, uint32_t number, const void* in, uint32_t inLen, void* out, uint32_t outLen) {
    errno = 0;
    return Request(h, number, in, inLen, out, outLen) == 0 ? 0 : errno;
}

inline uint8_t RegStatus(int h) {
    uint8_t status = 0xEE;
    uint32_t len = 1;
    EXPECT_EQ(Request(h, QXREQ_REG_STATUS, nullptr, 0, &status, len), 0);
    return status;
}

inline int RegWrite(int h, uint8_t address, const std::vector<uint8_t>& bytes) {
    uint32_t none = 0;
    if (Request(h, QXREQ_REG_START, &address, 1, nullptr, none) != 0)
        return -1;
    return Request(h, QXREQ_REG_WRITE, bytes.data(), static_cast<uint32_t>(bytes.size()), nullptr, none);
}

inline std::vector<uint8_t> RegRead(int h, uint8_t address, uint32_t length, int* rc = nullptr) {
    std::vector<uint8_t> bytes(length, 0xAA);
    uint32_t none = 0, len = length;
    int result = Request(h, QXREQ_REG_START, &address, 1, nullptr, none);
    if (result == 0)
        result = Request(h, QXREQ_REG_READ, nullptr, 0, bytes.data(), len);
    if (rc != nullptr)
        *rc = result;
    return bytes;
}

inline uint32_t LE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

inline std::vector<uint8_t> LEBytes(uint32_t v) {
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v >> 16),
            static_cast<uint8_t>(v >> 24)};
}

inline uint32_t Word(int h, int index) {
    const std::vector<uint8_t> b = RegRead(h, static_cast<uint8_t>(4 * index), 4);
    return LE32(b.data());
}

inline void SetWord(int h, int index, uint32_t value) {
    EXPECT_EQ(RegWrite(h, static_cast<uint8_t>(4 * index), LEBytes(value)), 0);
}

inline int EepromAddress(int h, uint32_t address) {
    const std::vector<uint8_t> a = LEBytes(address);
    uint32_t none = 0;
    return Request(h, QXREQ_EEPROM_ADDRESS, a.data(), 4, nullptr, none);
}

// FIFO status words: play fill, play capacity, record pending.
inline std::vector<uint32_t> FifoStatus(int h) {
    uint8_t b[24] = {};
    uint32_t len = sizeof b;
    EXPECT_EQ(Request(h, QXREQ_FIFO_STATUS, nullptr, 0, b, len), 0);
    EXPECT_EQ(len, 24u);
    return {LE32(b), LE32(b + 4), LE32(b + 8)};
}

// Bytes of the farm's image file (as the program reads it from the configuration folder).
inline std::string ImageFile(const std::string& farm, const std::string& name) {
    std::string data;
    FILE* f = fopen((std::filesystem::path(farm) / name).c_str(), "rb");
    if (f == nullptr)
        return data;
    char buf[4096];
    size_t n = 0;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0)
        data.append(buf, n);
    fclose(f);
    return data;
}

inline int Upload(int h, const std::string& image) {
    uint32_t none = 0;
    return Request(h, QXREQ_LOAD_FPGA, image.data(), static_cast<uint32_t>(image.size()), nullptr, none);
}

inline uint8_t FpgaStatus(int h) {
    uint8_t status = 0xEE;
    uint32_t len = 1;
    EXPECT_EQ(Request(h, QXREQ_FPGA_STATUS, nullptr, 0, &status, len), 0);
    return status;
}
