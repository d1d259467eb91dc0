// Shared by the rate detection and stream generator tests: a temporary folder, the generator program,
// and a reader of transport-stream files that decodes what the tests check on its own.
#pragma once

#include "cli/RunProgram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Period of the PCR counter in 27 MHz ticks (33-bit base of 300 extension ticks).
constexpr uint64_t kPcrPeriod = (uint64_t{1} << 33) * 300;

class TsTempFolderTest : public testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qxtstest.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        std::filesystem::remove_all(m_folder, ec);
    }
    std::string Path(const std::string& name) const { return (m_folder / name).string(); }

    // Runs the generator writing to out; fails the test when it does not succeed.
    void Generate(const std::string& out, const std::vector<std::string>& args) {
        std::vector<std::string> all{out};
        all.insert(all.end(), args.begin(), args.end());
        const ProgramResult r = RunProgram(QXTSGEN_PATH, all);
        ASSERT_EQ(r.status, 0) << r.err;
    }

    std::filesystem::path m_folder;
};

inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline const uint8_t* Bytes(const std::string& s, size_t offset) {
    return reinterpret_cast<const uint8_t*>(s.data()) + offset;
}

inline int PidOf(const uint8_t* p) {
    return (p[1] & 0x1F) << 8 | p[2];
}

// A PCR-carrying packet of a file: where it starts, its PID and its PCR in ticks.
struct TsPcr {
    uint64_t offset;
    int pid;
    uint64_t pcr;
};

// Every PCR-carrying packet at packet boundaries from the first sync byte on.
inline std::vector<TsPcr> ScanPcrs(const std::string& file, size_t packetSize = 188) {
    std::vector<TsPcr> pcrs;
    const size_t first = file.find('\x47');
    if (first == std::string::npos)
        return pcrs;
    for (size_t at = first; at + 188 <= file.size(); at += packetSize) {
        const uint8_t* p = Bytes(file, at);
        if (p[0] != 0x47 || (p[3] & 0x20) == 0 || p[4] == 0 || (p[5] & 0x10) == 0)
            continue;
        const uint64_t base = (uint64_t{p[6]} << 25) | (uint64_t{p[7]} << 17) | (uint64_t{p[8]} << 9) |
                              (uint64_t{p[9]} << 1) | (p[10] >> 7);
        const uint64_t extension = (uint64_t{p[10]} & 1) << 8 | p[11];
        pcrs.push_back({at, PidOf(p), base * 300 + extension});
    }
    return pcrs;
}

inline std::vector<TsPcr> OfPid(const std::vector<TsPcr>& pcrs, int pid) {
    std::vector<TsPcr> of;
    for (const TsPcr& pcr : pcrs) {
        if (pcr.pid == pid)
            of.push_back(pcr);
    }
    return of;
}
