#include "control/QXBoardModRfIf.h"

#include "board/QXBoard.h"
#include "board/QxRegisters.h"
#include "modulator/RFIFCtrl.h"

#include <cstdio>

int CQxBoardModRfIf::SetRfIf(int bRfOutput, int nIfFrequency, unsigned nRfFrequency, int nRfLevel,
                             SRfIfApplied* pApplied) {
    ClearRefusal();
    const int set = ApplyRfIf(bRfOutput, nIfFrequency, nRfFrequency, nRfLevel, pApplied);
    src_frontend_info info{};
    if (set == 0 && bRfOutput != 0 && GetFrontEndInfo(info) != 0)
        NoteRefusalOutside(SModRefusal::EWhat::RfFrequency, nRfFrequency, info.frequency_min,
                           info.frequency_max);
    return set;
}

int CQxBoardModRfIf::ApplyRfIf(int bRfOutput, int nIfFrequency, unsigned nRfFrequency, int nRfLevel,
                               SRfIfApplied* pApplied) {
    _SModIFRFParam request{};
    request.bRfOutput = static_cast<uint8_t>(bRfOutput);
    request.nRfFrequency = nRfFrequency;
    request.nIfFrequency = static_cast<uint32_t>(nIfFrequency);
    request.nRfLevel = nRfLevel;
    // The front end answers in the record what it applied (the IF used, the level set): that is what
    // gets stored.
    _SModIFRFParam record{};
    for (int attempt = 1;; attempt++) {
        record = request;
        const int applied = m_pBoard->DvbSource(SRC_RF_SET, &record);
        // A modulator that does not answer, or a break, ends the set-up here: there is no lock to wait
        // for, and the lock is not what failed.
        if (m_pBoard->ModulatorNotAnswering() != 0 || m_pBoard->HardwareWait(kLockWaitMs) == 0)
            return 0;
        _SModIFRFParam status = record;
        status.bRfLocked = 0;
        m_pBoard->DvbSource(SRC_RF_GET_STATUS, &status);
        if (bRfOutput == 0) {
            // Nothing locks in IF output: only the application itself tells whether the board took it,
            // and settings it did not take are never stored.
            if (applied == 0)
                return 0;
            break;
        }
        // A refused or failed application leaves the output muted and the previous tuning's lock: only a
        // lock after an applied setting counts.
        if (applied != 0 && status.bRfLocked != 0)
            break;
        if (attempt == kLockAttempts) {
            fputs("Set Mod Info failed\n", stdout);
            return 0;
        }
    }
    if (m_pBoard->DvbSource(SRC_RF_STORE, &record) == 0)
        return 0;
    if (pApplied != nullptr) {
        pApplied->nIfFrequency = static_cast<int>(record.nIfFrequency);
        pApplied->nRfLevel = record.nRfLevel;
    }
    return 1;
}

int CQxBoardModRfIf::InitRfIf() {
    _SModIFRFParam stored{};
    if (m_pBoard->DvbSource(SRC_RF_GET, &stored) == 0)
        return 0;
    return ApplyRfIf(stored.bRfOutput, static_cast<int>(stored.nIfFrequency), stored.nRfFrequency,
                     stored.nRfLevel);
}

int CQxBoardModRfIf::GetRfIf(int& locked) {
    locked = 0;
    _SModIFRFParam status{};
    if (m_pBoard->DvbSource(SRC_RF_GET_STATUS, &status) == 0)
        return 0;
    locked = status.bRfLocked;
    return 1;
}

int CQxBoardModRfIf::GetFrontEndInfo(src_frontend_info& info) {
    info = src_frontend_info{};
    return m_pBoard != nullptr && m_pBoard->DvbSource(SRC_GET_INFO, &info) != 0 ? 1 : 0;
}

bool CQxBoardModRfIf::NoteRefusalOutside(SModRefusal::EWhat what, uint32_t value, uint32_t min,
                                         uint32_t max) {
    if (value >= min && value <= max)
        return false;
    NoteRefusal({what, value, min, max});
    return true;
}

int CQxBoardModRfIf::Init() {
    return m_pBoard->DvbSource(SRC_INIT, nullptr) != 0 ? 1 : 0;
}

uint32_t CQxBoardModRfIf::BoardCapacity() {
    return m_pBoard != nullptr ? m_pBoard->GetDVBSOurceRfBitrate() : 0;
}

int CQxBoardModRfIf::GetFlowFlags(SModFlowFlags& flags) {
    int inSync = 0;
    int packet204 = 0;
    flags.hasUnderflow = true;
    return GetTsStatus(inSync, packet204, flags.overflow, flags.underflow);
}

int CQxBoardModRfIf::GetTsStatus(int& inSync, int& packet204, int& overflow, int& underflow) {
    inSync = packet204 = overflow = underflow = 0;
    uint32_t word = 0;
    if (m_pBoard->DvbSource(SRC_MOD_GET_STATUS, &word) == 0)
        return 0;
    // For example, 0x105 has bits 0, 2 and 8 set: in sync, overflow and underflow, with 188-byte
    // packets.
    inSync = (word >> 0) & 1;
    overflow = (word >> 2) & 1;
    packet204 = (word >> 3) & 1;
    underflow = (word >> 8) & 1;
    return 1;
}

int CQxBoardModRfIf::_InitPlay(unsigned, int, unsigned, _EIOSel, _EIOMode, _EIOSpiMode, _ETSPSize, int, int,
                               uint8_t) {
    CQxRegisters regs(m_pBoard);
    m_pBoard->GetRegisters();
    regs.Set(QX_F_RECORD_BIT4, 0);
    regs.Set(QX_F_PLAY_BIT15, 0);
    regs.Set(QX_F_PLAY_REMUX_A, 1); // remultiplexing on
    regs.Set(QX_F_PLAY_REMUX_B, 1);
    m_pBoard->UpdateRegisters(0);
    return 1;
}
