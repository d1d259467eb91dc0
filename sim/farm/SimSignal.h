// The radio signal at a simulated receiver board's input, as its description gives it (keys rf.*).
// The transport-stream content and rate still come from the input model (signal=, rate=, input=);
// this says what a tuner and demodulator must be set to before that stream reaches the record path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

enum class SimRfStd : uint8_t { DvbC, DvbT, DvbT2, DvbS, Dss, DvbS2, J83b, Atsc, IsdbT };
// The names rf.std takes, in the order of SimRfStd.
inline constexpr const char* SimRfStdNames[] = {"dvbc",  "dvbt", "dvbt2", "dvbs", "dss",
                                                "dvbs2", "j83b", "atsc",  "isdbt"};

// The words of rf.mod, rf.fec (and rf.fec.lp), rf.guard and rf.fft as enumerators; None is the empty
// word (nothing said). The name lists are in enumerator order.
enum class SimRfMod : uint8_t { None, Qpsk, Psk8, Apsk16, Apsk32, Qam16, Qam32, Qam64, Qam128, Qam256, Vsb8 };
inline constexpr const char* SimRfModNames[] = {"",      "qpsk",  "8psk",   "16apsk", "32apsk", "qam16",
                                                "qam32", "qam64", "qam128", "qam256", "8vsb"};
enum class SimRfFec : uint8_t {
    None,
    R1_4,
    R1_3,
    R2_5,
    R1_2,
    R3_5,
    R2_3,
    R3_4,
    R4_5,
    R5_6,
    R6_7,
    R7_8,
    R8_9,
    R9_10
};
inline constexpr const char* SimRfFecNames[] = {"",    "1/4", "1/3", "2/5", "1/2", "3/5", "2/3",
                                                "3/4", "4/5", "5/6", "6/7", "7/8", "8/9", "9/10"};
enum class SimRfGuard : uint8_t { None, G1_4, G1_8, G1_16, G1_32, G1_128, G19_128, G19_256 };
inline constexpr const char* SimRfGuardNames[] = {"",     "1/4",   "1/8",    "1/16",
                                                  "1/32", "1/128", "19/128", "19/256"};
enum class SimRfFft : uint8_t { None, K1, K2, K4, K8, K16, K32 };
inline constexpr const char* SimRfFftNames[] = {"", "1k", "2k", "4k", "8k", "16k", "32k"};

// One of those fields: compared as its enumerator, made from the enumerator or from the word (a word
// not in the list gives None). The description's reader takes only listed words.
template <typename E, const auto& Names> class SimRfWord {
public:
    using Enum = E;
    constexpr SimRfWord(E value = E::None) : m_value(value) {}
    constexpr SimRfWord(const char* word) : m_value(Find(word)) {}
    constexpr operator E() const { return m_value; }
    constexpr const char* Name() const { return Names[static_cast<size_t>(m_value)]; }
    // The enumerator of word, or false when word is not in the list.
    static constexpr bool Parse(const std::string& word, E& value) {
        for (size_t i = 0; i < std::size(Names); i++) {
            if (word == Names[i]) {
                value = static_cast<E>(i);
                return true;
            }
        }
        return false;
    }

private:
    static constexpr E Find(const char* word) {
        E value = E::None;
        return Parse(word, value) ? value : E::None;
    }
    E m_value;
};
using SimRfModWord = SimRfWord<SimRfMod, SimRfModNames>;
using SimRfFecWord = SimRfWord<SimRfFec, SimRfFecNames>;
using SimRfGuardWord = SimRfWord<SimRfGuard, SimRfGuardNames>;
using SimRfFftWord = SimRfWord<SimRfFft, SimRfFftNames>;

// One physical-layer pipe of a DVB-T2 signal (rf.plp=ID:type:payload:mod:cod:fec,...), in the raw codes
// of the L1 signalling.
struct SimRfPlp {
    uint8_t id = 0;
    uint8_t type = 1;    // data type 1
    uint8_t payload = 3; // transport stream
    uint8_t mod = 2;     // 0 QPSK, 1 16QAM, 2 64QAM, 3 256QAM
    uint8_t cod = 2;     // code-rate code
    uint8_t fec = 1;     // 0 16K LDPC, 1 64K LDPC
};

// DVB-T2 L1-pre fields (rf.l1.*), raw codes as the L1 signalling carries them.
struct SimRfL1 {
    uint32_t mod = 1;  // L1-post modulation
    uint32_t cod = 0;  // L1-post code rate
    uint32_t fec = 0;  // L1-post FEC type
    uint32_t cell = 0; // cell id
    uint32_t net = 0;  // network id
    uint32_t sys = 0;  // T2 system id
    uint32_t gi = 0;   // guard interval code
    uint32_t fft = 5;  // FFT size code: 0 2K, 1 8K, 2 4K, 3 1K, 4 16K, 5 32K
    uint32_t pp = 0;   // pilot pattern code
    uint32_t papr = 0; // PAPR code
};

struct SimRfSignal {
    bool on = true;
    SimRfStd std = SimRfStd::DvbT;
    uint64_t freq = 0;    // Hz (satellite: the L-band input)
    uint32_t sr = 0;      // symbols/s
    uint32_t bw = 8;      // MHz
    SimRfModWord mod;     // qpsk, 8psk, 16apsk, 32apsk, qam16, qam32, qam64, qam128, qam256, 8vsb
    SimRfFecWord fec;     // 1/2, 2/3, 3/4, 5/6, 7/8, ... (DVB-S2: 1/4 ... 9/10)
    SimRfFecWord fecLp;   // DVB-T low-priority code rate
    SimRfGuardWord guard; // 1/4, 1/8, 1/16, 1/32, 1/128, 19/128, 19/256
    SimRfFftWord fft;     // 1k, 2k, 4k, 8k, 16k, 32k
    uint8_t hier = 0;     // DVB-T hierarchy alpha: 0 none, 1, 2, 4
    bool inv = false;     // spectrum inverted
    int32_t offset = 0;   // kHz, carrier offset the demodulator reports on top of mistuning
    double level = -40;   // dBm
    double snr = 30;      // dB, 0.1 steps
    double ber = 0;       // bit error ratio
    double lockScale = 1; // rf.lock-ms: every chip time line is multiplied by this
    SimRfL1 l1;
    // One default PLP, built without an initializer list (GCC 12 at -O3 takes its copy for a read of
    // uninitialised memory).
    std::vector<SimRfPlp> plps = std::vector<SimRfPlp>(1);
    // DVB-S2
    uint32_t modcod = 0;
    bool pilots = false;
    bool shortFrame = false;
    uint32_t rolloff = 35;    // percent: 35, 25 or 20
    bool lnbRequired = false; // rf.lnb=required: no signal unless the LNB supply is on
};

// Milliseconds of a chip's nominal time line under the description's scaling.
inline double SimLockMs(const SimRfSignal& rf, double nominalMs) {
    return nominalMs * rf.lockScale;
}
