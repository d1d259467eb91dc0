/*
 * Opens one board through QXPlayRec's own controller classes and turns its raw readings into
 * samples in SI units, which are then rendered as JSON, text, a console line, Prometheus text or a
 * soak summary. QxbTakeProgramOptions must run before CQxbSession::Open, because sampling takes
 * frequencies and settings from the program's global option records. Open records the controller
 * kind, and Sample uses it to choose the conversion function. A figure the board does not give
 * stays an empty optional and is not shown as 0. CQxbSoak gathers samples over a run and compares
 * the worst SNR with a reception threshold.
 */
#include "tools/qxboards_status.h"
#include "tools/qxboards_console.h"
#include "tools/qxboards_tune.h"

#include "app/QXDemoMain.h"
#include "app/QXDemoOptions.h"
#include "app/QXDemoTunDVBCAnnexA.h"
#include "app/QXDemoTunDVBCAnnexB.h"
#include "app/QXDemoTunDVBSS2.h"
#include "app/QXDemoTunReport.h"
#include "app/QXEvents.h"
#include "app/msg.h"
#include "board/QXBoard.h"
#include "common/QxKinds.h"
#include "control/QXBoardModDVBATSC.h"
#include "control/QXBoardModDVBC.h"
#include "control/QXBoardModDVBS2.h"
#include "control/QXBoardModDVBT.h"
#include "control/QXBoardTunDVBCAnnexA.h"
#include "control/QXBoardTunDVBCAnnexB.h"
#include "control/QXBoardTunDVBSS2.h"
#include "control/QXBoardTunDVBT.h"
#include "control/QXBoardTunDVBT2.h"
#include "control/QXBoardTunRead.h"
#include "devices/QxBoardManager.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace {

// An empty value becomes JSON null, so the key is still written and readers see a stable set of
// keys.
nlohmann::ordered_json Value(const std::optional<double>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json();
}
template <typename T> nlohmann::ordered_json Value(const std::optional<T>& v) {
    return v ? nlohmann::ordered_json(*v) : nlohmann::ordered_json();
}

std::string Trimmed(const char* text) {
    const nlohmann::json v = EventText(text);
    return v.is_string() ? v.get<std::string>() : std::string();
}

// The unit brings its own leading space, so a missing figure reads plain n/a.
std::string Number(const std::optional<double>& v, const char* unit) {
    if (!v)
        return "n/a";
    char text[64];
    std::snprintf(text, sizeof text, "%.1f%s", *v, unit);
    return text;
}

std::string Flag(const std::optional<bool>& v) {
    return !v ? "n/a" : *v ? "yes" : "no";
}

std::string Ratio(const std::optional<double>& v) {
    return v ? QxbRatioText(*v) : "n/a";
}

std::string Count(const std::optional<long long>& v) {
    return v ? std::to_string(*v) : "n/a";
}

// A table keyword written the same way whatever the table: "QAM_64 ", "QAM64" and "64QAM" give "QAM64".
std::string Canonical(const std::string& text) {
    // Letters and digits are collected apart and other characters dropped; a slash goes with the
    // digits so that it can mark a code rate below.
    std::string letters;
    std::string digits;
    for (const char c : text) {
        if (std::isalpha(static_cast<unsigned char>(c)))
            letters += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        else if (std::isdigit(static_cast<unsigned char>(c)) || c == '/')
            digits += c;
    }
    // QAM and VSB put the letters first, other modulations the number: "64QAM" gives "QAM64" but
    // "8PSK" stays "8PSK". Text with a slash is a code rate and keeps only its digits and the
    // slash, such as "3/4".
    if (letters == "QAM" || letters == "VSB")
        return letters + digits;
    return digits.find('/') != std::string::npos ? digits : digits + letters;
}

} // namespace

std::string QxbRatioText(double ratio) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1e", ratio);
    // "2.0e-04" -> "2.0e-4"
    std::string s(text);
    const size_t e = s.find('e');
    if (e != std::string::npos) {
        size_t digits = e + 2;
        // Stops at the last digit so that an exponent of zero survives: 0 is printed as "0.0e+00",
        // shrinks to "0.0e+0" and, without the plus, ends as "0.0e0".
        while (digits + 1 < s.size() && s[digits] == '0')
            s.erase(digits, 1);
        if (s[e + 1] == '+')
            s.erase(e + 1, 1);
    }
    return s;
}

// Writes the same keys in the same order whatever the board reports; only the last key differs,
// detected for a receiver and settings for a modulator. A negative serial means unreadable and
// gives null.
nlohmann::ordered_json QxbSampleJson(const SQxbSample& s) {
    nlohmann::ordered_json o;
    o["device"] = s.device;
    o["serial"] = s.serial >= 0 ? nlohmann::ordered_json(s.serial) : nlohmann::ordered_json();
    o["kind"] = s.kind;
    o["frequency_hz"] = Value(s.frequencyHz);
    o["lock"] = Value(s.lock);
    o["sync"] = Value(s.sync);
    o["carrier"] = Value(s.carrier);
    o["level_dbm"] = Value(s.levelDbm);
    o["strength"] = Value(s.strength);
    o["snr_db"] = Value(s.snrDb);
    o["mer_db"] = Value(s.merDb);
    o["evm_pct"] = Value(s.evmPct);
    o["ber_pre"] = Value(s.berPre);
    o["ber_post"] = Value(s.berPost);
    o["fer_post"] = Value(s.ferPost);
    o["uncorrected_blocks"] = Value(s.uncorrectedBlocks);
    o["corrected_blocks"] = Value(s.correctedBlocks);
    o[s.receiver ? "detected" : "settings"] = s.detected;
    return o;
}

std::string QxbSampleText(const SQxbSample& s) {
    std::string text;
    const auto line = [&](const std::string& name, const std::string& value) {
        text += name + ": " + value + "\n";
    };
    line("Board", std::to_string(s.device) + " (" + s.kind + ", serial " +
                      (s.serial >= 0 ? std::to_string(s.serial) : std::string("not available")) + ")");
    line("Frequency", s.frequencyHz ? std::to_string(*s.frequencyHz) + " Hz" : "n/a");
    line("Lock", Flag(s.lock));
    line("Sync", Flag(s.sync));
    if (s.receiver) {
        line("Carrier", Flag(s.carrier));
        line("Level", Number(s.levelDbm, " dBm"));
        if (s.strength)
            line("Strength (relative)", std::to_string(*s.strength));
        line("SNR", Number(s.snrDb, " dB"));
        line("MER", Number(s.merDb, " dB"));
        line("EVM", Number(s.evmPct, " %"));
        line("BER before FEC", Ratio(s.berPre));
        line("BER after FEC", Ratio(s.berPost));
        if (s.ferPost)
            line("FER after FEC", Ratio(s.ferPost));
        line("Uncorrected blocks", Count(s.uncorrectedBlocks));
        if (s.correctedBlocks)
            line("Corrected blocks", Count(s.correctedBlocks));
    } else {
        line("Level", Number(s.levelDbm, " dBm"));
    }
    for (const auto& [name, value] : s.detected.items())
        line(name, value.is_null()      ? std::string("n/a")
                   : value.is_string()  ? value.get<std::string>()
                   : value.is_boolean() ? std::string(value.get<bool>() ? "yes" : "no")
                                        : value.dump());
    return text;
}

// BER before FEC is preferred and BER after FEC stands in for it. There is no line break at the
// end: Watch decides between refreshing in place and a new line.
std::string QxbSampleLine(const SQxbSample& s) {
    std::string text = QxbIsoTime(s.when) + "  lock " + Flag(s.lock);
    if (s.receiver) {
        text += "  level " + Number(s.levelDbm, " dBm") + "  SNR " + Number(s.snrDb, " dB") + "  MER " +
                Number(s.merDb, " dB") + "  BER " + Ratio(s.berPre ? s.berPre : s.berPost);
        if (s.uncorrectedBlocks)
            text += "  uncorrected " + std::to_string(*s.uncorrectedBlocks);
    } else {
        text += "  sync " + Flag(s.sync);
    }
    return text;
}

int QxbTakeProgramOptions(const std::vector<std::string>& args, std::string& why) {
    // The run mode is always "initialise".
    ResetCommandline();
    std::vector<std::string> words;
    const int mode = QxbParseAsInit(args, words);
    if (mode != RUN_INIT) {
        why = mode == RUN_HELP ? "the receiver options are QXPlayRec's; see QXPlayRec --help"
                               : "status and watch take no --play or --record";
        return kQxbUsage;
    }
    return kQxbDone;
}

// What one open board needs. kind must describe the class behind controller, since Sample casts by
// it; qxKind tells apart receivers that share a controller class but scale or report their figures
// differently.
struct CQxbSession::SState {
    std::unique_ptr<CQXBoardPlayRec> controller;
    EController kind = EController::PlayRec;
    EQxKind qxKind = EQxKind::Asi;
    SQxbBoard board;
};

// Allocated here so that the methods can use m_state without a null test; an empty controller
// marks a closed session.
CQxbSession::CQxbSession() : m_state(std::make_unique<SState>()) {}

CQxbSession::~CQxbSession() {
    Close();
}

// May be called repeatedly: Open calls it first and the destructor last. The board is closed
// before its controller is destroyed.
void CQxbSession::Close() {
    if (m_state->controller == nullptr)
        return;
    const CSilence quiet;
    m_state->controller->BoardClose();
    m_state->controller.reset();
}

// Presence, use by others and kind are checked first; only then is a controller made and the board
// touched. Failures up to that point leave nothing to close, later ones call Close. why is set on
// failure only.
int CQxbSession::Open(const SQxbBoard& board, std::string& why) {
    Close();
    m_state->board = board;
    CQxDeviceList list;
    CQxBoardManager::Instance().GetDeviceList(list);
    _SBoardOpenParams params{nullptr, -1};
    bool found = false;
    // After the break, params still describes the match; the calls below depend on that.
    for (int more = list.GetFirstBoard(&params); more != 0; more = list.GetNextBoard(&params)) {
        if (params.nIndex == board.device) {
            found = true;
            break;
        }
    }
    if (!found) {
        why = "board " + std::to_string(board.device) + " is not present";
        return kQxbNoBoard;
    }
    if (list.IsBoardFree(&params) == 0) {
        why = "board " + std::to_string(board.device) + " is " + QxbStateText(board);
        return kQxbInUse;
    }
    const _QXDEVICEINFO* info = list.GetDeviceInfo(&params);
    if (info == nullptr) {
        why = "board " + std::to_string(board.device) + " is not present";
        return kQxbNoBoard;
    }
    m_state->qxKind = QxKindOf(*info);
    if (m_state->qxKind == EQxKind::Asi) {
        why = "board " + std::to_string(board.device) + " (" + board.kind + ") has no front end to report on";
        return kQxbNoBoard;
    }
    const SControllerChoice choice = SelectController(RUN_INIT, info);
    // The plain PlayRec controller has no receiver or modulator readings here, so it is refused
    // like an unsupported kind. The status returned is the one the help text lists for both an
    // ambiguous serial number and an unsupported kind.
    if (choice.kind == EController::Unsupported || choice.kind == EController::PlayRec) {
        why = "board " + std::to_string(board.device) + " (" + board.kind +
              "): QXPlayRec does not set up this kind of receiver, so it has no status";
        return kQxbAmbiguous;
    }
    m_state->kind = choice.kind;
    m_state->controller = MakeController(choice.kind);
    CQXBoardPlayRec* controller = m_state->controller.get();
    int applied = 0;
    {
        const CSilence quiet;
        controller->BoardOpen(params, 1);
        if (controller->FpgaInPlace() != 0)
            applied = ApplySettings(choice.kind, controller);
    }
    // The result of opening is read from the state it leaves: FPGA, current board, failure text
    // and enable flag must all be in order.
    CQXBoard* opened = controller->GetCurBoard();
    if (controller->FpgaInPlace() == 0 || opened == nullptr || *opened->GetOpenFailure() != '\0' ||
        opened->GetDeviceEnable() == 0) {
        why = "board " + std::to_string(board.device) + " could not be opened and initialised";
        // The texts are copied into why before Close destroys the controller. The board's own
        // reason comes first, the controller's only if there is none.
        if (opened != nullptr && *opened->GetOpenFailure() != '\0')
            why += std::string(": ") + opened->GetOpenFailure();
        else if (*controller->GetFailureText() != '\0')
            why += std::string(": ") + controller->GetFailureText();
        Close();
        return kQxbNoBoard;
    }
    const bool modulator = choice.kind == EController::ModDVBC || choice.kind == EController::ModDVBT ||
                           choice.kind == EController::ModDVBS2 || choice.kind == EController::ModDVBATSC;
    // Fatal for a modulator, whose samples would otherwise state option values that were not
    // applied. A receiver goes on, and its samples show whether it locks.
    if (modulator && applied == 0) {
        why = "board " + std::to_string(board.device) + ": the modulator could not be set up";
        Close();
        return kQxbNoBoard;
    }
    return kQxbDone;
}

namespace {

// Starts a receiver's sample: the frequency tuned, whether read (the reading's result) came through, and
// from the reading the sync and carrier flags; lock: sync, and also the flag second where the receiver
// has a second lock flag (nullptr where it has none). False when the reading did not come through.
template <typename Reading>
bool StartReceiverSample(SQxbSample& s, uint32_t frequency, int read, const Reading& r,
                         int Reading::*second = nullptr) {
    // The frequency is recorded even when the reading fails. Callers do the reading inside the
    // argument list; r is a reference, so its result is visible here.
    s.frequencyHz = frequency;
    s.read = read != 0;
    if (!s.read)
        return false;
    // With sync 1 and the second flag 0, lock is false while sync is true.
    s.lock = r.inSync != 0 && (second == nullptr || r.*second != 0);
    s.sync = r.inSync != 0;
    // Compiled only for readings with a carrier field; for the others carrier stays empty and
    // prints n/a.
    if constexpr (requires { r.carrier; })
        s.carrier = r.carrier != 0;
    return true;
}

// The conversion table: each receiver's raw figures in SI units (docs/qxboards.md, "Conversions").
void SampleDvbC(CQXBoardTunDVBCAnnexA* c, EQxKind kind, SQxbSample& s) {
    STunDVBCReading r{};
    if (!StartReceiverSample(s, TunDVBCAnnexAOptions.nFrequency, c->Get(r), r))
        return;
    s.strength = r.strength; // relative: larger is stronger
    s.berPre = r.ber / 1e7;  // errors per 10^7 bits before Reed-Solomon
    if (QxReportsDetected(kind)) {
        // This receiver has no strength reading (it reads 0), and gives its SNR in 1/1000 dB on a code
        // the report does not read.
        s.strength.reset();
        uint32_t snr = 0;
        // The value is read as unsigned but taken as signed: 0xFFFFFC18 is -1000 and gives -1.0
        // dB. If this one request fails, only the SNR is missing.
        if (TunReadU32(c->GetCurBoard(), SRC_READ_SNR, snr) != 0)
            s.snrDb = static_cast<int32_t>(snr) / 1000.0;
        // The other receiver reads back the search it was given, not what it found.
        s.detected["modulation"] = DvbCModulationText(r.eModulation);
        s.detected["symbol_rate_baud"] = r.nSymbolRate;
        s.detected["inversion"] = DvbCInversionText(r.eInversion);
    }
}

void SampleAnnexB(CQXBoardTunDVBCAnnexB* c, SQxbSample& s) {
    STunAnnexBReading r{};
    if (!StartReceiverSample(s, TunDVBCAnnexBOptions.nFrequency, c->Get(r), r, &STunAnnexBReading::tsLock))
        return;
    s.snrDb = r.snr / 32.0;              // 1/32 dB
    // The counts cover only the time since the last reading, so they depend on the sampling
    // interval and are not totals.
    s.uncorrectedBlocks = r.uncorrected; // Reed-Solomon blocks since the previous read
    s.correctedBlocks = r.corrected;     // the same, corrected ones
    s.detected["transport_stream_lock"] = r.tsLock != 0;
    // This is the modulation asked for in the options, not one the receiver found.
    s.detected["modulation"] = AnnexBModulationText(TunDVBCAnnexBOptions.eModulation);
}

void SampleDvbT(CQXBoardTunDVBT* c, EQxKind kind, SQxbSample& s) {
    STunDVBTReading r{};
    if (!StartReceiverSample(s, TunDVBTOptions.nFrequency, c->Get(r), r))
        return;
    // The scale depends on the kind: a raw 20000 is 20.0 dB here, but would come out as 625 dB if
    // divided by 32.
    if (QxSnrInMilliDb(kind)) {
        s.snrDb = r.snr / 1000.0; // 1/1000 dB; no strength reading
    } else {
        s.snrDb = r.snr / 32.0; // 1/32 dB
        s.strength = r.strength;
    }
    s.berPre = r.ber / 1e7; // errors per 10^7 bits before Reed-Solomon
    s.detected["signal"] = r.signal != 0;
    s.detected["cofdm"] = r.cofdm != 0;
    // The keys modulation and code_rate are read back by CQxbSoak::Add to find the threshold, so
    // renaming them here would lose the margin.
    s.detected["modulation"] = Trimmed(RowText(kDvbTModulation, r.eModulation));
    s.detected["transmission_mode"] = Trimmed(RowText(kDvbTTransmitMode, r.eTransmitMode));
    s.detected["guard"] = Trimmed(RowText(kDvbTGuard, r.eGuard));
    s.detected["hierarchy"] = Trimmed(RowText(kDvbTHierarchy, r.eHierarchy));
    s.detected["code_rate"] = Trimmed(RowText(kDvbTCodeRate, r.eCodeRateHp));
    s.detected["code_rate_lp"] = Trimmed(RowText(kDvbTCodeRate, r.eCodeRateLp));
}

void SampleDvbT2(CQXBoardTunDVBT2* c, SQxbSample& s) {
    STunDVBT2Status r{};
    if (!StartReceiverSample(s, TunDVBT2Options.nFrequency, c->GetStatus(r), r, &STunDVBT2Status::locked))
        return;
    s.snrDb = r.snr / 1000.0; // 1/1000 dB
    // The field ber holds a frame error figure here, hence ferPost: 100 gives 1e-4, and berPre
    // stays empty.
    s.ferPost = r.ber / 1e6;  // frames in error per 10^6 after BCH
    s.detected["plp_id"] = TunDVBT2Options.nPlpId;
    s.detected["inversion"] = r.eInversion != 0 ? "ON" : "OFF";
    sony_dvb_demod_t2_preset_t preset{};
    if (c->GetTuneInfo(preset) != 0) {
        s.detected["guard"] = Trimmed(RowText(kT2Guard, preset.gi));
        s.detected["transmission_mode"] = Trimmed(RowText(kT2FftMode, preset.fftMode));
    }
    sony_dvb_dvbt2_plp_info_t plp{};
    if (*s.lock && c->GetPLPInfo(plp) != 0) {
        s.detected["modulation"] = Trimmed(RowText(kT2PlpConstellation, plp.plp.constell));
        s.detected["code_rate"] = Trimmed(RowText(kT2PlpCodeRate, plp.plp.plpCr));
    }
}

void SampleSat(CQXBoardTunDVBSS2* c, SQxbSample& s) {
    STunDVBSS2Reading r{};
    if (!StartReceiverSample(s, TunDVBSS2Options.nFrequency, c->Get(r), r, &STunDVBSS2Reading::locked))
        return;
    s.levelDbm = r.power;   // dBm
    s.snrDb = r.cn / 10.0;  // C/N in 0.1 dB
    s.berPre = r.ber / 1e7; // errors per 10^7 bits
    s.detected["standard"] = Trimmed(RowText(kSatMode, r.eMode));
    s.detected["modulation"] = Trimmed(RowText(kSatModulation, r.eModulation));
    s.detected["code_rate"] = Trimmed(RowText(kSatCodeRate, r.eCodeRate));
    s.detected["roll_off"] = Trimmed(RowText(kSatRollOff, r.eRollOff));
    s.detected["pilots"] = r.pilots != 0;
    s.detected["long_frame"] = r.longFrame != 0;
    s.detected["inversion"] = r.inversion != 0;
}

// A modulator: the settings of its option record and the status flags of its core and RF output.
template <typename Controller, typename Options>
void SampleModulator(Controller* c, const Options& o, bool underflowToo, SQxbSample& s) {
    s.receiver = false;
    s.frequencyHz = o.nRfFrequency;
    int inSync = 0;
    int packet204 = 0;
    int overflow = 0;
    int underflow = 0;
    // Picks the four-argument Get where the controller has one. Whether the underflow flag is
    // reported is a separate matter, passed in as underflowToo.
    if constexpr (requires { c->Get(inSync, packet204, overflow, underflow); })
        s.read = c->Get(inSync, packet204, overflow, underflow) != 0;
    else
        s.read = c->Get(inSync, packet204, overflow) != 0;
    int locked = 0;
    const bool rf = o.bRfOutput != 0;
    // The lock flag is asked for only with RF output on. With IF output or a failed request it
    // stays unknown (n/a) instead of false.
    const bool lockRead = rf && c->GetRfIf(locked) != 0;
    s.detected["rf_output"] = rf;
    // The setting counts tenths: -275 gives -27.5 dBm.
    if (rf)
        s.levelDbm = o.nRfLevel / 10.0;
    else
        s.detected["if_frequency_hz"] = o.nIfFrequency;
    if constexpr (requires { o.nSymbolRate; })
        s.detected["symbol_rate_baud"] = o.nSymbolRate;
    // The settings above stand even if the status reading failed; only the flags below are left
    // out.
    if (!s.read)
        return;
    s.sync = inSync != 0;
    s.lock = lockRead ? std::optional<bool>(locked != 0) : std::nullopt;
    s.detected["packet_204"] = packet204 != 0;
    s.detected["overflow"] = overflow != 0;
    s.detected["underflow"] =
        underflowToo ? nlohmann::ordered_json(underflow != 0) : nlohmann::ordered_json();
}

} // namespace

// Starts from an empty sample, lets the function for the controller kind fill it, then stamps the
// time and strips meaningless figures. Returns whether the status reading came through, not
// whether there is a lock.
bool CQxbSession::Sample(SQxbSample& s) {
    const SQxbBoard& b = m_state->board;
    // Status passes the same object again on each retry, so old values have to go first.
    s = {};
    s.device = b.device;
    s.serial = b.serial;
    s.kind = b.kind;
    CQXBoardPlayRec* c = m_state->controller.get();
    if (c == nullptr)
        return false;
    {
        const CSilence quiet; // a failing request's console line
        // The casts are unchecked; they hold because Open stored kind together with the controller
        // it made from it. A new controller kind needs its own case here.
        switch (m_state->kind) {
        case EController::TunDVBCAnnexA:
            SampleDvbC(static_cast<CQXBoardTunDVBCAnnexA*>(c), m_state->qxKind, s);
            break;
        case EController::TunDVBCAnnexB:
            SampleAnnexB(static_cast<CQXBoardTunDVBCAnnexB*>(c), s);
            break;
        case EController::TunDVBT:
            SampleDvbT(static_cast<CQXBoardTunDVBT*>(c), m_state->qxKind, s);
            break;
        case EController::TunDVBT2:
            SampleDvbT2(static_cast<CQXBoardTunDVBT2*>(c), s);
            break;
        case EController::TunDVBSS2:
            SampleSat(static_cast<CQXBoardTunDVBSS2*>(c), s);
            break;
        case EController::ModDVBC:
            SampleModulator(static_cast<CQXBoardModDVBC*>(c), ModDVBCOptions, false, s);
            break;
        case EController::ModDVBT:
            SampleModulator(static_cast<CQXBoardModDVBT*>(c), ModDVBTOptions, true, s);
            break;
        case EController::ModDVBS2:
            SampleModulator(static_cast<CQXBoardModDVBS2*>(c), ModDVBS2Options, false, s);
            break;
        case EController::ModDVBATSC:
            SampleModulator(static_cast<CQXBoardModDVBATSC*>(c), ModDVBATSCOptions, true, s);
            break;
        case EController::PlayRec:
        case EController::Unsupported:
            break;
        }
    }
    s.when = std::chrono::system_clock::now();
    // A failed reading comes here too, because its lock is empty, and is reported as lock false.
    // Frequency, sync and carrier are kept.
    if (s.receiver && !s.lock.value_or(false)) {
        // The figure registers read 0 until the receiver has locked: no figures then.
        s.lock = false;
        // Left in, a register value of 0 would count as a real figure, for example as an SNR of
        // 0.0 dB.
        s.levelDbm.reset();
        s.strength.reset();
        s.snrDb.reset();
        s.berPre.reset();
        s.berPost.reset();
        s.ferPost.reset();
        s.uncorrectedBlocks.reset();
        s.correctedBlocks.reset();
        s.detected = nlohmann::ordered_json::object(); // nothing detected either
    }
    return s.read;
}

// Looks the threshold up by standard, modulation and code rate. "QAM_64 " and "2/3" under DVB-T
// make the key "QAM64 2/3" and give 16.5 dB. Other standards, and combinations not in the tables,
// give no value.
std::optional<double> QxbQefThreshold(const std::string& standard, const std::string& modulation,
                                      const std::string& codeRate) {
    // C/N for quasi-error-free reception in a Gaussian channel: DVB-T after Viterbi BER 2e-4 (EN 300 744,
    // Annex A); DVB-S2 ideal Es/N0 at a packet error ratio of 1e-7, normal frames (EN 302 307, table 13).
    static const std::map<std::string, double> kTerrestrial{
        {"QPSK 1/2", 3.1},   {"QPSK 2/3", 4.9},   {"QPSK 3/4", 5.9},   {"QPSK 5/6", 6.9},
        {"QPSK 7/8", 7.7},   {"QAM16 1/2", 8.8},  {"QAM16 2/3", 11.1}, {"QAM16 3/4", 12.5},
        {"QAM16 5/6", 13.5}, {"QAM16 7/8", 13.9}, {"QAM64 1/2", 14.4}, {"QAM64 2/3", 16.5},
        {"QAM64 3/4", 18.0}, {"QAM64 5/6", 19.3}, {"QAM64 7/8", 20.1},
    };
    // Keys must be spelled as Canonical writes them: modulation, one space, code rate. A row such
    // as "APSK16 2/3" would not be found.
    static const std::map<std::string, double> kSatellite2{
        {"QPSK 1/4", -2.35},   {"QPSK 1/3", -1.24},   {"QPSK 2/5", -0.30},    {"QPSK 1/2", 1.00},
        {"QPSK 3/5", 2.23},    {"QPSK 2/3", 3.10},    {"QPSK 3/4", 4.03},     {"QPSK 4/5", 4.68},
        {"QPSK 5/6", 5.18},    {"QPSK 8/9", 6.20},    {"QPSK 9/10", 6.42},    {"8PSK 3/5", 5.50},
        {"8PSK 2/3", 6.62},    {"8PSK 3/4", 7.91},    {"8PSK 5/6", 9.35},     {"8PSK 8/9", 10.69},
        {"8PSK 9/10", 10.98},  {"16APSK 2/3", 8.97},  {"16APSK 3/4", 10.21},  {"16APSK 4/5", 11.03},
        {"16APSK 5/6", 11.61}, {"16APSK 8/9", 12.89}, {"16APSK 9/10", 13.13}, {"32APSK 3/4", 12.73},
        {"32APSK 4/5", 13.64}, {"32APSK 5/6", 14.28}, {"32APSK 8/9", 15.69},  {"32APSK 9/10", 16.05},
    };
    const std::string key = Canonical(modulation) + " " + Canonical(codeRate);
    const std::map<std::string, double>* table = standard == "DVB-T"    ? &kTerrestrial
                                                 : standard == "DVB-S2" ? &kSatellite2
                                                                        : nullptr;
    if (table == nullptr)
        return std::nullopt;
    const auto it = table->find(key);
    if (it == table->end())
        return std::nullopt;
    return it->second;
}

// The first value sets both limits. Starting from 0 would be wrong for levels, where -60 and -58
// must give a maximum of -58.
void CQxbSoak::SRange::Add(double v) {
    min = n == 0 ? v : std::min(min, v);
    max = n == 0 ? v : std::max(max, v);
    sum += v;
    n++;
}

void CQxbSoak::Add(const SQxbSample& s, double seconds) {
    m_samples++;
    const bool locked = s.lock.value_or(false);
    // Counts the change from locked to unlocked, not unlocked samples: the sequence yes, no, no,
    // yes, no has two losses. A run that begins without lock has lost nothing yet.
    if (m_samples > 1 && m_wasLocked && !locked)
        m_lockLosses++;
    // The sample stands for its whole interval: three unlocked samples at 0.5 s add 1.5 s.
    if (!locked)
        m_unlockedSeconds += seconds;
    m_wasLocked = locked;
    if (s.levelDbm)
        m_level.Add(*s.levelDbm);
    if (s.snrDb && locked)
        m_snr.Add(*s.snrDb);
    if (s.merDb && locked)
        m_mer.Add(*s.merDb);
    // Both ratios compete, so the worst BER is the largest of either over the run. A BER of 0
    // under lock gives 0, not n/a.
    for (const std::optional<double>& ber : {s.berPre, s.berPost}) {
        if (ber && locked)
            m_worstBer = std::max(m_worstBer.value_or(0.0), *ber);
    }
    if (!s.receiver)
        return;
    const auto text = [&](const char* key) {
        return s.detected.contains(key) && s.detected[key].is_string() ? s.detected[key].get<std::string>()
                                                                       : std::string();
    };
    // The values of the last locked sample are kept, so a run that ends without lock can still be
    // judged.
    if (locked) {
        m_standard = text("standard");
        // "DVB-T2 receiver" does not contain this text, so such a receiver does not get the DVB-T
        // table.
        if (m_standard.empty() && s.kind.find("DVB-T receiver") != std::string::npos)
            m_standard = "DVB-T";
        if (m_standard == "DVB-S" || m_standard == "DVB-DSS")
            m_standard.clear(); // no table here for the convolutional standards
        m_modulation = text("modulation");
        m_codeRate = text("code_rate");
        // Without a known standard, the board kind serves as the name in Verdict's message.
        if (m_standard.empty())
            m_standard = s.kind;
    }
}

std::string CQxbSoak::Verdict() const {
    if (m_snr.n == 0)
        return "margin: not available (no SNR while locked)";
    const std::optional<double> qef = QxbQefThreshold(m_standard, m_modulation, m_codeRate);
    if (!qef)
        return "margin: not available (no quasi-error-free threshold for " + m_standard +
               (m_modulation.empty() ? std::string() : " " + m_modulation + " " + m_codeRate) + ")";
    // "QAM64" is written as the standards write it, "64-QAM".
    std::string modulation = Canonical(m_modulation);
    if (modulation.rfind("QAM", 0) == 0)
        modulation = modulation.substr(3) + "-QAM";
    // The worst SNR of the run decides. A minimum of 21.3 dB against 16.5 dB for 64-QAM 2/3 gives
    // "margin 4.8 dB above QEF"; the word carries the sign, so the number is printed without it.
    const double margin = m_snr.min - *qef;
    char text[160];
    std::snprintf(text, sizeof text, "margin %.1f dB %s QEF for %s %s (worst SNR %.1f dB, QEF %.1f dB)",
                  std::fabs(margin), margin >= 0 ? "above" : "below", modulation.c_str(),
                  Canonical(m_codeRate).c_str(), m_snr.min, *qef);
    return text;
}

std::vector<std::string> CQxbSoak::Lines() const {
    const auto range = [](const char* name, const SRange& r, const char* unit) {
        if (r.n == 0)
            return std::string(name) + " n/a";
        char text[128];
        std::snprintf(text, sizeof text, "%s min/mean/max %.1f/%.1f/%.1f%s", name, r.min, r.sum / r.n, r.max,
                      unit);
        return std::string(text);
    };
    char head[128];
    std::snprintf(head, sizeof head, "samples %d, lock losses %d, unlocked %.1f s", m_samples, m_lockLosses,
                  m_unlockedSeconds);
    return {head,
            range("level", m_level, " dBm") + "; " + range("SNR", m_snr, " dB") + "; " +
                range("MER", m_mer, " dB") + "; worst BER " +
                (m_worstBer ? QxbRatioText(*m_worstBer) : std::string("n/a")),
            Verdict()};
}

nlohmann::ordered_json CQxbSoak::Json() const {
    const auto range = [](const SRange& r) {
        nlohmann::ordered_json o;
        // With no values the keys stay, with null in them, and the mean is not divided by zero.
        if (r.n == 0)
            return nlohmann::ordered_json{{"min", nullptr}, {"mean", nullptr}, {"max", nullptr}};
        o["min"] = r.min;
        o["mean"] = r.sum / r.n;
        o["max"] = r.max;
        return o;
    };
    nlohmann::ordered_json o;
    o["summary"] = true;
    o["samples"] = m_samples;
    o["lock_losses"] = m_lockLosses;
    o["unlocked_s"] = m_unlockedSeconds;
    o["level_dbm"] = range(m_level);
    o["snr_db"] = range(m_snr);
    o["mer_db"] = range(m_mer);
    o["worst_ber"] = m_worstBer ? nlohmann::ordered_json(*m_worstBer) : nlohmann::ordered_json();
    const std::optional<double> qef = QxbQefThreshold(m_standard, m_modulation, m_codeRate);
    o["qef_db"] = qef ? nlohmann::ordered_json(*qef) : nlohmann::ordered_json();
    // Signed here, unlike in the verdict text: -2 means 2 dB below the threshold.
    o["margin_db"] = qef && m_snr.n > 0 ? nlohmann::ordered_json(m_snr.min - *qef) : nlohmann::ordered_json();
    o["verdict"] = Verdict();
    return o;
}

// The metrics share one label set. An unreadable serial number gives an empty label value, and
// because the frequency is a label, a change of frequency starts a new time series.
std::string QxbPromText(const SQxbSample& s) {
    std::string labels = "{serial=\"" + (s.serial >= 0 ? std::to_string(s.serial) : std::string()) +
                         "\",device=\"" + std::to_string(s.device) + "\",kind=\"" + s.kind +
                         "\",frequency_hz=\"" + (s.frequencyHz ? std::to_string(*s.frequencyHz) : "") + "\"}";
    std::string text;
    // A missing figure writes no metric at all, so a collector sees a gap and not a false 0.
    const auto metric = [&](const char* name, const char* help, const std::optional<double>& v) {
        if (!v)
            return;
        char value[64];
        std::snprintf(value, sizeof value, "%.10g", *v);
        text += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " gauge\n" + name + labels +
                " " + value + "\n";
    };
    metric("qx_receiver_locked", "1 when the receiver is locked",
           s.lock ? std::optional<double>(*s.lock ? 1 : 0) : std::nullopt);
    metric("qx_receiver_snr_db", "signal to noise ratio in dB", s.snrDb);
    metric("qx_receiver_mer_db", "modulation error ratio in dB", s.merDb);
    metric("qx_receiver_ber", "bit error ratio", s.berPre ? s.berPre : s.berPost);
    // Time of the sample, not of the writing, so that an old file can be recognised by its
    // content.
    const double seconds = std::chrono::duration<double>(s.when.time_since_epoch()).count();
    char value[64];
    std::snprintf(value, sizeof value, "%.3f", seconds);
    text += "# HELP qx_last_update_timestamp_seconds time of the last sample\n"
            "# TYPE qx_last_update_timestamp_seconds gauge\n"
            "qx_last_update_timestamp_seconds" +
            labels + " " + value + "\n";
    return text;
}

// Writes a neighbour file and renames it over path, so a reader finds either the old text or the
// complete new one. The same directory keeps the rename within one file system, and the process ID
// keeps two writers apart.
bool QxbWriteAtomically(const std::string& path, const std::string& text, std::string& why) {
    const std::string temporary = path + ".tmp." + std::to_string(getpid());
    FILE* out = std::fopen(temporary.c_str(), "w");
    if (out == nullptr) {
        why = "cannot write " + temporary + ": " + std::strerror(errno);
        return false;
    }
    // Buffered data may fail to reach the file only at fclose, so both results count. The file is
    // closed even after a short write.
    const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
    const bool closed = std::fclose(out) == 0;
    // The order matters: an incomplete file is not renamed over the good one.
    if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
        // The message is made before remove, which may change errno.
        why = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}
