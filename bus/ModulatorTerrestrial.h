// The register interface of the modulator cores: a mailbox in the FPGA register space in front of the
// core's own 16-bit register space.
#pragma once

#include "bus/QXBoardPort.h"
#include "common/QxFpgaMap.h"

#include <cstdint>
#include <utility>

class CModulatorInterface {
public:
    virtual ~CModulatorInterface() = default;
    virtual int Read(uint16_t address, uint8_t* data, uint32_t length) = 0;
    virtual int Write(uint16_t address, uint8_t* data, uint32_t length) = 0;
    // Waits ms milliseconds of the board's time: 1 when they passed, 0 when a break ended the wait.
    virtual int SleepMs(uint32_t ms) = 0;
    virtual int GetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) = 0;
    virtual int SetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) = 0;

    // The board's stored records that a restore found invalid and replaced by the defaults (bits chosen
    // by the front end), kept until the front end takes them to report them.
    void NoteRecordReset(uint32_t records) { m_nRecordResets |= records; }
    uint32_t TakeRecordResets() { return std::exchange(m_nRecordResets, 0u); }

private:
    uint32_t m_nRecordResets = 0;
};

// The mailbox: every operation moves one 32-bit core register; core addresses count bytes, so
// consecutive registers are 4 addresses apart. A mailbox that stayed busy past its time-out once is
// taken as not answering: every later operation fails at once, without a transfer, so a set-up ends
// at its first time-out instead of waiting out each of its steps. A break ends a wait without that.
class CModulatorTerrestrial : public CModulatorInterface {
public:
    // Waits of 1 ms for a free mailbox before each word, and reads of a pending read's status.
    static constexpr uint32_t kFreeWaitLimit = 1000;
    static constexpr uint32_t kReadPollLimit = 1001;

    explicit CModulatorTerrestrial(CQXBoardPort* port) : m_pPort(port) {}
    int Read(uint16_t address, uint8_t* data, uint32_t length) override;
    int Write(uint16_t address, uint8_t* data, uint32_t length) override;
    int SleepMs(uint32_t ms) override;
    int GetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) override;
    int SetEEConfig(uint16_t offset, uint8_t* data, uint32_t length) override;

    // 1 while the mailbox is busy; 0 when free or when the status cannot be read.
    int ModIsBusy();
    // 1 as soon as the mailbox is free; 0 after limit waits of 1 ms with the mailbox still busy (it is
    // then taken as not answering), when a break ended a wait, or when it does not answer already.
    int ModWaitForFree(uint32_t limit);
    // 1 once the mailbox stayed busy past a time-out: the modulator does not answer.
    int ModNoAnswer() const { return m_bNoAnswer ? 1 : 0; }

private:
    CQXBoardPort* m_pPort; // not owned: the board that owns the bus
    bool m_bNoAnswer = false;
};
