// The register image of a board's FPGA control block and its lock holder.
#pragma once

#include "common/QxEepromMap.h"
#include "common/QxFpgaMap.h"

#include <cstdint>

class CQXBoard;

// Words 0..15 mirror the 64-byte register block at FPGA address 0 (word n at byte 4n, little-endian);
// words 16 and 17 are not transferred. The handle of the mutex that guards the image follows.
struct QXREGISTRY {
    uint32_t Reg[QX_REG_WORDS];
    void* hMutex;
};

// Holds the register-image mutex of a board for its lifetime; every reader or writer of the image
// creates one. A mutex that cannot be had within 10 s ends the process.
class CQxRegisters {
public:
    explicit CQxRegisters(CQXBoard* board);
    virtual ~CQxRegisters();
    CQxRegisters(const CQxRegisters&) = delete;
    CQxRegisters& operator=(const CQxRegisters&) = delete;

    // Words 0..15 to zero, then word 14 to 15.
    void Reset();
    // The control-word defaults into words 0..6.
    void SetDefaults();
    // 1 when words 0..6 all hold their defaults.
    int CheckDefaults() const;

    operator QXREGISTRY&() { return *m_pRegs; }
    uint32_t& operator[](int word) { return m_pRegs->Reg[word]; }
    // A field of the image by its declaration.
    uint32_t Get(const QxRegField& f) const { return f.Get(m_pRegs->Reg); }
    bool Test(const QxRegField& f) const { return f.Test(m_pRegs->Reg); }
    void Set(const QxRegField& f, uint32_t value) { f.Put(m_pRegs->Reg, value); }
    // Raises the one-bit field, sends the registers, calls hold, then lowers it and sends them again.
    template <typename Hold> void Pulse(const QxRegField& f, Hold hold) {
        Set(f, 1);
        Send();
        hold();
        Set(f, 0);
        Send();
    }

private:
    void Send(); // the board's UpdateRegisters(0)

    CQXBoard* m_pBoard;
    QXREGISTRY* m_pRegs;
};
