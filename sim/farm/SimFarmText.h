// The text of a farm's files: numbers and switches as the files write them, and the lines of a
// key=value file with its sections. Shared by the description, the state file and the farm.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The files of a node folder.
inline constexpr char SIM_CONF_FILE[] = "board.conf";
inline constexpr char SIM_EEPROM_FILE[] = "eeprom.bin";
inline constexpr char SIM_STATE_FILE[] = "state";
inline constexpr char SIM_VIOLATIONS_FILE[] = "violations";
inline constexpr char SIM_JOURNAL_FILE[] = "journal";

// FOLDER/NAME.
std::string SimNodeFile(const std::string& node, const char* name);

// An unsigned number in the given base (16 accepts a "0x" prefix, 0 takes C notation) that uses the
// whole text and does not exceed max.
bool SimParseUnsigned(const std::string& text, int base, uint64_t max, uint64_t& value);
// A signed decimal number in [low, high].
bool SimParseSigned(const std::string& text, int64_t low, int64_t high, int64_t& value);
// A decimal number (C notation, such as -40.5 or 1e-6) that uses the whole text and lies in [low, high].
bool SimParseReal(const std::string& text, double low, double high, double& value);
// A real number as the files write it (%g).
std::string SimRealText(double v);
// value is true for the word on, false for off; false when text is neither.
bool SimParseSwitch(const std::string& text, const char* on, const char* off, bool& value);
// The pieces of text between the separators, empty ones too (none of an empty text).
std::vector<std::string> SimSplit(const std::string& text, char separator);
// A file-name base: no folder separator, no line break.
bool SimValidBase(const std::string& text);

// One key=value line of a description or state file, with its line number and text for messages.
struct SimTextLine {
    int number = 0;
    std::string text;
    std::string key; // the section's name on a section line
    std::string value;
    bool section = false; // "[NAME]": the keys that follow belong to section NAME
};
// Where a problem with one line of a file is: "line N: "TEXT": " before the reason.
std::string SimAtLine(const SimTextLine& line);
// The key=value and section lines of text, without blank lines and # comments. False with a message
// on a line that is neither.
bool SimParseLines(const std::string& text, std::vector<SimTextLine>& lines, std::string& error);
