// The radio signal at a simulated receiver board's input, as its description gives it (keys rf.*).
// The transport-stream content and rate still come from the input model (signal=, rate=, input=);
// this says what a tuner and demodulator must be set to before that stream reaches the record path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class SimRfStd : uint8_t { DvbC, DvbT, DvbT2, DvbS, Dss, DvbS2, J83b, Atsc, IsdbT };
// The names rf.std takes, in the order of SimRfStd.
inline constexpr const char* SimRfStdNames[] = {"dvbc",  "dvbt", "dvbt2", "dvbs", "dss",
                                                "dvbs2", "j83b", "atsc",  "isdbt"};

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
    std::string mod;      // qpsk, 8psk, 16apsk, 32apsk, qam16, qam32, qam64, qam128, qam256, 8vsb
    std::string fec;      // 1/2, 2/3, 3/4, 5/6, 7/8, ... (DVB-S2: 1/4 ... 9/10)
    std::string fecLp;    // DVB-T low-priority code rate
    std::string guard;    // 1/4, 1/8, 1/16, 1/32, 1/128, 19/128, 19/256
    std::string fft;      // 1k, 2k, 4k, 8k, 16k, 32k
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
