/*
 * Answers register reads and writes of a 16-word control block. A read is computed on the spot
 * from three sources: the stored words, the signal state and rate of the data path, and two
 * counters that move on by the real time passed since their last update. A write first drains the
 * data path, then merges its bytes into the stored words and acts on the result: PID clear, FIFO
 * resets, the length of the front-end reset pulse, and a new play pace. The reset pulse is
 * measured in board time, everything else in real time.
 */
#include "sim/SimControlBlock.h"

#include "common/QxByteOrder.h"

#include "sim/SimFiles.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace std::chrono;

namespace {

constexpr uint32_t kWords = 16;

constexpr uint32_t kWord0PidClear = 1u << 15;      // word 0 bit 15: PID table clear
constexpr uint32_t kWord0FrontEndReset = 1u << 29; // word 0 bit 29: front-end reset pulse
constexpr uint32_t kWordFifoReset = 1u << 30;      // words 0 and 1 bit 30: FIFO reset pulse

constexpr uint32_t kInputRateValid = 0x60; // word 7 bits 5 and 6: measurement valid
constexpr uint32_t kInputSync = 0x04;      // word 7 bit 2: in sync
constexpr uint32_t kInputCarrier = 0x08;   // word 7 bit 3: carrier
constexpr uint32_t kInputLocked = 0x10;    // word 7 bit 4: locked
constexpr uint32_t kInput204 = 0x01;       // word 7 bit 0: 204-byte packets

constexpr double kMeasureWindowSeconds = 0.1;
constexpr double kSystemClock = 27e6;
constexpr double kErrorsPerSecond = 10;

// The remainder comes first because converting a double beyond the 32-bit range is undefined; a
// count of 4294967297 reads as 1.
uint32_t Wrap32(double count) {
    return static_cast<uint32_t>(std::fmod(count, 4294967296.0));
}

} // namespace

CSimControlBlock::CSimControlBlock(const SimBoardConf& conf, std::array<uint32_t, SIM_CONTROL_WORDS>& words,
                                   CSimDataPath& data, CSimPidTable& pids, CSimViolations& violations,
                                   std::function<void()> wake, SimClock::time_point now)
    : m_conf(conf), m_words(words), m_data(data), m_pids(pids), m_violations(violations),
      m_wake(std::move(wake)), m_countersAt(now) {}

void CSimControlBlock::UpdateCounters(SimClock::time_point now) {
    const double seconds = duration<double>(now - m_countersAt).count();
    // The time mark moves even without a signal, so a stretch without input is not counted once
    // the signal returns. The counts are doubles, which keeps the fractions of a packet between
    // short updates: 38 Mbit/s in 188-byte packets adds about 25266 per second.
    m_countersAt = now;
    if (!m_data.HasSignal() || seconds <= 0)
        return;
    m_syncCount += seconds * m_data.InputRate() / 8.0 / m_conf.packet;
    m_errorCount += seconds * kErrorsPerSecond;
}

uint32_t CSimControlBlock::Word7() const {
    if (!m_data.HasSignal())
        return 0;
    return kInputRateValid | kInputSync | kInputCarrier | kInputLocked |
           (m_conf.packet == 204 ? kInput204 : 0);
}

SSimAccess CSimControlBlock::Read(const SSimNow& now, uint32_t address, uint8_t* data, uint32_t length) {
    UpdateCounters(now.real);
    uint32_t words[kWords] = {};
    for (int i = 0; i < SIM_CONTROL_WORDS; i++)
        words[i] = m_words[i];
    words[7] = Word7();
    if (m_data.HasSignal()) {
        // Bytes counted in a 100 ms window, and that window in 27 MHz periods chosen so that the
        // two give back the input rate.
        const double rate = m_data.InputRate();
        // At 38 Mbit/s this gives 475000 bytes and 2700000 periods. Deriving the periods from the
        // rounded byte count, of at least 1, keeps the rounding out of the rate computed from
        // both.
        const double bytes = std::max(1.0, std::round(rate * kMeasureWindowSeconds / 8));
        words[8] = static_cast<uint32_t>(bytes);
        words[9] = static_cast<uint32_t>(std::round(bytes * 8 * kSystemClock / rate));
    }
    words[10] = Wrap32(m_errorCount);
    words[11] = Wrap32(m_syncCount);
    words[15] = m_pids.Capacity() | m_pids.Count() << 16; // capacity, entries stored
    uint8_t block[4 * kWords];
    for (uint32_t i = 0; i < kWords; i++)
        QxPutLE32(block + 4 * i, words[i]);
    std::copy(block + address, block + address + length, data);
    return SSimAccess::Served();
}

SSimAccess CSimControlBlock::Write(const SSimNow& now, uint32_t address, const uint8_t* data,
                                   uint32_t length) {
    const uint32_t oldRecord = m_words[0], oldPlay = m_words[1];
    m_data.Drain(now.real);
    bool readOnly = false;
    for (uint32_t i = 0; i < length; i++) {
        const uint32_t at = address + i;
        if (at >= 4 * SIM_CONTROL_WORDS) {
            readOnly = true; // words 7 to 15 are read-only
            continue;
        }
        uint32_t& word = m_words[at / 4];
        const uint32_t shift = 8 * (at % 4);
        word = (word & ~(0xFFu << shift)) | static_cast<uint32_t>(data[i]) << shift; // byte of an LE word
    }
    if (readOnly)
        m_violations.Violation("register write of " + std::to_string(length) + " bytes at " +
                               SimHex(address, 2) +
                               ": words 7 to 15 are read-only, their bytes were ignored");
    const uint32_t record = m_words[0], play = m_words[1];
    // The stored bit is tested, not its rise: while it stays set, a later write to another word
    // clears the table again.
    if (record & kWord0PidClear)
        m_pids.Clear();
    if ((record & kWordFifoReset) != 0)
        m_data.DropPending(now.real);
    if (play & kWordFifoReset)
        m_data.EmptyPlayFifo();
    // The front-end reset pulse must be held long enough for the front end to reset.
    const bool resetWas = (oldRecord & kWord0FrontEndReset) != 0,
               resetIs = (record & kWord0FrontEndReset) != 0;
    // Board time includes the waits let pass at once, so a simulated wait counts towards the
    // pulse. A bit already set when this object was made has no start time, and its fall is not
    // measured.
    if (resetIs && !resetWas) {
        m_resetSince = now.board;
    } else if (!resetIs && resetWas && m_resetSince) {
        const auto held = duration_cast<milliseconds>(now.board - *m_resetSince);
        if (held < kResetPulse)
            m_violations.Violation("front-end reset pulse (word 0 bit 29) held " +
                                   std::to_string(held.count()) + " ms of board time, shorter than " +
                                   std::to_string(kResetPulse.count()) + " ms");
        m_resetSince.reset();
    }
    if (play != oldPlay) {
        m_data.Reanchor(now.real);
        m_wake();
    }
    return SSimAccess::Served();
}
