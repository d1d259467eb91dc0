/*
 * Builds the register block afresh on each read and acts on the stored control words on each
 * write. A read first moves two counters on by the real time elapsed, then lays input status, rate
 * measurement, counters and PID table figures over the stored words. A write merges its bytes into
 * the words that the data path also reads its output rate from, then carries out the resets they
 * ask for. Real time drives the counters and the drain, while board time measures the front-end
 * reset pulse.
 */
#include "sim/board/SimControlBlock.h"

#include "common/QxByteOrder.h"
#include "common/QxFpgaMap.h"

#include "sim/farm/SimFiles.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace std::chrono;

namespace {

constexpr uint32_t kWords = QX_REG_BLOCK_WORDS;

constexpr double kMeasureWindowSeconds = 0.1;
constexpr double kSystemClock = 27e6;
constexpr double kErrorsPerSecond = 10;

// The totals grow as doubles, and casting one beyond 32 bits would be undefined, so the remainder
// is taken first: 4294967301 reads as 5.
uint32_t Wrap32(double count) {
    return static_cast<uint32_t>(std::fmod(count, 4294967296.0));
}

} // namespace

CSimControlBlock::CSimControlBlock(const SimBoardConf& conf, std::array<uint32_t, QX_CONTROL_WORDS>& words,
                                   CSimDataPath& data, CSimPidTable& pids, CSimViolations& violations,
                                   std::function<void()> wake, SimClock::time_point now)
    : m_conf(conf), m_words(words), m_data(data), m_pids(pids), m_violations(violations),
      m_wake(std::move(wake)), m_countersAt(now) {}

void CSimControlBlock::UpdateCounters(SimClock::time_point now) {
    const double seconds = duration<double>(now - m_countersAt).count();
    // Moved on even without a signal, so that time spent without one is not counted once it
    // returns.
    m_countersAt = now;
    if (!m_data.HasSignal() || seconds <= 0)
        return;
    // Packets per second times seconds: 15,040,000 bit/s is 1,880,000 bytes/s, or 10,000 packets
    // of 188 bytes. Fractions stay in the double, so frequent short reads lose nothing.
    m_syncCount += seconds * m_data.InputRate() / 8.0 / m_conf.packet;
    m_errorCount += seconds * kErrorsPerSecond;
}

uint32_t CSimControlBlock::Word7() const {
    if (!m_data.HasSignal())
        return 0;
    uint32_t words[QX_WORD_INPUT_STATUS + 1] = {};
    QX_F_RATE_VALID.Put(words, 3);
    QX_F_INPUT_SYNC.Put(words, 1);
    QX_F_INPUT_CARRIER.Put(words, 1);
    QX_F_INPUT_LOCKED.Put(words, 1);
    QX_F_INPUT_204.Put(words, m_conf.packet == 204 ? 1 : 0);
    return words[QX_WORD_INPUT_STATUS];
}

SSimAccess CSimControlBlock::Read(const SSimNow& now, uint32_t address, uint8_t* data, uint32_t length) {
    UpdateCounters(now.real);
    uint32_t words[kWords] = {};
    for (int i = 0; i < QX_CONTROL_WORDS; i++)
        words[i] = m_words[i];
    words[QX_WORD_INPUT_STATUS] = Word7();
    if (m_data.HasSignal()) {
        // Bytes counted in a 100 ms window, and that window in 27 MHz periods chosen so that the
        // two give back the input rate.
        const double rate = m_data.InputRate();
        // At least one byte, so that the window below is not zero. At 100 bit/s, 1.25 rounds to 1
        // byte and the window becomes 8 * 27e6 / 100 = 2,160,000 periods, which still yields 100
        // bit/s.
        const double bytes = std::max(1.0, std::round(rate * kMeasureWindowSeconds / 8));
        QX_F_INPUT_BYTES.Put(words, static_cast<uint32_t>(bytes));
        QX_F_INPUT_WINDOW.Put(words, static_cast<uint32_t>(std::round(bytes * 8 * kSystemClock / rate)));
    }
    QX_F_ERROR_COUNT.Put(words, Wrap32(m_errorCount));
    QX_F_SYNC_COUNT.Put(words, Wrap32(m_syncCount));
    QX_F_PID_CAPACITY.Put(words, m_pids.Capacity());
    QX_F_PID_STORED.Put(words, m_pids.Count());
    uint8_t block[4 * kWords];
    for (uint32_t i = 0; i < kWords; i++)
        QxPutLE32(block + 4 * i, words[i]);
    // The address is used as an offset into the block, so the caller must keep address + length
    // within 4 * kWords.
    std::copy(block + address, block + address + length, data);
    return SSimAccess::Served();
}

SSimAccess CSimControlBlock::Write(const SSimNow& now, uint32_t address, const uint8_t* data,
                                   uint32_t length) {
    const std::array<uint32_t, QX_CONTROL_WORDS> oldWords = m_words;
    // Settles the time up to now at the old rate, before the new words can change it.
    m_data.Drain(now.real);
    bool readOnly = false;
    for (uint32_t i = 0; i < length; i++) {
        const uint32_t at = address + i;
        if (at >= 4 * QX_CONTROL_WORDS) {
            readOnly = true; // words 7 to 15 are read-only
            continue;
        }
        // Any alignment and length works, as each byte is merged alone: address 6 lands in word 1
        // at shift 16.
        uint32_t& word = m_words[at / 4];
        const uint32_t shift = 8 * (at % 4);
        word = (word & ~(0xFFu << shift)) | static_cast<uint32_t>(data[i]) << shift; // byte of an LE word
    }
    if (readOnly)
        m_violations.Violation("register write of " + std::to_string(length) + " bytes at " +
                               SimHex(address, 2) +
                               ": words 7 to 15 are read-only, their bytes were ignored");
    const uint32_t* words = m_words.data();
    // This bit and the two FIFO resets act on their level, not on a change: while one stays set,
    // each write to the block repeats its action.
    if (QX_F_PID_CLEAR.Test(words))
        m_pids.Clear();
    if (QX_F_RECORD_FIFO_RESET.Test(words))
        m_data.DropPending(now.real);
    if (QX_F_PLAY_FIFO_RESET.Test(words))
        m_data.EmptyPlayFifo();
    // The front-end reset pulse must be held long enough for the front end to reset.
    const bool resetWas = QX_F_FRONTEND_RESET.Test(oldWords.data()),
               resetIs = QX_F_FRONTEND_RESET.Test(words);
    if (resetIs && !resetWas) {
        m_resetSince = now.board;
    } else if (!resetIs && resetWas && m_resetSince) {
        // The cast drops fractions, so 99.9 ms counts as 99 and is reported. A pulse whose rise
        // was not seen here has no start time and is not judged.
        const auto held = duration_cast<milliseconds>(now.board - *m_resetSince);
        if (held < kResetPulse)
            m_violations.Violation("front-end reset pulse (word 0 bit 29) held " +
                                   std::to_string(held.count()) + " ms of board time, shorter than " +
                                   std::to_string(kResetPulse.count()) + " ms");
        m_resetSince.reset();
    }
    if (m_words[QX_WORD_PLAY] != oldWords[QX_WORD_PLAY]) {
        // The new pace counts from now only, and blocked calls must work out their waiting time
        // again.
        m_data.Reanchor(now.real);
        m_wake();
    }
    return SSimAccess::Served();
}
