// The transport-stream data path of a simulated board: the play FIFO that the output drains at the
// rate the control words select, and the record stream that the input delivers at its rate. The board
// moves bytes through it under its lock; the blocking and waking stay with the board. A window can
// hook into the path to take the play bytes or supply the record bytes in place of the output file
// and the input signal.
#pragma once

#include "sim/board/SimStream.h"
#include "sim/board/SimWindow.h"
#include "sim/farm/SimFarm.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// A window that takes part in the data path.
class CSimStreamHook {
public:
    virtual ~CSimStreamHook() = default;
    // True when the window took these play bytes (they then reach no output file). consumed: how many
    // of them it used up at once, so that they leave the play FIFO; the rest stay in it as fill.
    virtual bool TakePlay(const uint8_t* data, size_t n, size_t& consumed) = 0;
    // True when the window supplied the record bytes [position, position + n) into dst (in place of
    // the input signal).
    virtual bool SupplyRecord(uint64_t position, uint8_t* dst, size_t n) = 0;
};

class CSimDataPath {
public:
    using Clock = SimClock;
    static constexpr Clock::time_point kNever = Clock::time_point::max();
    static constexpr uint32_t kFifoStatusBytes = 24;

    // conf and words are the board's own, read as they change; wake is called whenever a blocked call
    // may have something new to look at.
    CSimDataPath(std::string node, const SimBoardConf& conf,
                 const std::array<uint32_t, QX_CONTROL_WORDS>& words, std::function<void()> wake,
                 Clock::time_point now);
    ~CSimDataPath();
    CSimDataPath(const CSimDataPath&) = delete;
    CSimDataPath& operator=(const CSimDataPath&) = delete;

    // At most one hook at a time; null removes it. Not owned.
    void SetHook(CSimStreamHook* hook) { m_hook = hook; }
    // A gate on the input: while it answers false the input looks absent (no signal, no data), as a
    // receiver's input does while its demodulator delivers no stream. Empty: no gate.
    void SetGate(std::function<bool()> gate) { m_gate = std::move(gate); }
    // Looks at the input again (the description's signal and the gate): when it goes, what had arrived
    // stays to be read; when it comes back to a running recording the stream resumes where the arrivals
    // stopped, as a FIFO that received nothing meanwhile (no burst of what was missed, no gap in the
    // stream). The record calls see the input as the last look found it.
    void Regate(Clock::time_point now);

    // The description changed: the input stream follows it.
    void LoadStream();

    // ---- Play ----
    // 0, or -1 with errno (the output file cannot be opened).
    int StartPlay(Clock::time_point now);
    void StopPlay();
    bool Playing() const { return m_playing; }
    uint64_t PlayGeneration() const { return m_playGeneration; }
    // Moves the output on to now.
    void Drain(Clock::time_point now);
    // The drain starts afresh from now (after a change of the output's pace or of the FIFO).
    void Reanchor(Clock::time_point now);
    // Empties the FIFO: the reset pulse of the control words, and the reset request (which also
    // starts the drain afresh).
    void EmptyPlayFifo() { m_fifoFill = 0; }
    void ResetPlayFifo(Clock::time_point now);
    uint64_t Room() const { return SIM_PLAY_FIFO_CAPACITY - m_fifoFill; }
    // When the FIFO will have room for bytes (kNever when the output does not move).
    Clock::time_point RoomAt(Clock::time_point now, uint64_t bytes) const;
    // Puts n bytes (at most Room()) into the FIFO: to the hook, or to the output file. What the hook
    // uses up leaves the FIFO at once. False when the output file refused them; nothing was counted then.
    bool Accept(const uint8_t* data, size_t n);

    // ---- Record ----
    bool StartRecord(Clock::time_point now);
    void StopRecord();
    bool Recording() const { return m_recording; }
    uint64_t RecordGeneration() const { return m_recordGeneration; }
    // The input has a signal a recording can sync to (and the board a record direction).
    bool HasSignal() const;
    uint32_t InputRate() const;
    // The running recording receives a signal (as Regate last found it).
    bool RecordSignal() const;
    // Bytes of the running recording that arrived by now, and when position will have arrived.
    uint64_t Arrived(Clock::time_point now) const;
    Clock::time_point ArrivalAt(uint64_t position) const;
    uint64_t Position() const { return m_position; }
    uint32_t RecordPacket() const;
    // Hands over n bytes from the position: the hook supplies them now, or the returned stream does
    // (its Fill may run without the board's lock, as the stream never changes). The position moves on.
    std::shared_ptr<const CSimInputStream> Take(uint8_t* dst, size_t n, uint64_t& from);
    // Drops what is pending of a paced recording, keeping packet boundaries (record FIFO reset).
    void DropPending(Clock::time_point now);

    // FIFO status record: play fill, play capacity, record pending (little-endian words).
    void FifoStatus(Clock::time_point now, uint8_t (&status)[kFifoStatusBytes]);

private:
    bool OutputUnpaced() const;
    uint32_t OutputRate() const;
    bool OutputMoving() const;
    bool InputUnpaced() const;
    // The description's signal is on and the gate open, now.
    bool InputOn() const;

    const std::string m_node;
    const SimBoardConf& m_conf;
    const std::array<uint32_t, QX_CONTROL_WORDS>& m_words;
    const std::function<void()> m_wake;
    CSimStreamHook* m_hook = nullptr;
    std::function<bool()> m_gate;
    bool m_inputOn = true;    // signal and gate, as Regate last saw them
    uint64_t m_heldBytes = 0; // while the input is off: the bytes that had arrived when it went

    // Play: the FIFO holds a count of bytes; the output drains it from an anchor in time.
    bool m_playing = false;
    uint64_t m_playGeneration = 0;
    uint64_t m_fifoFill = 0;
    uint64_t m_drainedSincePlay = 0;
    Clock::time_point m_drainAnchor;
    uint64_t m_drainedSinceAnchor = 0;
    int m_outputFd = -1;

    // Record: the input arrives from the start of the recording; the position is what was consumed.
    bool m_recording = false;
    uint64_t m_recordGeneration = 0;
    Clock::time_point m_recordStart;
    uint32_t m_recordRate = 0; // pace of the running recording
    bool m_recordUnpaced = false;
    uint64_t m_position = 0;
    std::shared_ptr<const CSimInputStream> m_stream;    // of the current description
    std::shared_ptr<const CSimInputStream> m_recStream; // of the running recording
    std::string m_streamKey;                            // what m_stream was made from
};
