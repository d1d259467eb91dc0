/*
 * Drives a COFDM demodulator register by register and reports its lock state, signal figures and
 * transmission parameters. Accesses pass through writereg, readreg and readregs, which return 1 or
 * 0 and hand back zeroed bytes when a read fails, so getters still decode a defined value. Methods
 * that change part of a register read it first and give up without writing if that fails. The
 * tuning record takes a separate path, through the bus object's EEPROM calls.
 */
#include "receiver/Stv0360.h"

#include "common/QxByteOrder.h"
#include "receiver/RecvLookup.h"
#include "system/SysFunc.h"

#include <algorithm>

const std::array<std::pair<uint8_t, uint8_t>, 56> CStv0360::c_aRegInit = {{
    {0x01, 0x27}, {0x0A, 0x1C}, {0x10, 0xFF}, {0x11, 0x00}, {0x12, 0xFF}, {0x13, 0x6B}, {0x14, 0xBC},
    {0x15, 0x50}, {0x16, 0x40}, {0x17, 0x82}, {0x18, 0x18}, {0x19, 0xFF}, {0x1A, 0x0F}, {0x1B, 0xBF},
    {0x1C, 0x08}, {0x20, 0xEC}, {0x21, 0xE4}, {0x22, 0x55}, {0x23, 0x5F}, {0x26, 0x03}, {0x27, 0x1C},
    {0x28, 0xF0}, {0x41, 0x1E}, {0x42, 0x14}, {0x43, 0x0F}, {0x44, 0x09}, {0x46, 0x05}, {0x49, 0x92},
    {0x4A, 0xAF}, {0x4B, 0x30}, {0x4C, 0xBE}, {0x4D, 0x05}, {0x4E, 0x13}, {0x51, 0x13}, {0x56, 0x13},
    {0x80, 0x20}, {0x84, 0x00}, {0x85, 0x18}, {0x88, 0x20}, {0x8E, 0x40}, {0x8F, 0xB3}, {0x91, 0x00},
    {0x9A, 0x14}, {0x9B, 0xAE}, {0x9C, 0x56}, {0x9F, 0x4F}, {0xA3, 0x51}, {0xA5, 0x00}, {0xB1, 0x2B},
    {0xB2, 0x0C}, {0xB5, 0xA8}, {0xB6, 0x86}, {0xCB, 0x03}, {0xCC, 0xD2}, {0xCD, 0x04}, {0xD5, 0x80},
}};
const std::array<uint32_t, 8> CStv0360::FecTbl = {FEC_1_2, FEC_2_3, FEC_3_4, FEC_5_6, FEC_7_8, 0, 0, 0};
// BWTbl and NomRateTbl are read with the same index and must stay aligned. Each used rate word is
// 5.548 times its bandwidth, as in 8000 * 5.548 = 44384. A 0 in BWTbl marks a row that
// set_bandwidth refuses.
const std::array<uint32_t, 7> CStv0360::BWTbl = {8000, 7000, 6000, 0, 0, 0, 0};
const std::array<uint32_t, 7> CStv0360::NomRateTbl = {44384, 38836, 33288, 0, 0, 0, 0};
const std::array<uint32_t, 4> CStv0360::ModulationTbl = {QPSK, QAM_16, QAM_64, QAM_64};
const std::array<uint32_t, 4> CStv0360::TransmissionTbl = {TRANSMISSION_MODE_2K, TRANSMISSION_MODE_8K, 0, 0};
const std::array<uint32_t, 4> CStv0360::GuardTbl = {GUARD_INTERVAL_1_32, GUARD_INTERVAL_1_16,
                                                    GUARD_INTERVAL_1_8, GUARD_INTERVAL_1_4};
const std::array<uint32_t, 4> CStv0360::HierarchTbl = {HIERARCHY_NONE, HIERARCHY_1, HIERARCHY_2, HIERARCHY_4};
const _TunerDVBTParamStruct CStv0360::sDefaultTunerDVBTParam = {
    .magic = kDvbTParamMagic,
    .reserved0 = 0,
    .frequency = 474000000,
    .inversion = INVERSION_AUTO,
    .bandwidth = BANDWIDTH_8_MHZ,
    .group = 0,
    .reserved = {},
};

namespace {

// Register 0x09: lock indicators and the code rate found.
constexpr uint8_t kStatus = 0x09;
constexpr uint8_t kStatusSignal = 0x20;
constexpr uint8_t kStatusCarrier = 0x40;
constexpr uint8_t kStatusViterbi = 0x90; // both bits 7 and 4
constexpr uint8_t kStatusSync = 0x08;

// Writes field by field, so neither struct padding nor the host's byte order reaches the EEPROM.
// The reserved bytes fill offsets 11 to 19; DecodeParams must mirror any change of layout.
void EncodeParams(const _TunerDVBTParamStruct& record, uint8_t* raw) {
    QxPutLE16(raw, record.magic);
    QxPutLE16(raw + 2, record.reserved0);
    QxPutLE32(raw + 4, record.frequency);
    raw[8] = record.inversion;
    raw[9] = record.bandwidth;
    raw[10] = record.group;
    std::copy(record.reserved.begin(), record.reserved.end(), raw + 11);
}

_TunerDVBTParamStruct DecodeParams(const uint8_t* raw) {
    _TunerDVBTParamStruct record;
    record.magic = QxGetLE16(raw);
    record.reserved0 = QxGetLE16(raw + 2);
    record.frequency = QxGetLE32(raw + 4);
    record.inversion = raw[8];
    record.bandwidth = raw[9];
    record.group = raw[10];
    std::copy(raw + 11, raw + kDvbTParamSize, record.reserved.begin());
    return record;
}

// set_fec: 0x4A holds one enable bit per code rate (automatic: none).
constexpr std::array<std::pair<src_code_rate, uint8_t>, 6> kBits = {
    {{FEC_1_2, 0x01}, {FEC_2_3, 0x02}, {FEC_3_4, 0x04}, {FEC_5_6, 0x08}, {FEC_7_8, 0x20}, {FEC_AUTO, 0x00}}};

} // namespace

CStv0360::CStv0360(CI2cBus* bus, uint8_t selector, StvWaitMs wait)
    : CRecvStvChip(bus, selector, 0x01, 0x80, std::move(wait)) {}

int CStv0360::writereg(uint8_t reg, uint8_t value) {
    return WriteRegister(reg, value) ? 1 : 0;
}

int CStv0360::readreg(uint8_t reg, uint8_t& value) {
    return readregs(reg, &value, 1);
}

int CStv0360::readregs(uint8_t reg, uint8_t* values, uint32_t count) {
    if (ReadRegisters(reg, values, count))
        return 1;
    // Clearing the buffer lets a getter ignore the result without decoding uninitialised bytes.
    std::fill(values, values + count, uint8_t{0});
    return 0;
}

int CStv0360::init() {
    if (writereg(0x02, 0x02) == 0 || !Wait(200))
        return 0;
    for (const auto& [reg, value] : c_aRegInit)
        if (writereg(reg, value) == 0)
            return 0;
    return 1;
}

int CStv0360::set_fec(src_code_rate rate) {
    // 0x4A: one enable bit per code rate (bit 7 kept); 0x4B bits 6-7: search mode.
    const std::optional<uint8_t> bit = RecvLookup(kBits, rate);
    // A rate missing from kBits is refused before any bus access. FEC_AUTO has an entry so that it
    // passes here; its 0x00 is not written, as the branch below uses 0xAF.
    if (!bit)
        return 0;
    uint8_t r4a = 0;
    uint8_t r4b = 0;
    if (readreg(0x4A, r4a) == 0 || readreg(0x4B, r4b) == 0)
        return 0;
    if (rate == FEC_AUTO) {
        r4a = 0xAF;
        r4b = static_cast<uint8_t>(r4b & 0x3F);
    } else {
        // With 0x4A read as 0xAF and 0x4B as 0x30, FEC_3_4 writes 0x84 and 0x70: bit 7 of 0x4A and
        // the low six bits of 0x4B survive.
        r4b = static_cast<uint8_t>((r4b & 0x3F) | 0x40);
        r4a = static_cast<uint8_t>((r4a & 0x80) | *bit);
    }
    return writereg(0x4A, r4a) != 0 && writereg(0x4B, r4b) != 0 ? 1 : 0;
}

uint32_t CStv0360::get_fec() {
    uint8_t r4b = 0;
    uint8_t status = 0;
    if (readreg(0x4B, r4b) == 0 || readreg(kStatus, status) == 0)
        return 0;
    return FecTbl[status & 7];
}

int CStv0360::set_search_mode(uint32_t mode) {
    uint8_t r4b = 0;
    if (readreg(0x4B, r4b) == 0)
        return 0;
    if (mode == 0) {
        writereg(0x4A, 0xAF);
        r4b = static_cast<uint8_t>(r4b & 0x7F);
    } else if (mode == 1) {
        r4b = static_cast<uint8_t>(r4b | 0x80);
    }
    return writereg(0x4B, r4b);
}

// Climbs the lock stages in order and stops at the first one missing, so a later indicator never
// shows without the earlier ones. A value of 0x70 has just one of the two Viterbi bits and gives
// signal plus carrier; 0xF8 gives all four.
uint32_t CStv0360::get_status() {
    uint8_t status = 0;
    if (readreg(kStatus, status) == 0 || (status & kStatusSignal) == 0)
        return 0;
    if ((status & kStatusCarrier) == 0)
        return SRC_STATUS_SIGNAL;
    if ((status & kStatusViterbi) != kStatusViterbi)
        return SRC_STATUS_SIGNAL | SRC_STATUS_CARRIER;
    if ((status & kStatusSync) == 0)
        return SRC_STATUS_SIGNAL | SRC_STATUS_CARRIER | SRC_STATUS_VITERBI;
    return SRC_STATUS_SIGNAL | SRC_STATUS_CARRIER | SRC_STATUS_VITERBI | SRC_STATUS_SYNC;
}

uint16_t CStv0360::get_ber() {
    uint8_t v[2];
    readregs(0x4F, v, 2);
    return static_cast<uint16_t>(v[0] << 8 | v[1]);
}

uint16_t CStv0360::get_sigstrength() {
    // AGC word: 0x1B low byte, 0x1C high byte. The strength falls along four straight pieces through
    // (0, 65535), (2047, 55050), (3328, 10485) and (4095, 0); an AGC of 0 means no reading.
    uint8_t v[2];
    readregs(0x1B, v, 2);
    const int32_t a = v[1] << 8 | v[0];
    int32_t strength = 0;
    // An AGC of 1000 gives 65535 - 5122 = 60413. Each bound belongs to the piece after it, so 2047
    // gives 55050; from 4095 up no branch applies and the strength stays 0. A failed read leaves a
    // at 0 and also reports 0.
    if (a == 0)
        strength = 0;
    else if (a < 2047)
        strength = 65535 - (10485 * a) / 2047;
    else if (a < 3328)
        strength = 55050 - (44565 * (a - 2047)) / 1281;
    else if (a < 4095)
        strength = 10485 - (10485 * (a - 3328)) / 767;
    return static_cast<uint16_t>(strength);
}

// Multiplying by 4 turns the register's 1/8 dB steps into 1/32 dB: a value of 160, which is 20 dB,
// returns 640.
uint16_t CStv0360::get_snr() {
    uint8_t v = 0;
    readreg(0xA4, v);
    // 0xA4 counts 1/8 dB.
    return static_cast<uint16_t>(v * 4);
}

// 4096 / 3375 is 65536 / 54000 in lower terms, which keeps the product within 32 bits. An IF of
// 36000000 Hz leaves 18000 kHz and gives 21845, so 0x22 and 0x23 both receive 0x55.
int CStv0360::set_incderot(uint32_t ifHz) {
    // The IF as a fraction of the 54 MHz sampling clock, on 16 bits.
    const int32_t v = ((54000 - static_cast<int32_t>(ifHz / 1000)) * 4096) / 3375;
    writereg(0x22, static_cast<uint8_t>((v >> 8) & 0xFF));
    return writereg(0x23, static_cast<uint8_t>(v & 0xFF));
}

void CStv0360::enable_core(int on) {
    // 0x80 bit 5: the demodulator core runs (starts an acquisition).
    uint8_t v = 0;
    if (readreg(0x80, v) == 0)
        return;
    v = on != 0 ? static_cast<uint8_t>(v | 0x20) : static_cast<uint8_t>(v & ~0x20);
    writereg(0x80, v);
}

void CStv0360::set_bandwidth(uint32_t bandwidth, short group) {
    // The caller's group picks a table row; a row outside the table or without an entry is refused
    // before anything is read from the table.
    const int32_t index = static_cast<int32_t>(bandwidth) + group;
    if (bandwidth > 6 || index < 0 || index >= static_cast<int32_t>(BWTbl.size()) || BWTbl[index] == 0)
        return;
    // The filter setting below is 616000 / c, rounded to nearest and negated: 8000 gives 77,
    // stored as 0xB3.
    const uint32_t c = BWTbl[index];
    const uint32_t e = NomRateTbl[index];
    uint8_t r20 = 0;
    uint8_t r9a = 0;
    // Both registers are read before the first write, so a failed read leaves the chip and the
    // remembered bandwidth untouched.
    if (readreg(0x20, r20) == 0 || readreg(0x9A, r9a) == 0)
        return;
    // 0x8F: the channel filter setting.
    writereg(0x8F, static_cast<uint8_t>(-static_cast<int32_t>(((c + 1232000) >> 1) / c)));
    // W: the bandwidth as a fraction of the clock, 12 bits over 0x20 (low nibble) and 0x21.
    const uint32_t w = (c * 8192) / 23625;
    // For 8000 kHz, w is 2774 or 0xAD6: 0xA goes to the low nibble of 0x20 and 0xD6 to 0x21. The
    // rate word 44384 then puts 0xB0 in 0x9B and 0x56 in 0x9C.
    writereg(0x20, static_cast<uint8_t>((r20 & 0xF0) | ((w >> 8) & 0x0F)));
    writereg(0x21, static_cast<uint8_t>(w & 0xFF));
    // The nominal rate over 0x9A bit 7, 0x9B and 0x9C.
    writereg(0x9A, static_cast<uint8_t>((r9a & 0x7F) | ((e & 1) << 7)));
    writereg(0x9B, static_cast<uint8_t>((e >> 1) & 0xFF));
    writereg(0x9C, static_cast<uint8_t>((e >> 9) & 0xFF));
    m_nBandwidthHz = c * 1000;
    m_nGroup = static_cast<uint16_t>(group);
}

uint32_t CStv0360::get_bandwidth() {
    // 7 MHz reached as code 1 with group 0 reports 1, but reached as code 0 with group 1 it
    // reports 0. Before a successful set_bandwidth the result is 0.
    return m_nBandwidthHz == 6000000 || (m_nBandwidthHz == 7000000 && m_nGroup == 0) ? 1 : 0;
}

void CStv0360::get_IQconstel(uint8_t* pairs, uint32_t count) {
    // The IQ port gives I then Q on successive reads.
    for (uint32_t i = count; i-- > 0;) {
        readreg(0xCE, pairs[2 * i]);
        readreg(0xCE, pairs[2 * i + 1]);
    }
}

uint32_t CStv0360::get_hierarchy() {
    uint8_t v = 0;
    readreg(0xA8, v);
    // 0xA8 bits 4-6; the values 4 to 7 have no meaning and report as invalid.
    const uint32_t field = (v >> 4) & 7;
    return field < HierarchTbl.size() ? HierarchTbl[field] : 4;
}

uint32_t CStv0360::get_guard_interval() {
    uint8_t v = 0;
    readreg(0xAA, v);
    return GuardTbl[(v >> 4) & 3]; // 0xAA bits 4-5
}

uint32_t CStv0360::get_transmission_mode() {
    uint8_t v = 0;
    readreg(0xAA, v);
    return TransmissionTbl[v & 3]; // 0xAA bits 0-1
}

uint32_t CStv0360::get_modulation_type() {
    uint8_t v = 0;
    readreg(0xA8, v);
    return ModulationTbl[v & 3]; // 0xA8 bits 0-1
}

void CStv0360::get_code_rate(uint32_t& hp, uint32_t& lp) {
    uint8_t v = 0;
    readreg(0xA9, v);
    hp = FecTbl[v & 7];        // 0xA9 bits 0-2
    lp = FecTbl[(v >> 4) & 7]; // 0xA9 bits 4-6
}

int CStv0360::EchoProcessing(int) {
    // 0x91 bits 4-6 (mask 0x74): the echo setting; successive pairs of i give the same one.
    uint32_t best = 0;
    uint8_t smallest = 0;
    for (uint32_t i = 0; i < 16; i++) {
        // Multiples of 8 never set bit 2 of the mask, so i = 2 and i = 3 both write 0x10 and each
        // setting is measured twice. The 25 ms waits add up to 400 ms for a full search.
        if (writereg(0x91, static_cast<uint8_t>((i * 8) & 0x74)) == 0)
            return 0;
        if (!Wait(25))
            return 0;
        uint8_t metric = 0;
        if (readreg(0x31, metric) == 0)
            return 0;
        // The strict comparison keeps the earliest of equal metrics. The test for i == 0 seeds
        // smallest, whose initial 0 no reading could undercut.
        if (i == 0 || metric < smallest) {
            smallest = metric;
            best = i;
        }
    }
    return writereg(0x91, static_cast<uint8_t>((best * 8) & 0x74));
}

int CStv0360::SetConfig(_TunerDVBTParamStruct record) {
    record.magic = kDvbTParamMagic;
    uint8_t raw[kDvbTParamSize];
    EncodeParams(record, raw);
    return m_pBus->SetEEConfig(0, raw, kDvbTParamSize) != 0 ? 1 : 0;
}

int CStv0360::GetConfig(_TunerDVBTParamStruct* record, int force) {
    uint8_t raw[kDvbTParamSize] = {};
    // Stored bytes count when the read worked, force is 0 and the magic matches. Otherwise raw is
    // refilled with the encoded defaults and stored, so that a later call can find a valid record.
    if (m_pBus->GetEEConfig(0, raw, kDvbTParamSize) != 0 && force == 0 && QxGetLE16(raw) == kDvbTParamMagic) {
        *record = DecodeParams(raw);
        return 1;
    }
    EncodeParams(sDefaultTunerDVBTParam, raw);
    const int stored = m_pBus->SetEEConfig(0, raw, kDvbTParamSize) != 0 ? 1 : 0;
    // The defaults are the answer even when they could not be stored.
    *record = sDefaultTunerDVBTParam;
    return stored;
}
