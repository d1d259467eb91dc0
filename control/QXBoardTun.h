// What the receiver controllers share: the lock their last status read found, so that a caller can
// tell a receiver that did not lock from one whose state could not be read.
#pragma once

#include "control/QXBoardPlayRec.h"
#include "control/QXBoardTunRead.h"
#include "frontend/DvbSource.h"

#include <cstdint>

enum class ETunLock : uint8_t {
    Unread,    // no status was read since the last tune, or its read failed
    Locked,    // the status shows every lock flag the receiver reports
    NotLocked, // the status was read and a lock flag is missing
};

// Each receiver controller's Set forgets the lock, and the status read of its Get (GetStatus) notes it
// before any further read can fail: in sync (DVB-C Annex A, DVB-T), in sync and transport-stream lock
// (Annex B), in sync and locked (DVB-T2, DVB-S/S2).
class CQXBoardTun : public CQXBoardPlayRec {
public:
    // Resets and initialises the receiver; their results are not used. Always 1. The DVB-S/S2
    // controller has its own, without the reset.
    int Init() {
        TunSource(m_pBoard, SRC_RESET, nullptr);
        TunSource(m_pBoard, SRC_INIT, nullptr);
        return 1;
    }
    ETunLock GetLock() const { return m_eLock; }

protected:
    // Forgets the lock and tunes with record. The result of the tune code.
    int Tune(src_frontend_parameters record) {
        NoteLock(ETunLock::Unread);
        return TunSource(m_pBoard, SRC_SET_FRONTEND, &record);
    }
    // Sets r to start (every field 0 unless told) and reads the status word; 1 when it was read.
    template <typename Reading> int StartReading(Reading& r, uint32_t& status, const Reading& start = {}) {
        r = start;
        return TunReadU32(m_pBoard, SRC_READ_STATUS, status);
    }
    void NoteLock(ETunLock eLock) { m_eLock = eLock; }
    // The lock from the flags of a status that was read.
    void NoteLock(bool locked) { m_eLock = locked ? ETunLock::Locked : ETunLock::NotLocked; }

private:
    ETunLock m_eLock = ETunLock::Unread;
};
