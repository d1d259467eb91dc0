#include "control/QXBoardTunDVBSS2.h"

#include "control/QXBoardTunRead.h"

int CQXBoardTunDVBSS2::Init() {
    TunSource(m_pBoard, SRC_INIT, nullptr);
    return 1;
}

int CQXBoardTunDVBSS2::Set(unsigned nFrequency, unsigned nSymbolRate, src_sec_tone_mode eTone,
                           src_sec_voltage eVoltage, int bHighVoltage) {
    NoteLock(ETunLock::Unread);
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
    return TunSource(m_pBoard, SRC_SET_FRONTEND, &record);
}

int CQXBoardTunDVBSS2::Get(int& inSync, int& carrier, int& locked, int& power, int& cn, unsigned& ber,
                           src_dvbs_mode& eMode, src_modulation& eModulation, src_code_rate& eCodeRate,
                           src_filter_rolloff& eRollOff, int& pilots, int& longFrame, int& inversion) {
    inSync = 0;
    carrier = 0;
    locked = 0;
    power = 0;
    cn = 0;
    ber = 0;
    eMode = DVBS_MODE_DVB_S;
    eModulation = QPSK;
    eCodeRate = FEC_1_2;
    eRollOff = ROLLOFF_35;
    pilots = 0;
    longFrame = 0;
    inversion = 0;
    src_frontend_parameters record{};
    if (TunSource(m_pBoard, SRC_GET_FRONTEND, &record) == 0)
        return 0;
    const auto& w = record.word;
    // Word 7: bit 3 in sync, bit 1 carrier, bit 4 locked.
    inSync = TunFlag(w[7], SRC_STATUS_SYNC);
    carrier = TunFlag(w[7], SRC_STATUS_CARRIER);
    locked = TunFlag(w[7], SRC_STATUS_LOCK);
    NoteLock(inSync != 0 && locked != 0);
    inversion = static_cast<int>(w[1]);
    eCodeRate = static_cast<src_code_rate>(w[3]);
    eMode = static_cast<src_dvbs_mode>(w[4]);
    eRollOff = static_cast<src_filter_rolloff>(w[5]);
    eModulation = static_cast<src_modulation>(w[6]);
    // Word 8: byte 0 pilots, byte 1 long frames.
    pilots = static_cast<int>(w[8] & 0xFF);
    longFrame = static_cast<int>((w[8] >> 8) & 0xFF);
    power = static_cast<int32_t>(w[9]);
    cn = static_cast<int32_t>(w[10]);
    ber = w[11];
    return 1;
}
