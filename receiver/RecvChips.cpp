#include "receiver/RecvChips.h"

#include <array>

namespace {

struct SChip {
    EFrontEnd receiver;
    uint8_t address;
    const char* name;
};

// A tuner behind a demodulator's gateway is reached through the demodulator's address; one behind a
// repeater or a switch has an address of its own on the bus.
constexpr std::array<SChip, 19> kChips{{
    {EFrontEnd::AlpsTDHE1, 0x18, "DVB-C demodulator"},    {EFrontEnd::AlpsTDHE1, 0xC2, "DVB-C tuner"},
    {EFrontEnd::Nxt200x, 0x14, "ATSC/QAM-B demodulator"}, {EFrontEnd::RecvDvbC, 0xD8, "DVB-C demodulator"},
    {EFrontEnd::RecvDvbC, 0xDC, "DVB-C demodulator"},     {EFrontEnd::EDS10120, 0xD0, "DVB-S2 demodulator"},
    {EFrontEnd::EDS10120, 0xC0, "DVB-S2 tuner"},          {EFrontEnd::EDS10120, 0x10, "LNB controller"},
    {EFrontEnd::AlpsBSBE, 0xD0, "DVB-S demodulator"},     {EFrontEnd::AlpsBSBE, 0xC2, "DVB-S tuner"},
    {EFrontEnd::AlpsTDHD1, 0x38, "DVB-T demodulator"},    {EFrontEnd::AlpsTDHD1, 0xC2, "DVB-T tuner"},
    {EFrontEnd::AlpsTDHD1Usb, 0x38, "DVB-T demodulator"}, {EFrontEnd::AlpsTDHD1Usb, 0xC2, "DVB-T tuner"},
    {EFrontEnd::RecvDvbT, 0xD8, "DVB-T demodulator"},     {EFrontEnd::RecvDvbT, 0xDC, "DVB-T demodulator"},
    {EFrontEnd::RecvDvbT2, 0xD8, "DVB-T2 demodulator"},   {EFrontEnd::RecvDvbT2, 0xDC, "DVB-T2 demodulator"},
    {EFrontEnd::RecvIsdbT, 0x20, "ISDB-T module"},
}};

} // namespace

const char* RecvChipName(EFrontEnd receiver, uint8_t address) {
    const uint8_t device = address & 0xFE;
    for (const SChip& chip : kChips) {
        if (chip.receiver == receiver && chip.address == device)
            return chip.name;
    }
    return nullptr;
}
