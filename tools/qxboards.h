// qxboards: the boards as QXPlayRec numbers them, found by serial number, for people and scripts. The
// list comes from the program's own board manager, so a board number here is QXPlayRec's --device.
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>
#include <vector>

// The "v" of every JSON line; raised when a field changes meaning or goes away.
constexpr int kQxbSchema = 1;

// Exit statuses, the same for every verb.
enum EQxbExit : int {
    kQxbDone = 0,
    kQxbUsage = 1,
    kQxbNoBoard = 2,   // no such board, or the wrong kind
    kQxbInUse = 3,     // in use, or no lock in time
    kQxbAmbiguous = 4, // two boards carry the serial, or not supported
};

// One sub-device of a board, or the demo board.
struct SQxbBoard {
    int device = -1;       // QXPlayRec's board number; -1 for the demo board
    long long serial = -1; // -1 when the EEPROM could not be read
    int sub = 1;           // this sub-device, 1-based
    int subs = 1;          // sub-devices of the board
    std::string name;
    std::string kind;     // in words: "DVB-T modulator"
    std::string location; // PCI slot or USB hub and port
    std::string node;     // device node path; empty for the demo board
    bool free = true;
    unsigned holder = 0; // process holding it, 0 when free or not known
    bool demo = false;
};

// The boards of a fresh look at the device nodes, in QXPlayRec's order, and the demo board's row last
// when a run without --device would fall back to it (no board, or none free).
std::vector<SQxbBoard> QxbListBoards();
// "free", "in use by PID n" or "in use".
std::string QxbStateText(const SQxbBoard& board);

// What a verb is pointed at: a board number, or a serial number with an optional sub-device.
struct SQxbSelection {
    bool given = false;
    int device = -1;       // --device N
    long long serial = -1; // --serial S or a SERIAL operand
    int sub = 0;           // the k of S/k, 0 when not given
};

// Reads "--device N", "--serial S[/k]" (or their "=VALUE" forms) at args[i], moving i past what it took.
// 1 when it took them, 0 when args[i] is neither, -1 with why when the value is wrong or a selection was
// given already.
int QxbTakeSelection(const std::vector<std::string>& args, size_t& i, SQxbSelection& selection,
                     std::string& why);
// Reads a SERIAL[/k] operand into selection; false with why when it is not one.
bool QxbParseSerial(const std::string& text, SQxbSelection& selection, std::string& why);
// The selection as written: "--device 3", "serial 1000/2".
std::string QxbSelectionText(const SQxbSelection& selection);

// Finds the board the selection names among the listed boards: kQxbDone with device set, or the exit
// status with why (the lines for standard error, without the program name).
int QxbResolve(const std::vector<SQxbBoard>& boards, const SQxbSelection& selection, int& device,
               std::vector<std::string>& why);

// Whether QXPlayRec arguments already choose a board: "-d", a group of short options that reaches d, or
// any abbreviation of --device. which is the argument.
bool QxbNamesDevice(const std::vector<std::string>& args, std::string& which);

// ISO 8601 UTC with milliseconds: "2027-01-02T05:20:00.123Z".
std::string QxbIsoTime(std::chrono::system_clock::time_point when);
// One JSON line: "v" and "t" first, then the object's fields; ends with a newline.
std::string QxbJsonLine(const nlohmann::ordered_json& fields,
                        std::chrono::system_clock::time_point when = std::chrono::system_clock::now());
// The fields of a list object.
nlohmann::ordered_json QxbBoardJson(const SQxbBoard& board);
// The list as a table for people, one row per board under a heading.
std::string QxbBoardTable(const std::vector<SQxbBoard>& boards);
