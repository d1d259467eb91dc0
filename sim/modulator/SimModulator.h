// The modulator hardware of a simulated board: the register mailbox at 0xA0-0xAF, the modulator core
// behind it and the RF/IF back end (DAC, synthesizers, attenuator, common control). The core and the
// back end share one 16-bit register space of 32-bit words; their values live in the board's state
// (SimModState), so they persist with it and are reset by every configuration upload.
//
// Each core kind is a register table and a few hooks behind CSimModCore (sim/modulator/SimModCore.h); the
// board description decides which one a board has.
#pragma once

#include "common/QxFpgaMap.h"
#include "sim/board/SimModels.h"
#include "sim/board/SimWindow.h"
#include "sim/farm/SimFarm.h"
#include "sim/modulator/SimModCore.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The core a board's modulator has, from its model's row.
inline SimCoreKind SimModCoreKind(const SimBoardConf& conf) {
    return SimModelOf(conf).core;
}
// True while the FPGA holds the board's own modulator image (mode 6), so the mailbox exists.
bool SimModPresent(const SimBoardConf& conf, const SimBoardState& state);
// The SI4133 and ADF4154 registers: written by the program, never read back by the hardware.
bool SimModWriteOnly(uint32_t address);
// Power-on values of the core and back-end registers, and no progress towards lock.
void SimModPowerOn(const SimBoardConf& conf, SimModState& mod);

// What an access to one modulator register found.
struct SSimModAccess {
    bool ok = true;
    std::string why;
};

// The core and back end over a board's state. Reads and writes carry the hardware's side effects
// (lock progress, write-1-to-clear, the once-only underflow); Peek answers as a read would, without them.
class CSimModulator {
public:
    // notes receives the journal lines (writes and observations).
    CSimModulator(const SimBoardConf& conf, SimBoardState& state,
                  std::function<void(const std::string&)> notes);

    SSimModAccess Write(uint32_t address, uint32_t value);
    SSimModAccess Read(uint32_t address, uint32_t& value);
    SSimModAccess Peek(uint32_t address, uint32_t& value) const;
    // The core is held in reset (journalled when the board is closed so).
    bool CoreInReset() const;
    const CSimModCore* Core() const { return m_core.get(); }

private:
    uint32_t& Reg(uint32_t address) { return m_state.mod.regs[address]; }
    uint32_t Get(uint32_t address) const;
    // Transport-stream status bits of 0x0C.
    uint32_t Status() const;
    SSimModAccess BackEndRefusal(uint32_t address) const;
    SSimModAccess WriteBackEnd(uint32_t address, uint32_t value);
    SSimModAccess ReadBackEnd(uint32_t address, uint32_t& value, bool effects);
    SSimModAccess ReadCore(uint32_t address, uint32_t& value, bool effects);
    bool SiConditions() const;
    bool AdfConditions() const;
    bool DacConditions(bool searched) const;

    const SimBoardConf& m_conf;
    SimBoardState& m_state;
    std::function<void(const std::string&)> m_notes;
    std::unique_ptr<CSimModCore> m_core;
};

// The register mailbox at 0xA0-0xAF. Legal transfers: an 8-byte write at 0xA0 (data, then a write
// command), a 4-byte write at 0xA4 (a read command), and 4- or 8-byte reads at 0xA8 (status, then the
// read data). A command is bytes 0-1 the modulator address (LE), byte 2 the op (1 read, 2 write), byte 3
// zero. After each command the mailbox is busy for the status reads mbx_busy gives.
class CSimMailbox final : public CSimWindow {
public:
    static constexpr uint32_t kFirst = QX_FPGA_MAILBOX;
    static constexpr uint32_t kLast = QX_FPGA_MAILBOX_END;

    // changed is called after every transfer that changed the state (so the board saves it).
    CSimMailbox(const SimBoardConf& conf, SimBoardState& state, std::function<void(const std::string&)> notes,
                std::function<void()> changed);

    const char* Name() const override { return "modulator mailbox"; }
    SSimAccess Read(const SSimNow& now, uint32_t address, uint8_t* data, uint32_t length) override;
    SSimAccess Write(const SSimNow& now, uint32_t address, const uint8_t* data, uint32_t length) override;

    // After an upload: no command pending.
    void PowerOn();
    CSimModulator& Modulator() { return m_modulator; }

private:
    SSimAccess Command(const uint8_t* command, uint8_t op, const uint8_t* data);

    const SimBoardConf& m_conf;
    SimBoardState& m_state;
    CSimModulator m_modulator;
    std::function<void()> m_changed;
    uint64_t m_busyReads = 0; // status reads left that answer busy
    bool m_stuck = false;     // mbx_busy=stuck after a command
    uint32_t m_readData = 0;
};

// Lines `qxsim show` adds for a modulator board: the core kind and its decoded registers, the back end
// (LO1, LO2, DAC IF range, attenuator for the level variant, mute, locks) and the EEPROM records.
std::vector<std::pair<std::string, std::string>> SimModShow(const SimBoardConf& conf,
                                                            const SimBoardState& state, int levelVariant);
// Lines `qxsim show --registers` adds: each named core register and each back-end register by the name
// its table gives, with its kind and the value a read would answer (for a write-only one, the value last
// written).
std::vector<std::pair<std::string, std::string>> SimModRegisterLines(const SimBoardConf& conf,
                                                                     const SimBoardState& state);
