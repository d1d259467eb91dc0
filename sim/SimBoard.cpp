/*
 * Simulates a board behind driver-like calls: Control for requests, and Read, Write and Poll for
 * the two data paths. No thread runs in the background; calls work out from the elapsed time how
 * much input has arrived or how far the play FIFO has drained. One lock guards the running board,
 * and a blocked call releases it in WaitUntil. Play or record must be started before Write or Read
 * can move data, and stopping bumps a generation count that a blocked transfer compares after
 * waking. Losing the node folder makes the board vanish for good.
 */
#include "sim/SimBoard.h"

#include "sim/SimFiles.h"
#include "system/DriverPort.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

constexpr uint32_t kRegisterSpace = 256;
constexpr uint32_t kMaxTransfer = 255;
constexpr uint32_t kBlockBytes = 64; // words 0 to 15
constexpr uint32_t kPidPort = 0x60;  // one 4-byte entry per transfer
constexpr uint32_t kFifoStatusBytes = 24;
constexpr uint32_t kRecordFifoReport = 4u << 20;

constexpr uint8_t kRegReadFailed = 0x04;  // register access status bit 2
constexpr uint8_t kRegWriteFailed = 0x08; // register access status bit 3
constexpr uint8_t kFpgaConfigured = 0x04; // FPGA status bit 2

constexpr uint32_t kWord0PidClear = 1u << 15;            // word 0 bit 15: PID table clear
constexpr uint32_t kWordFifoReset = 1u << 30;            // words 0 and 1 bit 30: FIFO reset pulse
constexpr uint32_t kWord1OutputRun = 1u << 31;           // word 1 bit 31: output running
constexpr uint32_t kWord1Remux = (1u << 6) | (1u << 14); // word 1 bits 6 and 14: remultiplexing

constexpr uint32_t kInputRateValid = 0x60; // word 7 bits 5 and 6: measurement valid
constexpr uint32_t kInputSync = 0x04;      // word 7 bit 2: in sync
constexpr uint32_t kInputCarrier = 0x08;   // word 7 bit 3: carrier
constexpr uint32_t kInputLocked = 0x10;    // word 7 bit 4: locked
constexpr uint32_t kInput204 = 0x01;       // word 7 bit 0: 204-byte packets

constexpr double kMeasureWindowSeconds = 0.1;
constexpr double kSystemClock = 27e6;
constexpr double kErrorsPerSecond = 10;

// The longest single sleep in WaitUntil. Blocked calls therefore come round at least this often to
// look at the folder and the break flag, even when their deadline is kNever.
constexpr auto kSlice = milliseconds(100);
// The data path and the waits look at the node folder at most this often; requests every time.
constexpr auto kFolderCheck = milliseconds(100);
constexpr auto kNoSignalTimeout = milliseconds(1000);
// Marks an event that the passing of time alone will not bring, such as data beyond a stall point.
// Read and Poll compare against it to tell a stopped input from a slow one.
constexpr auto kNever = CSimBoard::Clock::time_point::max();
// A read returns once this much (or all it asked for) has arrived.
constexpr uint64_t kReadChunk = 64 * 1024;

int Fail(int e) {
    errno = e;
    return -1;
}

void PutLE32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

uint32_t GetLE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// Bytes that a stream of rate bit/s carries in d.
uint64_t BytesIn(CSimBoard::Clock::duration d, uint64_t rate) {
    const int64_t ns = duration_cast<nanoseconds>(d).count();
    if (ns <= 0)
        return 0;
    // Whole seconds and the remainder are multiplied separately, because ns * rate would soon
    // overflow 64 bits. For 1.5 s at 8000000 bit/s this is 8000000 + 4000000 bits, or 1500000
    // bytes.
    const uint64_t s = static_cast<uint64_t>(ns) / 1000000000u;
    const uint64_t rest = static_cast<uint64_t>(ns) % 1000000000u;
    return (s * rate + rest * rate / 1000000000u) / 8;
}

// Time a stream of rate bit/s needs for bytes (rounded up); far in the future for absurd counts.
CSimBoard::Clock::duration TimeFor(uint64_t bytes, uint64_t rate) {
    if (bytes > (uint64_t{1} << 50))
        return hours(24 * 365);
    // Rounding up makes BytesIn count the last byte at the returned time. One byte at 3 bit/s
    // needs 2 s plus 666666667 ns; one nanosecond less would yield 7 bits and so 0 bytes. The rate
    // must not be 0, which the callers rule out beforehand.
    const uint64_t bits = bytes * 8;
    const uint64_t s = bits / rate;
    const uint64_t rest = bits % rate;
    return duration_cast<CSimBoard::Clock::duration>(
        nanoseconds(s * 1000000000u + (rest * 1000000000u + rate - 1) / rate));
}

uint32_t Wrap32(double count) {
    // Converting a double beyond the 32-bit range is undefined, so fmod folds it first. The result
    // wraps as a 32-bit counter does: 4294967301 becomes 5.
    return static_cast<uint32_t>(std::fmod(count, 4294967296.0));
}

// The calling thread's wake-up channel: an eventfd that boards write to end its wait early.
class CThreadWaker {
public:
    CThreadWaker() : m_fd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~CThreadWaker() {
        if (m_fd >= 0)
            close(m_fd);
    }
    CThreadWaker(const CThreadWaker&) = delete;
    CThreadWaker& operator=(const CThreadWaker&) = delete;
    int Fd() const { return m_fd; }
    // Reading an eventfd resets its count to 0, so a wake-up that was already dealt with does not
    // cut the next wait short. The descriptor is non-blocking, so this returns at once with
    // nothing pending.
    void Drain() const {
        uint64_t count = 0;
        if (m_fd >= 0 && read(m_fd, &count, sizeof count) < 0) {
            // Nothing was pending.
        }
    }

private:
    int m_fd;
};

CThreadWaker& ThisThreadWaker() {
    // One channel per thread, opened at first use and closed when the thread ends. A thread waits
    // on one board at a time, so its boards can share it.
    thread_local CThreadWaker waker;
    return waker;
}

// A configuration image: "QXSIM-FPGA", then base= and file= lines.
bool ParseImage(const uint8_t* data, uint32_t length, std::string& base, std::string& file) {
    const std::string text(reinterpret_cast<const char*>(data), length);
    const std::string magic = "QXSIM-FPGA\n";
    if (text.compare(0, magic.size(), magic) != 0)
        return false;
    // base= and file= may come in either order and both are required. Empty lines are skipped, any
    // other line rejects the image, and the last line may lack its newline. The outputs can be
    // changed even when the result is false.
    bool haveBase = false, haveFile = false;
    size_t pos = magic.size();
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (line.compare(0, 5, "base=") == 0) {
            base = line.substr(5);
            haveBase = true;
        } else if (line.compare(0, 5, "file=") == 0) {
            file = line.substr(5);
            haveFile = true;
        } else if (!line.empty()) {
            return false;
        }
    }
    return haveBase && haveFile;
}

std::string InNode(const std::string& node, const std::string& path) {
    return fs::path(path).is_absolute() ? path : (fs::path(node) / path).string();
}

} // namespace

std::shared_ptr<CSimBoard> CSimBoard::Load(const std::string& node, const SimBoardConf& conf,
                                           std::string& error) {
    std::error_code ec;
    const bool haveEeprom = fs::exists(fs::path(node) / "eeprom.bin", ec);
    const bool haveState = fs::exists(fs::path(node) / "state", ec);
    SimBoardState state;
    // Factory contents are made up and saved when both stored items are absent. If just one
    // exists, loading is tried instead, so what is left of an existing board is not overwritten.
    if (!haveEeprom && !haveState) {
        // A board described by hand: it comes fresh from the factory.
        state = SimNewBoardState(conf, SimNodeNumber(node));
        if (!SimNodeSaveState(node, state, error))
            return nullptr;
    } else if (!SimNodeLoadState(node, state, error)) {
        return nullptr;
    }
    return std::shared_ptr<CSimBoard>(new CSimBoard(node, conf, state));
}

CSimBoard::CSimBoard(std::string node, const SimBoardConf& conf, const SimBoardState& state)
    : m_node(std::move(node)), m_number(SimNodeNumber(m_node)), m_conf(conf), m_state(state) {
    const Clock::time_point now = Clock::now();
    // Holding the folder open keeps its inode in use, so a folder made anew under the same name never
    // gets the same identity.
    m_folderFd = open(m_node.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat folder {};
    // Device and inode together identify this very folder. Gone compares them later, so a folder
    // deleted and made again under the same name does not pass for the old one.
    if (m_folderFd >= 0 && fstat(m_folderFd, &folder) == 0) {
        m_folderDevice = folder.st_dev;
        m_folderInode = folder.st_ino;
    }
    m_folderCheckedAt = now;
    m_countersAt = now;
    m_drainAnchor = now;
    m_recordStart = now;
    LoadStream();
}

CSimBoard::~CSimBoard() {
    if (m_outputFd >= 0)
        close(m_outputFd);
    if (m_folderFd >= 0)
        close(m_folderFd);
}

void CSimBoard::ApplyConf(const SimBoardConf& conf) {
    const Lock lock(m_lock);
    const Clock::time_point now = Clock::now();
    // Counters and FIFO are settled under the old configuration first; otherwise the time already
    // elapsed would be charged at the new rates. The final WakeAll makes blocked calls work out
    // their deadlines again.
    UpdateCounters(now);
    Drain(now);
    m_conf = conf;
    LoadStream();
    Reanchor(now);
    WakeAll();
}

bool CSimBoard::Shutdown(std::string& error) {
    const Lock lock(m_lock);
    StopPlay();
    StopRecord();
    // A board that is gone keeps nothing: its folder is neither written again nor created anew.
    if (Gone(Clock::now(), true))
        return true;
    return SaveState(error);
}

bool CSimBoard::Vanished() {
    const Lock lock(m_lock);
    return Gone(Clock::now(), true);
}

void CSimBoard::WakeHandle(SSimHandle& handle) {
    const Lock lock(m_lock);
    // The flag is set under the lock before the wake-up, so a call blocked on this handle sees it
    // when it resumes. Calls on other handles wake too, find nothing changed for them and wait
    // again.
    handle.closed = true;
    WakeAll();
}

bool CSimBoard::SaveState(std::string& error) {
    return SimNodeSaveState(m_node, m_state, error);
}

// ---- Waiting ----

CSimBoard::Wait CSimBoard::WaitUntil(Lock& lock, Clock::time_point deadline) {
    // A break the user asked for ends every blocked call, as the signal itself does in a real driver.
    if (QxDriverInterrupt.load() != 0)
        return Wait::Signal;
    // The caller holds the lock on entry and again on return, but not in between, so it must
    // recheck the board's state afterwards. Done does not mean that the deadline was reached: a
    // wake-up or the end of a slice returns it as well.
    const Clock::time_point now = Clock::now();
    const Clock::time_point until = deadline - now > kSlice ? now + kSlice : deadline;
    const int64_t ns = std::max<int64_t>(0, duration_cast<nanoseconds>(until - now).count());
    const CThreadWaker& waker = ThisThreadWaker();
    const int fd = waker.Fd();
    if (fd >= 0) {
        // The channel is emptied and registered while the lock is still held. A WakeAll that comes
        // between the unlock and ppoll then stays pending in the eventfd and ends the wait at
        // once, so no wake-up is lost.
        waker.Drain();
        m_waiters.push_back(fd);
    }
    lock.unlock();
    pollfd p{fd, POLLIN, 0};
    const timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    // ppoll ends early with EINTR when a signal handler runs in this thread, as a driver's
    // interruptible wait does.
    const int rc = ppoll(fd >= 0 ? &p : nullptr, fd >= 0 ? 1 : 0, &ts, nullptr);
    // errno is saved right away, since taking the lock and draining the channel may change it.
    const int e = errno;
    lock.lock();
    if (fd >= 0) {
        const auto it = std::find(m_waiters.begin(), m_waiters.end(), fd);
        if (it != m_waiters.end())
            m_waiters.erase(it);
        waker.Drain();
    }
    return (rc < 0 && e == EINTR) || QxDriverInterrupt.load() != 0 ? Wait::Signal : Wait::Done;
}

// ---- Vanishing ----

bool CSimBoard::Gone(Clock::time_point now, bool force) {
    if (m_vanished)
        return true;
    // The limit is tested here as well as in Moved because ApplyConf can lower it while the board
    // runs. A new limit at or below the bytes already moved takes effect at the next check.
    if (m_conf.vanish && m_moved >= *m_conf.vanish) {
        Vanish();
        return true;
    }
    // Unforced calls from the data path skip the stat until 100 ms have passed since the last one,
    // so the loss of the folder can go unnoticed for that long. Control, Shutdown and Vanished
    // force it.
    if (!force && now - m_folderCheckedAt < kFolderCheck)
        return false;
    m_folderCheckedAt = now;
    struct stat folder {};
    if (stat(m_node.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) || folder.st_dev != m_folderDevice ||
        folder.st_ino != m_folderInode) {
        Vanish();
        return true;
    }
    return false;
}

void CSimBoard::Vanish() {
    m_vanished = true;
    // Both directions go with the board; StopPlay and StopRecord wake every blocked call.
    StopPlay();
    StopRecord();
}

uint64_t CSimBoard::MovableBytes(uint64_t want) const {
    if (!m_conf.vanish)
        return want;
    // Caps a transfer so that it ends exactly at the limit: with vanish at 1000 and 900 bytes
    // moved, a request for 188 gets 100. Both directions count towards the same total.
    return std::min(want, *m_conf.vanish > m_moved ? *m_conf.vanish - m_moved : 0);
}

void CSimBoard::Moved(uint64_t bytes) {
    m_moved += bytes;
    if (m_conf.vanish && m_moved >= *m_conf.vanish)
        Vanish();
}

void CSimBoard::WakeAll() {
    const uint64_t one = 1;
    for (const int fd : m_waiters) {
        if (write(fd, &one, sizeof one) < 0) {
            // The counter is already set: the waiter wakes anyway.
        }
    }
}

// ---- Input model ----

bool CSimBoard::InputUnpaced() const {
    // A rate of 0 means unpaced, as does switching pacing off: data is then there at once.
    // InputRate still returns a nonzero figure in that case, which the counters and the
    // measurement words divide by or scale with.
    return !m_conf.pace || m_conf.rate == 0;
}

uint32_t CSimBoard::InputRate() const {
    return m_conf.rate != 0 ? m_conf.rate : SIM_UNPACED_INPUT_RATE;
}

bool CSimBoard::HasSignal() const {
    // A board without a record direction has no input: nothing to sync to, lock on or measure.
    return m_conf.record && m_conf.signal && m_stream != nullptr;
}

// Looks at the stream captured when recording started rather than at m_stream, so a new input file
// does not change a recording in progress. The signal switch, by contrast, acts on it immediately.
bool CSimBoard::RecordSignal() const {
    return m_conf.signal && m_recStream != nullptr;
}

void CSimBoard::LoadStream() {
    const std::string key = m_conf.input + "\n" + std::to_string(m_conf.packet) + "\n" +
                            (m_conf.input.empty() ? std::to_string(InputRate()) : std::string());
    // An unchanged key keeps the loaded stream, so ApplyConf does not read the file again for
    // unrelated settings. The rate is part of the key just for a generated stream, since that is
    // the one built from it.
    if (key == m_streamKey)
        return;
    m_streamKey = key;
    if (m_conf.input.empty()) {
        m_stream = CSimInputStream::Generated(InputRate(), m_conf.packet);
        return;
    }
    std::string error;
    m_stream = CSimInputStream::FromFile(InNode(m_node, m_conf.input), m_conf.packet, error);
}

uint64_t CSimBoard::Arrived(Clock::time_point now) const {
    if (!RecordSignal())
        return 0;
    // This is the total since the recording began, not what is still unread; callers subtract
    // m_position. An unpaced input counts as endless. A stall point caps the total: after 1 s at
    // 8000000 bit/s, 1000000 bytes are due, but stallRead at 500000 holds the result there.
    const uint64_t arrived = m_recordUnpaced ? UINT64_MAX : BytesIn(now - m_recordStart, m_recordRate);
    return m_conf.stallRead ? std::min(arrived, *m_conf.stallRead) : arrived;
}

CSimBoard::Clock::time_point CSimBoard::ArrivalAt(uint64_t position) const {
    // The inverse of Arrived. A position equal to the stall point still arrives, while one byte
    // beyond it never does.
    if (!RecordSignal() || (m_conf.stallRead && position > *m_conf.stallRead))
        return kNever;
    return m_recordUnpaced ? m_recordStart : m_recordStart + TimeFor(position, m_recordRate);
}

void CSimBoard::StopRecord() {
    m_recording = false;
    // The count lets a blocked Read notice that its recording ended even if a new one was started
    // before it woke; m_recording alone would look unchanged.
    m_recordGeneration++;
    m_recStream.reset();
    WakeAll();
}

// ---- Output ----

bool CSimBoard::OutputUnpaced() const {
    return !m_conf.pace || m_conf.rate == 0;
}

uint32_t CSimBoard::OutputRate() const {
    const uint32_t control = m_state.words[1];
    // Word 3 supplies the rate when both remultiplexing bits are set and it is not 0; otherwise
    // word 2 does. One bit alone is not enough.
    return (control & kWord1Remux) == kWord1Remux && m_state.words[3] != 0 ? m_state.words[3]
                                                                           : m_state.words[2];
}

bool CSimBoard::OutputMoving() const {
    return m_playing && (m_state.words[1] & kWord1OutputRun) != 0 && (OutputUnpaced() || OutputRate() != 0);
}

void CSimBoard::Reanchor(Clock::time_point now) {
    // Paced draining is worked out as a total since this anchor, not as a sum of small steps.
    // Frequent calls to Drain thus do not lose the fraction of a byte that each step would round
    // away.
    m_drainAnchor = now;
    m_drainedSinceAnchor = 0;
}

void CSimBoard::Drain(Clock::time_point now) {
    if (!OutputMoving()) {
        // The anchor moves along while the output stands still, so idle time earns no credit once
        // it runs.
        Reanchor(now);
        return;
    }
    uint64_t limit = m_fifoFill;
    bool stalls = false;
    if (m_conf.stallWrite) {
        const uint64_t left =
            *m_conf.stallWrite > m_drainedSincePlay ? *m_conf.stallWrite - m_drainedSincePlay : 0;
        // The stall point lies within the bytes now in the FIFO when left is no larger than limit.
        // Once the output has drained up to it, the anchor below keeps moving and no further time
        // is saved up.
        stalls = left <= limit;
        limit = std::min(limit, left);
    }
    uint64_t drained = limit;
    if (!OutputUnpaced()) {
        // One second after the anchor, 8000000 bit/s makes 1000000 bytes due. If 400000 of them
        // have already left, 600000 more drain now, or fewer if the FIFO or the stall point allows
        // less.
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

CSimBoard::Clock::time_point CSimBoard::RoomAt(Clock::time_point now, uint64_t bytes) const {
    if (!OutputMoving())
        return kNever;
    // No more room can come free than the FIFO now holds, so a larger request waits until it is
    // empty. The lower bound of 1 keeps the range valid for an empty FIFO and treats a request for
    // 0 bytes as 1.
    uint64_t need = std::clamp<uint64_t>(bytes, 1, std::max<uint64_t>(m_fifoFill, 1));
    if (m_conf.stallWrite) {
        if (*m_conf.stallWrite <= m_drainedSincePlay)
            return kNever;
        // Near the stall point the caller is woken for the bytes that will still drain, rather
        // than waiting for an amount that never frees up.
        need = std::min(need, *m_conf.stallWrite - m_drainedSincePlay);
    }
    if (OutputUnpaced())
        return now;
    // The time is counted from the anchor, so Drain must have run for the same now beforehand, as
    // it does in Write and Poll.
    return m_drainAnchor + TimeFor(m_drainedSinceAnchor + need, OutputRate());
}

void CSimBoard::StopPlay() {
    m_playing = false;
    m_playGeneration++;
    // What is still in the FIFO is dropped. An output file already has those bytes, because Write
    // stores them when it accepts them and not when they drain.
    m_fifoFill = 0;
    if (m_outputFd >= 0) {
        close(m_outputFd);
        m_outputFd = -1;
    }
    WakeAll();
}

// ---- Registers ----

void CSimBoard::UpdateCounters(Clock::time_point now) {
    const double seconds = duration<double>(now - m_countersAt).count();
    // The reference time moves on even without a signal, so a later signal is not credited with
    // the gap. The counts are doubles to keep fractions between calls: 1 s at 15040000 bit/s with
    // 188-byte packets adds 10000 to the sync count.
    m_countersAt = now;
    if (!HasSignal() || seconds <= 0)
        return;
    m_syncCount += seconds * InputRate() / 8.0 / m_conf.packet;
    m_errorCount += seconds * kErrorsPerSecond;
}

uint32_t CSimBoard::Word7() const {
    if (!HasSignal())
        return 0;
    return kInputRateValid | kInputSync | kInputCarrier | kInputLocked |
           (m_conf.packet == 204 ? kInput204 : 0);
}

void CSimBoard::ReadBlock(Clock::time_point now, uint8_t* block) {
    UpdateCounters(now);
    uint32_t words[kBlockBytes / 4] = {};
    for (int i = 0; i < SIM_CONTROL_WORDS; i++)
        words[i] = m_state.words[i];
    words[7] = Word7();
    if (HasSignal()) {
        // Bytes counted in a 100 ms window, and that window in 27 MHz periods chosen so that the
        // two give back the input rate.
        const double rate = InputRate();
        // At 8000000 bit/s this gives 100000 bytes in word 8 and 2700000 clock periods, or 0.1 s,
        // in word 9. At very low rates the count would round to 0, so it is held at 1 and the
        // window grows instead: 8 bit/s gives 1 byte in 27000000 periods.
        const double bytes = std::max(1.0, std::round(rate * kMeasureWindowSeconds / 8));
        words[8] = static_cast<uint32_t>(bytes);
        words[9] = static_cast<uint32_t>(std::round(bytes * 8 * kSystemClock / rate));
    }
    words[10] = Wrap32(m_errorCount);
    words[11] = Wrap32(m_syncCount);
    const uint32_t capacity = m_conf.record ? SIM_PID_TABLE_CAPACITY : 0;
    words[15] = capacity | static_cast<uint32_t>(m_pids.size()) << 16; // capacity, entries stored
    for (uint32_t i = 0; i < kBlockBytes / 4; i++)
        PutLE32(block + 4 * i, words[i]);
}

void CSimBoard::WriteControlBytes(Clock::time_point now, uint32_t address, const uint8_t* data,
                                  uint32_t length) {
    const uint32_t oldPlay = m_state.words[1];
    // Settles the FIFO under the old control words before they change. An output that this write
    // sets running starts from a fresh anchor instead of draining for the time it stood still.
    Drain(now);
    for (uint32_t i = 0; i < length; i++) {
        const uint32_t at = address + i;
        if (at >= 4 * SIM_CONTROL_WORDS)
            continue; // words 7 to 15 are read-only
        uint32_t& word = m_state.words[at / 4];
        // Bytes may be written singly and in any part of a word: 0x80 at address 7 lands in word 1
        // with a shift of 24 and sets bit 31, which lets the output run.
        const uint32_t shift = 8 * (at % 4);
        word = (word & ~(0xFFu << shift)) | static_cast<uint32_t>(data[i]) << shift; // byte of an LE word
    }
    const uint32_t record = m_state.words[0], play = m_state.words[1];
    // The bits are tested as levels after a write to the block, not as edges. While one stays set
    // in the stored word, a later write to the block acts on it again.
    if (record & kWord0PidClear) {
        m_pids.clear();
        m_pidRead = 0;
    }
    if ((record & kWordFifoReset) && m_recording && !m_recordUnpaced) {
        // Drop what is pending, keeping the stream on packet boundaries.
        const uint64_t packet = m_recStream ? m_recStream->PacketSize() : m_conf.packet;
        // Rounds down to whole packets: with 1000 bytes arrived and 188-byte packets the position
        // becomes 940, so the next read starts on a packet. The maximum keeps it from moving back
        // over data already read. Unpaced input is left out because its arrival count has no real
        // end to skip to.
        const uint64_t arrived = Arrived(now) / packet * packet;
        m_position = std::max(m_position, arrived);
    }
    if (play & kWordFifoReset)
        m_fifoFill = 0;
    if (play != oldPlay) {
        Reanchor(now);
        WakeAll();
    }
}

int CSimBoard::RegisterWrite(const uint8_t* data, uint32_t length) {
    // Bad lengths and ranges fail with EINVAL, but an address that nothing answers returns 0 and
    // is reported through the status bit alone. A transfer crossing the end of the block, such as
    // 8 bytes from 60, counts as unanswered too. The start address does not advance.
    const uint32_t start = m_regStart;
    if (data == nullptr || length == 0 || length > kMaxTransfer || start + length > kRegisterSpace)
        return Fail(EINVAL);
    const Clock::time_point now = Clock::now();
    m_regStatus = static_cast<uint8_t>(m_regStatus & ~kRegWriteFailed);
    if (start + length <= kBlockBytes) {
        WriteControlBytes(now, start, data, length);
    } else if (start == kPidPort && length == 4) {
        // Entries beyond the capacity are dropped without an error; word 15 shows how many were
        // stored. Storing also sends the read position back to the first entry.
        if (m_pids.size() < (m_conf.record ? SIM_PID_TABLE_CAPACITY : 0))
            m_pids.push_back(GetLE32(data));
        m_pidRead = 0;
    } else {
        // No device answers there on this board.
        m_regStatus |= kRegWriteFailed;
    }
    return 0;
}

int CSimBoard::RegisterRead(uint8_t* data, uint32_t length) {
    const uint32_t start = m_regStart;
    if (data == nullptr || length == 0 || length > kMaxTransfer || start + length > kRegisterSpace)
        return Fail(EINVAL);
    const Clock::time_point now = Clock::now();
    m_regStatus = static_cast<uint8_t>(m_regStatus & ~kRegReadFailed);
    if (start + length <= kBlockBytes) {
        uint8_t block[kBlockBytes];
        ReadBlock(now, block);
        memcpy(data, block + start, length);
    } else if (start == kPidPort && length == 4 && !m_pids.empty()) {
        PutLE32(data, m_pids[m_pidRead]);
        // Successive reads step through the table and wrap to the first entry. The test for an
        // empty table above also protects this modulo.
        m_pidRead = (m_pidRead + 1) % m_pids.size();
    } else {
        memset(data, 0, length);
        m_regStatus |= kRegReadFailed;
    }
    return 0;
}

int CSimBoard::Upload(const uint8_t* data, uint32_t length) {
    // Reconfiguring the FPGA ends whatever its data paths were doing.
    StopPlay();
    StopRecord();
    m_pids.clear();
    m_pidRead = 0;
    std::string base, file;
    int mode = -1;
    // An image is accepted when its base is one of the two configured ones, its file name starts
    // with that base, and the rest equals a known suffix, whose index becomes the mode. With
    // uploadFail set it is not even parsed.
    if (!m_conf.uploadFail && ParseImage(data, length, base, file) &&
        (base == m_conf.fpga || base == m_conf.fpgaDefault) && file.compare(0, base.size(), base) == 0) {
        const std::string suffix = file.substr(base.size());
        for (int i = 0; i < SIM_FPGA_MODE_COUNT; i++) {
            if (suffix == SimFpgaModeSuffix[i])
                mode = i;
        }
    }
    // A refused image also replaces the previous configuration: the board ends up unconfigured
    // with mode -1, and that is what gets saved. Play and record then fail until an upload
    // succeeds.
    m_state.configured = mode >= 0;
    m_state.image = mode >= 0 ? file : std::string();
    m_state.mode = mode;
    std::string error;
    if (!SaveState(error))
        return Fail(EIO);
    return mode >= 0 ? 0 : Fail(EIO);
}

// ---- Requests ----

int CSimBoard::Control(SSimHandle& handle, uint32_t request, QxRequestRecord& record) {
    if ((request & 0xFFFFFF00u) != QxRequest(0)) // direction, record size and type 0xA7
        return Fail(EINVAL);
    const uint32_t number = request & 0xFFu; // request number
    const QxRequestFields f = QxUnpackRequest(record);
    const auto* in = static_cast<const uint8_t*>(f.in);
    auto* out = static_cast<uint8_t*>(f.out);
    const auto hasIn = [&](uint32_t size) { return in != nullptr && f.inLen >= size; };
    const auto hasOut = [&](uint32_t size) { return out != nullptr && f.outLen >= size; };
    const auto answer = [&](uint32_t written) {
        QxSetRequestOutLen(record, written);
        return 0;
    };

    const Lock lock(m_lock);
    if (handle.closed)
        return Fail(EBADF);
    const Clock::time_point now = Clock::now();
    if (Gone(now, true))
        return Fail(ENODEV);
    static constexpr uint32_t kKnown[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                                          0x0D, 0x0E, 0x0F, 0x10, 0x15, 0x16, 0x17, 0x18, 0x1A, 0x25};
    // A new request needs an entry in kKnown as well as a case below, or it is refused here.
    // Unknown numbers give EINVAL even if the configuration lists them as failing, as that check
    // comes later.
    if (std::find(std::begin(kKnown), std::end(kKnown), number) == std::end(kKnown))
        return Fail(EINVAL);
    if (m_conf.fail.count(number) != 0)
        return Fail(EIO);

    switch (number) {
    case QXREQ_RESET_DEVICE:
        // A reset ends both data paths and clears the access status, but the control words, the
        // PID entries and the FPGA configuration stay as they are.
        StopPlay();
        StopRecord();
        m_regStatus = 0;
        m_pidRead = 0;
        return 0;
    case QXREQ_HW_INFO: {
        if (!hasOut(16))
            return Fail(EINVAL);
        memset(out, 0, 16);
        out[0] = m_conf.usb ? 2 : 1;                        // bus
        out[1] = m_conf.revision;                           // hardware revision
        out[2] = static_cast<uint8_t>(m_conf.product);      // product identifier, low byte
        out[3] = static_cast<uint8_t>(m_conf.product >> 8); // product identifier, high byte
        PutLE32(out + 4, m_number);                         // node number
        PutLE32(out + 8, static_cast<uint32_t>(SimSerialNumber(m_conf.product, m_number))); // board word
        return answer(16);
    }
    case QXREQ_IDENTIFICATION:
        if (!hasOut(6))
            return Fail(EINVAL);
        memset(out, 0, 6);
        out[0] = m_conf.revision;                           // hardware revision
        out[4] = static_cast<uint8_t>(m_conf.product);      // product identifier, low byte
        out[5] = static_cast<uint8_t>(m_conf.product >> 8); // product identifier, high byte
        return answer(6);
    case QXREQ_USB_SPEED:
        if (!m_conf.usb || !hasOut(1))
            return Fail(EINVAL);
        out[0] = 1; // high speed
        return answer(1);
    case QXREQ_FPGA_STATUS:
        if (!hasOut(1))
            return Fail(EINVAL);
        out[0] = m_state.configured ? kFpgaConfigured : 0;
        return answer(1);
    case QXREQ_REG_STATUS:
        if (!hasOut(1))
            return Fail(EINVAL);
        out[0] = static_cast<uint8_t>(m_regStatus | m_conf.regStatus);
        return answer(1);
    case QXREQ_FIFO_STATUS: {
        if (!hasOut(1))
            return Fail(EINVAL);
        Drain(now);
        uint8_t status[kFifoStatusBytes] = {};
        // Taking the smaller value keeps the difference from wrapping when the position is ahead,
        // as it can be once a stall point has been lowered. The report is capped at 4 MiB, which
        // also covers the endless count of an unpaced input.
        const uint64_t pending = m_recording ? Arrived(now) - std::min(Arrived(now), m_position) : 0;
        PutLE32(status + 0, static_cast<uint32_t>(m_fifoFill)); // play FIFO fill
        PutLE32(status + 4, SIM_PLAY_FIFO_CAPACITY);            // play FIFO capacity
        PutLE32(status + 8, static_cast<uint32_t>(std::min<uint64_t>(pending, kRecordFifoReport))); // record
        const uint32_t written = std::min(f.outLen, kFifoStatusBytes);
        memcpy(out, status, written);
        return answer(written);
    }
    case QXREQ_REG_START:
        if (!hasIn(1))
            return Fail(EINVAL);
        m_regStart = in[0];
        return 0;
    case QXREQ_REG_WRITE:
        return RegisterWrite(in, f.inLen);
    case QXREQ_REG_READ:
        if (RegisterRead(out, f.outLen) != 0)
            return -1;
        return answer(f.outLen);
    case QXREQ_START_PLAY:
        if (!m_state.configured || !m_conf.play)
            return Fail(EIO);
        // Starting twice is harmless to the running play: its FIFO fill, drain counts and open
        // output file are kept.
        if (m_playing)
            return 0;
        if (!m_conf.output.empty()) {
            m_outputFd =
                open(InNode(m_node, m_conf.output).c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (m_outputFd < 0)
                return Fail(EIO);
        }
        m_playing = true;
        m_fifoFill = 0;
        m_drainedSincePlay = 0;
        Reanchor(now);
        return 0;
    case QXREQ_STOP_PLAY:
        StopPlay();
        return 0;
    case QXREQ_START_RECORD:
        if (!m_state.configured || !m_conf.record)
            return Fail(EIO);
        if (m_recording)
            return 0;
        m_recording = true;
        m_recordStart = now;
        // Rate, pacing and stream are fixed for the whole recording. Arrived multiplies the full
        // time since the start by this rate, so changing it midway would shift data already handed
        // over.
        m_recordRate = InputRate();
        m_recordUnpaced = InputUnpaced();
        m_position = 0;
        m_recStream = m_stream;
        return 0;
    case QXREQ_STOP_RECORD:
        StopRecord();
        return 0;
    case QXREQ_LOAD_FPGA:
        if (!hasIn(1))
            return Fail(EINVAL);
        return Upload(in, f.inLen);
    case QXREQ_EEPROM_WRITE: {
        // The sum is formed in 64 bits: a length of 0xFFFFFFFF at address 16 would wrap to 15 in
        // 32 bits and pass the test. The address stays where it was set after a transfer.
        if (!hasIn(1) || m_eepromAddress + uint64_t{f.inLen} > SIM_EEPROM_SIZE)
            return Fail(EINVAL);
        std::copy(in, in + f.inLen, m_state.eeprom.begin() + m_eepromAddress);
        std::string error;
        return SimNodeSaveEeprom(m_node, m_state.eeprom, error) ? 0 : Fail(EIO);
    }
    case QXREQ_EEPROM_READ:
        if (!hasOut(1) || m_eepromAddress + uint64_t{f.outLen} > SIM_EEPROM_SIZE)
            return Fail(EINVAL);
        std::copy(m_state.eeprom.begin() + m_eepromAddress,
                  m_state.eeprom.begin() + m_eepromAddress + f.outLen, out);
        return answer(f.outLen);
    case QXREQ_RESET_PLAY_FIFO:
        m_fifoFill = 0;
        Reanchor(now);
        // The emptied FIFO has room at once, so blocked writers are woken rather than left to
        // sleep until their old deadline.
        WakeAll();
        return 0;
    case QXREQ_LOCATION:
        if (!hasOut(4))
            return Fail(EINVAL);
        if (m_conf.usb) {
            out[0] = static_cast<uint8_t>(m_number + 1); // port
            out[1] = 0;
            out[2] = 0;
            out[3] = 1; // hub
        } else {
            out[0] = 0;                                  // bus
            out[1] = static_cast<uint8_t>(m_number);     // device
            out[2] = 0;                                  // function
            out[3] = static_cast<uint8_t>(m_number + 1); // slot
        }
        return answer(4);
    case QXREQ_EEPROM_ADDRESS: {
        if (!hasIn(4))
            return Fail(EINVAL);
        const uint32_t address = GetLE32(in);
        if (address >= SIM_EEPROM_SIZE)
            return Fail(EINVAL);
        m_eepromAddress = address;
        return 0;
    }
    case QXREQ_BUS_TYPE:
        if (!hasOut(1))
            return Fail(EINVAL);
        out[0] = m_conf.usb ? 2 : 1; // 1 PCI, 2 USB
        return answer(1);
    default:
        return Fail(EINVAL);
    }
}

long CSimBoard::Read(SSimHandle& handle, void* buf, size_t n) {
    Lock lock(m_lock);
    if (handle.closed)
        return Fail(EBADF);
    if (Gone(Clock::now(), false))
        return Fail(ENODEV);
    if (!m_recording)
        return Fail(EIO);
    size_t want = n;
    if (m_conf.shortRead)
        want = std::min<size_t>(want, *m_conf.shortRead);
    want = static_cast<size_t>(MovableBytes(want));
    if (want == 0)
        return 0;
    if (buf == nullptr)
        return Fail(EFAULT);
    const uint64_t generation = m_recordGeneration;
    const Clock::time_point started = Clock::now();
    for (;;) {
        const Clock::time_point now = Clock::now();
        const uint64_t arrived = Arrived(now);
        const uint64_t available = arrived > m_position ? arrived - m_position : 0;
        // Like a driver with a receive queue: a read returns once a good chunk (or all it asked for) is
        // there, and hands over what has arrived up to the size asked for. When the input has stopped
        // and the rest will never come, what did arrive is handed over rather than held back.
        const uint64_t enough = std::min<uint64_t>(want, kReadChunk);
        // ArrivalAt also gives kNever without a signal, hence the second test. With the stall
        // point at 1000, the position at 900 and 188 bytes wanted, the last 100 are handed over;
        // once nothing is left, the read blocks instead.
        const bool stopped = ArrivalAt(m_position + enough) == kNever && RecordSignal();
        if (available >= enough || (stopped && available > 0)) {
            const uint64_t from = m_position;
            const size_t take = static_cast<size_t>(std::min<uint64_t>(available, want));
            // The position moves on before the lock is released, so a second reader gets the next
            // range and not the same bytes.
            m_position += take;
            // This copy must come before Moved, which can make the board vanish and reset
            // m_recStream. It also keeps the stream alive during the unlocked copy if another
            // thread stops the recording.
            const std::shared_ptr<const CSimInputStream> stream = m_recStream;
            Moved(take);
            lock.unlock();
            // The stream never changes, so it is copied out without the board's lock.
            stream->Fill(from, static_cast<uint8_t*>(buf), take);
            return static_cast<long>(take);
        }
        Clock::time_point deadline = ArrivalAt(m_position + enough);
        if (!RecordSignal()) {
            // The second runs from the start of this call, not from the loss of the signal, and
            // each new read waits it out again.
            if (now - started >= kNoSignalTimeout)
                return Fail(ETIMEDOUT);
            deadline = started + kNoSignalTimeout;
        }
        if (WaitUntil(lock, deadline) == Wait::Signal)
            return Fail(EINTR);
        if (Gone(Clock::now(), false))
            return Fail(ENODEV);
        // The recording this call began with may have been stopped, or stopped and restarted,
        // during the wait. Carrying on would mix the new recording's position into the old
        // request.
        if (handle.closed || m_recordGeneration != generation)
            return Fail(EINTR);
    }
}

long CSimBoard::Write(SSimHandle& handle, const void* buf, size_t n) {
    Lock lock(m_lock);
    if (handle.closed)
        return Fail(EBADF);
    if (Gone(Clock::now(), false))
        return Fail(ENODEV);
    if (!m_playing)
        return Fail(EIO);
    size_t want = n;
    if (m_conf.shortWrite)
        want = std::min<size_t>(want, *m_conf.shortWrite);
    want = static_cast<size_t>(MovableBytes(want));
    if (want == 0)
        return 0;
    if (buf == nullptr)
        return Fail(EFAULT);
    const auto* bytes = static_cast<const uint8_t*>(buf);
    const uint64_t generation = m_playGeneration;
    size_t accepted = 0;
    for (;;) {
        const Clock::time_point now = Clock::now();
        Drain(now);
        // A request larger than the free space is taken in parts: the loop fills the FIFO, sleeps
        // until some of it has drained, and continues from accepted. Since take never exceeds the
        // room, the fill stays within the capacity.
        const size_t take =
            static_cast<size_t>(std::min<uint64_t>(SIM_PLAY_FIFO_CAPACITY - m_fifoFill, want - accepted));
        if (take > 0) {
            for (size_t done = 0; m_outputFd >= 0 && done < take;) {
                const ssize_t w = write(m_outputFd, bytes + accepted + done, take - done);
                if (w < 0 && errno == EINTR)
                    continue;
                if (w <= 0)
                    return accepted > 0 ? static_cast<long>(accepted) : Fail(EIO);
                done += static_cast<size_t>(w);
            }
            m_fifoFill += take;
            accepted += take;
            Moved(take);
            if (accepted == want)
                return static_cast<long>(want);
            continue;
        }
        // Here and below, bytes already accepted outrank the error: the caller gets their count so
        // that it can go on from there.
        if (WaitUntil(lock, RoomAt(now, want - accepted)) == Wait::Signal)
            return accepted > 0 ? static_cast<long>(accepted) : Fail(EINTR);
        // What the board accepted before it went is reported; the next call fails.
        if (Gone(Clock::now(), false))
            return accepted > 0 ? static_cast<long>(accepted) : Fail(ENODEV);
        if (handle.closed || m_playGeneration != generation)
            return Fail(EINTR);
    }
}

int CSimBoard::Poll(SSimHandle& handle, bool forWrite, int timeoutMs) {
    Lock lock(m_lock);
    if (handle.closed)
        return Fail(EBADF);
    const Clock::time_point end = timeoutMs < 0 ? kNever : Clock::now() + milliseconds(timeoutMs);
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (Gone(now, false))
            return Fail(ENODEV);
        Clock::time_point ready;
        if (forWrite) {
            // A write that would fail at once does not block either.
            if (!m_playing)
                return 1;
            Drain(now);
            if (m_fifoFill < SIM_PLAY_FIFO_CAPACITY)
                return 1;
            ready = RoomAt(now, 1);
        } else {
            if (!m_recording)
                return 1;
            const uint64_t packet = m_recStream ? m_recStream->PacketSize() : m_conf.packet;
            const uint64_t arrived = Arrived(now);
            const uint64_t available = arrived > m_position ? arrived - m_position : 0;
            ready = ArrivalAt(m_position + packet);
            // A packet is there, or the input has stopped with less than a packet left to hand over.
            if (available >= packet || (available > 0 && ready == kNever))
                return 1;
        }
        // The deadline is tested after readiness, so a timeout of 0 still checks the board once,
        // and data that arrives right at the end is reported as ready.
        if (now >= end)
            return 0;
        // Sleeps until the nearer of readiness and timeout, then looks again. No generation check
        // is needed: if the data path was stopped meanwhile, the next pass finds it idle and
        // returns 1.
        if (WaitUntil(lock, std::min(ready, end)) == Wait::Signal || handle.closed)
            return Fail(EINTR);
    }
}
