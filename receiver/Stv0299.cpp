/*
 * Controls a satellite demodulator through its registers: set-up, symbol rate, code rate, carrier
 * offset, LNB supply, tone and DiSEqC. The set-up has to come first, because many later calls
 * change a few bits of a register and write the rest back as read. The calls share the carrier
 * offset detector: tuning and supply changes switch it on, and the status read switches it off
 * once a carrier is found. DiSEqC transfers poll one status register and end on a time-out or a
 * requested break.
 */
#include "receiver/Stv0299.h"

#include "receiver/RecvLookup.h"
#include "system/SysFunc.h"

#include <algorithm>

// Pairs of register and value, written in this order by init. Reset writes the 0x12 value again,
// so the two must agree.
const std::array<std::array<uint8_t, 2>, 23> CStv0299::m_init_tab = {{
    {0x01, 0x15}, {0x02, 0x30}, {0x03, 0x00}, {0x04, 0x7D}, {0x05, 0x05}, {0x06, 0x00},
    {0x08, 0x40}, {0x09, 0x00}, {0x0C, 0xF0}, {0x0D, 0x82}, {0x0F, 0x92}, {0x10, 0x34},
    {0x11, 0x84}, {0x12, 0xB9}, {0x13, 0xB6}, {0x14, 0x93}, {0x15, 0xC9}, {0x22, 0x00},
    {0x23, 0x00}, {0x28, 0x00}, {0x32, 0x19}, {0x33, 0xFC}, {0x34, 0x02},
}};

namespace {

// get_fec by the punctured-rate index of 0x1B bits 0-2.
constexpr std::array<src_code_rate, 5> fec_tab{FEC_2_3, FEC_3_4, FEC_5_6, FEC_7_8, FEC_1_2};
// The limits also keep the arithmetic of set_symbolrate within 32 bits: 16 x 45000000 is
// 720000000.
constexpr uint32_t SR_MIN = 1000000;
constexpr uint32_t SR_MAX = 45000000;
constexpr uint32_t DISEQC_WAIT_MS = 100;

// set_FEC: 0x31 holds one enable bit per punctured rate.
constexpr std::array<std::pair<src_code_rate, uint8_t>, 6> kMasks = {
    {{FEC_1_2, 0x01}, {FEC_2_3, 0x02}, {FEC_3_4, 0x04}, {FEC_5_6, 0x08}, {FEC_7_8, 0x10}, {FEC_AUTO, 0x1F}}};

} // namespace

// The repeater to the tuner opens by bit 7 of register 0x05.
CStv0299::CStv0299(CI2cBus* bus, uint8_t selector, SatWaitMs wait)
    : CRecvStvChip(bus, selector, 0x05, 0x80, std::move(wait)) {}

int CStv0299::writereg(uint8_t reg, uint8_t value) {
    return WriteRegister(reg, value) ? 0 : -1;
}

// A failed read gives 0, which callers cannot tell from a register that holds 0.
uint8_t CStv0299::readreg(uint8_t reg) {
    uint8_t value = 0;
    return ReadRegisters(reg, &value, 1) ? value : 0;
}

int CStv0299::readregs(uint8_t reg, uint8_t* values, uint32_t count) {
    return ReadRegisters(reg, values, count) ? 0 : -1;
}

int CStv0299::init() {
    // The first failed write ends the set-up; the chip is then in a state nothing relies on.
    if (writereg(0x02, 0x34) != 0)
        return 0;
    // Only a break during this wait is reported. The table follows the wait and also replaces the
    // 0x34 just written to 0x02 with 0x30.
    if (!Wait(200))
        return SRC_ERR_TIMEOUT;
    for (const auto& [reg, value] : m_init_tab)
        if (writereg(reg, value) != 0)
            break;
    return 0;
}

// Without full lock, flips the inversion bit and returns at once. Repeated calls therefore
// alternate between both settings, and the caller must leave the chip time to lock in between.
int CStv0299::check_inversion() {
    // 0x1B bits 7, 4, 3: carrier, Viterbi, sync.
    if ((readreg(0x1B) & 0x98) != 0x98)
        return writereg(0x0C, static_cast<uint8_t>(readreg(0x0C) ^ 0x01));
    return 0;
}

// An unlisted rate is refused before any register changes. FEC_AUTO enables all five rates: 0x01 +
// 0x02 + 0x04 + 0x08 + 0x10 = 0x1F.
int CStv0299::set_FEC(src_code_rate rate) {
    const std::optional<uint8_t> mask = RecvLookup(kMasks, rate);
    if (!mask)
        return SRC_ERR_INVALID;
    enable_cfo_detector(1);
    return writereg(0x31, *mask);
}

src_code_rate CStv0299::get_fec() {
    const uint8_t k = readreg(0x1B) & 0x07;
    return k < fec_tab.size() ? fec_tab[k] : FEC_AUTO;
}

int CStv0299::WaitRegister(uint32_t ms, bool (*busy)(uint8_t)) {
    // The time-out counts time passed, not sleeps: a 1 ms sleep and a register read over the bus take
    // longer than 1 ms together.
    const uint32_t start = SysGetTickCount();
    // The register is tested before any sleep, so a chip that is already ready costs one read. A
    // break gives the same code as a time-out.
    while (busy(readreg(0x0A))) {
        if (SysGetTickCount() - start > ms || !Wait(1))
            return SRC_ERR_TIMEOUT;
    }
    return 0;
}

int CStv0299::wait_diseqc_fifo(uint32_t ms) {
    // 0x0A bit 0: FIFO full.
    return WaitRegister(ms, [](uint8_t status) { return (status & 0x01) != 0; });
}

// A failed read arrives as 0 and counts as busy, so a dead bus ends in a time-out and does not
// pass for idle.
int CStv0299::wait_diseqc_idle(uint32_t ms) {
    // 0x0A bits 0-1 equal to 2: idle.
    return WaitRegister(ms, [](uint8_t status) { return (status & 0x03) != 2; });
}

int CStv0299::send_diseqc_msg(const dvb_diseqc_master_cmd& cmd) {
    // The message holds 1 to 6 bytes: nothing else goes near the bus.
    if (cmd.msg_len == 0 || cmd.msg_len > cmd.msg.size())
        return SRC_ERR_INVALID;
    // The mode bits may change only when the previous transmission has ended.
    if (wait_diseqc_idle(DISEQC_WAIT_MS) != 0)
        return SRC_ERR_TIMEOUT;
    // 0x08 bits 0-2: DiSEqC mode 6, the FIFO sends.
    if (writereg(0x08, static_cast<uint8_t>((readreg(0x08) & 0xF8) | 6)) != 0)
        return SRC_ERR_TRANSFER;
    // Each byte gets its own time-out, as the FIFO empties only at the speed of the transmission.
    for (uint8_t i = 0; i < cmd.msg_len; i++) {
        if (wait_diseqc_fifo(DISEQC_WAIT_MS) != 0)
            return SRC_ERR_TIMEOUT;
        if (writereg(0x09, cmd.msg[i]) != 0)
            return SRC_ERR_TRANSFER;
    }
    // Returns only after the last byte has gone out, so the caller can follow with a burst or a
    // tone.
    return wait_diseqc_idle(DISEQC_WAIT_MS) != 0 ? SRC_ERR_TIMEOUT : 0;
}

int CStv0299::send_diseqc_burst(src_sec_mini_cmd burst) {
    if (wait_diseqc_idle(DISEQC_WAIT_MS) != 0)
        return SRC_ERR_TIMEOUT;
    // Saved to be put back after the burst. With tone on and raised supply, 0x43 becomes 0x42 for
    // the burst and 0x43 again afterwards.
    const uint8_t mode = readreg(0x08);
    // Mode 2: a burst, 0xFF for B and 0x00 for A.
    if (writereg(0x08, static_cast<uint8_t>((mode & 0xF8) | 2)) != 0 ||
        writereg(0x09, burst == SEC_MINI_B ? 0xFF : 0x00) != 0)
        return SRC_ERR_TRANSFER;
    if (wait_diseqc_idle(DISEQC_WAIT_MS) != 0)
        return SRC_ERR_TIMEOUT;
    return writereg(0x08, mode) != 0 ? SRC_ERR_TRANSFER : 0;
}

int CStv0299::set_tone(src_sec_tone_mode tone) {
    // A time-out here does not stop the tone from being set; it is reported at the end and takes
    // precedence over the write's result.
    const int waited = wait_diseqc_idle(DISEQC_WAIT_MS);
    const uint8_t mode = readreg(0x08);
    if (tone != SEC_TONE_ON && tone != SEC_TONE_OFF)
        return SRC_ERR_INVALID;
    enable_cfo_detector(1);
    // 0x08 bits 0-1: continuous tone.
    const int written = writereg(0x08, tone == SEC_TONE_ON ? static_cast<uint8_t>(mode | 0x03)
                                                           : static_cast<uint8_t>(mode & 0xFC));
    return waited != 0 ? SRC_ERR_TIMEOUT : written;
}

int CStv0299::set_voltage(src_sec_voltage voltage) {
    // Keeps bits 0-2, among them the inversion bit 0 that check_inversion flips, and clears the
    // supply bits. Any voltage other than 13 or 18 thus leaves the outputs off.
    uint8_t outputs = readreg(0x0C) & 0x07;
    enable_cfo_detector(1);
    // 0x0C bits 4 and 6: the LNB supply outputs.
    if (voltage == SEC_VOLTAGE_13)
        outputs |= 0x10;
    else if (voltage == SEC_VOLTAGE_18)
        outputs |= 0x50;
    const int written = writereg(0x0C, outputs);
    return voltage <= SEC_VOLTAGE_OFF ? written : SRC_ERR_INVALID;
}

int CStv0299::set_symbolrate(uint32_t sr) {
    sr = std::clamp(sr, SR_MIN, SR_MAX);
    // ratio = sr x 2^20 / 88 MHz, by long division in three bytes.
    const uint32_t q1 = (16 * sr) / 5500000;
    // Each remainder is carried into the next byte. It is below 5500000, so 256 times it still
    // fits in 32 bits.
    const uint32_t r1 = (16 * sr) % 5500000;
    const uint32_t q2 = (256 * r1) / 5500000;
    const uint32_t r2 = (256 * r1) % 5500000;
    const uint32_t q3 = (256 * r2) / 5500000;
    const uint32_t ratio = (q1 << 16) + (q2 << 8) + q3;
    // 0x13 and 0x14: loop settings by rate.
    uint8_t r13 = 0xB7;
    uint8_t r14 = 0x47;
    // Sorts the rate into bands, the highest first; 27500000 takes the second and gets 0xB6 and
    // 0x53. Below 1500000 the values set above remain.
    if (sr > 29999999) {
        r13 = 0xB4;
        r14 = 0x51;
    } else if (sr > 13999999) {
        r13 = 0xB6;
        r14 = 0x53;
    } else if (sr > 6999999) {
        r14 = 0x53;
    } else if (sr > 2999999) {
        r14 = 0x4F;
    } else if (sr >= 1500000) {
        r14 = 0x4B;
    }
    writereg(0x13, r13);
    writereg(0x14, r14);
    writereg(0x1F, static_cast<uint8_t>(ratio >> 16));
    // The chip takes only the upper four bits of the third byte, and get_symbolrate likewise drops
    // the lower ones.
    writereg(0x21, static_cast<uint8_t>(ratio & 0xF0));
    writereg(0x20, static_cast<uint8_t>(ratio >> 8));
    // The three bytes hold the rate x 2^24 / 88 MHz, and the shift brings this to a factor of
    // 2^20. For 27500000 they are 0x500000 and m_nRatio is 0x50000.
    m_nRatio = ratio >> 4;
    enable_cfo_detector(1);
    return 0;
}

// Takes raw steps, while get_derotfreq answers in kHz: after 1000 is set, 1342 is read back. Only
// the high byte's write decides the result.
int CStv0299::set_derotfreq(int16_t derot) {
    const auto value = static_cast<uint16_t>(derot);
    writereg(0x23, static_cast<uint8_t>(value));
    const int written = writereg(0x22, static_cast<uint8_t>(value >> 8));
    enable_cfo_detector(1);
    return written;
}

uint32_t CStv0299::get_symbolrate() {
    std::array<uint8_t, 3> ratio{};
    readregs(0x1F, ratio.data(), ratio.size());
    const auto t = static_cast<int8_t>(readreg(0x1A));
    const uint32_t hi = (static_cast<uint32_t>(ratio[0]) << 8) | ratio[1];
    const uint32_t lo = ratio[2] >> 4;
    // 21484 = 88 MHz / 4096.
    const uint32_t s = ((hi * 21484) >> 4) + ((lo * 21484) >> 8);
    // The signed timing error t corrects the rate, and the sum is then rounded to a multiple of
    // 2000. Bytes 50 00 00 give s = 27499520; with t = 0 the answer is 27500000.
    const int64_t c = static_cast<int64_t>(s >> 12) * t / 128;
    const int64_t rounded = (static_cast<int64_t>(s) + c + 1000) / 2000 * 2000;
    return static_cast<uint32_t>(rounded);
}

uint16_t CStv0299::get_status() {
    const uint8_t noise = readreg(0x16);
    // 0x16 at 0x7F or 0x80: no signal at all.
    if (noise == 0x7F || noise == 0x80)
        return 0;
    uint16_t status = readreg(0x18) < 245 ? static_cast<uint16_t>(SRC_STATUS_SIGNAL) : uint16_t{0};
    // Without timing lock the carrier, Viterbi and sync bits are not looked at.
    if (check_timing() == 0)
        return status;
    const uint8_t v = readreg(0x1B);
    if ((v & 0x80) != 0) {
        status |= SRC_STATUS_CARRIER;
        // Makes the status read more than a query: the detector stays off until one of the setters
        // switches it on again.
        enable_cfo_detector(0);
    }
    if ((v & 0x10) != 0)
        status |= SRC_STATUS_VITERBI;
    if ((v & 0x08) != 0)
        status |= SRC_STATUS_SYNC;
    if ((v & 0x98) == 0x98)
        status |= SRC_STATUS_LOCK;
    return status;
}

uint16_t CStv0299::get_ber() {
    return static_cast<uint16_t>((readreg(0x1D) << 8) | readreg(0x1E));
}

int32_t CStv0299::get_sigstrength() {
    const uint32_t agc = (static_cast<uint32_t>(readreg(0x18)) << 8) | readreg(0x19);
    // A high AGC value means a weak signal. An AGC of 32768 gives 40958; below 13107 the result
    // exceeds 16 bits and -1 is returned.
    const uint32_t strength = (0xFFFF - agc) * 5 / 4;
    return strength > 0xFFFF ? -1 : static_cast<int32_t>(strength);
}

uint16_t CStv0299::get_snr() {
    return static_cast<uint16_t>((readreg(0x24) << 8) | readreg(0x25));
}

int32_t CStv0299::get_derotfreq() {
    const auto d = static_cast<int16_t>((readreg(0x22) << 8) | readreg(0x23));
    // Steps of 88 MHz / 2^16, about 1.342 kHz.
    return (d * 1342 + 500) / 1000;
}

int CStv0299::get_inversion() {
    return readreg(0x0C) & 1;
}

int CStv0299::get_voltage() {
    const uint8_t outputs = readreg(0x0C);
    if ((outputs & 0x40) != 0)
        return (outputs >> 4) & 1;
    return SEC_VOLTAGE_OFF;
}

// Switches the LNB supply off before the chip. Both registers are written again by init, which
// must run before further use.
int CStv0299::sleep() {
    writereg(0x0C, 0);
    return writereg(0x02, 0x80);
}

// Clears the derotator and restores all of 0x12, where bit 7 of 0xB9 leaves the offset detector
// on.
int CStv0299::reset() {
    set_derotfreq(0);
    readreg(0x23);
    return writereg(0x12, 0xB9);
}

int CStv0299::check_timing() {
    const uint8_t a = readreg(0x17);
    const uint8_t t = readreg(0x1A);
    if (a <= 0x2A)
        return 0;
    // 1 means firm timing and 2 marginal timing, for example when 0x17 reads 0x2D. The status read
    // treats both as locked.
    return t > 0x6D && a > 0x30 ? 1 : 2;
}

int CStv0299::enable_cfo_detector(int on) {
    // 0x12 bit 7: carrier offset detector.
    const uint8_t value = readreg(0x12);
    return writereg(0x12, on != 0 ? static_cast<uint8_t>(value | 0x80) : static_cast<uint8_t>(value & 0x7F));
}

// set_symbolrate writes 0x13 with bit 7 set, so switching the derotator off holds only until the
// next symbol rate is set.
int CStv0299::EnableDerotator(int on) {
    // 0x13 bit 7: derotator.
    const uint8_t value = readreg(0x13);
    return writereg(0x13, on != 0 ? static_cast<uint8_t>(value | 0x80) : static_cast<uint8_t>(value & 0x7F));
}

// Keeps bits 0-4, the tone and DiSEqC mode among them, and clears bits 5 and 7.
int CStv0299::set_raised_voltage(int on) {
    // 0x08 bit 6: the LNB supply 1 V higher.
    writereg(0x08, static_cast<uint8_t>((readreg(0x08) & 0x1F) | (on != 0 ? 0x40 : 0)));
    return 0;
}
