// A farm of simulated boards as files: FARM/qxldvsN/ is one board, holding its description
// (board.conf), its EEPROM image (eeprom.bin) and the rest of its persistent state (state); the
// FPGA configuration images of the farm's models sit in FARM itself. These functions create and
// edit farms for the simulator's command and for tests; the simulated driver reads the same files.
#pragma once

#include "common/QxEepromMap.h"
#include "common/QxFpgaMap.h"
#include "sim/farm/SimFiles.h"
#include "sim/farm/SimSignal.h"

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

constexpr uint32_t SIM_PLAY_FIFO_CAPACITY = 4u << 20;
// PID table capacity of a board that records.
constexpr uint32_t SIM_PID_TABLE_CAPACITY = 64;
// Input rate the measurement registers report, and the PCRs follow, when the input is unpaced.
constexpr uint32_t SIM_UNPACED_INPUT_RATE = 270000000;

// When a modulator core reports its transport stream in sync.
enum class SimModSync : uint8_t { Always, Play, Off };
constexpr uint8_t SIM_UNDERFLOW_NEVER = 0;
constexpr uint8_t SIM_UNDERFLOW_ALWAYS = 1;
constexpr uint8_t SIM_UNDERFLOW_ONCE = 2;
// Bits of the ATSC mode register (0x08) the program configures; every other bit holds a fixed pattern.
constexpr uint32_t SIM_ATSC_CONFIG_BITS = 0x00444511u; // bits 0, 4, 8, 10, 14, 18, 22
constexpr uint32_t SIM_ATSC_PATTERN = 0x00A12A22u;

// The front end of the board's model, as the catalogue's device information names it (its kind and
// the number of that field).
enum class SimFrontEnd : uint8_t { None, RxSat, RxCable, RxTerr, ModSat, ModCable, ModTerr };

// The FPGA I2C master's faults and trace (keys i2c.*).
struct SimI2cConf {
    uint32_t busy = 1;            // status reads that answer busy after each command
    bool stuck = false;           // busy forever after a command
    std::set<uint8_t> nack;       // address bytes (write form) of devices taken off the bus
    std::optional<uint64_t> fail; // the N-th command the master takes (from 1) fails with a bus fault
    std::string trace;            // file that receives one line per bus transaction; empty: none
};

// What board.conf holds: the board's identity, its input model and its injected faults.
struct SimBoardConf {
    // Identity.
    uint16_t product = 0;
    bool usb = false;
    std::string fpga;        // base name of the mode images
    std::string fpgaDefault; // base name of the hardware-default image
    bool play = true;
    bool record = true;
    uint8_t revision = 1;
    SimFrontEnd frontend = SimFrontEnd::None;
    uint8_t frontendType = 0; // the field's value, 1 to 255, when there is a front end
    // Input model.
    bool signal = true;
    uint32_t rate = 38000000; // bit/s; 0: as fast as possible
    uint32_t packet = 188;    // 188 or 204
    std::string input;        // transport-stream file delivered in a loop; empty: generated stream
    bool pace = true;         // off: both directions as fast as possible
    std::string output;       // file that receives every byte accepted for play; empty: none
    // Faults.
    std::set<uint32_t> fail; // request numbers (QxRequest(n) without the family) that fail with EIO
    uint8_t regStatus = 0;   // ORed into the register access status
    bool openFail = false;
    bool uploadFail = false;
    bool eepromUnreadable = false;     // every EEPROM read fails with EIO (a dead or missing EEPROM)
    std::optional<uint32_t> shortRead; // a read returns at most this many bytes
    std::optional<uint32_t> shortWrite;
    std::optional<uint64_t> stallRead;  // the input stops after this many bytes of a recording
    std::optional<uint64_t> stallWrite; // the output stops draining after this many bytes of a play
    std::optional<uint64_t> vanish; // the board is gone once this many bytes of recordings and plays moved
    // Clock.
    bool realWaits = false; // hardware waits sleep for real instead of moving the board's clock on
    // Modulator hardware (used only by boards with a modulator).
    SimModSync modSync = SimModSync::Always;
    uint32_t modPacket = 188; // packet size the core reports
    bool modOverflow = false; // the core reports an input overflow
    uint8_t modUnderflow = 0; // SIM_UNDERFLOW_*: DVB-T underflow flag
    uint32_t rfBitrate = 0;   // output bitrate registers, bit/s
    std::array<uint32_t, 2> coreId{0x00000101u, 0x00000001u};
    bool dac9778A = true;      // DAC version: the A part searches its VCO range itself
    uint32_t vcoRange = 20;    // VCO range the A part's search finds (0 to 63)
    uint32_t dacLockAfter = 1; // reads of the DAC lock that answer unlocked after a range search starts
    std::optional<uint32_t> lockSiAfter = 0;      // reads before the SI4133 shows lock; none: never
    std::optional<uint32_t> lockAdfAfter = 0;     // reads before the ADF4154 shows lock; none: never
    std::optional<uint32_t> mbxBusy = 0;          // status reads the mailbox stays busy; none: stuck
    uint32_t atscPattern = SIM_ATSC_PATTERN;      // power-on value of the ATSC mode register's fixed bits
    std::array<uint32_t, 2> lo1Range{1200, 1400}; // MHz the SI4133 locks in
    std::array<uint32_t, 2> lo2Range{1000, 2300}; // MHz the ADF4154 locks in
    // Flash memory of the FPGA images (used only by the flash model).
    std::optional<uint64_t> flashStall;   // the byte counter stops at this many bytes
    std::optional<uint64_t> flashCorrupt; // the read-back differs from the image at this byte
    bool playRefuse = false;              // play writes are not accepted
    // The radio signal at a receiver's input (used only by receiver models).
    SimRfSignal rf;
    // The FPGA I2C master.
    SimI2cConf i2c;
};

inline bool SimHasReceiver(const SimBoardConf& conf) {
    return conf.frontend == SimFrontEnd::RxSat || conf.frontend == SimFrontEnd::RxCable ||
           conf.frontend == SimFrontEnd::RxTerr;
}

inline bool SimHasModulator(const SimBoardConf& conf) {
    return conf.frontend == SimFrontEnd::ModSat || conf.frontend == SimFrontEnd::ModCable ||
           conf.frontend == SimFrontEnd::ModTerr;
}

// What the modulator hardware keeps besides its register values: how far the synthesizers and the DAC
// got towards lock.
struct SimModFacts {
    uint32_t siSequence = 0;    // SI4133 RF1 since it was powered up: 1 N written, 2 N then R written
    uint32_t siReads = 0;       // lock reads since the dividers were last written
    uint32_t adfSequence = 0;   // ADF4154: 1 R1 written, 2 R0 written after R1
    uint32_t adfReads = 0;      // lock reads since the last R0 write
    uint32_t dacPll = 0;        // DAC PLL registers written since reset: bits 0-2 for 0x208, 0x209, 0x20A
    uint32_t dacSearch = 0;     // 1 while the A part's VCO range search runs
    uint32_t dacSearched = 0;   // 1 once a range search ended
    uint32_t dacReads = 0;      // lock reads since the search began
    uint32_t underflowSeen = 0; // the once-only underflow was latched
};

// The modulator's register state: core and back-end registers by modulator address (absent: 0).
struct SimModState {
    std::map<uint32_t, uint32_t> regs;
    SimModFacts facts;
};

// The signal `qxsim add` gives a receiver model: what its kind's controller tunes to with no options, so
// a fresh board locks. Other models get the plain default description.
SimRfSignal SimDefaultSignal(SimFrontEnd kind, uint8_t type);

// The persistent state of a board besides its description.
struct SimBoardState {
    std::array<uint8_t, QX_EEPROM_SIZE> eeprom{};
    bool configured = false;                        // the FPGA holds a configuration
    std::string image;                              // file name of the last image accepted, empty when none
    int mode = -1;                                  // its FPGA mode, -1 when none
    uint32_t imageLength = 0;                       // length of the image the driver last loaded, 0: none
    uint32_t imageCrc = 0;                          // its CRC-32 (0 with length 0, as after power-up)
    std::array<uint32_t, QX_CONTROL_WORDS> words{}; // control words 0 to 6 as last written
    SimModState mod;                                // modulator core and back end, while configured
    // The I2C chips' state by chip name, as each chip writes it (survives uploads, not the reset pulse).
    std::map<std::string, std::string> chips;
};

// Serial number a new board gets, from its product identifier and node number.
uint64_t SimSerialNumber(uint16_t product, unsigned nodeNumber);
// State of a board fresh from the factory: EEPROM all 0xFF but the serial number; a PCI board's
// FPGA holds its default image, a USB board's is empty; control words zero.
SimBoardState SimNewBoardState(const SimBoardConf& conf, unsigned nodeNumber);

// Adds a board to farm (created when missing) as node qxldvsN with the lowest free N, writes its
// description and fresh state, and sets nodePath to FARM/qxldvsN. False with a message in error.
bool SimFarmAddBoard(const std::string& farm, const SimBoardConf& conf, std::string& nodePath,
                     std::string& error);
// The bytes of the configuration image named file for the model with base name base.
std::string SimFpgaImage(const std::string& base, const std::string& file);
// Writes the model's images into farm: one per mode suffix, named base + suffix (mode 7:
// fpgaDefault + "_DVB_DEFAULT.hwcfg").
bool SimFarmWriteImages(const std::string& farm, const std::string& fpga, const std::string& fpgaDefault,
                        std::string& error);

// Applies KEY=VALUE settings of the keys `qxsim set` may change to the node's description. Relative file
// names are made absolute. Besides the description keys it takes edits of the board's state:
// loaded=MODE|none (the FPGA holds that mode's image, as after an upload, or nothing), eeprom@ADDR=HEX
// (bytes written at a device address), serial=N (the serial number in the private EEPROM area, decimal
// or 0x hexadecimal) and the word fix-checksum (closes the private EEPROM area with
// matching check bytes, after the other settings). Nothing is changed when one is wrong. A board open in
// a running program takes the description's changes within 100 ms but keeps the state it holds (and
// saves it at its close): state edits are for a board that is not in use.
bool SimNodeSet(const std::string& node, const std::vector<std::string>& settings, std::string& error);

// One key of board.conf: how it is read and written, whether `qxsim set` may change it, the section of
// the file it is written in, and how `qxsim` presents it. The parts of the description declare their
// keys (sim/farm/SimConfSchema.h); this is the flat list they make.
struct SimConfKey {
    const char* name;
    const char* section;
    bool settable;
    // Reads the text value into conf; false when the value is not one of expected.
    std::function<bool(SimBoardConf& conf, const std::string& value)> parse;
    std::function<std::string(const SimBoardConf& conf)> print;
    // What a good value looks like, in the message about a bad one.
    const char* expected;
    // In `qxsim`'s usage: the value ("on|off") with any remark after it, and which line of the key list
    // it goes on.
    const char* usage;
    int usageLine;
    // What `qxsim show` prints for an empty value.
    const char* shownEmpty;
    // Whether the key means anything to the board (`qxsim show` leaves it out when not).
    bool (*applies)(const SimBoardConf& conf);
};
// Every key of board.conf, in the order the file lists them, section by section.
const std::vector<SimConfKey>& SimConfKeys();
// The key named name, or null.
const SimConfKey* SimFindConfKey(const std::string& name);
// The keys SimNodeSet accepts, in the order board.conf lists them.
const std::vector<std::string>& SimSettableKeys();
// The key list of `qxsim set` in its usage: lines of "KEY=VALUE" entries, each line indented by indent.
std::string SimSetUsage(const std::string& indent);

bool SimNodeLoadConf(const std::string& node, SimBoardConf& conf, std::string& error);
// The same, with the stamp of the version read. A running board compares it with SimNodeConfStamp (the
// description file's stamp now) to notice a changed description.
bool SimNodeLoadConf(const std::string& node, SimBoardConf& conf, SimFileStamp& stamp, std::string& error);
bool SimNodeConfStamp(const std::string& node, SimFileStamp& stamp);
// Loads the persisted state: EEPROM bytes, FPGA configured flag, last image and its mode, control words.
bool SimNodeLoadState(const std::string& node, SimBoardState& state, std::string& error);
// Each file is replaced atomically: SimNodeSaveEeprom writes eeprom.bin, SimNodeSaveState both
// eeprom.bin and state.
bool SimNodeSaveEeprom(const std::string& node, const std::array<uint8_t, QX_EEPROM_SIZE>& eeprom,
                       std::string& error);
bool SimNodeSaveState(const std::string& node, const SimBoardState& state, std::string& error);

// board.conf as text and back. Parsing fails on an unknown key or a bad value.
std::string SimConfText(const SimBoardConf& conf);
bool SimConfParse(const std::string& text, SimBoardConf& conf, std::string& error);
// Sets one key of conf from its text value (any key of board.conf).
bool SimConfSet(SimBoardConf& conf, const std::string& key, const std::string& value, std::string& error);
// The text value of one key as board.conf writes it.
std::string SimConfValue(const SimBoardConf& conf, const std::string& key);
// Gives conf the identity of board (the keys `qxsim set` may not change): what a board is stays as it was
// made when its description changes under it.
void SimKeepIdentity(const SimBoardConf& board, SimBoardConf& conf);

// The journal of violations of a board: one line per access the simulated hardware rejected (what
// was accessed, and why), in the file "violations" of the node folder. Adding appends one line whole.
bool SimNodeAddViolation(const std::string& node, const std::string& text, std::string& error);
// The lines of the journal, oldest first; none when the board has no journal yet.
bool SimNodeViolations(const std::string& node, std::vector<std::string>& lines, std::string& error);

// The journal of a board's modulator: one line per accepted modulator register write
// ("write 0x0084 = 0x00000102"), per EEPROM write ("eeprom write at 76: 26 bytes") and per observation
// that is not a violation ("note: ..."), in the file "journal" of the node folder: opened for appending
// (-1 when it cannot be), a line appended whole, and the lines read back oldest first.
int SimNodeOpenJournal(const std::string& node);
bool SimJournalAppend(int fd, const std::string& text);
bool SimNodeJournal(const std::string& node, std::vector<std::string>& lines, std::string& error);
// How many times the output was muted and unmuted again: a journalled write setting bit 0 of 0x800
// followed later by one clearing it counts one bracket.
int SimCountMuteBrackets(const std::vector<std::string>& journal);
// A modulator register of the node as a read would answer it now (without the read's side effects),
// from its saved state; for the write-only synthesizer registers, the value last written. False when
// the state cannot be read or the address is outside the map.
bool SimNodeModRegister(const std::string& node, uint32_t address, uint32_t& value, std::string& error);

// Private EEPROM area: marks it closed and writes check bytes that make its checksum consistent, the way
// the program closes it.
void SimEepromFixChecksum(std::array<uint8_t, QX_EEPROM_SIZE>& eeprom);

// Node number of a node name or path ("qxldvs3" gives 3); 0 when the name has no number.
unsigned SimNodeNumber(const std::string& node);
