// Register fields of the satellite (DVB-S, DVB-DSNG, DVB-S2) modulator core. Every setter holds the core
// in reset while its field changes; each function returns 1 on success and 0 on failure.
#pragma once

#include "bus/ModulatorTerrestrial.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

constexpr uint16_t kDvbS2RegControl = 0x08;     // bit 0 reset, 1 enable, 5-4 standard, 7-6 roll-off
constexpr uint16_t kDvbS2RegSymbolRate = 0x0C;  // symbol-rate word
constexpr uint16_t kDvbS2RegDvbSCode = 0x10;    // DVB-S/DSNG code; bit 4 test feature, bit 5 TS
constexpr uint16_t kDvbS2RegDvbSStatus = 0x14;  // bits 3-0: DVB-S/DSNG status
constexpr uint16_t kDvbS2RegFrame = 0x18;       // bit 0 scrambling off, 1 dummy frames, 3-2 test
constexpr uint16_t kDvbS2RegScramble = 0x1C;    // physical-layer scrambling value
constexpr uint16_t kDvbS2RegSpectrum = 0x20;    // bit 0 inversion, 4 test switch, 6-5 and 3-2 routing
constexpr uint16_t kDvbS2RegNco = 0x24;         // baseband-to-IF shift word
constexpr uint16_t kDvbS2RegGain = 0x38;        // digital gain, 25 bits
constexpr uint16_t kDvbS2RegDvbSBitrate = 0x6C; // output bitrate in DVB-S/DSNG
constexpr uint16_t kDvbS2RegS2Mode = 0x80;      // bit 0 MODCOD mode, 1 ISSY, 2 ISSY option, 3 test, 4 TS, 5
constexpr uint16_t kDvbS2RegS2Status = 0x84;    // bits 3-0: DVB-S2 status
constexpr uint16_t kDvbS2RegModCod = 0x88;      // MODCOD number
constexpr uint16_t kDvbS2RegPlType = 0x8C;      // bit 1 short frame, bit 0 pilots
constexpr uint16_t kDvbS2RegMatype1 = 0x90;     // 7-6 TS/GS, 5 SIS, 4 CCM, 3 ISSYI, 2 NPD, 1-0 roll-off
constexpr uint16_t kDvbS2RegMatype2 = 0x94;     // input stream identifier
constexpr uint16_t kDvbS2RegS2Bitrate = 0x9C;   // output bitrate in DVB-S2

// Standards of the core (bits 5-4 of the control register).
constexpr uint8_t kDvbS2StandardDvbS = 0;
constexpr uint8_t kDvbS2StandardDsng = 1;
constexpr uint8_t kDvbS2StandardDvbS2 = 2;

constexpr uint8_t kDvbS2Constellations = 5; // core codes 0 QPSK, 1 8PSK, 2 16APSK, 3 32APSK, 4 16-QAM
constexpr uint8_t kDvbS2CodeRates = 12;     // core rate index 0 (1/4) to 11 (9/10)
constexpr size_t kDvbS2StatusFlags = 4;

// One pair of a rate table: whether the core carries it, and its code. The mark is needed because a code
// of 0 is a real one (QPSK 1/2 in DVB-S/DSNG).
struct SDvbS2RateEntry {
    bool bPresent;
    uint8_t nCode;
};
using DvbS2RateTable = std::array<std::array<SDvbS2RateEntry, kDvbS2CodeRates>, kDvbS2Constellations>;
// DVB-S2 MODCOD number per constellation and rate index.
extern const DvbS2RateTable sModCodTable;
// DVB-S/DSNG code per constellation and rate index.
extern const DvbS2RateTable sCodRateConvertTable;
// Bounded lookups: no code outside the tables or for a pair the table lacks.
std::optional<uint8_t> DvbS2ModCod(uint8_t constellation, uint8_t rateIndex);
std::optional<uint8_t> DvbS2DvbSCode(uint8_t constellation, uint8_t rateIndex);
// Whether the core carries the pair in the standard: DVB-S2 through a MODCOD, DVB-S and DSNG through
// their code. False for a standard outside 0-2.
bool DvbS2Carries(uint8_t standard, uint8_t constellation, uint8_t rateIndex);
// rate × 2^31 / clock, digit by digit.
uint32_t DvbS2SymbolRateWord(uint32_t clock, uint32_t rate);
// Digital gain word of a percentage: percent × 32768 / 100 truncated, 25 bits.
uint32_t DvbS2GainWord(uint16_t percent);

int FpgaDvbS2CoreReset(CModulatorInterface* iface, int on);
int FpgaDvbS2CoreEnable(CModulatorInterface* iface, int on);
int FpgaDvbS2CoreSetStand(CModulatorInterface* iface, uint8_t standard);
int FpgaDvbS2CoreGetStand(CModulatorInterface* iface, uint8_t* standard);
// Fails, writing nothing, for a rate whose word does not fit 32 bits (twice the clock or more).
int FpgaDvbS2CoreSetSymbolRate(CModulatorInterface* iface, uint32_t clock, uint32_t rate);
// 0, writing nothing, for a pair the DVB-S/DSNG table lacks.
int FpgaDvbS2SetDvbSFecCodeRate(CModulatorInterface* iface, uint8_t rateIndex, uint8_t constellation);
int FpgaDvbS2CoreSetTestFeatures(CModulatorInterface* iface, uint8_t features, uint8_t a, uint8_t b,
                                 uint8_t c);
// TS input and NPD for the standard currently set in the core.
int FpgaDvbS2CoreSetTS(CModulatorInterface* iface, uint8_t tsInput, uint8_t npd, uint8_t flag);
// Flags 0-3 from the status register of the current standard; the latched bits are cleared.
int FpgaDvbS2CoreGetStatus(CModulatorInterface* iface, std::array<uint8_t, kDvbS2StatusFlags>& flags);
int FpgaDvbS2CoreSetScram(CModulatorInterface* iface, uint8_t on, uint32_t value);
int FpgaDvbS2DummyFrameInsEn(CModulatorInterface* iface, uint8_t on);
int FpgaDvbS2CoreSetSpectralInv(CModulatorInterface* iface, uint8_t on);
int FpgaDvbS2CoreSetRIF(CModulatorInterface* iface, int a, int b, int c, int d);
int FpgaDvbS2CoreSetBB2IF(CModulatorInterface* iface, uint32_t clock, int32_t shift);
// 0, writing nothing, for a pair without a MODCOD: MODCOD 0 would send dummy frames only.
int FpgaDvbS2CoreSetModCodType(CModulatorInterface* iface, uint8_t mode, uint8_t shortFrame, uint8_t pilots,
                               uint8_t constellation, uint8_t rateIndex);
int FpgaDvbS2CoreSetISSY(CModulatorInterface* iface, uint8_t issy, uint8_t option, uint8_t issyi);
int FpgaDvbS2CoreSetFltMode(CModulatorInterface* iface, uint8_t code);
int FpgaDvbS2CoreCCMEn(CModulatorInterface* iface, uint8_t on);
int FpgaDvbS2SetInputMode(CModulatorInterface* iface, uint8_t sis, uint8_t isi, uint8_t tsgs);
int FpgaDvbS2SetGain(CModulatorInterface* iface, uint16_t percent);
// Routing 0, core enabled, gain 100 %.
int FpgaDvbS2CoreInit(CModulatorInterface* iface);
// Output bitrate of the current standard.
int FpgaDvbS2CoreGetRfBitrate(CModulatorInterface* iface, uint32_t* bitrate);
