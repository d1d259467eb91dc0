// What every modulator controller does alike: the RF/IF output (apply, verify the lock, store) and the
// play control words of a modulator board.
#pragma once

#include "control/QXBoardPlayRec.h"
#include "frontend/DvbSource.h"

#include <cstdint>
#include <optional>
#include <vector>

// A single setting that the capacity check may propose to change, and a value for it (the value of its
// src_ enumeration).
enum class EModSetting { CodeRate, Guard, Modulation, DvbSMode };
struct SModChange {
    EModSetting setting;
    uint32_t value;
};

// The transport-stream flags of the core: overflow, and underflow where the core has it.
struct SModFlowFlags {
    int overflow = 0;
    int underflow = 0;
    bool hasUnderflow = false;
};

// The RF/IF settings as SetRfIf applied and stored them.
struct SRfIfApplied {
    int nIfFrequency = 0; // Hz: the IF used
    int nRfLevel = 0;     // 0.1 dB: the level set
};

// A value of the settings that the board cannot produce, which the front end refused: what it is, the
// value, and the board's range as the front end describes it (code 1).
struct SModRefusal {
    enum class EWhat {
        None,
        SymbolRate,       // value and range in symbols per second
        RfFrequency,      // value and range in Hz
        AnnexBModulation, // value: the src_modulation that Annex B does not carry; no range
    };
    EWhat what = EWhat::None;
    uint32_t value = 0;
    uint32_t min = 0;
    uint32_t max = 0;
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
    // The front end's description (code 1): its frequency, symbol-rate and level ranges. 1 on success.
    int GetFrontEndInfo(src_frontend_info& info);
    // What the last failed Set or SetRfIf asked for that the board cannot produce; EWhat::None when it
    // failed for another reason, or succeeded.
    const SModRefusal& GetRefusal() const { return m_Refusal; }

    // The net transport-stream capacity in bit/s that the transmission standard gives for the settings
    // the last successful Set applied, or for them with one setting changed; none when nothing was
    // applied or the standard does not define the combination.
    std::optional<uint64_t> StandardCapacity() const { return CapacityWith(nullptr); }
    std::optional<uint64_t> StandardCapacity(SModChange change) const { return CapacityWith(&change); }
    // The settings of this kind that the capacity check may change, in the order it proposes them.
    virtual std::vector<EModSetting> ChangeableSettings() const { return {}; }
    // The capacity the board reports for the settings it holds (code 42); 0 when it reports none.
    uint32_t BoardCapacity();
    // Reads the core's overflow and underflow flags; 0 when they cannot be read.
    virtual int GetFlowFlags(SModFlowFlags& flags);

    // Attempts of SetRfIf before it gives up on the lock, and the wait before each lock read.
    static constexpr int kLockAttempts = 3;
    static constexpr uint32_t kLockWaitMs = 100;

    // The play control words a modulator needs: remultiplexing on, bit 4 of word 0 and bit 15 of
    // word 1 clear.
    int _InitPlay(unsigned nFileBitrate, int bRemux, unsigned nOutBitrate, _EIOSel sel, _EIOMode io,
                  _EIOSpiMode spi, _ETSPSize tsp, int bPlayBit13, int bPlayBit15, uint8_t nWord4) override;

protected:
    virtual std::optional<uint64_t> CapacityWith(const SModChange*) const { return std::nullopt; }

    // Puts a proposed change into a copy of the applied settings: codeRate and modulation, and guard or
    // dvbsMode where the kind has them. False when the kind has no such setting.
    template <class TApplied> static bool ApplyChange(TApplied& s, const SModChange& change) {
        switch (change.setting) {
        case EModSetting::CodeRate:
            s.codeRate = static_cast<src_code_rate>(change.value);
            return true;
        case EModSetting::Modulation:
            s.modulation = static_cast<src_modulation>(change.value);
            return true;
        case EModSetting::Guard:
            if constexpr (requires { s.guard; }) {
                s.guard = static_cast<src_guard_interval>(change.value);
                return true;
            }
            return false;
        case EModSetting::DvbSMode:
            if constexpr (requires { s.dvbsMode; }) {
                s.dvbsMode = static_cast<src_dvbs_mode>(change.value);
                return true;
            }
            return false;
        }
        return false;
    }

    // The flags of a core without an underflow flag, from its Get(inSync, packet204, overflow).
    template <class TController> static int OverflowOnlyFlags(TController& controller, SModFlowFlags& flags) {
        int inSync = 0;
        int packet204 = 0;
        flags.hasUnderflow = false;
        flags.underflow = 0;
        return controller.Get(inSync, packet204, flags.overflow);
    }

    // Notes the refusal when value lies outside min...max; true then.
    bool NoteRefusalOutside(SModRefusal::EWhat what, uint32_t value, uint32_t min, uint32_t max);
    void NoteRefusal(SModRefusal refusal) { m_Refusal = refusal; }
    void ClearRefusal() { m_Refusal = {}; }

    // The transport-stream status of the cable and terrestrial cores, from the status word: bit 0 in
    // sync, bit 2 overflow, bit 3 204-byte packets, bit 8 underflow. All 0 when it cannot be read.
    int GetTsStatus(int& inSync, int& packet204, int& overflow, int& underflow);

private:
    // SetRfIf without noting a refusal: the stored settings of InitRfIf are not the caller's.
    int ApplyRfIf(int bRfOutput, int nIfFrequency, unsigned nRfFrequency, int nRfLevel,
                  SRfIfApplied* pApplied = nullptr);

    SModRefusal m_Refusal;
};
