// The I2C bus of a simulated board and the FPGA's I2C master that drives it.
//
// The bus (CSimI2cBus) holds the board's chips for the board's whole life, so their state survives
// FPGA uploads; it carries the wire events to them, applies the description's faults (devices taken off
// the bus, the front-end reset held) and writes the trace. The master (CSimI2cMaster) is the register
// window at 0x84-0x9F and 0xC0-0xCB: it turns commands into wire events in the indexed or the extended
// format of the board's model. The board makes a new master at every upload; without a configuration
// the window answers every command with "address not acknowledged" and nothing reaches the wire.
#pragma once

#include "common/QxFpgaMap.h"
#include "sim/board/SimWindow.h"
#include "sim/chips/SimI2cDevice.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Chips of the test's own in place of the model's: while a factory is set, every board made from then on
// takes its chips from it. Null restores the model's chips.
using SimI2cFactory = SimI2cDevices (*)(const SimBoardConf& conf);
void SimSetI2cFactory(SimI2cFactory factory);
// The chips of a board: the factory's while one is set, else the model's (SimCreateI2cDevices).
SimI2cDevices SimMakeI2cDevices(const SimBoardConf& conf);

// Read data positions that no successful read chunk filled.
constexpr uint8_t SIM_I2C_POISON = 0xEE;

class CSimI2cBus {
public:
    CSimI2cBus(const SimBoardConf& conf, CSimViolations& log, SimI2cDevices devices);
    ~CSimI2cBus();
    CSimI2cBus(const CSimI2cBus&) = delete;
    CSimI2cBus& operator=(const CSimI2cBus&) = delete;

    bool Empty() const { return m_devices.empty(); }

    // The front-end reset line: while held every device refuses its address; its release returns every
    // device to its power-on state.
    void HoldReset(bool held);
    bool ResetHeld() const { return m_resetHeld; }

    // Wire events. Start offers the address byte to the devices in order; the first that acknowledges
    // holds the transaction until Stop. Write and Read fail without a holder. Stop ends the transaction
    // and its trace line; outcome (when not null) names why the master ended it early.
    bool Start(const SSimNow& now, uint8_t address, bool repeated);
    bool Write(const SSimNow& now, uint8_t byte);
    bool Read(const SSimNow& now, uint8_t& byte);
    void Stop(const SSimNow& now, const char* outcome = nullptr);
    // A trace line for a command that failed before it reached the wire.
    void TraceUnsent(uint8_t address, bool read, const char* outcome);
    // Numbers the commands the master takes, from 1 (for the injected bus fault).
    uint64_t NextCommand() { return ++m_commands; }

    // Some device delivers the transport stream now (never while the reset is held).
    bool DeliversTs(const SSimNow& now) const;

    // Chip state by chip name: taken at load, and collected after transactions. CollectState updates
    // chips and returns true when some chip's text changed since it last looked.
    void LoadState(const std::map<std::string, std::string>& chips);
    bool CollectState(std::map<std::string, std::string>& chips);
    // `qxsim show` lines of every chip, each prefixed with the chip's name.
    void Show(const SSimNow& now, std::vector<std::string>& lines) const;
    // Each chip's registers by name, "NAME register ADDRESS REGISTER: VALUE".
    void ShowRegisters(std::vector<std::string>& lines) const;

private:
    void Trace(const std::string& line);
    void EndSegment(const char* outcome);

    const SimBoardConf& m_conf;
    CSimViolations& m_log;
    SimI2cDevices m_devices;
    std::vector<std::string> m_names; // state keys: the chip's name, made unique by a suffix
    CSimI2cDevice* m_holder = nullptr;
    bool m_resetHeld = false;
    bool m_touched = true; // chips may have changed since CollectState last looked
    uint64_t m_commands = 0;

    // The trace line being built: from a START to the next START or STOP.
    bool m_segment = false;
    bool m_segRepeated = false;
    uint8_t m_segAddress = 0;
    std::vector<uint8_t> m_segBytes;
    const char* m_segFailure = nullptr;
    int m_traceFd = -1;
    std::string m_tracePath;
};

class CSimI2cMaster final : public CSimWindow {
public:
    enum class Format { Indexed, Extended };
    static constexpr uint32_t kFirst = QX_FPGA_I2C_WINDOW;
    static constexpr uint32_t kLast = QX_FPGA_I2C_WINDOW_END;
    static constexpr uint32_t kReadFirst = QX_FPGA_I2C_READ_WINDOW;
    static constexpr uint32_t kReadLast = QX_FPGA_I2C_READ_WINDOW_END;

    // The command format of the board's model.
    static Format FormatOf(const SimBoardConf& conf);
    // The device address of an index of the indexed format (0 for none).
    static uint8_t IndexAddress(uint32_t index);

    // configured: the FPGA holds a configuration (otherwise no master answers).
    CSimI2cMaster(const SimBoardConf& conf, CSimI2cBus& bus, CSimViolations& log, bool configured);

    const char* Name() const override { return "I2C master"; }
    SSimAccess Read(const SSimNow& now, uint32_t address, uint8_t* data, uint32_t length) override;
    SSimAccess Write(const SSimNow& now, uint32_t address, const uint8_t* data, uint32_t length) override;
    // The master goes (an upload): an open transaction gets its STOP.
    void Abandon(const SSimNow& now);

private:
    void Command(const SSimNow& now);
    uint8_t RunIndexed(const SSimNow& now, std::string& protocol);
    uint8_t RunExtended(const SSimNow& now, std::string& protocol);
    bool Busy() const { return m_stuck || m_busyReads > 0; }
    void Poison() { m_readData.fill(SIM_I2C_POISON); }

    const SimBoardConf& m_conf;
    CSimI2cBus& m_bus;
    CSimViolations& m_log;
    const bool m_configured;
    const Format m_format;
    std::array<uint8_t, 16> m_writeData{};
    std::array<uint8_t, 4> m_command{};
    std::array<uint8_t, 16> m_readData{};
    uint8_t m_status = 0;
    uint64_t m_busyReads = 0;
    bool m_stuck = false;
    // The extended format's open transaction.
    bool m_open = false;
    uint8_t m_openAddress = 0;
    bool m_openRead = false;
};

// `qxsim show` lines of a board's chips in the state it saved; with registers, each chip's registers
// that differ from power-on follow.
std::vector<std::string> SimI2cShow(const SimBoardConf& conf, const SimBoardState& state,
                                    bool registers = false);
