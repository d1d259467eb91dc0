// A device window of a simulated board: a piece of hardware that answers register transfers over one
// or more address ranges of the FPGA register space. The register map routes each transfer to the
// window that serves its addresses; the window answers it or rejects it with the reason, which the
// map turns into the register access status and the board's journal of violations.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

using SimClock = std::chrono::steady_clock;

// The moment of a request on both of the board's clocks: real time paces the transport stream; board
// time is real time plus the hardware waits the board was asked to let pass at once.
struct SSimNow {
    SimClock::time_point real;
    SimClock::time_point board;
};

// The answer of a window to one transfer: served, or rejected for the reason given.
struct SSimAccess {
    bool ok = true;
    std::string why;

    static SSimAccess Served() { return {}; }
    static SSimAccess Rejected(std::string why) { return {false, std::move(why)}; }
};

// Where a window writes down what it saw a program do wrong without rejecting the transfer.
class CSimViolations {
public:
    virtual ~CSimViolations() = default;
    virtual void Violation(const std::string& text) = 0;
};

class CSimWindow {
public:
    virtual ~CSimWindow() = default;
    // Name used in the journal, such as "control block".
    virtual const char* Name() const = 0;
    // [address, address + length) lies inside one range the window was mapped at. A rejected read
    // leaves data to the map (which zeroes it); a rejected write must change nothing.
    virtual SSimAccess Read(const SSimNow& now, uint32_t address, uint8_t* data, uint32_t length) = 0;
    virtual SSimAccess Write(const SSimNow& now, uint32_t address, const uint8_t* data, uint32_t length) = 0;
    // Register access status bits the window adds of its own accord (besides those of rejected
    // transfers), such as a bus fault it models.
    virtual uint8_t AccessStatus() const { return 0; }
};
