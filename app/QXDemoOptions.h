// The command line: run mode, file name and the eleven option records, one per kind of operation. Each
// option writes every record that has a field of its meaning; the driver later hands on the record
// that matches the board it found.
#pragma once

#include "frontend/DvbSource.h"

#include <cstdint>

// Run modes returned by ProcessCommandline.
enum _ERunMode : int {
    RUN_HELP = 0,
    RUN_PLAY = 1,
    RUN_RECORD = 2,
    RUN_INIT = 3,
};

struct _SPlayOpt {
    int32_t bRemux = 1;        // allow remultiplexing to an output bitrate above the file's
    uint32_t nFileBitrate = 0; // 100 or less: measure the file's bitrate
    uint32_t nOutBitrate = 0;  // used only when above the file bitrate
    int32_t nLoops = 1;        // times the file is played
    int16_t nDevice = -1;      // board number; negative: first free board

    bool operator==(const _SPlayOpt&) const = default;
};

struct _SRecOpt {
    uint32_t nLengthMB = 0; // MiB; 0: no length limit
    uint32_t nTimeSec = 60; // seconds; 0: no time limit

    bool operator==(const _SRecOpt&) const = default;
};

// The RF/IF output of a modulator's settings: RF output at the kind's frequency and level by default.
template <uint32_t DefaultRfFrequency, int32_t DefaultRfLevel> struct SModRfIfOpt {
    int32_t bRfOutput = 1; // 0: IF output only
    int32_t nIfFrequency = 0;
    uint32_t nRfFrequency = DefaultRfFrequency;
    int32_t nRfLevel = DefaultRfLevel; // 0.1 dBm

    bool operator==(const SModRfIfOpt&) const = default;
};

struct _SModDVBCOpt : SModRfIfOpt<700000000, -200> {
    src_modulation eModulation = QAM_64;
    src_filter_rolloff eRollOff = ROLLOFF_15;
    src_interleaver eInterleaver = I12_J17;
    src_spectral_inversion eInversion = INVERSION_OFF;
    uint32_t nSymbolRate = 5500000;
    int32_t bAnnexB = 0;

    bool operator==(const _SModDVBCOpt&) const = default;
};

struct _SModDVBTOpt : SModRfIfOpt<70000000, -200> {
    src_modulation eModulation = QAM_64;
    src_transmit_mode eTransmitMode = TRANSMISSION_MODE_8K;
    src_guard_interval eGuard = GUARD_INTERVAL_1_32;
    src_code_rate eCodeRate = FEC_7_8;
    src_bandwidth eBandwidth = BANDWIDTH_8_MHZ;
    src_spectral_inversion eInversion = INVERSION_OFF;
    int32_t bDvbH = 0;
    int32_t bTimeSlicing = 0;
    int32_t bMpeFec = 0;
    int32_t bInDepthInterleaver = 0;
    uint16_t nCellId = 0;

    bool operator==(const _SModDVBTOpt&) const = default;
};

struct _SModDVBS2Opt : SModRfIfOpt<1000000000, -20> {
    src_modulation eModulation = QPSK;
    src_code_rate eCodeRate = FEC_1_2;
    src_filter_rolloff eRollOff = ROLLOFF_35;
    src_spectral_inversion eInversion = INVERSION_OFF;
    uint32_t nSymbolRate = 22500000;
    src_dvbs_mode eDvbSMode = DVBS_MODE_DVB_S;

    bool operator==(const _SModDVBS2Opt&) const = default;
};

// No option writes this record: an ATSC modulator always runs with these values.
struct _SModDVBATSCOpt : SModRfIfOpt<70000000, -200> {
    src_spectral_inversion eInversion = INVERSION_OFF;

    bool operator==(const _SModDVBATSCOpt&) const = default;
};

struct _STunDVBCAnnexAOpt {
    uint32_t nFrequency = 658000000;
    uint32_t nSymbolRate = 6900000;
    src_spectral_inversion eInversion = INVERSION_AUTO;
    src_modulation eModulation = static_cast<src_modulation>(8); // 8: the receiver detects it
    int32_t bReportDetected = 0; // report what the receiver detected instead of what was asked

    bool operator==(const _STunDVBCAnnexAOpt&) const = default;
};

struct _STunDVBCAnnexBOpt {
    uint32_t nFrequency = 70000000;
    src_modulation eModulation = QAM_64;

    bool operator==(const _STunDVBCAnnexBOpt&) const = default;
};

struct _STunDVBTOpt {
    uint32_t nFrequency = 522000000;
    src_bandwidth eBandwidth = BANDWIDTH_8_MHZ;
    int32_t nBandwidthGroup = 0;
    int32_t bSnrInMilliDb = 0; // SNR in thousandths of a dB, no signal strength

    bool operator==(const _STunDVBTOpt&) const = default;
};

struct _STunDVBT2Opt {
    uint32_t nFrequency = 522000000;
    src_bandwidth eBandwidth = BANDWIDTH_8_MHZ;
    uint8_t nPlpId = 0;

    bool operator==(const _STunDVBT2Opt&) const = default;
};

struct _STunDVBSS2Opt {
    uint32_t nFrequency = 1500000000;
    uint32_t nSymbolRate = 22500000;
    src_sec_tone_mode eTone = SEC_TONE_OFF;
    src_sec_voltage eVoltage = SEC_VOLTAGE_OFF;
    int32_t bHighVoltage = 0; // about 1 V more for long cables

    bool operator==(const _STunDVBSS2Opt&) const = default;
};

extern _SPlayOpt POptions;
extern _SRecOpt ROptions;
extern _SModDVBCOpt ModDVBCOptions;
extern _SModDVBTOpt ModDVBTOptions;
extern _SModDVBS2Opt ModDVBS2Options;
extern _SModDVBATSCOpt ModDVBATSCOptions;
extern _STunDVBCAnnexAOpt TunDVBCAnnexAOptions;
extern _STunDVBCAnnexBOpt TunDVBCAnnexBOptions;
extern _STunDVBTOpt TunDVBTOptions;
extern _STunDVBT2Opt TunDVBT2Options;
extern _STunDVBSS2Opt TunDVBSS2Options;

// File argument of --play or --record; points into the argument vector.
extern char* s_pFilename;

// One keyword of a value table; a table ends with a null name (value -1).
struct CItemValue {
    const char* name;
    int32_t value;
};

extern const CItemValue FecItems[];
extern const CItemValue FilterRollOffItems[];
extern const CItemValue BandwidthItems[];
extern const CItemValue ModulationItems[];
extern const CItemValue TransmissionModeItems[];
extern const CItemValue GuardItervalItems[];
extern const CItemValue InversionItems[];
extern const CItemValue DvbSModeItems[];
extern const CItemValue InterleaverItems[];
extern const CItemValue LNBVoltItems[];

// The long options whose argument is a keyword, with the table the keyword is looked up in; ended by a
// null name. Tools that describe the command line (the shell completion) read it.
struct COptionKeywords {
    const char* option;
    const CItemValue* items;
};
extern const COptionKeywords OptionKeywords[];

// Whether the option of this long name (as LongOptions spells it) was given on the command line last
// parsed, in any form: letter, full or abbreviated long name.
bool OptionGiven(const char* longName);

// Value of the first entry whose keyword equals text regardless of letter case; -1 when none does.
int GetItemValue(const CItemValue* table, const char* text);

// Puts the records, the file name, the message level and the scanner back to their state at program
// start, so that a command line can be parsed again (tests, fuzzing).
void ResetCommandline();

// Parses the arguments into the records; returns the run mode, or ends the process with status 1
// through Error on a bad value.
int ProcessCommandline(int argc, char* argv[]);

#include "app/getopt.h"

// The long options in table order (the order decides which entry an abbreviation selects), ended by a
// null name; and the single-letter option string.
extern const qxopt::option LongOptions[];
extern const char ShortOptions[];
