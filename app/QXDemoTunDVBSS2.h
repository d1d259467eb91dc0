// Settings routine of a DVB-S/S2 receiver board: LNB supply, tone and +1 V, tune, then the settings
// and the receiver's status with the detected transmission parameters.
#pragma once

#include "app/QXDemoOptions.h"

#include <array>

class CQXBoardTunDVBSS2;

// 1 lets the run go on to record; 0 (the tune or the status read failed) closes the board.
int SetTunDVBSS2(CQXBoardTunDVBSS2* controller, _STunDVBSS2Opt options);

// Display tables, indexed by the requested or reported value; the last row stands for any value beyond.
inline constexpr std::array<const char*, 3> kSatTone{"ON", "OFF", "INVALID"};
inline constexpr std::array<const char*, 4> kSatVoltage{"13V", "18V", "OFF", "INVALID"};
inline constexpr std::array<const char*, 3> kSatHighVolt{"OFF", "ON", "INVALID"};
inline constexpr std::array<const char*, 5> kSatMode{"DVB-S  ", "INVALID", "DVB-S2 ", "DVB-DSS", "       "};
inline constexpr std::array<const char*, 13> kSatModulation{
    "QPSK   ", "INVALID", "INVALID", "INVALID", "INVALID", "INVALID", "INVALID",
    "INVALID", "INVALID", "8PSK   ", "16APSK ", "32APSK ", "       "};
inline constexpr std::array<const char*, 16> kSatCodeRate{
    "INVALID", "1/2    ", "2/3    ", "3/4    ", "4/5    ", "5/6    ", "6/7    ", "7/8    ",
    "8/9    ", "INVALID", "1/4    ", "1/3    ", "2/5    ", "3/5    ", "9/10   ", "       "};
inline constexpr std::array<const char*, 8> kSatRollOff{"INVALID", "INVALID", "INVALID", "INVALID",
                                                        "20%    ", "25%    ", "35%    ", "       "};
inline constexpr std::array<const char*, 3> kSatOnOff{"OFF    ", "ON     ", "       "};
