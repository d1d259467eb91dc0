// The input signal of a simulated board: a transport stream addressed by byte position, so that any
// stretch of it can be produced on demand without per-byte work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CSimInputStream {
public:
    // Null packets plus a PCR on PID 0x100 whose values follow rate (bit/s), and a PAT and PMT in each
    // PCR cycle. packetSize 204 appends 16 zero bytes to each 188-byte packet.
    static std::unique_ptr<CSimInputStream> Generated(uint32_t rate, uint32_t packetSize);
    // The whole packets of a file, delivered in a loop. Null with a message when the file cannot be
    // read or holds less than one packet.
    static std::unique_ptr<CSimInputStream> FromFile(const std::string& path, uint32_t packetSize,
                                                     std::string& error);

    uint32_t PacketSize() const { return m_packetSize; }
    // Packets from one PCR to the next in the generated stream (0 for a file).
    uint32_t PcrInterval() const { return m_pcrInterval; }
    // Writes the stream bytes [pos, pos + n) to dst. Thread-safe: the stream never changes.
    void Fill(uint64_t pos, uint8_t* dst, size_t n) const;

private:
    CSimInputStream() = default;
    void Patch(uint64_t cycle, uint64_t cycleStart, uint64_t from, uint64_t to, uint8_t* dst) const;

    uint32_t m_packetSize = 188;
    uint32_t m_pcrInterval = 0;
    bool m_paired = false;       // a cycle holds two PCR packets, with the PAT and with the PMT
    uint32_t m_patchPackets = 0; // packets at the start of a cycle whose fields change per cycle
    uint32_t m_rate = 0;
    // One cycle of the stream as it is before the per-cycle fields are filled in (or the file).
    std::vector<uint8_t> m_cycle;
};

// CRC-32 of MPEG-2 sections (polynomial 0x04C11DB7, initial value all ones, no reflection).
uint32_t SimCrc32(const uint8_t* data, size_t n);
