// What every modulator controller does alike: the RF/IF output (apply, verify the lock, store) and the
// play control words of a modulator board.
#pragma once

#include "control/QXBoardPlayRec.h"

#include <cstdint>

// The RF/IF settings as SetRfIf applied and stored them.
struct SRfIfApplied {
    int nIfFrequency = 0; // Hz: the IF used
    int nRfLevel = 0;     // 0.1 dB: the level set
};

class CQxBoardModRfIf : public CQXBoardPlayRec {
public:
    // Initialises the modulator: restores and applies its stored settings.
    int Init();
    // Applies the RF/IF settings, checks the RF lock (RF output only, three attempts; an application
    // that failed counts as one without lock) and stores them as the front end applied them: the IF it
    // used (IF output without an IF takes the stored or the default one) and the level it set. 1 on
    // success, with those values in *pApplied when given. IF output that the board cannot apply is a
    // failure and is not stored.
    int SetRfIf(int bRfOutput, int nIfFrequency, unsigned nRfFrequency, int nRfLevel,
                SRfIfApplied* pApplied = nullptr);
    // Applies the stored RF/IF settings again.
    int InitRfIf();
    // locked: the RF lock as the front end reports it.
    int GetRfIf(int& locked);
    // The output levels the front end publishes (code 1), 0.1 dBm.
    int GetRfLevelRange(int32_t& nMin, int32_t& nMax);

    // Attempts of SetRfIf before it gives up on the lock, and the wait before each lock read.
    static constexpr int kLockAttempts = 3;
    static constexpr uint32_t kLockWaitMs = 100;

    // The play control words a modulator needs: remultiplexing on, bit 4 of word 0 and bit 15 of
    // word 1 clear.
    int _InitPlay(unsigned nFileBitrate, int bRemux, unsigned nOutBitrate, _EIOSel sel, _EIOMode io,
                  _EIOSpiMode spi, _ETSPSize tsp, int bPlayBit13, int bPlayBit15, uint8_t nWord4) override;

protected:
    // The transport-stream status of the cable and terrestrial cores, from the status word: bit 0 in
    // sync, bit 2 overflow, bit 3 204-byte packets, bit 8 underflow. All 0 when it cannot be read.
    int GetTsStatus(int& inSync, int& packet204, int& overflow, int& underflow);
};
