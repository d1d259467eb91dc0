#include "control/QXBoardTunDVBSS2.h"

namespace {

// Get's outputs before the read: 0, but the code rate 1/2 and the roll-off 0.35.
constexpr STunDVBSS2Reading kStart{0, 0, 0, 0, 0, 0, DVBS_MODE_DVB_S, QPSK, FEC_1_2, ROLLOFF_35, 0, 0, 0};

} // namespace

int CQXBoardTunDVBSS2::Init() {
    TunSource(m_pBoard, SRC_INIT, nullptr);
    return 1;
}

int CQXBoardTunDVBSS2::Set(unsigned nFrequency, unsigned nSymbolRate, src_sec_tone_mode eTone,
                           src_sec_voltage eVoltage, int bHighVoltage) {
    // Each LNB code takes a pointer to a 32-bit value; a failure does not stop the others.
    uint32_t high = static_cast<uint32_t>(bHighVoltage);
    TunSource(m_pBoard, SRC_ENABLE_HIGH_LNB_VOLTAGE, &high);
    uint32_t voltage = eVoltage;
    TunSource(m_pBoard, SRC_SET_VOLTAGE, &voltage);
    uint32_t tone = eTone;
    TunSource(m_pBoard, SRC_SET_TONE, &tone);
    src_frontend_parameters record{};
    record.word[SRC_PARAM_FREQUENCY] = nFrequency;
    record.word[SRC_PARAM_SYMBOL_RATE] = nSymbolRate;
    return Tune(record);
}

int CQXBoardTunDVBSS2::Get(STunDVBSS2Reading& r) {
    r = kStart;
    src_frontend_parameters record{};
    if (TunSource(m_pBoard, SRC_GET_FRONTEND, &record) == 0)
        return 0;
    const auto& w = record.word;
    // Word 7: bit 3 in sync, bit 1 carrier, bit 4 locked.
    r.inSync = TunFlag(w[7], SRC_STATUS_SYNC);
    r.carrier = TunFlag(w[7], SRC_STATUS_CARRIER);
    r.locked = TunFlag(w[7], SRC_STATUS_LOCK);
    NoteLock(r.inSync != 0 && r.locked != 0);
    r.inversion = static_cast<int>(w[1]);
    r.eCodeRate = static_cast<src_code_rate>(w[3]);
    r.eMode = static_cast<src_dvbs_mode>(w[4]);
    r.eRollOff = static_cast<src_filter_rolloff>(w[5]);
    r.eModulation = static_cast<src_modulation>(w[6]);
    // Word 8: byte 0 pilots, byte 1 long frames.
    r.pilots = static_cast<int>(w[8] & 0xFF);
    r.longFrame = static_cast<int>((w[8] >> 8) & 0xFF);
    r.power = static_cast<int32_t>(w[9]);
    r.cn = static_cast<int32_t>(w[10]);
    r.ber = w[11];
    return 1;
}
