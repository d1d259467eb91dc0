// What the receiver settings routines print alike: the bounded table lookup, the tune steps that open
// every report, and the display tables of the DVB-T and DVB-T2 reports.
#pragma once

#include "app/msg.h"
#include "control/QXBoardTun.h"
#include "system/SysFunc.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// The row of value in a display table; a value beyond its end gives the table's last row, the word the
// table has for a value it does not know.
template <size_t N> const char* RowText(const std::array<const char*, N>& table, uint32_t value) {
    static_assert(N > 0);
    return value < N ? table[value] : table[N - 1];
}

// Every text of the table has width characters (the DVB-T2 texts are padded with blanks to seven).
template <size_t N> constexpr bool AllOfWidth(const std::array<const char*, N>& table, size_t width) {
    for (const char* text : table) {
        if (std::string_view(text).size() != width)
            return false;
    }
    return true;
}

// Why the receiver of the last report delivers no stream ("the receiver did not lock on 522000000 Hz"),
// for the program driver to end the run with; empty when it locked or its status could not be read.
const char* TunNoStreamReason();
void SetTunNoStreamReason(std::string reason);
// The reason from the lock the controller's last status read found: none unless it showed no lock.
void NoteTunLock(ETunLock eLock, uint32_t nFrequency);

// Opens a receiver report: banner, initialise, tune with set(), then the wait for the receiver to settle.
// 0 when the tune failed or a break cut a step short (nothing more is printed).
template <typename Controller, typename SetFn> int InitAndTune(Controller* controller, SetFn set) {
    SetTunNoStreamReason({});
    Message(2, kBanner);
    Message(2, "Initializing Tuner....");
    controller->Init();
    if (SysBreakRequested())
        return 0;
    Message(2, "Initializing Tuner Done");
    Message(2, "Set tuner....");
    if (set() == 0 || controller->SettleWait(1000) == 0)
        return 0;
    Message(2, "Set tuner Done");
    return 1;
}

// Ends a report whose status could not be read: says so with text, unless a break cut the reading
// short (the break is then what ended the run). Always 0.
inline int EndNotLocked(const char* text) {
    if (!SysBreakRequested())
        Message(2, text);
    return 0;
}

// "Frequency: ... Hz"; the frequency is unsigned, so 2^31 Hz and above print as they are.
void PrintFrequency(uint32_t nFrequency);

// DVB-T tables, indexed by the value the receiver reports.
inline constexpr std::array<const char*, 9> kDvbTModulation{
    "QPSK   ", "QAM_16 ", "INVALID", "QAM_64 ", "INVALID", "INVALID", "INVALID", "INVALID", "INVALID"};
inline constexpr std::array<const char*, 4> kDvbTTransmitMode{"2K", "INVALID", "8K", "INVALID"};
inline constexpr std::array<const char*, 5> kDvbTGuard{"1/32", "1/16", "1/8", "1/4", "INVALID"};
inline constexpr std::array<const char*, 5> kDvbTHierarchy{"NONE", "1", "2", "3", "INVALID"};
inline constexpr std::array<const char*, 10> kDvbTCodeRate{"INVALID", "1/2",     "2/3", "3/4",     "INVALID",
                                                           "5/6",     "INVALID", "7/8", "INVALID", "INVALID"};

// DVB-T2 tables: the signalling fields as the receiver reports them; RSVDn are values the standard
// reserves.
inline constexpr std::array<const char*, 17> kT2L1Constellation{
    "BPSK   ", "QPSK   ", "QAM16  ", "QAM64  ", "RSVD1  ", "RSVD2  ", "RSVD3  ", "RSVD4  ", "RSVD5  ",
    "RSVD6  ", "RSVD7  ", "RSVD8  ", "RSVD9  ", "RSVD10 ", "RSVD11 ", "RSVD12 ", "INVALID"};
inline constexpr std::array<const char*, 5> kT2L1CodeRate{"1/2    ", "RSVD1  ", "RSVD2  ", "RSVD3  ",
                                                          "INVALID"};
inline constexpr std::array<const char*, 5> kT2L1FecType{"LDPC16K", "RSVD1  ", "RSVD2  ", "RSVD3  ",
                                                         "INVALID"};
inline constexpr std::array<const char*, 9> kT2Guard{"1/32   ", "1/16   ", "1/8    ", "1/4    ", "1/128  ",
                                                     "19/128 ", "19/256 ", "RSVD1  ", "INVALID"};
inline constexpr std::array<const char*, 9> kT2FftMode{"2K     ", "8K     ", "4K     ", "1K     ", "16K    ",
                                                       "32K    ", "RSVD1  ", "RSVD2  ", "INVALID"};
inline constexpr std::array<const char*, 17> kT2PilotPattern{
    "PP1    ", "PP2    ", "PP3    ", "PP4    ", "PP5    ", "PP6    ", "PP7    ", "PP8    ", "RSVD1  ",
    "RSVD2  ", "RSVD3  ", "RSVD4  ", "RSVD5  ", "RSVD6  ", "RSVD7  ", "RSVD8  ", "INVALID"};
inline constexpr std::array<const char*, 17> kT2Papr{
    "NONE   ", "ACE    ", "TR     ", "TR/ACE ", "RSVD1  ", "RSVD2  ", "RSVD3  ", "RSVD4  ", "RSVD5  ",
    "RSVD6  ", "RSVD7  ", "RSVD8  ", "RSVD9  ", "RSVD10 ", "RSVD11 ", "RSVD12 ", "INVALID"};
inline constexpr std::array<const char*, 9> kT2PlpType{"COMMON ", "DATA1  ", "DATA2  ", "RSVD1  ", "RSVD2  ",
                                                       "RSVD3  ", "RSVD4  ", "RSVD5  ", "INVALID"};
inline constexpr std::array<const char*, 33> kT2PlpPayload{
    "GFPS   ", "GCS    ", "GSE    ", "TS     ", "RSVD1  ", "RSVD2  ", "RSVD3  ", "RSVD4  ", "RSVD5  ",
    "RSVD6  ", "RSVD7  ", "RSVD8  ", "RSVD9  ", "RSVD10 ", "RSVD11 ", "RSVD12 ", "RSVD13 ", "RSVD14 ",
    "RSVD15 ", "RSVD16 ", "RSVD17 ", "RSVD18 ", "RSVD19 ", "RSVD20 ", "RSVD21 ", "RSVD22 ", "RSVD23 ",
    "RSVD24 ", "RSVD25 ", "RSVD26 ", "RSVD27 ", "RSVD28 ", "INVALID"};
inline constexpr std::array<const char*, 9> kT2PlpConstellation{
    "QPSK   ", "QAM16  ", "QAM64  ", "QAM256 ", "RSVD1  ", "RSVD2  ", "RSVD3  ", "RSVD4  ", "INVALID"};
inline constexpr std::array<const char*, 9> kT2PlpCodeRate{
    "1/2    ", "3/5    ", "2/3    ", "3/4    ", "4/5    ", "5/6    ", "RSVD1  ", "RSVD2  ", "INVALID"};
inline constexpr std::array<const char*, 5> kT2PlpFecType{"LDPC16K", "LDPC64K", "RSVD1  ", "RSVD2  ",
                                                          "INVALID"};

static_assert(AllOfWidth(kT2L1Constellation, 7) && AllOfWidth(kT2L1CodeRate, 7) &&
              AllOfWidth(kT2L1FecType, 7) && AllOfWidth(kT2Guard, 7) && AllOfWidth(kT2FftMode, 7) &&
              AllOfWidth(kT2PilotPattern, 7) && AllOfWidth(kT2Papr, 7) && AllOfWidth(kT2PlpType, 7) &&
              AllOfWidth(kT2PlpPayload, 7) && AllOfWidth(kT2PlpConstellation, 7) &&
              AllOfWidth(kT2PlpCodeRate, 7) && AllOfWidth(kT2PlpFecType, 7));
