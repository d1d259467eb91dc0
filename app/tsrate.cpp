#include "app/tsrate.h"

#include "app/msg.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sys/types.h>

int g_PID = -1;

namespace {

constexpr size_t kPacketSize = 188;
constexpr uint8_t kSyncByte = 0x47;
constexpr int kResyncs = 9;    // resynchronisations allowed in one measurement
constexpr int kIntervals = 11; // the measurement ends after this many intervals
constexpr double kSystemClockHz = 27000000.0;
// Period of the PCR counter: a 33-bit base of 300 extension ticks each (ISO/IEC 13818-1 2.4.3.5).
constexpr uint64_t kPcrPeriod = (uint64_t{1} << 33) * 300;
constexpr size_t kBlockSize = size_t{1} << 20;

// Reads the stream in large blocks but consumes it exactly as a reader of single packets and bytes
// would; Release gives the bytes read ahead back to the stream, so the caller finds it positioned
// just after the last byte the measurement used.
class CTsReader {
public:
    explicit CTsReader(FILE* file)
        : m_file(file), m_block(std::make_unique_for_overwrite<uint8_t[]>(kBlockSize)) {
        // A stream that cannot tell its position (a pipe) has its bytes counted from here.
        const off_t start = ftello(file);
        m_base = start < 0 ? 0 : start;
    }
    CTsReader(const CTsReader&) = delete;
    CTsReader& operator=(const CTsReader&) = delete;

    // The next 188 bytes, or nullptr when the stream ends or fails first (the short rest is consumed).
    const uint8_t* Packet() {
        if (m_tail - m_head < kPacketSize)
            Fill();
        if (m_tail - m_head < kPacketSize) {
            m_head = m_tail;
            return nullptr;
        }
        const uint8_t* packet = m_block.get() + m_head;
        m_head += kPacketSize;
        return packet;
    }

    // Consumes bytes up to the next sync byte and the 187 bytes after it, so that reading resumes at
    // the next packet boundary. False when the stream ends before a sync byte.
    bool SkipToNextPacket() {
        for (;;) {
            const uint8_t* begin = m_block.get() + m_head;
            const void* sync = memchr(begin, kSyncByte, m_tail - m_head);
            if (sync != nullptr) {
                m_head += static_cast<size_t>(static_cast<const uint8_t*>(sync) - begin) + 1;
                size_t rest = kPacketSize - 1;
                while (rest > 0 && (m_head < m_tail || Fill())) {
                    const size_t n = std::min(rest, m_tail - m_head);
                    m_head += n;
                    rest -= n;
                }
                return true;
            }
            m_head = m_tail;
            if (!Fill())
                return false;
        }
    }

    // Stream position of the next unconsumed byte.
    int64_t Position() const { return m_base + static_cast<int64_t>(m_head); }

    void Release() {
        const size_t unread = m_tail - m_head;
        if (unread > 0)
            fseeko(m_file, -static_cast<off_t>(unread), SEEK_CUR);
        m_tail = m_head;
    }

private:
    // Keeps the unconsumed bytes at the front of the block and reads more after them. False when
    // nothing more came.
    bool Fill() {
        if (m_end)
            return false;
        const size_t kept = m_tail - m_head;
        memmove(m_block.get(), m_block.get() + m_head, kept);
        m_base += static_cast<int64_t>(m_head);
        m_head = 0;
        m_tail = kept;
        const size_t want = kBlockSize - kept;
        const size_t got = fread(m_block.get() + kept, 1, want, m_file);
        m_tail += got;
        if (got < want)
            m_end = true; // end of file or error: nothing more is read
        return got > 0;
    }

    FILE* m_file;
    std::unique_ptr<uint8_t[]> m_block;
    size_t m_head = 0;  // next unconsumed byte
    size_t m_tail = 0;  // end of the bytes read
    int64_t m_base = 0; // stream position of m_block[0]
    bool m_end = false;
};

int PacketPid(const uint8_t* packet) {
    // PID: low 5 bits of byte 1, then byte 2.
    return (packet[1] & 0x1F) << 8 | packet[2];
}

bool CarriesPcr(const uint8_t* packet) {
    // Adaptation field present (adaptation_field_control bit 1), not empty, PCR_flag set.
    return (packet[3] & 0x20) != 0 && packet[4] != 0 && (packet[5] & 0x10) != 0;
}

// The PCR in 27 MHz ticks, reduced to one period of the counter.
uint64_t PacketPcr(const uint8_t* packet) {
    // program_clock_reference_base: 33 bits from byte 6 to the top bit of byte 10.
    const uint64_t base = uint64_t{packet[6]} << 25 | uint64_t{packet[7]} << 17 | uint64_t{packet[8]} << 9 |
                          uint64_t{packet[9]} << 1 | uint64_t{packet[10]} >> 7;
    // program_clock_reference_extension: 9 bits, the low bit of byte 10 then byte 11.
    const uint64_t extension = uint64_t{packet[10] & 1u} << 8 | packet[11];
    return (base * 300 + extension) % kPcrPeriod;
}

} // namespace

double tsrate(FILE* file) {
    CTsReader reader(file);
    bool havePrevious = false;
    int64_t previousPos = 0;
    uint64_t previousPcr = 0;
    double sum = 0;
    int count = 0;
    int resyncsLeft = kResyncs;

    while (reader.SkipToNextPacket()) {
        bool done = false;
        while (const uint8_t* packet = reader.Packet()) {
            if (packet[0] != kSyncByte) {
                Message(0, "TS packet header missing");
                break;
            }
            const int pid = PacketPid(packet);
            if ((g_PID != -1 && pid != g_PID) || !CarriesPcr(packet))
                continue;
            const uint64_t pcr = PacketPcr(packet);
            if (g_PID == -1)
                g_PID = pid;
            const int64_t pos = reader.Position();
            if (havePrevious) {
                // Ticks elapsed, counted across a wrap-around of the counter.
                const uint64_t ticks = (pcr + kPcrPeriod - previousPcr) % kPcrPeriod;
                // A repeated PCR gives no interval: the packet is passed over and the next interval
                // is measured from the earlier one.
                if (ticks == 0)
                    continue;
                sum += static_cast<double>(pos - previousPos) * 8.0 * kSystemClockHz /
                       static_cast<double>(ticks);
                count++;
                if (count >= kIntervals) {
                    done = true;
                    break;
                }
            }
            havePrevious = true;
            previousPos = pos;
            previousPcr = pcr;
        }
        if (done || resyncsLeft == 0)
            break;
        resyncsLeft--;
    }
    reader.Release();
    return count > 0 ? sum / count : 0.0;
}
