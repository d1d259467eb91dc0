// qxboards status and watch: a board opened as QXPlayRec --init opens it, set up by QXPlayRec's own
// settings routines with its option records, then sampled through the controller's status reads and
// converted to SI units. A figure the board does not report stays empty (null in JSON, n/a for people).
#pragma once

#include "tools/qxboards.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class CQXBoardPlayRec;

// One status sample of a receiver or a modulator.
struct SQxbSample {
    int device = -1;
    long long serial = -1; // -1 when the EEPROM could not be read
    std::string kind;      // in words, as list gives it
    bool receiver = true;
    bool read = false; // the status read succeeded
    std::chrono::system_clock::time_point when;
    std::optional<uint32_t> frequencyHz;
    std::optional<bool> lock;
    std::optional<bool> sync;
    std::optional<bool> carrier;
    std::optional<double> levelDbm;
    std::optional<long long> strength; // a relative strength without a unit (not dBm)
    std::optional<double> snrDb;
    std::optional<double> merDb;
    std::optional<double> evmPct;
    std::optional<double> berPre;
    std::optional<double> berPost;
    std::optional<double> ferPost; // frame error ratio after the outer code
    std::optional<long long> uncorrectedBlocks;
    std::optional<long long> correctedBlocks;
    // What the receiver detected (modulation, code rate, ...), or for a modulator the settings applied
    // and its status flags; an object, empty when there is nothing.
    nlohmann::ordered_json detected = nlohmann::ordered_json::object();
};

// The fields of a status object ("v" and "t" are added by QxbJsonLine).
nlohmann::ordered_json QxbSampleJson(const SQxbSample& sample);
// The sample for people, one "name: value" line per figure.
std::string QxbSampleText(const SQxbSample& sample);
// The sample in one line for watch: time, lock, level, SNR, MER, BER.
std::string QxbSampleLine(const SQxbSample& sample);
// An error ratio as "2.0e-4".
std::string QxbRatioText(double ratio);

// The receiver and modulator options of QXPlayRec, read by QXPlayRec's own parser into its option
// records, with its keywords and messages (on standard error). Play, record and help options are refused
// with why (kQxbUsage); a bad value ends the process with status 1 as QXPlayRec does.
int QxbTakeProgramOptions(const std::vector<std::string>& args, std::string& why);

// A board opened for sampling; closed (and its claim released) by Close or the destructor.
class CQxbSession {
public:
    CQxbSession();
    ~CQxbSession();
    CQxbSession(const CQxbSession&) = delete;
    CQxbSession& operator=(const CQxbSession&) = delete;

    // Opens the board of that number as QXPlayRec --init does and runs its settings routine with the
    // option records, its console lines silenced. kQxbDone, or the exit status with why.
    int Open(const SQxbBoard& board, std::string& why);
    // Reads one sample; false when the status could not be read (the sample says what it knows).
    bool Sample(SQxbSample& sample);
    void Close();

private:
    struct SState;
    std::unique_ptr<SState> m_state;
};

// The quasi-error-free C/N (dB) of a modulation and code rate for a standard ("DVB-T", "DVB-S2"), from
// the standards' tables for a Gaussian channel; empty when the table has no row for it.
std::optional<double> QxbQefThreshold(const std::string& standard, const std::string& modulation,
                                      const std::string& codeRate);

// The soak summary of a watch: figures over the samples taken.
class CQxbSoak {
public:
    void Add(const SQxbSample& sample, double seconds);
    // "samples 5, lock losses 0, unlocked 0.0 s; level n/a; SNR min/mean/max 25.0/25.0/25.0 dB; ..."
    // and the margin verdict line.
    std::vector<std::string> Lines() const;
    nlohmann::ordered_json Json() const;
    int Samples() const { return m_samples; }

private:
    struct SRange {
        int n = 0;
        double min = 0;
        double max = 0;
        double sum = 0;
        void Add(double v);
    };
    std::string Verdict() const;
    int m_samples = 0;
    int m_lockLosses = 0;
    double m_unlockedSeconds = 0;
    bool m_wasLocked = false;
    SRange m_level;
    SRange m_snr;
    SRange m_mer;
    std::optional<double> m_worstBer;
    std::string m_standard;
    std::string m_modulation;
    std::string m_codeRate;
};

// The Prometheus text of a sample: qx_receiver_locked, _snr_db, _mer_db, _ber and
// qx_last_update_timestamp_seconds, labelled serial, device, kind and frequency_hz. A figure the board
// does not report is left out.
std::string QxbPromText(const SQxbSample& sample);
// Writes text to path through a temporary file in the same folder renamed over it; false with why.
bool QxbWriteAtomically(const std::string& path, const std::string& text, std::string& why);
