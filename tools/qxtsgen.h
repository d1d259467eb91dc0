// Test-stream generator: constant-rate MPEG transport streams whose PCRs match the byte position of
// their packets at the chosen bitrate, so that a PCR-based rate measurement gives the rate back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

constexpr size_t kTsGenPacketSize = 188;
// Period of the PCR counter in 27 MHz ticks: 33-bit base times 300 extension ticks.
constexpr uint64_t kTsGenPcrPeriod = (uint64_t{1} << 33) * 300;
constexpr uint16_t kTsGenPatPid = 0x0000;
constexpr uint16_t kTsGenNullPid = 0x1FFF;
constexpr uint16_t kTsGenPmtPid = 0x1000; // program 1's PMT; program 2 (second PCR PID) uses the next PID

struct TsGenOptions {
    std::string out;
    uint64_t rate = 0;       // bit/s
    uint64_t secondsNum = 0; // duration in seconds: secondsNum / secondsDen
    uint64_t secondsDen = 1;
    uint16_t pcrPid = 0x100;
    uint32_t pcrIntervalMs = 20;
    int32_t secondPcrPid = -1; // -1: none
    uint32_t secondPcrIntervalMs = 30;
    uint64_t garbage = 0; // bytes without 0x47 before the first packet
    bool wrap = false;    // start the PCRs so that the counter wraps after about 5.5 PCR intervals
    bool noPcr = false;
    uint32_t packetSize = 188; // 204: 16 zero bytes follow each 188-byte packet
};

// Where things go in the stream, derived from the options; packets are counted from 0.
struct TsGenLayout {
    uint64_t packets = 0;
    uint64_t pcrSpacing = 0; // packets from one PCR of the PCR PID to the next
    uint64_t pcrFirst = 0;   // packet of the first PCR
    bool pcrExact = false;   // PCR differences equal the byte distance at the rate, without rounding
    uint64_t pcrStart = 0;   // PCR of packet 0 (ticks); a PCR is this plus the packet's time, modulo
                             // the counter's period
    uint64_t secondPcrSpacing = 0;
    uint64_t secondPcrStart = 0;
    uint64_t psiSpacing = 0; // packets from one PAT/PMT group to the next
};

// Parses the arguments after the program name. False with a message when they are wrong.
bool TsGenParseArgs(int argc, const char* const* argv, TsGenOptions& options, std::string& error);

TsGenLayout TsGenMakeLayout(const TsGenOptions& options);

// Writes the whole stream to options.out. False with a message naming the file and the system error.
bool TsGenWriteFile(const TsGenOptions& options, std::string& error);

// Packet builders, 188 bytes each.
void TsGenNullPacket(uint8_t* packet);
// A packet of pid carrying only an adaptation field with the PCR (ticks, reduced modulo the period).
void TsGenPcrPacket(uint8_t* packet, uint16_t pid, uint64_t pcr, uint8_t continuityCounter);

// CRC-32 of PSI sections (polynomial 0x04C11DB7, initial value all ones, no reflection).
uint32_t TsGenCrc32(const uint8_t* data, size_t size);
