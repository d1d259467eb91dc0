// A chip on a simulated board's I2C bus. The board's FPGA I2C master turns each command into bus
// events (START with the address byte, data bytes, STOP) and hands them to the devices; the device
// that acknowledges an address takes the transaction until STOP or the next START.
#pragma once

#include "sim/board/SimWindow.h"
#include "sim/farm/SimFarm.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// What a device sees of the board at one bus event: the board's clock, its description (the signal
// at the input included) and where protocol faults are written down.
struct SSimI2cEnv {
    const SSimNow& now;
    const SimBoardConf& conf;
    CSimViolations& log;
};

class CSimI2cDevice {
public:
    virtual ~CSimI2cDevice() = default;
    // Short name for traces, state and `qxsim show`, such as "CXD2820".
    virtual const char* Name() const = 0;
    // START (or a repeated START when repeated) with the address byte, read/write bit included. True
    // when the device acknowledges it; a device that does not answer that address (or cannot now: held
    // behind a closed gate) returns false and changes nothing.
    virtual bool Start(const SSimI2cEnv& env, uint8_t addressByte, bool repeated) = 0;
    // A byte written in the open transaction; false when not acknowledged (an undefined or reserved
    // register, a refused value: the device logs why).
    virtual bool Write(const SSimI2cEnv& env, uint8_t byte) = 0;
    // A byte read in the open transaction; false when the device cannot give it (logged).
    virtual bool Read(const SSimI2cEnv& env, uint8_t& byte) = 0;
    // STOP ends the device's open transaction.
    virtual void Stop(const SSimI2cEnv& env) = 0;
    // The falling edge of the front-end reset pulse: back to the power-on state.
    virtual void PowerOn() = 0;
    // A demodulator that delivers the transport stream now (locked, output enabled). The record path
    // sees an input only while some device of a receiver board delivers.
    virtual bool DeliversTs(const SSimI2cEnv&) const { return false; }
    // Chip state that persists with the board, as one line of text, and back. LoadState returns false
    // on text it does not understand (the device then stays at power-on). The board keeps the text in
    // the [chips] section of its state file as chip.NAME=TEXT (NAME from Name(), made unique with "#2"...);
    // it asks after each transaction and writes the file when a text changed.
    virtual std::string SaveState() const = 0;
    virtual bool LoadState(const std::string& text) = 0;
    // Lines for `qxsim show`: initialised or not, tuned frequency, bandwidth or symbol rate, lock, gate.
    // Write them as "key: value"; `qxsim show` prints each after the chip's name ("NAME key: value").
    virtual void Show(const SSimI2cEnv& env, std::vector<std::string>& lines) const = 0;
    // Lines for `qxsim show --registers`: the registers by name, as "register ADDRESS NAME: VALUE".
    virtual void ShowRegisters(std::vector<std::string>& lines) const { (void)lines; }
};

using SimI2cDevices = std::vector<std::unique_ptr<CSimI2cDevice>>;

// Adds chips that share one state of type Shared (a demodulator and the tuner behind it), in bus order.
template <class Shared, class... Chips> void SimAddSharedChips(SimI2cDevices& devices) {
    const auto shared = std::make_shared<Shared>();
    (devices.push_back(std::make_unique<Chips>(shared)), ...);
}

// The chips of the board's model behind its FPGA I2C master (none for ASI and modulator models).
SimI2cDevices SimCreateI2cDevices(const SimBoardConf& conf);
