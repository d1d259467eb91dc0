/*
 * Plays the FPGA's I2C master and the bus behind it. A register write that covers the whole
 * command word runs one command: the master decodes it in the board's format and drives START,
 * bytes and STOP on the bus, which passes them to the device that acknowledged. The outcome comes
 * back through the status byte and the read data registers, and read data is poisoned unless a
 * read succeeded. The bus also gives each device a unique name, which keys its saved state and
 * prefixes its printed lines, and it can write a trace line per bus segment.
 */
#include "sim/chips/SimI2cMaster.h"

#include "sim/board/SimModels.h"
#include "sim/farm/SimFiles.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Null means that no replacement is set and SimMakeI2cDevices falls back to SimCreateI2cDevices.
std::atomic<SimI2cFactory> g_factory{nullptr};

// Index table of the indexed format (ours, the same for every model); 9 to 15 have no device.
constexpr std::array<uint8_t, 16> kIndexAddresses{0xC2, 0xD0, 0x18, 0x38, 0x14, 0x16, 0xD0, 0xC0,
                                                  0x10, 0,    0,    0,    0,    0,    0,    0};

constexpr uint32_t kStatusByte = QX_I2C_STATUS_BYTE;
constexpr uint32_t kCommandFirst = QX_I2C_COMMAND;
constexpr uint32_t kCommandLast = QX_I2C_COMMAND_END;
constexpr uint32_t kReadOnlyFirst = QX_I2C_STATUS; // status and read data 0-3 up to 0x9F, then 0xC0-0xCB

// SimI2cShow passes this as its log, so that rebuilding and printing chips for display records no
// protocol faults.
class CNoViolations final : public CSimViolations {
public:
    void Violation(const std::string&) override {}
};

// Bytes 0x0A and 0xFF give "0a ff"; the trace lines and the violation texts both use this form.
std::string Bytes(const uint8_t* data, size_t n) {
    std::string text;
    for (size_t i = 0; i < n; i++) {
        char b[4];
        snprintf(b, sizeof b, "%02x", data[i]);
        text += (i == 0 ? "" : " ") + std::string(b);
    }
    return text;
}

} // namespace

void SimSetI2cFactory(SimI2cFactory factory) {
    g_factory = factory;
}

SimI2cDevices SimMakeI2cDevices(const SimBoardConf& conf) {
    // The pointer is loaded once, so the null test and the call see the same value even if another
    // thread sets the factory in between.
    const SimI2cFactory factory = g_factory;
    return factory != nullptr ? factory(conf) : SimCreateI2cDevices(conf);
}

// ---- The bus ----

CSimI2cBus::CSimI2cBus(const SimBoardConf& conf, CSimViolations& log, SimI2cDevices devices)
    : m_conf(conf), m_log(log), m_devices(std::move(devices)) {
    // Numbers follow device order: of three devices with one name, the second gets "#2" and the
    // third "#3". Saved state is looked up by these names, so reordering equal devices would hand
    // each the other's text.
    for (const auto& device : m_devices) {
        std::string name = device->Name();
        for (int n = 2; std::find(m_names.begin(), m_names.end(), name) != m_names.end(); n++)
            name = std::string(device->Name()) + "#" + std::to_string(n);
        m_names.push_back(name);
    }
}

CSimI2cBus::~CSimI2cBus() {
    if (m_traceFd >= 0)
        close(m_traceFd);
}

void CSimI2cBus::HoldReset(bool held) {
    // Only a change of level counts. Taking the reset changes no chip, though Start then finds no
    // device; releasing it powers the chips on and marks the bus touched, so that the next
    // CollectState picks up their new text.
    if (held == m_resetHeld)
        return;
    m_resetHeld = held;
    if (held)
        return;
    // The falling edge: every chip back to power-on.
    for (auto& device : m_devices)
        device->PowerOn();
    m_touched = true;
}

bool CSimI2cBus::Start(const SSimNow& now, uint8_t address, bool repeated) {
    // A START while a segment is open is a repeated one: the earlier segment gets its trace line
    // here. The previous holder receives no Stop call, so a device with a pending write has to
    // complete it in its own Start, as CSimGatedPll does through Finish.
    if (m_segment)
        EndSegment(nullptr);
    m_segment = true;
    m_segRepeated = repeated;
    m_segAddress = address;
    m_segBytes.clear();
    m_segFailure = nullptr;
    m_touched = true;
    // A repeated START may go to another device: the one that acknowledges holds the transaction.
    m_holder = nullptr;
    // The read/write bit is masked off before the lookup, so an entry 0xD8 silences both 0xD8 and
    // 0xD9.
    const bool absent = m_conf.i2c.nack.count(static_cast<uint8_t>(address & 0xFE)) != 0;
    if (!m_resetHeld && !absent) {
        const SSimI2cEnv env{now, m_conf, m_log};
        // The first device to acknowledge takes the transaction and later ones are not asked, so
        // the order of m_devices decides between two that would answer the same address.
        for (auto& device : m_devices) {
            if (device->Start(env, address, repeated)) {
                m_holder = device.get();
                break;
            }
        }
    }
    if (m_holder == nullptr)
        m_segFailure = "nack";
    return m_holder != nullptr;
}

bool CSimI2cBus::Write(const SSimNow& now, uint8_t byte) {
    if (m_holder == nullptr)
        return false;
    // The byte is recorded before the device judges it, so a refused byte still shows in the
    // trace. Read records a byte only once the device has supplied it.
    m_segBytes.push_back(byte);
    const SSimI2cEnv env{now, m_conf, m_log};
    if (m_holder->Write(env, byte))
        return true;
    m_segFailure = "nack-data";
    return false;
}

bool CSimI2cBus::Read(const SSimNow& now, uint8_t& byte) {
    if (m_holder == nullptr)
        return false;
    const SSimI2cEnv env{now, m_conf, m_log};
    if (m_holder->Read(env, byte)) {
        m_segBytes.push_back(byte);
        return true;
    }
    m_segFailure = "read-fail";
    return false;
}

void CSimI2cBus::Stop(const SSimNow& now, const char* outcome) {
    if (m_holder != nullptr) {
        const SSimI2cEnv env{now, m_conf, m_log};
        m_holder->Stop(env);
        m_holder = nullptr;
    }
    // The segment ends even without a holder, which is how a START that nobody acknowledged still
    // gets its "nack" line.
    if (m_segment)
        EndSegment(outcome);
}

void CSimI2cBus::EndSegment(const char* outcome) {
    m_segment = false;
    if (m_conf.i2c.trace.empty())
        return;
    // A failure noted during the segment wins over the caller's outcome, and "ok" is left for a
    // segment with neither. The master can therefore stop after a refused byte without repeating
    // the reason.
    const char* result = m_segFailure != nullptr ? m_segFailure : outcome != nullptr ? outcome : "ok";
    Trace(std::string(m_segRepeated ? "restart " : "start ") +
          ((m_segAddress & 1) != 0 ? "read " : "write ") + SimHex(m_segAddress, 2) + " [" +
          Bytes(m_segBytes.data(), m_segBytes.size()) + "] " + result);
}

void CSimI2cBus::TraceUnsent(uint8_t address, bool read, const char* outcome) {
    if (!m_conf.i2c.trace.empty())
        Trace(std::string("start ") + (read ? "read " : "write ") + SimHex(address, 2) + " [] " + outcome);
}

void CSimI2cBus::Trace(const std::string& line) {
    // The file is reopened only when the configured path changes. The path is remembered even if
    // open fails, so a failed open is not tried again for every line.
    if (m_tracePath != m_conf.i2c.trace) {
        if (m_traceFd >= 0)
            close(m_traceFd);
        m_tracePath = m_conf.i2c.trace;
        m_traceFd = open(m_tracePath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    }
    if (m_traceFd < 0)
        return;
    // One write per line: lines of concurrent writers never interleave.
    const std::string text = line + "\n";
    ssize_t n = -1;
    do {
        n = write(m_traceFd, text.data(), text.size());
    } while (n < 0 && errno == EINTR);
}

bool CSimI2cBus::DeliversTs(const SSimNow& now) const {
    if (m_resetHeld)
        return false;
    const SSimI2cEnv env{now, m_conf, m_log};
    return std::any_of(m_devices.begin(), m_devices.end(),
                       [&](const auto& device) { return device->DeliversTs(env); });
}

void CSimI2cBus::LoadState(const std::map<std::string, std::string>& chips) {
    // A device without an entry in the map keeps the state it has, and entries that match no
    // device are ignored.
    for (size_t i = 0; i < m_devices.size(); i++) {
        const auto it = chips.find(m_names[i]);
        // Text the chip does not understand leaves it at power-on.
        if (it != chips.end() && !m_devices[i]->LoadState(it->second))
            m_devices[i]->PowerOn();
    }
    m_touched = true;
}

bool CSimI2cBus::CollectState(std::map<std::string, std::string>& chips) {
    // Without a START, a reset release or a load since the last call, no device is asked for its
    // text. The flag is cleared before collecting, and the result is true only if some text
    // differs from the one kept in the map.
    if (!m_touched)
        return false;
    m_touched = false;
    bool changed = false;
    for (size_t i = 0; i < m_devices.size(); i++) {
        std::string text = m_devices[i]->SaveState();
        // One line in the state file.
        std::replace(text.begin(), text.end(), '\n', ' ');
        std::replace(text.begin(), text.end(), '\r', ' ');
        std::string& kept = chips[m_names[i]];
        if (kept != text) {
            kept = std::move(text);
            changed = true;
        }
    }
    return changed;
}

void CSimI2cBus::Show(const SSimNow& now, std::vector<std::string>& lines) const {
    const SSimI2cEnv env{now, m_conf, m_log};
    for (size_t i = 0; i < m_devices.size(); i++) {
        std::vector<std::string> own;
        m_devices[i]->Show(env, own);
        for (const std::string& line : own)
            lines.push_back(m_names[i] + " " + line);
    }
}

// ---- The master ----

CSimI2cMaster::Format CSimI2cMaster::FormatOf(const SimBoardConf& conf) {
    return SimModelOf(conf).i2c == SimI2cFormat::Extended ? Format::Extended : Format::Indexed;
}

uint8_t CSimI2cMaster::IndexAddress(uint32_t index) {
    return index < kIndexAddresses.size() ? kIndexAddresses[index] : 0;
}

CSimI2cMaster::CSimI2cMaster(const SimBoardConf& conf, CSimI2cBus& bus, CSimViolations& log, bool configured)
    : m_conf(conf), m_bus(bus), m_log(log), m_configured(configured), m_format(FormatOf(conf)) {
    Poison();
}

// Only the extended format leaves a transaction open between commands, so for the indexed format
// this does nothing on the bus.
void CSimI2cMaster::Abandon(const SSimNow& now) {
    if (m_open)
        m_bus.Stop(now, "aborted");
    m_open = false;
}

SSimAccess CSimI2cMaster::Read(const SSimNow&, uint32_t address, uint8_t* data, uint32_t length) {
    // A read of the status byte is a status read: it uses up one busy read.
    const bool busy = Busy();
    if (address <= kStatusByte && kStatusByte < address + length && m_busyReads > 0)
        m_busyReads--;
    for (uint32_t i = 0; i < length; i++) {
        const uint32_t at = address + i;
        uint8_t& b = data[i];
        // The tests run from the highest address down, and each branch relies on the ones above
        // having failed. The 16-byte buffers are split over two windows, hence the offset of 4:
        // the byte at kReadFirst is m_readData[4].
        if (at >= kReadFirst)
            b = busy ? SIM_I2C_POISON : m_readData[4 + at - kReadFirst]; // read data 4-15
        else if (at >= QX_I2C_READ_DATA_LOW)
            b = busy ? SIM_I2C_POISON : m_readData[at - QX_I2C_READ_DATA_LOW]; // read data 0-3
        else if (at == kStatusByte)
            b = busy ? static_cast<uint8_t>(QX_I2C_STATUS_BUSY | (m_status & QX_I2C_STATUS_PROTOCOL))
                     : m_status;
        else if (at >= kReadOnlyFirst)
            b = 0; // the status word's other bytes
        else if (at >= kCommandFirst)
            b = m_command[at - kCommandFirst];
        else if (at >= QX_I2C_WRITE_DATA_LOW)
            b = m_writeData[at - QX_I2C_WRITE_DATA_LOW]; // write data 0-3
        else
            b = m_writeData[4 + at - kFirst]; // write data 4-15
    }
    return SSimAccess::Served();
}

SSimAccess CSimI2cMaster::Write(const SSimNow& now, uint32_t address, const uint8_t* data, uint32_t length) {
    // The last byte decides, and the check comes before anything is stored, so a write that runs
    // into the read-only range leaves the registers as they were.
    if (address + length - 1 >= kReadOnlyFirst)
        return SSimAccess::Rejected(
            "the I2C master's status and read data (0x98-0x9f, 0xc0-0xcb) are read-only");
    // The bytes are stored before the command is looked at, so a single write that spans write
    // data and command sends the new data.
    for (uint32_t i = 0; i < length; i++) {
        const uint32_t at = address + i;
        if (at >= kCommandFirst)
            m_command[at - kCommandFirst] = data[i];
        else if (at >= QX_I2C_WRITE_DATA_LOW)
            m_writeData[at - QX_I2C_WRITE_DATA_LOW] = data[i];
        else
            m_writeData[4 + at - kFirst] = data[i];
    }
    const uint32_t end = address + length - 1;
    // Four bytes at 0x94 start a command, while two bytes there are logged and end an open
    // transaction. A write that stays below 0x94 just fills write data.
    if (address <= kCommandFirst && end >= kCommandLast) {
        Command(now);
    } else if (end >= kCommandFirst) {
        // Part of the command: nothing starts.
        m_log.Violation("I2C master: register write of " + std::to_string(length) + " bytes at " +
                        SimHex(address, 2) + " covers only part of the command (0x94-0x97); nothing started");
        if (m_open)
            m_bus.Stop(now, "aborted");
        m_open = false;
        // While busy, the protocol bit is added to the status of the running command; otherwise it
        // replaces the old status.
        m_status = Busy() ? static_cast<uint8_t>(m_status | QX_I2C_STATUS_PROTOCOL) : QX_I2C_STATUS_PROTOCOL;
    }
    return SSimAccess::Served();
}

void CSimI2cMaster::Command(const SSimNow& now) {
    const auto command = [this] { return Bytes(m_command.data(), m_command.size()); };
    // A command that arrives while busy leaves the open transaction and the read data alone and
    // only adds the protocol bit.
    if (Busy()) {
        m_log.Violation("I2C master: command " + command() +
                        " while the previous one is busy; nothing started");
        m_status |= QX_I2C_STATUS_PROTOCOL;
        return;
    }
    if (!m_configured) {
        // No master without a configuration: nothing answers.
        m_status = QX_I2C_STATUS_NO_ANSWER;
        Poison();
        return;
    }
    // Read data only from a read chunk that succeeds.
    Poison();
    // The runners report a malformed command by filling this text; their return value is then
    // ignored, and any open transaction is ended.
    std::string protocol;
    const uint8_t status =
        m_format == Format::Indexed ? RunIndexed(now, protocol) : RunExtended(now, protocol);
    if (!protocol.empty()) {
        m_log.Violation("I2C master: command " + command() + ": " + protocol);
        if (m_open)
            m_bus.Stop(now, "aborted");
        m_open = false;
        m_status = QX_I2C_STATUS_PROTOCOL;
        Poison();
        return;
    }
    m_status = status;
    // Malformed commands have already returned above, so they neither hang nor use the configured
    // busy reads.
    if (m_conf.i2c.stuck)
        m_stuck = true;
    else
        m_busyReads = m_conf.i2c.busy;
}

uint8_t CSimI2cMaster::RunIndexed(const SSimNow& now, std::string& protocol) {
    const uint8_t b0 = m_command[0], b1 = m_command[1], b2 = m_command[2], b3 = m_command[3];
    const bool twoByteSub = (b2 & 0x01) != 0;                         // byte 2 bit 0: two-byte sub-address
    // Length and index are each split over two bytes. Bytes 1 and 2 of 0x10 and 0x0C give length 0
    // | 2 << 3 = 16, the read bit, and index 0 | 1 << 3 = 8, which is address 0x10. The length
    // field reaches 31, so 17 to 31 have to be refused below.
    const uint32_t length = ((b1 >> 1) & 7u) | ((b2 >> 1) & 3u) << 3; // byte 1 bits 1-3, byte 2 bits 1-2
    const bool read = (b1 & 0x10) != 0;                               // byte 1 bit 4: read
    const uint32_t index = ((b1 >> 5) & 7u) | ((b2 >> 3) & 1u) << 3;  // byte 1 bits 5-7, byte 2 bit 3
    if ((b1 & 0x01) != 0 || (b2 & 0xF0) != 0 || (!twoByteSub && b3 != 0)) {
        protocol = "reserved command bits set";
        return 0;
    }
    if (length == 0 || length > 16) {
        protocol = "chunk length " + std::to_string(length) + " outside 1 to 16";
        return 0;
    }
    const uint8_t address = IndexAddress(index);
    if (address == 0)
        return QX_I2C_STATUS_NO_ANSWER; // no device at this index
    if (m_conf.i2c.stuck)
        return 0; // the command never completes: nothing reaches the wire
    // Commands that are malformed or name an index without a device have returned by now and take
    // no number, which matters when choosing the number that is to fail.
    const uint64_t number = m_bus.NextCommand();
    if (m_conf.i2c.fail && *m_conf.i2c.fail == number) {
        // The fault comes before START, so no device sees the command; the trace line has to be
        // written separately because no segment was opened.
        m_bus.TraceUnsent(address, read, "bus-fault");
        return QX_I2C_STATUS_BUS_FAULT;
    }
    // START, address + W, the sub-address (high byte first), then the data or a repeated START and the
    // read.
    const auto fail = [&](uint8_t bit) {
        // Stop comes without an outcome because the bus has noted the failure itself. Poison then
        // discards bytes read before the one that failed.
        m_bus.Stop(now);
        Poison();
        return bit;
    };
    if (!m_bus.Start(now, address, false))
        return fail(QX_I2C_STATUS_NO_ANSWER);
    // Sub-address 0x0134 has 0x01 in byte 3 and 0x34 in byte 0; the short-circuit order puts the
    // high byte on the wire first.
    if ((twoByteSub && !m_bus.Write(now, b3)) || !m_bus.Write(now, b0))
        return fail(QX_I2C_STATUS_REFUSED);
    if (!read) {
        for (uint32_t i = 0; i < length; i++) {
            if (!m_bus.Write(now, m_writeData[i]))
                return fail(QX_I2C_STATUS_REFUSED);
        }
        m_bus.Stop(now);
        return 0;
    }
    // No STOP separates the sub-address from the read, so the device sees a repeated START and can
    // tie the read to the pointer just written.
    if (!m_bus.Start(now, static_cast<uint8_t>(address | 1), true))
        return fail(QX_I2C_STATUS_NO_ANSWER);
    for (uint32_t i = 0; i < length; i++) {
        if (!m_bus.Read(now, m_readData[i]))
            return fail(QX_I2C_STATUS_REFUSED);
    }
    m_bus.Stop(now);
    return 0;
}

uint8_t CSimI2cMaster::RunExtended(const SSimNow& now, std::string& protocol) {
    const uint8_t b0 = m_command[0], address = m_command[1], length = m_command[2], b3 = m_command[3];
    // A transaction may span several commands. Reading 20 bytes takes byte 0 = 0x05 (START, read)
    // with length 16, then 0x06 (STOP, read) with length 4.
    const bool start = (b0 & 0x01) != 0; // byte 0 bit 0: START first
    const bool stop = (b0 & 0x02) != 0;  // bit 1: STOP after
    const bool read = (b0 & 0x04) != 0;  // bit 2: read
    if ((b0 & 0xF8) != 0 || b3 != 0) {
        protocol = "reserved command bits set";
        return 0;
    }
    if (length == 0 || length > 16) {
        protocol = "chunk length " + std::to_string(length) + " outside 1 to 16";
        return 0;
    }
    if (start && ((address & 1) != 0) != read) {
        protocol = "address byte " + SimHex(address, 2) + " does not match the command's " +
                   (read ? "read" : "write") + " bit";
        return 0;
    }
    // A chunk without START has to repeat the address byte and direction of the open transaction
    // exactly; a mismatch is a protocol error, which also ends that transaction in Command.
    if (!start && (!m_open || m_openAddress != address || m_openRead != read)) {
        protocol = m_open ? "continuation chunk for " + SimHex(address, 2) + (read ? " (read)" : " (write)") +
                                " while the open transaction is " + SimHex(m_openAddress, 2) +
                                (m_openRead ? " (read)" : " (write)")
                          : "continuation chunk with no open transaction";
        return 0;
    }
    if (m_conf.i2c.stuck)
        return 0;
    const auto fail = [&](uint8_t bit) {
        m_bus.Stop(now);
        m_open = false;
        Poison();
        return bit;
    };
    const uint64_t number = m_bus.NextCommand();
    if (m_conf.i2c.fail && *m_conf.i2c.fail == number) {
        // With a transaction open, the Stop below marks its segment as "bus-fault". With none
        // open, that Stop has nothing to trace, so the line is written here.
        if (!m_open)
            m_bus.TraceUnsent(address, read, "bus-fault");
        m_bus.Stop(now, "bus-fault");
        m_open = false;
        return QX_I2C_STATUS_BUS_FAULT;
    }
    if (start) {
        // This has to be read before m_open is set. A pointer chunk sent without STOP and then a
        // read chunk with START give the repeated START that CSimEdt40607::Admit demands.
        const bool repeated = m_open;
        m_open = true;
        m_openAddress = address;
        m_openRead = read;
        if (!m_bus.Start(now, address, repeated))
            return fail(QX_I2C_STATUS_NO_ANSWER);
    }
    // Each chunk uses the buffers from index 0, and Command poisons the read data beforehand, so
    // the bytes of one read chunk have to be fetched before the next command.
    for (uint32_t i = 0; i < length; i++) {
        if (read ? !m_bus.Read(now, m_readData[i]) : !m_bus.Write(now, m_writeData[i]))
            return fail(QX_I2C_STATUS_REFUSED);
    }
    // Without the STOP bit m_open stays set, and the next command may continue the transaction or
    // restart it.
    if (stop) {
        m_bus.Stop(now);
        m_open = false;
    }
    return 0;
}

void CSimI2cBus::ShowRegisters(std::vector<std::string>& lines) const {
    for (size_t i = 0; i < m_devices.size(); i++) {
        std::vector<std::string> own;
        m_devices[i]->ShowRegisters(own);
        for (const std::string& line : own)
            lines.push_back(m_names[i] + " " + line);
    }
}

// The chips are built anew from the saved text on a private bus, so showing them changes neither
// the state passed in nor a running board. Both times in SSimNow get the same instant.
std::vector<std::string> SimI2cShow(const SimBoardConf& conf, const SimBoardState& state, bool registers) {
    CNoViolations quiet;
    CSimI2cBus bus(conf, quiet, SimMakeI2cDevices(conf));
    bus.LoadState(state.chips);
    const auto now = SimClock::now();
    std::vector<std::string> lines;
    bus.Show({now, now}, lines);
    if (registers)
        bus.ShowRegisters(lines);
    return lines;
}
