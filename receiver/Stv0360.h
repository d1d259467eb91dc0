// The COFDM demodulator of the terrestrial tuner module: register access, initialisation, bandwidth and
// derotator programming, status, figures and transmission parameters, the echo search, and the stored
// tuning parameters in the board's EEPROM. Failed reads in the getters give 0 bytes.
#pragma once

#include "bus/QXi2c.h"
#include "frontend/DvbSource.h"
#include "receiver/RecvStvChip.h"

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

// The stored DVB-T tuning parameters: 20 bytes at offset 0 of the front end's configuration area,
// little-endian. The same record serves the other DVB-T receiver of the board family.
struct _TunerDVBTParamStruct {
    uint16_t magic = 0;     // kDvbTParamMagic when valid
    uint16_t reserved0 = 0; // 0
    uint32_t frequency = 0; // Hz
    uint8_t inversion = 0;  // src_spectral_inversion
    uint8_t bandwidth = 0;  // src_bandwidth
    uint8_t group = 0;      // bandwidth group
    std::array<uint8_t, 9> reserved{};
};
constexpr uint16_t kDvbTParamMagic = 0xFB26;
constexpr uint32_t kDvbTParamSize = 20;

// Waits the given milliseconds of the board's time.
using StvWaitMs = std::function<void(uint32_t ms)>;

class CStv0360 : public CRecvStvChip {
public:
    // The demodulator at selector on bus; wait moves the board's clock (SysSleep when empty).
    CStv0360(CI2cBus* bus, uint8_t selector, StvWaitMs wait = {});
    virtual ~CStv0360() = default;
    CStv0360(const CStv0360&) = delete;
    CStv0360& operator=(const CStv0360&) = delete;

    // Soft reset, then the set-up table; 1 when every write went through.
    virtual int init();
    // Enables one code rate (src_code_rate 1/2 to 7/8) or all (FEC_AUTO); 1 when written.
    virtual int set_fec(src_code_rate rate);
    virtual uint32_t get_fec();
    // 0: search all code rates; 1: keep the enabled ones. 1 when written.
    virtual int set_search_mode(uint32_t mode);
    // Status bits of code 9: 0, 1, 3, 7 or 15.
    virtual uint32_t get_status();
    virtual uint16_t get_ber();
    // Signal strength 0..65535 from the AGC.
    virtual uint16_t get_sigstrength();
    // SNR in 1/32 dB.
    virtual uint16_t get_snr();
    virtual void sleep() {}
    virtual void reset() {}

    // 1 when written; readreg and readregs give 0 bytes on failure.
    int writereg(uint8_t reg, uint8_t value);
    int readreg(uint8_t reg, uint8_t& value);
    int readregs(uint8_t reg, uint8_t* values, uint32_t count);
    // The IF derotator for the tuner's IF in Hz; the result of the last register write.
    int set_incderot(uint32_t ifHz);
    void enable_core(int on);
    // Programs the demodulator for bandwidth code + group; an index with no table entry leaves the chip
    // unchanged.
    void set_bandwidth(uint32_t bandwidth, short group);
    // The bandwidth code reported back: 1 for 6 MHz, or 7 MHz with group 0; else 0.
    uint32_t get_bandwidth();
    // count (I, Q) byte pairs from the IQ port, the last pair first.
    void get_IQconstel(uint8_t* pairs, uint32_t count);
    uint32_t get_hierarchy();
    uint32_t get_guard_interval();
    uint32_t get_transmission_mode();
    uint32_t get_modulation_type();
    void get_code_rate(uint32_t& hp, uint32_t& lp);
    // Tries the 8 echo settings and keeps the one with the smallest echo metric; 1 when set.
    int EchoProcessing(int unused);
    // Writes the record (magic set); 1 when written.
    int SetConfig(_TunerDVBTParamStruct record);
    // The stored record; defaults when it is missing, invalid or force is set (and stores them). 0 when
    // the defaults could not be stored; the record then holds the defaults anyway.
    int GetConfig(_TunerDVBTParamStruct* record, int force);

    static const std::array<std::pair<uint8_t, uint8_t>, 56> c_aRegInit;
    static const std::array<uint32_t, 8> FecTbl;
    static const std::array<uint32_t, 7> BWTbl;      // kHz by bandwidth code + group
    static const std::array<uint32_t, 7> NomRateTbl; // nominal rate word by bandwidth code + group
    static const std::array<uint32_t, 4> ModulationTbl;
    static const std::array<uint32_t, 4> TransmissionTbl;
    static const std::array<uint32_t, 4> GuardTbl;
    static const std::array<uint32_t, 4> HierarchTbl;
    static const _TunerDVBTParamStruct sDefaultTunerDVBTParam;

private:
    uint32_t m_nBandwidthHz = 0; // programmed by set_bandwidth
    uint16_t m_nGroup = 0;
};
