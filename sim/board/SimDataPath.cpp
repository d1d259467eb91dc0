/*
 * Models the timing of play and record by counting bytes against the clock. Accepted play bytes go
 * straight to the hook or the output file, and only a fill count stays behind, which Drain lowers
 * by what the output would have sent since an anchor time. Record counts from a start time:
 * Arrived and ArrivalAt turn time into bytes and back, and the position marks what Take has handed
 * out or DropPending has skipped. Nothing moves between calls, so Drain must run before the fill
 * is looked at or the rate changes.
 */
#include "sim/board/SimDataPath.h"

#include "common/QxByteOrder.h"
#include "common/QxFpgaMap.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// Upper limit of the pending count reported in FifoStatus. An unpaced input counts as endless and
// so shows this value.
constexpr uint32_t kRecordFifoReport = 4u << 20;

// Bytes that a stream of rate bit/s carries in d.
uint64_t BytesIn(SimClock::duration d, uint64_t rate) {
    const int64_t ns = duration_cast<nanoseconds>(d).count();
    if (ns <= 0)
        return 0;
    // Whole seconds and the remainder are multiplied separately, as nanoseconds times rate would
    // soon overflow 64 bits. At 1,000,000 bit/s, 1.5 s gives 1,000,000 + 500,000 bits, or 187,500
    // bytes.
    const uint64_t s = static_cast<uint64_t>(ns) / 1000000000u;
    const uint64_t rest = static_cast<uint64_t>(ns) % 1000000000u;
    return (s * rate + rest * rate / 1000000000u) / 8;
}

// Time a stream of rate bit/s needs for bytes (rounded up); far in the future for absurd counts.
SimClock::duration TimeFor(uint64_t bytes, uint64_t rate) {
    if (bytes > (uint64_t{1} << 50))
        return hours(24 * 365);
    const uint64_t bits = bytes * 8;
    const uint64_t s = bits / rate;
    const uint64_t rest = bits % rate;
    // Rounding up makes BytesIn agree at the returned time. One byte at 3 bit/s takes
    // 2,666,666,667 ns; a nanosecond less would give 7 bits and so no byte. The rate must not be
    // zero.
    return duration_cast<SimClock::duration>(
        nanoseconds(s * 1000000000u + (rest * 1000000000u + rate - 1) / rate));
}

std::string InNode(const std::string& node, const std::string& path) {
    return fs::path(path).is_absolute() ? path : (fs::path(node) / path).string();
}

} // namespace

CSimDataPath::CSimDataPath(std::string node, const SimBoardConf& conf,
                           const std::array<uint32_t, QX_CONTROL_WORDS>& words, std::function<void()> wake,
                           Clock::time_point now)
    : m_node(std::move(node)), m_conf(conf), m_words(words), m_wake(std::move(wake)), m_drainAnchor(now),
      m_recordStart(now) {
    LoadStream();
}

CSimDataPath::~CSimDataPath() {
    if (m_outputFd >= 0)
        close(m_outputFd);
}

// ---- Input ----

bool CSimDataPath::InputUnpaced() const {
    return !m_conf.pace || m_conf.rate == 0;
}

uint32_t CSimDataPath::InputRate() const {
    // An unpaced input still needs a figure for the generated stream and the rate measurement.
    return m_conf.rate != 0 ? m_conf.rate : SIM_UNPACED_INPUT_RATE;
}

bool CSimDataPath::HasSignal() const {
    // A board without a record direction has no input: nothing to sync to, lock on or measure.
    return m_conf.record && m_conf.signal && m_stream != nullptr && (!m_gate || m_gate());
}

bool CSimDataPath::RecordSignal() const {
    // Judges the running recording by its own stream and the last Regate, whereas HasSignal asks
    // the description and the gate at once.
    return m_recStream != nullptr && m_inputOn;
}

bool CSimDataPath::InputOn() const {
    return m_conf.signal && (!m_gate || m_gate());
}

uint32_t CSimDataPath::RecordPacket() const {
    return m_recStream ? m_recStream->PacketSize() : m_conf.packet;
}

void CSimDataPath::LoadStream() {
    // The rate is part of the key only for a generated stream, which is built from it. A file
    // stream is kept when just the rate changes.
    const std::string key = m_conf.input + "\n" + std::to_string(m_conf.packet) + "\n" +
                            (m_conf.input.empty() ? std::to_string(InputRate()) : std::string());
    if (key == m_streamKey)
        return;
    m_streamKey = key;
    if (m_conf.input.empty()) {
        m_stream = CSimInputStream::Generated(InputRate(), m_conf.packet);
        return;
    }
    std::string error;
    // A running recording is not affected, as it holds its own reference to the stream it began
    // with.
    m_stream = CSimInputStream::FromFile(InNode(m_node, m_conf.input), m_conf.packet, error);
}

void CSimDataPath::Regate(Clock::time_point now) {
    const bool on = InputOn();
    if (m_recording && on != m_inputOn) {
        if (!on) {
            // An unpaced input has no backlog: what was read is all that arrived.
            m_heldBytes = m_recordUnpaced ? m_position : Arrived(now);
        } else if (!m_recordUnpaced) {
            // Moves the start so that exactly the held bytes lie behind now. With 1,880 bytes held
            // at 15,040 bit/s the start becomes one second ago, and the next 188-byte packet is
            // due in 0.1 s.
            m_recordStart = now - TimeFor(m_heldBytes, m_recordRate);
        }
        m_wake();
    }
    // Set last, because Arrived above must still see the input as on to count up to this moment.
    m_inputOn = on;
}

bool CSimDataPath::StartRecord(Clock::time_point now) {
    if (m_recording)
        return false;
    m_inputOn = InputOn();
    m_heldBytes = 0;
    m_recording = true;
    m_recordStart = now;
    // Rate, pacing and stream are fixed here for the whole recording, so a changed description
    // takes effect at the next start. The stallRead limit is still read live.
    m_recordRate = InputRate();
    m_recordUnpaced = InputUnpaced();
    m_position = 0;
    m_recStream = m_stream;
    return true;
}

void CSimDataPath::StopRecord() {
    m_recording = false;
    // Lets a caller that remembered the number see that its recording ended, even if another has
    // begun since.
    m_recordGeneration++;
    m_recStream.reset();
    m_wake();
}

uint64_t CSimDataPath::Arrived(Clock::time_point now) const {
    if (m_recStream == nullptr)
        return 0;
    uint64_t arrived = m_heldBytes;
    if (m_inputOn && m_recordUnpaced) {
        arrived = UINT64_MAX;
    } else if (m_inputOn) {
        // The input delivers whole packets.
        const uint64_t packet = m_recStream->PacketSize();
        // With 188-byte packets, 500 bytes of elapsed time count as 376, since the third packet is
        // not complete.
        arrived = BytesIn(now - m_recordStart, m_recordRate) / packet * packet;
    }
    return m_conf.stallRead ? std::min(arrived, *m_conf.stallRead) : arrived;
}

CSimDataPath::Clock::time_point CSimDataPath::ArrivalAt(uint64_t position) const {
    // No passing of time brings these bytes: there is no stream, they lie past the stall point, or
    // the input is off and they were not held.
    if (m_recStream == nullptr || (m_conf.stallRead && position > *m_conf.stallRead) ||
        (!m_inputOn && position > m_heldBytes))
        return kNever;
    if (m_recordUnpaced)
        return m_recordStart;
    const uint64_t packet = m_recStream->PacketSize();
    // Rounded up to the packet that completes the position, to match Arrived: position 200 is
    // reached when byte 376 is in.
    return m_recordStart + TimeFor((position + packet - 1) / packet * packet, m_recordRate);
}

std::shared_ptr<const CSimInputStream> CSimDataPath::Take(uint8_t* dst, size_t n, uint64_t& from) {
    // The position moves on whoever supplies the bytes, and nothing here checks that they have
    // arrived, so the caller must do so first. A null result after the hook answered means dst is
    // already filled.
    from = m_position;
    m_position += n;
    if (m_hook != nullptr && m_hook->SupplyRecord(from, dst, n))
        return nullptr;
    return m_recStream;
}

void CSimDataPath::DropPending(Clock::time_point now) {
    if (!m_recording || m_recordUnpaced)
        return;
    const uint64_t packet = RecordPacket();
    // Rounded again because a stall limit can cut Arrived inside a packet: a limit of 500 gives
    // 376. The maximum below keeps the position from going back.
    const uint64_t arrived = Arrived(now) / packet * packet;
    m_position = std::max(m_position, arrived);
}

// ---- Output ----

bool CSimDataPath::OutputUnpaced() const {
    return !m_conf.pace || m_conf.rate == 0;
}

uint32_t CSimDataPath::OutputRate() const {
    const uint32_t* words = m_words.data();
    const uint32_t output = QX_F_OUTPUT_RATE.Get(words);
    // The separate output rate counts only with both remux bits set and a value other than zero.
    return QX_F_PLAY_REMUX_A.Test(words) && QX_F_PLAY_REMUX_B.Test(words) && output != 0
               ? output
               : QX_F_PLAY_RATE.Get(words);
}

bool CSimDataPath::OutputMoving() const {
    // A paced output at rate zero counts as stopped, which also keeps RoomAt from dividing by
    // zero.
    return m_playing && QX_F_OUTPUT_RUNNING.Test(m_words.data()) && (OutputUnpaced() || OutputRate() != 0);
}

int CSimDataPath::StartPlay(Clock::time_point now) {
    if (m_playing)
        return 0;
    if (!m_conf.output.empty()) {
        // Opened before any state changes, so a failure leaves the board not playing. Appending
        // keeps the output of earlier plays.
        m_outputFd =
            open(InNode(m_node, m_conf.output).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (m_outputFd < 0) {
            errno = EIO;
            return -1;
        }
    }
    m_playing = true;
    m_fifoFill = 0;
    m_drainedSincePlay = 0;
    Reanchor(now);
    return 0;
}

void CSimDataPath::StopPlay() {
    m_playing = false;
    m_playGeneration++;
    m_fifoFill = 0;
    if (m_outputFd >= 0) {
        close(m_outputFd);
        m_outputFd = -1;
    }
    m_wake();
}

void CSimDataPath::Reanchor(Clock::time_point now) {
    m_drainAnchor = now;
    m_drainedSinceAnchor = 0;
}

void CSimDataPath::ResetPlayFifo(Clock::time_point now) {
    m_fifoFill = 0;
    Reanchor(now);
}

void CSimDataPath::Drain(Clock::time_point now) {
    if (!OutputMoving()) {
        // The anchor follows the clock while the output stands still, so that no idle time is
        // drained in one burst later.
        Reanchor(now);
        return;
    }
    uint64_t limit = m_fifoFill;
    bool stalls = false;
    if (m_conf.stallWrite) {
        const uint64_t left =
            *m_conf.stallWrite > m_drainedSincePlay ? *m_conf.stallWrite - m_drainedSincePlay : 0;
        // The stall point lies within the current fill, so this drain may reach it.
        stalls = left <= limit;
        limit = std::min(limit, left);
    }
    uint64_t drained = limit;
    if (!OutputUnpaced()) {
        // Counted from the anchor rather than from the last call, so rounding does not add up. At
        // 8,000 bit/s, 1.5 s after the anchor, 1,500 bytes are due; if 1,000 have gone, 500 go
        // now.
        const uint64_t due = BytesIn(now - m_drainAnchor, OutputRate());
        drained = std::min(due > m_drainedSinceAnchor ? due - m_drainedSinceAnchor : 0, limit);
    }
    m_fifoFill -= drained;
    m_drainedSincePlay += drained;
    m_drainedSinceAnchor += drained;
    // An idle or stalled output does not save up time to drain later.
    if (m_fifoFill == 0 || (stalls && drained == limit))
        Reanchor(now);
}

CSimDataPath::Clock::time_point CSimDataPath::RoomAt(Clock::time_point now, uint64_t bytes) const {
    if (!OutputMoving())
        return kNever;
    // Time until this many more bytes have drained; room already there is not counted. No more
    // than the fill can drain, so asking for 4,000 with 1,000 in the FIFO waits for 1,000.
    uint64_t need = std::clamp<uint64_t>(bytes, 1, std::max<uint64_t>(m_fifoFill, 1));
    if (m_conf.stallWrite) {
        if (*m_conf.stallWrite <= m_drainedSincePlay)
            return kNever;
        // Past the stall point nothing more leaves, so the wait ends there at the latest.
        need = std::min(need, *m_conf.stallWrite - m_drainedSincePlay);
    }
    if (OutputUnpaced())
        return now;
    return m_drainAnchor + TimeFor(m_drainedSinceAnchor + need, OutputRate());
}

bool CSimDataPath::Accept(const uint8_t* data, size_t n) {
    size_t consumed = 0;
    const bool taken = m_hook != nullptr && m_hook->TakePlay(data, n, consumed);
    for (size_t done = 0; !taken && m_outputFd >= 0 && done < n;) {
        // A write may take only part of the data, so the loop goes on from what was written.
        const ssize_t w = write(m_outputFd, data + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        done += static_cast<size_t>(w);
    }
    // Only what the hook did not use up adds to the fill: 400 consumed of 1,000 leaves 600. The
    // clamp stops a larger count from wrapping the subtraction.
    m_fifoFill += n - (taken ? std::min(consumed, n) : 0);
    return true;
}

void CSimDataPath::FifoStatus(Clock::time_point now, uint8_t (&status)[kFifoStatusBytes]) {
    Drain(now);
    memset(status, 0, sizeof status);
    // The minimum keeps the result at zero when the position is ahead of the arrivals.
    const uint64_t pending = m_recording ? Arrived(now) - std::min(Arrived(now), m_position) : 0;
    QxPutLE32(status + 0, static_cast<uint32_t>(m_fifoFill)); // play FIFO fill
    QxPutLE32(status + 4, SIM_PLAY_FIFO_CAPACITY);            // play FIFO capacity
    QxPutLE32(status + 8, static_cast<uint32_t>(std::min<uint64_t>(pending, kRecordFifoReport))); // record
}
