// What kind of sub-device a catalogue row describes, and everything that follows from its kind, stated
// once: the front end the board creates, the controller the program opens it with per run mode,
// whether its front end re-tunes itself after an FPGA upload, whether it takes the modulator's FPGA
// image, and how its receiver reports and is tuned for a recording. The program, the simulator and the
// tools read this table; nothing decides it elsewhere.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The front end a sub-device gets.
enum class EFrontEnd : uint8_t {
    None,
    Nxt200x,      // ATSC/QAM Annex B receiver, first I2C bus
    RecvDvbC,     // DVB-C receiver, extended I2C bus
    AlpsTDHE1,    // DVB-C receiver, first I2C bus
    EDS10120,     // DVB-S/S2 receiver, first I2C bus
    AlpsBSBE,     // DVB-S receiver, first I2C bus
    AlpsTDHD1Usb, // DVB-T receiver on the USB-bridge bus
    RecvDvbT2,    // DVB-T2 receiver, extended I2C bus
    RecvIsdbT,    // ISDB-T receiver, extended I2C bus
    RecvDvbT,     // DVB-T receiver, extended I2C bus
    AlpsTDHD1,    // DVB-T receiver, first I2C bus
    ModDvbS2,
    ModDvbC,
    ModAtsc,
    ModDvbT,
};

// The controller kinds the program chooses between.
enum class EController : uint8_t {
    PlayRec,
    TunDVBT,
    TunDVBT2,
    TunDVBCAnnexA,
    TunDVBCAnnexB,
    ModDVBT,
    ModDVBC,
    ModDVBS2,
    ModDVBATSC,
    TunDVBSS2,
    Unsupported, // a DVB-S receiver: nothing is opened
};

// The kinds of sub-device, by the function fields of their catalogue row.
enum class EQxKind : uint8_t {
    Asi,             // no front end
    RxCable,         // RxCable 1 or 3
    RxAnnexB,        // RxCable 2
    RxCableExtended, // RxCable 4
    RxSat,           // RxSat 1
    RxSat2,          // RxSat 2
    RxTerr,          // RxTerr 1 (or any other terrestrial receiver not named below)
    RxTerrUsb,       // a terrestrial receiver on a board of type 0x20
    RxTerrExtended,  // RxTerr 4
    RxTerr2,         // RxTerr 5
    RxIsdbT,         // RxTerr 6
    ModSat,          // ModSat non-zero
    ModCable,        // ModCable non-zero
    ModTerr,         // ModTerr 1
    ModAtsc,         // ModTerr 2
    ModTerrOther,    // ModTerr 3 (or any other value)
    Count,
};

struct SQxKind {
    EQxKind kind;
    EFrontEnd frontEnd;
    EController playController;   // run mode 1
    EController recordController; // run modes 2 (record) and 3 (initialise only)
    uint8_t recordDoneLevel;      // message level of "Open and initializing board done" in modes 2 and 3
    bool retunesItself;           // the front end initialises itself after an FPGA upload
    bool modulatorImage;          // the FPGA takes the modulator image whatever the direction
    // Receiver report variants: the front end detects the channel itself, so its report shows what it
    // found rather than what was asked; its SNR comes in thousandths of a dB and it has no strength.
    bool reportsDetected;
    bool snrInMilliDb;
    bool tunesStoredForRecord; // nothing else tunes it: the program tunes it to its stored settings first
};

// One row per kind, in the order of EQxKind.
inline constexpr std::array<SQxKind, static_cast<size_t>(EQxKind::Count)> kQxKinds{{
    {EQxKind::Asi, EFrontEnd::None, EController::PlayRec, EController::PlayRec, 1, false, false, false, false,
     false},
    {EQxKind::RxCable, EFrontEnd::AlpsTDHE1, EController::PlayRec, EController::TunDVBCAnnexA, 1, false,
     false, false, false, false},
    {EQxKind::RxAnnexB, EFrontEnd::Nxt200x, EController::PlayRec, EController::TunDVBCAnnexB, 1, true, false,
     false, false, false},
    {EQxKind::RxCableExtended, EFrontEnd::RecvDvbC, EController::PlayRec, EController::TunDVBCAnnexA, 1, true,
     false, true, false, false},
    {EQxKind::RxSat, EFrontEnd::AlpsBSBE, EController::PlayRec, EController::Unsupported, 1, false, false,
     false, false, false},
    {EQxKind::RxSat2, EFrontEnd::EDS10120, EController::PlayRec, EController::TunDVBSS2, 1, true, false,
     false, false, false},
    {EQxKind::RxTerr, EFrontEnd::AlpsTDHD1, EController::PlayRec, EController::TunDVBT, 1, false, false,
     false, false, false},
    {EQxKind::RxTerrUsb, EFrontEnd::AlpsTDHD1Usb, EController::PlayRec, EController::TunDVBT, 1, false, false,
     false, false, false},
    {EQxKind::RxTerrExtended, EFrontEnd::RecvDvbT, EController::PlayRec, EController::TunDVBT, 1, true, false,
     false, true, false},
    {EQxKind::RxTerr2, EFrontEnd::RecvDvbT2, EController::PlayRec, EController::TunDVBT2, 1, true, false,
     false, false, false},
    // Nothing tunes an ISDB-T receiver: it records through the plain controller.
    {EQxKind::RxIsdbT, EFrontEnd::RecvIsdbT, EController::PlayRec, EController::PlayRec, 1, true, false,
     false, false, true},
    {EQxKind::ModSat, EFrontEnd::ModDvbS2, EController::ModDVBS2, EController::ModDVBS2, 2, false, true,
     false, false, false},
    {EQxKind::ModCable, EFrontEnd::ModDvbC, EController::ModDVBC, EController::ModDVBC, 1, false, true, false,
     false, false},
    {EQxKind::ModTerr, EFrontEnd::ModDvbT, EController::ModDVBT, EController::ModDVBT, 1, false, true, false,
     false, false},
    {EQxKind::ModAtsc, EFrontEnd::ModAtsc, EController::ModDVBATSC, EController::ModDVBATSC, 1, false, true,
     false, false, false},
    // The second DVB-T core (its own bandwidth encoding and parameter slot) is set up like the first: a
    // modulator played without its settings would send nothing usable.
    {EQxKind::ModTerrOther, EFrontEnd::ModDvbT, EController::ModDVBT, EController::ModDVBT, 1, false, true,
     false, false, false},
}};

// The kind in words, as the tools and the event stream name it ("DVB-T modulator"); an ASI board is "ASI".
constexpr const char* QxKindWords(EQxKind kind) {
    switch (kind) {
    case EQxKind::Asi:
        return "ASI";
    case EQxKind::RxCable:
    case EQxKind::RxCableExtended:
        return "DVB-C receiver";
    case EQxKind::RxAnnexB:
        return "ATSC/QAM-B receiver";
    case EQxKind::RxSat:
        return "DVB-S receiver";
    case EQxKind::RxSat2:
        return "DVB-S/S2 receiver";
    case EQxKind::RxTerr:
    case EQxKind::RxTerrUsb:
    case EQxKind::RxTerrExtended:
        return "DVB-T receiver";
    case EQxKind::RxTerr2:
        return "DVB-T2 receiver";
    case EQxKind::RxIsdbT:
        return "ISDB-T receiver";
    case EQxKind::ModSat:
        return "DVB-S/S2 modulator";
    case EQxKind::ModCable:
        return "DVB-C modulator";
    case EQxKind::ModTerr:
    case EQxKind::ModTerrOther:
        return "DVB-T modulator";
    case EQxKind::ModAtsc:
        return "ATSC modulator";
    case EQxKind::Count:
        break;
    }
    return "unknown";
}

constexpr bool QxKindsInOrder() {
    for (size_t i = 0; i < kQxKinds.size(); i++) {
        if (static_cast<size_t>(kQxKinds[i].kind) != i)
            return false;
    }
    return true;
}
static_assert(QxKindsInOrder(), "one row per kind, in the order of EQxKind");

constexpr const SQxKind& QxKind(EQxKind kind) {
    return kQxKinds[static_cast<size_t>(kind)];
}

// The kind of a sub-device from the function fields of its catalogue row: receivers before modulators,
// and the more specific receiver before the general one.
constexpr EQxKind QxKindOf(uint8_t deviceType, uint8_t rxSat, uint8_t rxCable, uint8_t rxTerr, uint8_t modSat,
                           uint8_t modCable, uint8_t modTerr) {
    if (rxCable == 2)
        return EQxKind::RxAnnexB;
    if (rxCable == 4)
        return EQxKind::RxCableExtended;
    if (rxCable != 0)
        return EQxKind::RxCable;
    if (rxSat == 2)
        return EQxKind::RxSat2;
    if (rxSat != 0)
        return EQxKind::RxSat;
    if (rxTerr != 0 && deviceType == 0x20)
        return EQxKind::RxTerrUsb;
    if (rxTerr == 5)
        return EQxKind::RxTerr2;
    if (rxTerr == 6)
        return EQxKind::RxIsdbT;
    if (rxTerr == 4)
        return EQxKind::RxTerrExtended;
    if (rxTerr != 0)
        return EQxKind::RxTerr;
    if (modSat != 0)
        return EQxKind::ModSat;
    if (modCable != 0)
        return EQxKind::ModCable;
    if (modTerr == 1)
        return EQxKind::ModTerr;
    if (modTerr == 2)
        return EQxKind::ModAtsc;
    if (modTerr != 0)
        return EQxKind::ModTerrOther;
    return EQxKind::Asi;
}

// The receiver columns of a kind's row.
constexpr bool QxReportsDetected(EQxKind kind) {
    return QxKind(kind).reportsDetected;
}
constexpr bool QxSnrInMilliDb(EQxKind kind) {
    return QxKind(kind).snrInMilliDb;
}
constexpr bool QxTunesStoredForRecord(EQxKind kind) {
    return QxKind(kind).tunesStoredForRecord;
}
